// SPDX-License-Identifier: ISC
#include "proc_read.h"

// Reads on until buf is full but for its zero, the file ends or a read fails; a failed read keeps
// what came before.
long read_small(const char *path, char *buf, long size)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	long n = 0;

	if (fd == -1)
		return -1;
	while (n < size - 1) {
		ssize_t r = read(fd, buf + n, static_cast<size_t>(size - 1 - n));
		if (r == -1 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		n += r;
	}
	close(fd);
	buf[n] = '\0';
	return n;
}
