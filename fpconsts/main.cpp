// SPDX-License-Identifier: ISC
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "d1mach.h"
#include "rmachar.h"

// The environment that the constants were measured in, as a hint to why
// they are unfit.
static const char *rounding(int mode)
{
	switch (mode) {
	case FE_TONEAREST:
		return "rounding to nearest";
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
	return "unknown rounding";
}

// The floating-point exceptions that trap, or 0 where the system has no
// way to ask.  The probe underflows and rounds on purpose: with a trap on
// either it would die of SIGFPE half-way.  glibc marks its fegetexcept a
// stub where the machine cannot trap at all (riscv64).
static int enabled_traps()
{
#if defined(__GLIBC__) && !defined(__stub_fegetexcept)
	int traps = fegetexcept();
	return traps > 0 ? traps : 0;
#else
	return 0;
#endif
}

// Names the exceptions in traps, separated by commas.
static void trap_names(char *dst, std::size_t n, int traps)
{
	static const struct {
		int bit;
		const char *name;
	} names[] = {
#ifdef FE_INVALID
		{FE_INVALID, "invalid"},
#endif
#ifdef FE_DIVBYZERO
		{FE_DIVBYZERO, "division by zero"},
#endif
#ifdef FE_OVERFLOW
		{FE_OVERFLOW, "overflow"},
#endif
#ifdef FE_UNDERFLOW
		{FE_UNDERFLOW, "underflow"},
#endif
#ifdef FE_INEXACT
		{FE_INEXACT, "inexact"},
#endif
	};
	const char *sep = "";
	dst[0] = '\0';
	for (const auto &e : names) {
		if (traps & e.bit) {
			std::size_t at = std::strlen(dst);
			std::snprintf(dst + at, n - at, "%s%s", sep, e.name);
			sep = ", ";
		}
	}
}

int main()
{
	std::int32_t ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
	double eps, epsneg, xmin, xmax;

	if (int traps = enabled_traps()) {
		char names[64];
		trap_names(names, sizeof names, traps);
		std::fprintf(stderr, "fpconsts: floating-point traps enabled (%s); "
		             "no d1mach.f written\n", names);
		return 1;
	}

	rmachar(ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp,
	        eps, epsneg, xmin, xmax);

	const double dmach[5] = {xmin, xmax, epsneg, eps,
	                         std::log10(static_cast<double>(ibeta))};
	char why[d1mach_why_max];
	if (d1mach_broken(dmach, why)) {
		std::fprintf(stderr, "fpconsts: measured %s (%s?); no d1mach.f written\n",
		             why, rounding(std::fegetround()));
		return 1;
	}

	char src[d1mach_source_max];
	std::size_t n = d1mach_source(src, dmach);

	// A d1mach.f cut short by a full disk must not pass for a good one.
	// Flushed before it is closed: some C runtimes' fclose (wine's msvcrt)
	// does not report that its own flush failed.
	if (std::fwrite(src, 1, n, stdout) != n || std::fflush(stdout) != 0 ||
	    std::fclose(stdout) != 0) {
		std::fprintf(stderr, "fpconsts: write error: %s\n",
		             std::strerror(errno));
		return 1;
	}
	return 0;
}
