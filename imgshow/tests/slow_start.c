/* SPDX-License-Identifier: ISC */
/* Preloaded into imgshow: each pipe and fork takes 200 ms longer, which
   widens the moments around the viewer's start. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

static void slow(void)
{
	struct timespec ts = {0, 200 * 1000 * 1000};
	nanosleep(&ts, NULL);
}

pid_t fork(void)
{
	pid_t (*real)(void) = (pid_t (*)(void))dlsym(RTLD_NEXT, "fork");
	slow();
	return real();
}

int pipe2(int fds[2], int flags)
{
	int (*real)(int[2], int) = (int (*)(int[2], int))dlsym(RTLD_NEXT, "pipe2");
	slow();
	return real(fds, flags);
}

int pipe(int fds[2])
{
	int (*real)(int[2]) = (int (*)(int[2]))dlsym(RTLD_NEXT, "pipe");
	slow();
	return real(fds);
}
