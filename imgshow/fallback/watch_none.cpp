// SPDX-License-Identifier: ISC
// Where the system cannot tell who opens a file, the viewer's end alone
// decides.
#include "watch.h"

bool watch_start(const char *, const char **why)
{
	*why = nullptr;
	return false;
}

void watch_stop()
{
}

watch_event watch_next(int)
{
	return watch_event::failed;
}

const char *watch_failure()
{
	return "no watch";
}
