# SPDX-License-Identifier: ISC
"""fpconsts started in a floating-point environment that a library
preloaded before main has set, through fenv.h or by writing x86's control
registers directly.  With traps enabled it writes nothing and names the
traps, as the probe would die of SIGFPE in the middle; where the unit that
computes doubles rounds upward or to fewer digits, it names that."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import run  # noqa: E402
from test_cli import golden  # noqa: E402

TRAPS_LIB = os.environ["TRAPS_LIB"]
PROGRAMS = [os.environ[v] for v in ("FPCONSTS", "FPCONSTS_X87") if v in os.environ]
# Each program with the unit that computes its doubles (x86-64's): 0 the
# SSE unit, 1 the x87.
UNITS = [(os.environ[v], unit) for v, unit in (("FPCONSTS", 0), ("FPCONSTS_X87", 1))
         if v in os.environ]
REFUSED = b"fpconsts: floating-point traps enabled (%s); no d1mach.f written\n"
CANNOT_TRAP = (b"", b"traps.so: this machine cannot trap\n", 77)
NOT_X86 = re.compile(rb"traps\.so: this machine has no (x87|MXCSR)\n")

CASES = [
    # traps, as fpconsts names them
    b"underflow",
    b"inexact",
    b"underflow, inexact",
    b"overflow",
    b"invalid, division by zero, overflow, underflow, inexact",
]


# Each exception's mask bit in MXCSR and in the x87 control word.
MASKS = {
    "invalid": (0x0080, 0x01),
    "denormal operand": (0x0100, 0x02),
    "division by zero": (0x0200, 0x04),
    "overflow": (0x0400, 0x08),
    "underflow": (0x0800, 0x10),
    "inexact": (0x1000, 0x20),
}

REGISTER_CASES = [
    # traps unmasked in MXCSR, in the x87 word, as fpconsts names them all
    (["inexact"], [], b"inexact"),
    (["underflow"], [], b"underflow"),
    (["denormal operand"], [], b"denormal operand"),
    ([], ["denormal operand"], b"denormal operand"),
    (["inexact"], ["invalid"], b"invalid, inexact"),
]

GOLDEN = (golden(), b"", 0)
UPWARD = (b"", b"fpconsts: measured xmax is +Inf (rounding upward?); "
          b"no d1mach.f written\n", 1)
DIGITS = (b"", b"fpconsts: the arithmetic carries 24 binary digits, not 53 "
          b"(x87 precision control at 24 bits); no d1mach.f written\n", 1)

# Rounding in bits 13-14 of MXCSR and 10-11 of the x87 word, the x87's
# precision control in bits 8-9.
ENVIRONMENT_CASES = [
    # name, MXCSR, x87 word ("CLEAR SET"), results with SSE and the x87
    ("upward in MXCSR alone", "0x6000 0x4000", None, (UPWARD, GOLDEN)),
    ("upward in the x87 word alone", None, "0xC00 0x800", (GOLDEN, UPWARD)),
    ("x87 precision 24 bits", None, "0x300 0", (GOLDEN, DIGITS)),
    ("x87 precision 53 bits", None, "0x300 0x200", (GOLDEN, GOLDEN)),
]


def run_with(program, traps=b"", mxcsr=None, x87=None):
    env = {"LD_PRELOAD": TRAPS_LIB, "FPCONSTS_TRAPS": traps.decode(),
           "FPCONSTS_MXCSR": mxcsr, "FPCONSTS_X87CW": x87,
           # AddressSanitizer wants its runtime first among the libraries.
           "ASAN_OPTIONS": "verify_asan_link_order=0"}
    return run([program], env=env)


def unmasking(traps, unit):
    """"CLEAR SET" that unmasks traps in unit (0: MXCSR, 1: the x87)."""
    return "%#x 0" % sum(MASKS[t][unit] for t in traps) if traps else None


def skip_unless_x86(test, r):
    if r.status == 77 and NOT_X86.fullmatch(r.err):
        test.skipTest(r.err.decode().strip())


class Traps(unittest.TestCase):
    def test_refused_with_the_traps_named(self):
        for program in PROGRAMS:
            for traps in CASES:
                with self.subTest(os.path.basename(program) + ", " + traps.decode()):
                    r = run_with(program, traps)
                    if r == CANNOT_TRAP:
                        self.skipTest("this machine cannot trap")
                    self.assertEqual(r, (b"", REFUSED % traps, 1))

    def test_refused_with_the_traps_of_either_unit_written_directly(self):
        for program in PROGRAMS:
            for sse, x87, named in REGISTER_CASES:
                with self.subTest(os.path.basename(program), sse=sse, x87=x87):
                    r = run_with(program, mxcsr=unmasking(sse, 0),
                                 x87=unmasking(x87, 1))
                    skip_unless_x86(self, r)
                    self.assertEqual(r, (b"", REFUSED % named, 1))

    def test_without_traps_the_preloaded_library_changes_nothing(self):
        for program in PROGRAMS:
            with self.subTest(os.path.basename(program)):
                self.assertEqual(run_with(program, b""), (golden(), b"", 0))


class Registers(unittest.TestCase):
    """The rounding and precision of the unit that computes doubles are
    what counts, and what the refusal names: MXCSR's with SSE, the x87
    word's with the x87."""

    def test_the_unit_that_computes_doubles_decides(self):
        for program, unit in UNITS:
            for name, mxcsr, x87, results in ENVIRONMENT_CASES:
                with self.subTest(os.path.basename(program) + ", " + name):
                    r = run_with(program, mxcsr=mxcsr, x87=x87)
                    skip_unless_x86(self, r)
                    self.assertEqual(r, results[unit])


if __name__ == "__main__":
    unittest.main()
