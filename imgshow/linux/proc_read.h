// SPDX-License-Identifier: ISC
#ifndef PROC_READ_H
#define PROC_READ_H

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "proc_parse.h"

// The one way /proc's files are read: open, read, close, and nothing
// that takes a lock, as the SIGCHLD handler reads them too.

// Reads the start of the file at path into buf, zero-terminated.  Gives
// its length, or -1 with errno set.
long read_small(const char *path, char *buf, long size);

// Calls f on each item of the file at path that sep ends (splitter) until
// f gives true; gives whether it did.  false, with errno set, when the
// file cannot be opened.
template <class F>
bool each_item(const char *path, char sep, F f)
{
	splitter s = {sep, {}, 0, false};
	char piece[1024];
	bool stopped = false;
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd == -1)
		return false;
	for (;;) {
		ssize_t n = read(fd, piece, sizeof piece);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0 || (stopped = feed(s, piece, static_cast<std::size_t>(n), f)))
			break;
	}
	close(fd);
	return stopped || finish(s, f);
}

#endif
