/* SPDX-License-Identifier: ISC */
/* Preloaded into imgshow: its inotify watch works at its start, then fails
   on the next read, as a watch whose events cannot be had any more. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

static int watch_fd = -1, reads;

int inotify_init1(int flags)
{
	int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "inotify_init1");
	/* The last instance made is the watch; one made for a moment before it
	   is not. */
	reads = 0;
	return watch_fd = real(flags);
}

ssize_t read(int fd, void *buf, size_t n)
{
	ssize_t (*real)(int, void *, size_t) =
		(ssize_t (*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
	if (fd == watch_fd && fd != -1 && reads++ > 0) {
		errno = EIO;
		return -1;
	}
	return real(fd, buf, n);
}
