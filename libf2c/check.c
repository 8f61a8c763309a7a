/* SPDX-License-Identifier: ISC */
/* f2c's translation of the Fortran program
 *       WRITE (6, 1)
 *     1 FORMAT (5X, 'f2c')
 *       READ (5, 2) X
 *     2 FORMAT (F8.4)
 *       WRITE (6, 3) X / 4
 *     3 FORMAT (F25.19)
 *       END
 * the formatted I/O that test does: run with the line 1.5, a working
 * runtime writes "     f2c" and "     .3750000000000000000". */
#include "f2c.h"

static integer c__1 = 1;

int MAIN__(void)
{
	static char fmt_1[] = "(5x,\002f2c\002)";
	static char fmt_2[] = "(f8.4)";
	static char fmt_3[] = "(f25.19)";
	doublereal d__1;
	integer s_wsfe(cilist *), e_wsfe(void), s_rsfe(cilist *),
		do_fio(integer *, char *, ftnlen), e_rsfe(void);
	doublereal x;
	static cilist io___1 = {0, 6, 0, fmt_1, 0};
	static cilist io___2 = {0, 5, 0, fmt_2, 0};
	static cilist io___4 = {0, 6, 0, fmt_3, 0};

	s_wsfe(&io___1);
	e_wsfe();
	s_rsfe(&io___2);
	do_fio(&c__1, (char *)&x, (ftnlen)sizeof(doublereal));
	e_rsfe();
	s_wsfe(&io___4);
	d__1 = x / 4;
	do_fio(&c__1, (char *)&d__1, (ftnlen)sizeof(doublereal));
	e_wsfe();
	return 0;
}
