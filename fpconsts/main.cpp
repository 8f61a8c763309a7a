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

int main()
{
	std::int32_t ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
	double eps, epsneg, xmin, xmax;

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
