// SPDX-License-Identifier: ISC
// Where a process cannot take in its descendants' orphans, the viewer and
// the children we have are all there is to wait for.
#include "platform.h"
#include "posix.h"

void adopt_descendants()
{
}

bool viewing_child_left()
{
	return true;
}

void signal_viewing_children(int)
{
}
