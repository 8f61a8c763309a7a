// SPDX-License-Identifier: ISC
#ifndef RULES_H
#define RULES_H

#include <cstddef>

#include "platform.h"

// When the file goes, which children are the viewing's, who took the
// picture: pure functions of what is known, each tested as a table.

// A viewing that ends within quick_ms of the file's first open may have
// read it only to learn its type, then handed it on: a launcher; or it
// showed it for no longer (a terminal viewer).  An open of the file
// within linger_ms of its end is then the one it was handed to, which may
// come late from a program slow to start.  The caller waits held_ms of
// that, and as long for an open after a viewer that ended well without
// reading the file; the rest is spent apart from it.
constexpr long long quick_ms = 1000;
constexpr long long linger_ms = 5000;
constexpr long long held_ms = 500;

// How the viewer ended: with success, by the user (the interrupt or quit
// key, or a request to end this process, passed on), or otherwise; and
// the status imgshow passes on: 0 unless it failed, else its exit status,
// 128 + N for signal N, 255 when not known.
enum class ending { succeeded, interrupted, failed };

// What is known of a viewing once it has ended: what the watch saw of it
// (wait.h's wait_viewing), how the viewer ended (judge_end), and what came
// after its end.
struct viewing_end {
	// Followed by the watch to the viewing's end, and after it; why the
	// watch failed on the way, or nullptr.
	bool watched;
	const char *watch_failure;
	// The file was opened while the viewing ran; someone still had it open
	// at its end; milliseconds from its first open to that end, -1 when not
	// known (not watched, or never read).
	bool read;
	bool open;
	long long shown_ms;
	// How it ended, and the status passed on; how it failed, for the user,
	// after the viewer's name ("ended with status 1"); as_asked when the
	// caller ended it.
	ending end;
	int status;
	char failure[64];
	bool as_asked;
	// Opened by another program just after its end; taken by a program
	// outside the viewing (receivers.h).
	bool handed_on;
	bool received;
};

// Notes in v how the viewer ended: whatever it made of a request to end
// (asked, its name, or nullptr), the caller has ended the viewing.
void judge_end(const raw_end &e, const char *asked, viewing_end &v);

// What becomes of the file.
enum class fate {
	deleted,
	deleted_after_failure, // shown, then the viewer failed or was killed
	kept_unread,        // the viewer ended well but never read it
	kept_handed_on,     // opened by someone else once the viewing had ended
	kept_failed_unread, // the viewer failed, or was killed, unread
	kept_failed_read,   // it read the file, then failed
	kept_failed,        // it failed; who read the file is not known
	kept_unknown,       // who holds it could not be looked at
	kept_held,          // held by another, and no going apart to wait
};

// The file goes only when the viewer, or the user with the interrupt key,
// ended a viewing in which it was read and that nobody took over; where
// the file was not watched, the viewer's end alone tells.  A viewing that
// showed the picture for quick_ms and then failed (its display gone, the
// viewer killed) has shown it all the same.  A program that the file was
// handed to, the receiver, is followed (deleted, then, is after that
// wait).  A hand-off to no receiver, or a viewer that ends well without
// reading the file and nothing takes it after, may show it for as long as
// the user likes: no moment of deleting it would be safe.
fate decide(const viewing_end &v);

// Whether a child of ours, in session with a program named comm (len
// bytes, not terminated), belongs to the viewing, which runs in session
// own: not what made a session of its own (a session bus and what it
// starts), nor the babysitter that dbus-launch leaves in ours until the
// display closes.  Called in a signal handler too.
bool belongs_to_viewing(long session, const char *comm, std::size_t len, long own);

// What is known of a process outside the viewing.
struct taker {
	bool watched_at_start; // watched the file or its folder as the viewer started
	bool took;             // was seen with the file open since
	bool watching;         // watches the file or its folder
	bool shares_program;   // runs a program that the viewing ran
	bool on_its_own;       // was started under no other instance of imgshow
	bool our_display;      // shows on the display the viewing had
	bool took_unseen;      // watched as an open came that no look saw whose
};
// How surely a process is the receiver: surely; only where no sure one is
// found; or not.
enum class receipt { none, unless_another, sure };
receipt receiver_of(const taker &t);

// Whether a program, by its name, only passes pictures on to others: a
// shell, an interpreter, a launcher.  Sharing one with the viewing makes
// nobody a receiver, so that no shell of the user's keeps a file.
bool go_between(const char *program);

// Whether it is one of those that only hand a file to another program
// and never read it themselves: a launcher, not a shell nor cat.
bool launcher(const char *program);

#endif
