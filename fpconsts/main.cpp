// SPDX-License-Identifier: ISC
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "d1mach.h"
#include "rmachar.h"

int main()
{
	std::int32_t ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
	double eps, epsneg, xmin, xmax;

	rmachar(ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp,
	        eps, epsneg, xmin, xmax);

	const double dmach[5] = {xmin, xmax, epsneg, eps,
	                         std::log10(static_cast<double>(ibeta))};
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
