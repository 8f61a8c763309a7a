// SPDX-License-Identifier: ISC
#include "d1mach.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

static constexpr std::string_view header =
	"* d1mach.f  Do not edit.  Generated automatically by fpconsts\n"
	"      double precision function d1mach(i)\n"
	"      integer i\n"
	"      integer i1var (2)\n"
	"      integer i2var (2)\n"
	"      integer i3var (2)\n"
	"      integer i4var (2)\n"
	"      integer i5var (2)\n"
	"      double precision dmach(5)\n"
	"      equivalence (dmach(1), i1var(1))\n"
	"      equivalence (dmach(2), i2var(1))\n"
	"      equivalence (dmach(3), i3var(1))\n"
	"      equivalence (dmach(4), i4var(1))\n"
	"      equivalence (dmach(5), i5var(1))\n";

static constexpr std::string_view trailer =
	"      if (i .lt. 1  .or.  i .gt. 5) goto 999\n"
	"      d1mach = dmach(i)\n"
	"      return\n"
	"  999 write(*,1999) i\n"
	" 1999 format(' d1mach - i out of bounds', i10)\n"
	"      call xstopx (' ')\n"
	"      d1mach = 0\n"
	"      end\n";

static std::size_t put(char *dst, std::string_view s)
{
	std::memcpy(dst, s.data(), s.size());
	return s.size();
}

// The words in storage order, whatever the byte order: the generated
// EQUIVALENCE overlays them on the double in the same order.
static std::size_t put_data_line(char *dst, int k, double d)
{
	std::int32_t w[2];
	std::memcpy(w, &d, sizeof w);
	// Two words of 11 characters make the longest line, 59 of the 72.
	return std::snprintf(dst, 73,
	                     "      data i%dvar(1), i%dvar(2) / %ld , %ld /\n",
	                     k, k, static_cast<long>(w[0]),
	                     static_cast<long>(w[1]));
}

std::size_t d1mach_source(char *src, const double dmach[5])
{
	static_assert(sizeof(double) == 2 * sizeof(std::int32_t));
	char *p = src;
	p += put(p, header);
	for (int k = 1; k <= 5; k++)
		p += put_data_line(p, k, dmach[k - 1]);
	p += put(p, trailer);
	return p - src;
}

// Writes x so that what makes it unfit shows at once.
static void show(char *dst, std::size_t n, double x)
{
	if (std::isnan(x))
		std::snprintf(dst, n, "NaN");
	else if (std::isinf(x))
		std::snprintf(dst, n, "%cInf", x > 0 ? '+' : '-');
	else if (std::fpclassify(x) == FP_SUBNORMAL)
		std::snprintf(dst, n, "subnormal %g", x);
	else
		std::snprintf(dst, n, "%g", x);
}

static bool broken(char *why, const char *name, double x, const char *tail)
{
	char v[32];
	show(v, sizeof v, x);
	std::snprintf(why, d1mach_why_max, "%s is %s%s", name, v, tail);
	return true;
}

bool d1mach_broken(const double dmach[5], char why[d1mach_why_max])
{
	const double xmin = dmach[0], xmax = dmach[1], epsneg = dmach[2];
	const double eps = dmach[3], lgbeta = dmach[4];

	// Each condition is written to fail for a NaN as well.  An infinite
	// largest magnitude does the most harm, so it is named first.
	if (!(xmax > 1 && std::isfinite(xmax)))
		return broken(why, "xmax", xmax,
		              std::isfinite(xmax) ? ", not above 1" : "");
	if (!(xmin > 0 && std::isnormal(xmin)))
		return broken(why, "xmin", xmin, "");
	if (!(epsneg > 0))
		return broken(why, "epsneg", epsneg, "");
	if (!(eps < 1))
		return broken(why, "eps", eps, std::isnan(eps) ? "" : ", not below 1");
	if (!(epsneg <= eps)) {
		char tail[48] = ", above eps ";
		std::size_t at = std::strlen(tail);
		show(tail + at, sizeof tail - at, eps);
		return broken(why, "epsneg", epsneg, tail);
	}
	if (!(lgbeta > 0 && std::isfinite(lgbeta)))
		return broken(why, "log10(ibeta)", lgbeta, "");
	return false;
}
