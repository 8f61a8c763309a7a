// SPDX-License-Identifier: ISC
// A main program in the form the f2c runtime expects: its own main sets up
// the units and calls MAIN__.

#include <cerrno>
#include <cmath>
#include <cstdio>

#include <f2c.h>
// f2c.h's function-like macros would clash with any standard header that
// comes after it.
#undef abs
#undef dabs
#undef min
#undef max
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set

extern "C" {
integer s_wsfe(cilist *), e_wsfe();
integer s_rsfe(cilist *), e_rsfe();
integer do_fio(integer *, char *, ftnlen);
void f__fatal(int, const char *);

int MAIN__();
int main_();
int val_(doublereal *x);
}

static integer c__1 = 1;

static char fmt_1[] = "(5x,\002Etwas Rechnen:\002)";
static char fmt_2[] = "(f8.4)";
static char fmt_3[] = "(f25.19)";

static cilist io___1 = {0, 6, 0, fmt_1, 0};
static cilist io___2 = {0, 5, 0, fmt_2, 0};
static cilist io___5 = {0, 6, 0, fmt_3, 0};

// Unit 6 is stdout, and the runtime leaves it buffered at the end of a
// write statement: without this the heading could sit in the buffer while
// we wait for input.  Output that did not get out is an I/O error like any
// other, so it ends the run through the runtime's own fatal-error path, as
// a runtime built to flush itself does.  A line-buffered stdout may have
// failed inside the statement already and left nothing to flush: hence
// ferror too.
static void flush_unit_6()
{
	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		f__fatal(errno, "write end");
}

int MAIN__()
{
	static doublereal a = 0;

	s_wsfe(&io___1);
	e_wsfe();
	flush_unit_6();

	s_rsfe(&io___2);
	do_fio(&c__1, reinterpret_cast<char *>(&a), sizeof(doublereal));
	e_rsfe();

	val_(&a);
	return 0;
}

int val_(doublereal *x)
{
	static doublereal b = 0;

	b = std::cos(*x);
	s_wsfe(&io___5);
	do_fio(&c__1, reinterpret_cast<char *>(&b), sizeof(doublereal));
	e_wsfe();
	flush_unit_6();
	return 0;
}

int main_()
{
	MAIN__();
	return 0;
}
