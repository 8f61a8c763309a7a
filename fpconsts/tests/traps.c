// SPDX-License-Identifier: ISC
// Preloaded into fpconsts, it sets the floating-point environment before
// main runs, as a program that links fpconsts' probe into itself, or a
// library preloaded for debugging, may leave it:
//   FPCONSTS_TRAPS   the traps to enable with feenableexcept, as fpconsts
//                    names them ("underflow, inexact");
//   FPCONSTS_MXCSR   "CLEAR SET", two numbers: the bits of x86's MXCSR to
//   FPCONSTS_X87CW   clear and to set, and the same for the x87 control
//                    word, written directly, as a library may do that
//                    bypasses fenv.h.
// Ends the program with status 77 where the machine cannot do what is
// asked.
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

static void say(const char *s)
{
	if (write(2, s, strlen(s)) < 0)
		return;
}

static void cannot(const char *msg)
{
	say("traps.so: ");
	say(msg);
	say("\n");
	_exit(77);
}

static void enable_traps(const char *list)
{
	int traps = 0;

	for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
		if (strstr(list, names[i].name) != NULL)
			traps |= names[i].bit;
	if (traps != 0 && feenableexcept(traps) == -1)
		cannot("this machine cannot trap");
}

// Reads "CLEAR SET" into *clear and *set.
static void bits(const char *s, unsigned *clear, unsigned *set)
{
	char *end;

	*clear = strtoul(s, &end, 0);
	*set = strtoul(end, NULL, 0);
}

#if defined(__x86_64__) || defined(__i386__)
// The exception flags are cleared first: an unmasked exception whose flag
// is already set would trap at the next x87 instruction, before main.
static void write_x87(const char *s)
{
	unsigned clear, set;
	unsigned short cw;

	bits(s, &clear, &set);
	__asm__ volatile("fnstcw %0" : "=m"(cw));
	cw = (cw & ~clear) | set;
	__asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
}

static void write_mxcsr(const char *s)
{
	unsigned clear, set, csr;

	bits(s, &clear, &set);
	__asm__ volatile("stmxcsr %0" : "=m"(csr));
	csr = ((csr & ~0x3Fu) & ~clear) | set;
	__asm__ volatile("ldmxcsr %0" : : "m"(csr));
}
#else
static void write_x87(const char *s)
{
	(void)s;
	cannot("this machine has no x87");
}

static void write_mxcsr(const char *s)
{
	(void)s;
	cannot("this machine has no MXCSR");
}
#endif

__attribute__((constructor)) static void set_environment(void)
{
	const char *s;

	if ((s = getenv("FPCONSTS_TRAPS")) != NULL)
		enable_traps(s);
	if ((s = getenv("FPCONSTS_MXCSR")) != NULL)
		write_mxcsr(s);
	if ((s = getenv("FPCONSTS_X87CW")) != NULL)
		write_x87(s);
}
