// SPDX-License-Identifier: ISC
#ifndef POSIX_H
#define POSIX_H

#include <cstddef>

// What platform_posix.cpp shares with the watch (watch_*.cpp) and the
// reaper (reap_*.cpp).

// The signal handlers' pipes, non-blocking and close-on-exec: one byte on
// ended_pipe once the viewing has ended, one on signal_pipe for each
// signal that concerns a waiting launcher.  Made once; gives false, with
// *why set, when they cannot be.
extern int ended_pipe[2], signal_pipe[2];
bool make_notice_pipes(const char **why);

// Reads all that has come on fd, a non-blocking pipe.
void drain(int fd);

// Takes note of a descriptor of ours that the process apart from the
// caller (go_apart) goes on with.
void keep_fd(int fd);

// Whether a child of this process (the viewer's end aside) still belongs
// to the viewing; called when it has children, in the SIGCHLD handler
// among others, so async-signal-safe.
bool viewing_child_left();

// Writes the folder that holds name into out (size bytes): what comes
// before its last slash, "/" or ".".  Gives false when it does not fit.
bool folder_of(const char *name, char *out, std::size_t size);

// Sends sig to the children that belong to the viewing; async-signal-safe.
void signal_viewing_children(int sig);

#endif
