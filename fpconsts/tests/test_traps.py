# SPDX-License-Identifier: ISC
"""fpconsts started with floating-point traps enabled, by a library
preloaded to enable them before main: it writes nothing and names the
traps, as the probe would die of SIGFPE in the middle."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import run  # noqa: E402
from test_cli import golden  # noqa: E402

TRAPS_LIB = os.environ["TRAPS_LIB"]
PROGRAMS = [os.environ[v] for v in ("FPCONSTS", "FPCONSTS_X87") if v in os.environ]
REFUSED = b"fpconsts: floating-point traps enabled (%s); no d1mach.f written\n"
CANNOT_TRAP = (b"", b"traps.so: this machine cannot trap\n", 77)

CASES = [
    # traps, as fpconsts names them
    b"underflow",
    b"inexact",
    b"underflow, inexact",
    b"overflow",
    b"invalid, division by zero, overflow, underflow, inexact",
]


def run_with(program, traps):
    # AddressSanitizer wants its runtime first among the libraries.
    return run([program], env={"LD_PRELOAD": TRAPS_LIB,
                               "FPCONSTS_TRAPS": traps.decode(),
                               "ASAN_OPTIONS": "verify_asan_link_order=0"})


class Traps(unittest.TestCase):
    def test_refused_with_the_traps_named(self):
        for program in PROGRAMS:
            for traps in CASES:
                with self.subTest(os.path.basename(program) + ", " + traps.decode()):
                    r = run_with(program, traps)
                    if r == CANNOT_TRAP:
                        self.skipTest("this machine cannot trap")
                    self.assertEqual(r, (b"", REFUSED % traps, 1))

    def test_without_traps_the_preloaded_library_changes_nothing(self):
        for program in PROGRAMS:
            with self.subTest(os.path.basename(program)):
                self.assertEqual(run_with(program, b""), (golden(), b"", 0))


if __name__ == "__main__":
    unittest.main()
