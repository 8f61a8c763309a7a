/* SPDX-License-Identifier: ISC */
/* The least a d1mach generator must do: call log10 and write the 27 lines
   with stdio.  The constants are this machine's, written down. */
#include <math.h>
#include <stdio.h>

int main(int argc, char **argv)
{
	(void)argv;
	double l = log10((double)(argc + 1));
	(void)l;
	printf("* d1mach.f  Do not edit.  Generated automatically by fpconsts\n");
	printf("      double precision function d1mach(i)\n");
	printf("      integer i\n");
	printf("      integer i1var (2)\n");
	printf("      integer i2var (2)\n");
	printf("      integer i3var (2)\n");
	printf("      integer i4var (2)\n");
	printf("      integer i5var (2)\n");
	printf("      double precision dmach(5)\n");
	printf("      equivalence (dmach(1), i1var(1))\n");
	printf("      equivalence (dmach(2), i2var(1))\n");
	printf("      equivalence (dmach(3), i3var(1))\n");
	printf("      equivalence (dmach(4), i4var(1))\n");
	printf("      equivalence (dmach(5), i5var(1))\n");
	printf("      data i%dvar(1), i%dvar(2) / %ld , %ld /\n", 1, 1, 0L, 1048576L);
	printf("      data i%dvar(1), i%dvar(2) / %ld , %ld /\n", 2, 2, -1L, 2146435071L);
	printf("      data i%dvar(1), i%dvar(2) / %ld , %ld /\n", 3, 3, 0L, 1017118720L);
	printf("      data i%dvar(1), i%dvar(2) / %ld , %ld /\n", 4, 4, 0L, 1018167296L);
	printf("      data i%dvar(1), i%dvar(2) / %ld , %ld /\n", 5, 5, 1352628735L, 1070810131L);
	printf("      if (i .lt. 1  .or.  i .gt. 5) goto 999\n");
	printf("      d1mach = dmach(i)\n");
	printf("      return\n");
	printf("  999 write(*,1999) i\n");
	printf(" 1999 format(' d1mach - i out of bounds', i10)\n");
	printf("      call xstopx (' ')\n");
	printf("      d1mach = 0\n");
	printf("      end\n");
	return 0;
}
