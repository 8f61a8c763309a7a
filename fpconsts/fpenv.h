// SPDX-License-Identifier: ISC
#ifndef FPENV_H
#define FPENV_H

// The floating-point exceptions, as bits of what fpenv_traps returns; the
// order is the x86 control registers' own.
enum : unsigned {
	trap_invalid = 0x01,
	trap_denormal = 0x02,
	trap_divbyzero = 0x04,
	trap_overflow = 0x08,
	trap_underflow = 0x10,
	trap_inexact = 0x20,
};

// The floating-point exceptions that trap, as far as the system tells: its
// fegetexcept where it has one, and on x86 the masks of both units, the
// SSE unit's and the x87's.  0 where nothing tells.
unsigned fpenv_traps();

// The rounding direction of the unit that computes doubles, named
// ("rounding upward"), or nullptr where it is to nearest or unknown.
const char *fpenv_rounding();

// The binary digits that the x87 precision control rounds results to, where
// the x87 computes doubles; 0 elsewhere.
int fpenv_x87_digits();

#endif
