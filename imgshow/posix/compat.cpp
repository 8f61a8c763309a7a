// SPDX-License-Identifier: ISC
#include "compat.h"

#include <cerrno>
#include <cstdlib>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "config.h"

int pipe_cloexec(int fds[2], int flags)
{
#if HAVE_PIPE2
	return pipe2(fds, O_CLOEXEC | flags);
#else
	// Nothing else runs in this process that could exec in between.
	if (pipe(fds) == -1)
		return -1;
	for (int i = 0; i < 2; i++) {
		if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) == -1 ||
		    (flags && fcntl(fds[i], F_SETFL, flags) == -1)) {
			int err = errno;
			close(fds[0]);
			close(fds[1]);
			errno = err;
			return -1;
		}
	}
	return 0;
#endif
}

// /dev/fd lists what is open where the system has it; else every number
// up to the limit is tried, which may be many.
void close_from(int fd)
{
#if HAVE_CLOSE_RANGE
	if (close_range(static_cast<unsigned>(fd), ~0U, 0) == 0)
		return;
#elif HAVE_CLOSEFROM
	closefrom(fd);
	return;
#endif
	if (DIR *d = opendir("/dev/fd")) {
		int skip = dirfd(d);
		while (struct dirent *e = readdir(d)) {
			char *end;
			long n = std::strtol(e->d_name, &end, 10);
			if (*end == '\0' && end != e->d_name && n >= fd && n != skip)
				close(static_cast<int>(n));
		}
		closedir(d);
		return;
	}
	long max = sysconf(_SC_OPEN_MAX);
	for (long n = fd; n < (max > 0 ? max : 1024); n++)
		close(static_cast<int>(n));
}
