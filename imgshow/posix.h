// SPDX-License-Identifier: ISC
#ifndef POSIX_H
#define POSIX_H

#include "platform.h"

// What platform_posix.cpp shares with the watch (watch_*.cpp).

// The signal handlers' pipes, non-blocking and close-on-exec: one byte on
// children_pipe once no child is left, one on signal_pipe for each signal
// that concerns a waiting launcher.  Made once; gives false, with *why
// set, when they cannot be.
extern int children_pipe[2], signal_pipe[2];
bool make_notice_pipes(const char **why);

// Whether no child is left: the SIGCHLD handler has reaped them all.
bool children_gone();

// Reads all that has come on fd, a non-blocking pipe.
void drain(int fd);

// Whether this process was asked to end (SIGTERM, SIGHUP).
bool asked_to_end();

// The end, status and failure of the viewer, once the children are gone.
viewing viewer_ending();

// Waits until no child is left, watching nothing.
viewing wait_unwatched();

#endif
