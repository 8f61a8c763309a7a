// SPDX-License-Identifier: ISC
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d1mach.h"
#include "fpenv.h"
#include "rmachar.h"

// Says on stderr why no d1mach.f is written, and gives main's status.
static int refuse(const char *why)
{
	std::fprintf(stderr, "fpconsts: %s; no d1mach.f written\n", why);
	return 1;
}

// Names the exceptions in traps, separated by commas.
static void trap_names(char *dst, std::size_t n, unsigned traps)
{
	static const struct {
		unsigned bit;
		const char *name;
	} names[] = {
		{trap_invalid, "invalid"},
		{trap_denormal, "denormal operand"},
		{trap_divbyzero, "division by zero"},
		{trap_overflow, "overflow"},
		{trap_underflow, "underflow"},
		{trap_inexact, "inexact"},
	};
	const char *sep = "";
	std::size_t at = 0;
	dst[0] = '\0';
	for (const auto &e : names) {
		if (traps & e.bit && at < n) {
			at += std::snprintf(dst + at, n - at, "%s%s", sep, e.name);
			sep = ", ";
		}
	}
}

// A trap that the system did not report: nothing is on stdout yet, so the
// refusal is all there is to say.  Returning would run the trapping
// instruction again.
static void on_sigfpe(int)
{
	// The trap comes from the probe's arithmetic or log10, never from
	// inside stdio, so stdio is free to use here.
	refuse("a floating-point trap ended the measurement (SIGFPE)");
	std::_Exit(1);
}

// The hint after a refusal: what the environment says of its rounding.
static void rounding_hint(char *dst, std::size_t n)
{
	const char *rounding = fpenv_rounding();
	if (rounding != nullptr)
		std::snprintf(dst, n, " (%s?)", rounding);
	else
		dst[0] = '\0';
}

// The same for the digits: where the x87 computes doubles, its precision
// control.
static void digits_hint(char *dst, std::size_t n)
{
	int digits = fpenv_x87_digits();
	if (digits != 0 && digits < DBL_MANT_DIG)
		std::snprintf(dst, n, " (x87 precision control at %d bits)", digits);
	else
		dst[0] = '\0';
}

int main()
{
	std::int32_t ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
	double eps, epsneg, xmin, xmax;
	char hint[48], why[160];

	// The probe underflows and rounds on purpose: with a trap on either it
	// would die half-way.
	if (unsigned traps = fpenv_traps()) {
		char names[96];
		trap_names(names, sizeof names, traps);
		std::snprintf(why, sizeof why, "floating-point traps enabled (%s)", names);
		return refuse(why);
	}

	std::signal(SIGFPE, on_sigfpe);
	rmachar(ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp,
	        eps, epsneg, xmin, xmax);
	const double dmach[5] = {xmin, xmax, epsneg, eps,
	                         std::log10(static_cast<double>(ibeta))};
	std::signal(SIGFPE, SIG_DFL);

	if (it != DBL_MANT_DIG) {
		digits_hint(hint, sizeof hint);
		std::snprintf(why, sizeof why, "the arithmetic carries %d binary digits, not %d%s",
		              it, DBL_MANT_DIG, hint);
		return refuse(why);
	}
	char unfit[d1mach_why_max];
	if (d1mach_broken(dmach, unfit)) {
		rounding_hint(hint, sizeof hint);
		std::snprintf(why, sizeof why, "measured %s%s", unfit, hint);
		return refuse(why);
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
