# SPDX-License-Identifier: ISC
"""fpconsts started in each floating-point environment of x86, x86-64's
or i386's: it writes d1mach.f where the measured constants keep d1mach's
promises and nothing where they do not.  The environment does not survive
exec, so gdb sets it when the program reaches main, in both units, the SSE
unit and the x87, as fesetround does.  A trap enabled when the probe starts,
after fpconsts has looked for traps, is refused as well."""

import os
import re
import shlex
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import Result, run  # noqa: E402
from test_cli import golden  # noqa: E402

GDB = os.environ["GDB"]
PROGRAMS = [os.environ[v] for v in ("FPCONSTS", "FPCONSTS_X87") if v in os.environ]

# The rounding bits of the SSE unit's MXCSR (13-14) and of the x87 control
# word (10-11), both set as fesetround sets them, and MXCSR's flush to zero.
ROUNDING = {"nearest": (0x0000, 0x000), "downward": (0x2000, 0x400),
            "upward": (0x4000, 0x800), "toward zero": (0x6000, 0xC00)}
FLUSH_TO_ZERO = 0x8000


def with_words(text, k, low, high):
    """text with the words of d1mach(k) replaced (little-endian order)."""
    new, n = re.subn(rb"(i%dvar\(2\) / )\S+ , \S+ /" % k,
                     rb"\g<1>%d , %d /" % (low, high), text)
    assert n == 1
    return new


GOLDEN = golden()
# epsneg 2^-56, and libm's log10(2) rounded down a unit.
CHOPPED = with_words(with_words(GOLDEN, 3, 0, 0x3C700000),
                     5, 0x509F79FE, 0x3FD34413)
UPWARD = b"fpconsts: measured xmax is +Inf (rounding upward?); no d1mach.f written\n"

CASES = [
    # name, rounding, flush to zero, standard output, error, status
    ("nearest", "nearest", False, GOLDEN, b"", 0),
    ("nearest, flush to zero", "nearest", True, GOLDEN, b"", 0),
    ("toward zero", "toward zero", False, CHOPPED, b"", 0),
    ("downward", "downward", False, CHOPPED, b"", 0),
    ("upward", "upward", False, b"", UPWARD, 1),
]


# Unmasks the inexact exception in both units: every probe raises it.
TRAP_INEXACT = ["set $mxcsr = $mxcsr & ~0x1000", "set $fctrl = $fctrl & ~0x20"]
SIGFPE = b"fpconsts: a floating-point trap ended the measurement (SIGFPE); " \
    b"no d1mach.f written\n"


def run_stopped_at(program, function, commands):
    """Runs program under gdb, which runs commands when it reaches function
    and passes SIGFPE on to the program."""
    with tempfile.TemporaryDirectory() as tmp:
        out, err = os.path.join(tmp, "out"), os.path.join(tmp, "err")
        args = [GDB, "-nx", "-batch",
                "-ex", "handle SIGFPE nostop noprint pass",
                "-ex", "break " + function,
                "-ex", "run > %s 2> %s" % (shlex.quote(out), shlex.quote(err))]
        for c in commands:
            args += ["-ex", c]
        args += ["-ex", "continue", "-ex", "quit $_exitcode", "--args", program]
        # LeakSanitizer does not run under a debugger.
        r = run(args, env={"ASAN_OPTIONS": "detect_leaks=0"})
        assert b"Breakpoint 1, " + function.encode() in r.out, r
        with open(out, "rb") as f, open(err, "rb") as e:
            return Result(f.read(), e.read(), r.status)


def run_in(program, rounding, flush):
    """Runs program with its floating-point environment set at main."""
    mxcsr, fctrl = ROUNDING[rounding]
    if flush:
        mxcsr |= FLUSH_TO_ZERO
    return run_stopped_at(program, "main", [
        "set $mxcsr = ($mxcsr & ~0xE000) | %#x" % mxcsr,
        "set $fctrl = ($fctrl & ~0xC00) | %#x" % fctrl])


class Environments(unittest.TestCase):
    def test_d1mach_only_from_constants_that_keep_its_promises(self):
        for program in PROGRAMS:
            for name, rounding, flush, out, err, status in CASES:
                with self.subTest(os.path.basename(program) + ", " + name):
                    self.assertEqual(run_in(program, rounding, flush),
                                     (out, err, status))


class TrapAfterTheCheck(unittest.TestCase):
    def test_sigfpe_in_the_probe_is_the_refusal(self):
        for program in PROGRAMS:
            with self.subTest(os.path.basename(program)):
                self.assertEqual(run_stopped_at(program, "rmachar", TRAP_INEXACT),
                                 (b"", SIGFPE, 1))


if __name__ == "__main__":
    unittest.main()
