// SPDX-License-Identifier: ISC
// Where the system does not tell what other processes hold, nothing is
// known of them.
#include "holders.h"

void holders_note(const char *)
{
}

holding holders_now()
{
	return {0, 0};
}

bool still_held(bool)
{
	return false;
}
