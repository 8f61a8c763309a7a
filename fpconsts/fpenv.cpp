// SPDX-License-Identifier: ISC
#include "fpenv.h"

#include <cfenv>

#if defined(__x86_64__) || defined(__i386__)
#define X86 1

// Compiled with the probe, so that the unit asked is the one the probe's
// doubles are computed in.
#if defined(__SSE2_MATH__)
#define DOUBLES_ON_X87 0
#else
#define DOUBLES_ON_X87 1
#endif

static unsigned x87_control()
{
	unsigned short cw;
	__asm__ volatile("fnstcw %0" : "=m"(cw));
	return cw;
}

// An i386 without SSE has no MXCSR: stmxcsr would be an illegal
// instruction there.
static bool have_mxcsr()
{
#if defined(__x86_64__)
	return true;
#else
	return __builtin_cpu_supports("sse");
#endif
}

static unsigned mxcsr()
{
	unsigned csr;
	__asm__ volatile("stmxcsr %0" : "=m"(csr));
	return csr;
}
#endif

// glibc's fegetexcept reads the x87 word alone on x86-64, and where the
// machine cannot trap (riscv64) glibc has it as a stub that fails; the
// build checks for one that works.
static unsigned fegetexcept_traps()
{
#if defined(FPCONSTS_HAVE_FEGETEXCEPT)
	static const struct {
		int fe;
		unsigned trap;
	} map[] = {
		{FE_INVALID, trap_invalid},
		{FE_DIVBYZERO, trap_divbyzero},
		{FE_OVERFLOW, trap_overflow},
		{FE_UNDERFLOW, trap_underflow},
		{FE_INEXACT, trap_inexact},
	};
	int fe = fegetexcept();
	unsigned traps = 0;
	if (fe > 0)
		for (const auto &m : map)
			if (fe & m.fe)
				traps |= m.trap;
	return traps;
#else
	return 0;
#endif
}

// On x86 a set mask bit keeps its exception from trapping: the x87 word
// has the six masks in bits 0-5, MXCSR in bits 7-12, in the same order.
static unsigned x86_traps()
{
#if defined(X86)
	unsigned traps = ~x87_control() & 0x3F;
	if (have_mxcsr())
		traps |= ~mxcsr() >> 7 & 0x3F;
	return traps;
#else
	return 0;
#endif
}

unsigned fpenv_traps()
{
	return fegetexcept_traps() | x86_traps();
}

#if defined(X86)
// The rounding control of either unit, 2 bits: nearest, down, up, zero.
static const char *x86_rounding(unsigned rc)
{
	static const char *const names[] = {
		nullptr, "rounding downward", "rounding upward",
		"rounding toward zero",
	};
	return names[rc & 3];
}
#endif

const char *fpenv_rounding()
{
#if defined(X86) && DOUBLES_ON_X87
	return x86_rounding(x87_control() >> 10);
#elif defined(X86)
	return x86_rounding(mxcsr() >> 13);
#else
	switch (std::fegetround()) {
#ifdef FE_UPWARD
	case FE_UPWARD:
		return "rounding upward";
#endif
#ifdef FE_DOWNWARD
	case FE_DOWNWARD:
		return "rounding downward";
#endif
#ifdef FE_TOWARDZERO
	case FE_TOWARDZERO:
		return "rounding toward zero";
#endif
	}
	return nullptr;
#endif
}

int fpenv_x87_digits()
{
#if defined(X86) && DOUBLES_ON_X87
	static const int digits[] = {24, 0, 53, 64};
	return digits[x87_control() >> 8 & 3];
#else
	return 0;
#endif
}
