/* SPDX-License-Identifier: ISC */
/* The f2c form of driver.f90: calls the translated d1mach with the index
   given as argument and prints the bits of the result beside those of the
   C constant that it stands for. */
#include <float.h>
#include <inttypes.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

double d1mach_(int32_t *i);

static uint64_t bits(double d)
{
	uint64_t u;
	memcpy(&u, &d, sizeof u);
	return u;
}

int main(int argc, char **argv)
{
	int32_t i = argc > 1 ? atoi(argv[1]) : 0;
	double got = d1mach_(&i);
	double want[] = {DBL_MIN, DBL_MAX, DBL_EPSILON / 2, DBL_EPSILON, log10(2)};

	printf("%016" PRIX64 " %016" PRIX64 "\n", bits(got),
	       bits(i >= 1 && i <= 5 ? want[i - 1] : 0));
	return 0;
}

int xstopx_(char *s, int32_t len)
{
	printf("xstopx(%.*s)\n", (int)len, s);
	fflush(stdout);
	exit(3);
}
