// SPDX-License-Identifier: ISC
// Where the system does not tell what other processes hold, nothing is
// known of them.
#include "holders.h"

bool holders_note(const char *, const char **why)
{
	*why = nullptr;
	return false;
}

int holders_look(holder *, int, const char *const[], int, bool, const char **why)
{
	*why = nullptr;
	return -1;
}

int holder_again(holder &, bool, const char **)
{
	return 0;
}
