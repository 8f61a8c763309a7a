// SPDX-License-Identifier: ISC
// Where the system does not tell what other processes hold, nothing is
// known of them.
#include "holders.h"

bool holders_note(const char *)
{
	return false;
}

int holders_look(holder *, int)
{
	return -1;
}

bool holder_again(holder &)
{
	return false;
}
