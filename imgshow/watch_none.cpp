// SPDX-License-Identifier: ISC
// Where the system cannot tell who opens a file, the viewer's end alone
// decides.
#include "posix.h"

bool watch_file(const char *)
{
	return false;
}

viewing wait_children()
{
	return wait_unwatched();
}

void wait_last_close()
{
}

bool opened_within(int)
{
	return false;
}
