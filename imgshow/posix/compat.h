// SPDX-License-Identifier: ISC
#ifndef COMPAT_H
#define COMPAT_H

// pipe2(2) and closefrom(3), or what does their work where the system
// lacks them (compat.cpp).

// A pipe that no program we start inherits; flags may add O_NONBLOCK.
// Gives 0, or -1 with errno set and nothing left open.
int pipe_cloexec(int fds[2], int flags);

// Closes every descriptor from fd up.
void close_from(int fd);

#endif
