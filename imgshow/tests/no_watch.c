/* SPDX-License-Identifier: ISC */
/* Preloaded into imgshow: no watch can be made, as when the per-user limit
   of inotify instances has been reached. */
#include <errno.h>

int inotify_init1(int flags)
{
	(void)flags;
	errno = EMFILE;
	return -1;
}
