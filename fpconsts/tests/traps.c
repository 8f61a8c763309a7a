// SPDX-License-Identifier: ISC
// Preloaded into fpconsts, it enables the traps that FPCONSTS_TRAPS names,
// as fpconsts names them ("underflow, inexact"), before main runs: as a
// program that links fpconsts' probe into itself, or a library preloaded
// for debugging, may leave them.  Ends the program with status 77 where
// the machine cannot trap.
#define _GNU_SOURCE
#include <fenv.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const struct {
	int bit;
	const char *name;
} names[] = {
	{FE_INVALID, "invalid"},
	{FE_DIVBYZERO, "division by zero"},
	{FE_OVERFLOW, "overflow"},
	{FE_UNDERFLOW, "underflow"},
	{FE_INEXACT, "inexact"},
};

__attribute__((constructor)) static void enable(void)
{
	const char *list = getenv("FPCONSTS_TRAPS");
	int traps = 0;

	if (list == NULL)
		return;
	for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
		if (strstr(list, names[i].name) != NULL)
			traps |= names[i].bit;
	if (traps != 0 && feenableexcept(traps) == -1) {
		static const char msg[] = "traps.so: this machine cannot trap\n";
		write(2, msg, sizeof msg - 1);
		_exit(77);
	}
}
