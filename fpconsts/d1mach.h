// SPDX-License-Identifier: ISC
#ifndef D1MACH_H
#define D1MACH_H

#include <cstddef>

// Room for the whole source: 27 lines, none longer than 72 columns.
constexpr std::size_t d1mach_source_max = 27 * 73;

// Writes the Fortran 77 source of d1mach that returns dmach[0..4] as
// d1mach(1..5), each constant as the two 32-bit words of its storage, into
// src (at least d1mach_source_max bytes, not NUL-terminated).  Returns the
// number of bytes written.
std::size_t d1mach_source(char *src, const double dmach[5]);

// Room for what d1mach_broken writes, its NUL included.
constexpr std::size_t d1mach_why_max = 96;

// Checks dmach[0..4] against what d1mach(1..5) promise a library: xmin
// positive and normal, xmax finite and above 1, 0 < epsneg <= eps < 1, and
// log10(ibeta) finite and positive.  Returns false when all hold; otherwise
// writes what is wrong into why, xmax first, as
// "xmax is +Inf", and returns true.
bool d1mach_broken(const double dmach[5], char why[d1mach_why_max]);

#endif
