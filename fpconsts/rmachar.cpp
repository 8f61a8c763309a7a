// SPDX-License-Identifier: ISC
#include "rmachar.h"

#include <cfloat>
#include <cmath>

using std::int32_t;

// Rounds a value to double as storing it would.  Where the arithmetic runs
// in a wider format (x87) that takes a trip through memory; elsewhere every
// result already is a double.
static inline double dbl(double x)
{
#if FLT_EVAL_METHOD == 0
	return x;
#else
	volatile double v = x;
	return v;
#endif
}

void rmachar(int32_t &ibeta, int32_t &it, int32_t &irnd, int32_t &ngrd,
             int32_t &machep, int32_t &negep, int32_t &iexp, int32_t &minexp,
             int32_t &maxexp, double &eps, double &epsneg, double &xmin,
             double &xmax)
{
	double one, two, a, b, beta, betain, betah, temp, temp1, tempa, t, y, z;
	int32_t itemp, i, k, mx, iz, nxres;
	const double zero = 0.0;

	// Everything below derives from one.  Hidden from the optimizer, it
	// keeps the compiler from working out any step ahead of time, in an
	// arithmetic that may not be the one we run in (flushing of tiny
	// results, rounding direction).
	irnd = 1;
	volatile double seed = irnd;
	one = seed;
	two = dbl(one + one);
	a = two;
	b = a;

	// Radix: find the power of two where adding one is no longer exact,
	// then the smallest b whose sum with it moves it.
	temp = dbl(((a + one) - a) - one);
	while (temp == zero) {
		a = dbl(a + a);
		temp = dbl(a + one);
		temp1 = dbl(temp - a);
		temp = dbl(temp1 - one);
	}
	temp = dbl(a + b);
	itemp = static_cast<int32_t>(temp - a);
	while (itemp == 0) {
		b = dbl(b + b);
		temp = dbl(a + b);
		itemp = static_cast<int32_t>(temp - a);
	}
	ibeta = itemp;
	beta = dbl(ibeta);

	it = 0;
	b = one;
	temp = dbl(((b + one) - b) - one);
	while (temp == zero) {
		it = it + 1;
		b = dbl(b * beta);
		temp = dbl(b + one);
		temp1 = dbl(temp - b);
		temp = dbl(temp1 - one);
	}

	irnd = 0;
	betah = dbl(beta / two);
	temp = dbl(a + betah);
	temp1 = dbl(temp - a);
	if (temp1 != zero)
		irnd = 1;
	tempa = dbl(a + beta);
	temp = dbl(tempa + betah);
	if (irnd == 0 && temp - tempa != zero)
		irnd = 2;

	negep = it + 3;
	betain = dbl(one / beta);
	a = one;
	for (i = 1; i <= negep; i++)
		a = dbl(a * betain);
	b = a;
	temp = dbl(one - a);
	temp = dbl(temp - one);
	while (temp == zero) {
		a = dbl(a * beta);
		negep = negep - 1;
		temp1 = dbl(one - a);
		temp = dbl(temp1 - one);
	}
	negep = -negep;
	epsneg = dbl(a);

	machep = -it - 3;
	a = b;
	temp = dbl(one + a);
	while (temp - one == zero) {
		a = dbl(a * beta);
		machep = machep + 1;
		temp = dbl(one + a);
	}
	eps = dbl(a);

	ngrd = 0;
	temp = dbl(one + eps);
	temp = dbl(temp * one);
	if (irnd == 0 && temp - one != zero)
		ngrd = 1;

	// Exponent range: square betain until it underflows or stops shrinking.
	i = 0;
	k = 1;
	z = betain;
	t = dbl(one + eps);
	nxres = 0;
	for (;;) {
		y = z;
		z = dbl(y * y);
		a = dbl(z * one);
		temp = dbl(z * t);
		if (a + a == zero)
			break;
		if (std::fabs(z) >= y)
			break;
		temp1 = dbl(temp * betain);
		if (temp1 * beta == z)
			break;
		i = i + 1;
		k = k + k;
	}

	iexp = i + 1;
	mx = k + k;
	if (ibeta == 10) {
		iexp = 2;
		iz = ibeta;
		while (iz <= k) {
			iz = iz * ibeta;
			iexp = iexp + 1;
		}
		mx = iz + iz - 1;
	}

	// Smallest number: divide by the radix until the value underflows,
	// stops shrinking, or shows the reduced precision of gradual underflow.
	for (;;) {
		xmin = y;
		y = dbl(y * betain);
		a = dbl(y * one);
		temp = dbl(y * t);
		temp1 = dbl(a + a);
		if (temp1 == zero)
			break;
		if (std::fabs(y) >= xmin)
			break;
		k = k + 1;
		temp1 = dbl(temp * betain);
		temp1 = dbl(temp1 * beta);
		if (temp1 != y || temp == y)
			continue;
		nxres = 3;
		xmin = y;
		break;
	}

	minexp = -k;

	if (mx <= k + k - 3 && ibeta != 10) {
		mx = mx + mx;
		iexp = iexp + 1;
	}
	maxexp = mx + minexp;
	irnd = irnd + nxres;
	if (irnd >= 2)
		maxexp = maxexp - 2;
	i = maxexp + minexp;
	if (ibeta == 2 && i == 0)
		maxexp = maxexp - 1;
	if (i > 20)
		maxexp = maxexp - 1;
	if (a != y)
		maxexp = maxexp - 2;

	xmax = dbl(one - epsneg);
	if (xmax * one != xmax)
		xmax = dbl(one - beta * epsneg);
	xmax = dbl(xmax / (beta * beta * beta * xmin));
	for (i = maxexp + minexp + 3; i > 0; i--) {
		if (ibeta == 2)
			xmax = dbl(xmax + xmax);
		else
			xmax = dbl(xmax * beta);
	}
}
