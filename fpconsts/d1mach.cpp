// SPDX-License-Identifier: ISC
#include "d1mach.h"

#include <cfloat>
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

// The check reads the constants' bit patterns in integer arithmetic, which
// no floating-point option of the user's (-ffast-math assumes there is no
// infinity and no NaN) can fold away.
static_assert(sizeof(double) == 8 && DBL_MANT_DIG == 53 && DBL_MAX_EXP == 1024,
              "double is IEEE binary64");

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t inf_bits = 0x7FF0000000000000;
constexpr std::uint64_t one_bits = 0x3FF0000000000000;

static std::uint64_t bits(double x)
{
	std::uint64_t u;
	std::memcpy(&u, &x, sizeof u);
	return u;
}

static bool is_nan(std::uint64_t u)
{
	return (u & ~sign_bit) > inf_bits;
}

static bool is_finite(std::uint64_t u)
{
	return (u & ~sign_bit) < inf_bits;
}

static bool is_subnormal(std::uint64_t u)
{
	return (u & inf_bits) == 0 && (u & ~sign_bit) != 0;
}

// Orders the values that are not NaN as the doubles compare, both zeros
// equal.
static std::int64_t key(std::uint64_t u)
{
	auto magnitude = static_cast<std::int64_t>(u & ~sign_bit);
	return u & sign_bit ? -magnitude : magnitude;
}

static bool is_positive(std::uint64_t u)
{
	return !is_nan(u) && key(u) > 0;
}

// Writes x so that what makes it unfit shows at once.
static void show(char *dst, std::size_t n, double x)
{
	std::uint64_t u = bits(x);
	if (is_nan(u))
		std::snprintf(dst, n, "NaN");
	else if (!is_finite(u))
		std::snprintf(dst, n, "%cInf", u & sign_bit ? '-' : '+');
	else if (is_subnormal(u))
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
	const std::uint64_t xmin = bits(dmach[0]), xmax = bits(dmach[1]);
	const std::uint64_t epsneg = bits(dmach[2]), eps = bits(dmach[3]);
	const std::uint64_t lgbeta = bits(dmach[4]);

	// An infinite largest magnitude does the most harm, so it is named
	// first.
	if (!(is_finite(xmax) && key(xmax) > key(one_bits)))
		return broken(why, "xmax", dmach[1],
		              is_finite(xmax) ? ", not above 1" : "");
	if (!(is_positive(xmin) && is_finite(xmin) && !is_subnormal(xmin)))
		return broken(why, "xmin", dmach[0], "");
	if (!is_positive(epsneg))
		return broken(why, "epsneg", dmach[2], "");
	if (!(!is_nan(eps) && key(eps) < key(one_bits)))
		return broken(why, "eps", dmach[3],
		              is_nan(eps) ? "" : ", not below 1");
	if (!(key(epsneg) <= key(eps))) {
		char tail[48] = ", above eps ";
		std::size_t at = std::strlen(tail);
		show(tail + at, sizeof tail - at, dmach[3]);
		return broken(why, "epsneg", dmach[2], tail);
	}
	if (!(is_positive(lgbeta) && is_finite(lgbeta)))
		return broken(why, "log10(ibeta)", dmach[4], "");
	return false;
}
