// SPDX-License-Identifier: ISC
#ifndef LAUNCHER_H
#define LAUNCHER_H

#include <cstddef>

#include "platform.h"

// Shows file in the viewer that the environment names, else in
// default_viewer with default_option (none when empty), waits until the
// viewer and every other child has ended, then deletes file if the viewer
// has shown it (decide).  Gives the viewer's status (viewing), or -1 when
// no viewer started; then file is kept.
int show(const char *file, const char *default_viewer, const char *default_option);

// A viewer that ends within quick_ms of its last close of the file may
// have read it only to learn its type, then handed it on: a launcher; or
// it showed it for no longer (a terminal viewer).  For linger_ms more an
// open of the file is the one it was handed to.
constexpr long quick_ms = 1000;
constexpr int linger_ms = 500;

// What the watch saw of a viewing.
struct seen {
	bool watched;
	bool read;      // while a child of ours ran
	bool handed_on; // opened again in the moment after the viewer's end
	ending end;
};

// What becomes of the file once the viewer and every other child have
// ended.
enum class fate {
	deleted,
	kept_unread,        // the viewer ended well but never read it
	kept_handed_on,     // opened by someone else once the viewer had ended
	kept_failed_unread, // the viewer failed, or was killed, unread
	kept_failed_read,   // it read the file, then failed
	kept_failed,        // it failed; who read the file is not known
};

// The file goes only when the viewer, or the user with the interrupt key,
// ended a viewing in which it was read and that nobody took over; where
// the file was not watched, the viewer's end alone tells.  A viewer that
// ends well without reading it has handed it to a program we cannot wait
// for, which may show it for as long as the user likes: no moment of
// deleting it would be safe.
fate decide(const seen &s);

// Hands file to a second instance that runs show_form on it; returns as
// soon as that instance has started its viewer, with the result of that.
int detach(const char *file, int (*show_form)(const char *file));

// The command line with which a command processor's start command runs the
// second instance.  Room for 1023 characters and the terminating zero.
constexpr std::size_t relaunch_line_size = 1024;

// Writes into line the relaunch command for file, quoted so that the
// command processor and the second instance's argument parsing give back
// exactly file.  Gives 0, or -1 with nothing written when file cannot be
// carried safely or the line would not fit: a cut name could have the
// second instance delete another file.
int relaunch_command_line(char (&line)[relaunch_line_size], const char *file);

#endif
