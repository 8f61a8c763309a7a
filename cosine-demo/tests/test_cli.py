# SPDX-License-Identifier: ISC
import errno
import math
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import emulator, program, run, text, windows  # noqa: E402

TEST = program("COSINE_DEMO")
HEADING = text(b"     Etwas Rechnen:\n")
# The C runtime's abort ends a Windows program with status 3.
ABORTED = 3 if windows() else -signal.SIGABRT
# qemu-user's own word on a program that aborted, after the program's.
QEMU_ABORTED = b"qemu: uncaught target signal 6 (Aborted) - core dumped\n"


def run_test(stdin, stdout=None):
    """Runs test with stdin, as run does; under an emulator, without the
    emulator's own line about the abort."""
    r = run(TEST, stdin=stdin, stdout=stdout)
    return r._replace(err=r.err.removesuffix(QEMU_ABORTED)) if emulator() else r


def f25_19(v):
    """v as F25.19 writes it: 19 decimals, right-aligned in 25 columns, and
    no zero before the point when the magnitude is below 1."""
    s = "%.19f" % v
    s = s.replace("0.", ".", 1) if s.lstrip("-").startswith("0.") else s
    return text(s.rjust(25).encode() + b"\n")


class Reads(unittest.TestCase):
    CASES = [
        # name, input line, the value that F8.4 makes of it
        ("empty line reads as 0", b"\n", 0.0),
        ("blanks only read as 0", b"        \n", 0.0),
        ("digits without point: last four are the fraction", b"1\n", 0.0001),
        ("all eight digits", b"12345678\n", 1234.5678),
        ("explicit point", b"0.5\n", 0.5),
        ("only the first eight characters", b"3.14159265\n", 3.141592),
        ("blanks inside the field are ignored", b"1 . 5\n", 1.5),
        ("a comma ends the field", b"1.5,99\n", 1.5),
        ("exponent without point scales the implied one", b"15E1\n", 0.015),
        ("D exponent and sign", b"-1.0d-1\n", -0.1),
        ("signed exponent alone", b"25-1\n", 0.00025),
        ("negative result above -1", b"2.\n", 2.0),
        ("result 1 keeps its leading digit", b"0.\n", 0.0),
    ] + ([
        ("a line typed on Windows ends in CR LF", b"0.5\r\n", 0.5),
    ] if windows() else [])

    def test_writes_the_heading_and_the_cosine(self):
        for name, line, x in self.CASES:
            with self.subTest(name):
                self.assertEqual(run_test(line),
                                 (HEADING + f25_19(math.cos(x)), b"", 0))

    def test_the_oracle_itself(self):
        # The F25.19 forms themselves, for values whose digits are known.
        self.assertEqual(f25_19(1.0), text(b"    1.0000000000000000000\n"))
        self.assertEqual(f25_19(0.5), text(b"     .5000000000000000000\n"))
        self.assertEqual(f25_19(-0.25), text(b"    -.2500000000000000000\n"))


class Fails(unittest.TestCase):
    CASES = [
        # name, input, the runtime's complaint
        ("no input at all", b"", b"end of file"),
        ("last line shorter than the field, no line end", b"1.5", b"end of file"),
        ("a letter that is no exponent", b"1.5x\n", b"unexpected character"),
    ]

    def test_runtime_reports_and_ends_abnormally(self):
        for name, stdin, complaint in self.CASES:
            with self.subTest(name):
                r = run_test(stdin)
                self.assertEqual(r.out, HEADING)
                self.assertIn(complaint, r.err)
                self.assertIn(b"(f8.4)", r.err)
                self.assertEqual(r.status, ABORTED)


def write_failed(reason):
    """What the runtime writes on stderr when a write to unit 6 failed, for
    reason, an errno or its text."""
    if isinstance(reason, int):
        reason = os.strerror(reason).encode()
    return (b"write end: " + reason +
            b"\napparent state: unit 6 (unnamed)\n"
            b"lately writing sequential formatted external IO\n")


class LostOutput(unittest.TestCase):
    CASES = [
        # name, where stdout goes, the runtime's complaint, status
        ("a full disk", "/dev/full", write_failed(errno.ENOSPC), -signal.SIGABRT),
        ("stdout closed", "closed", write_failed(errno.EBADF), -signal.SIGABRT),
        # line-buffered: the write fails inside the statement
        ("a terminal that hung up", "hung up", write_failed(errno.EIO),
         -signal.SIGABRT),
        # the runtime leaves SIGPIPE alone
        ("a pipe whose reader has gone", "reader gone", b"", -signal.SIGPIPE),
    ]

    # Windows has no SIGPIPE, and the C runtime's reason for a pipe or a
    # terminal gone is its own (wine's is not Windows').
    WINDOWS_CASES = [
        # name, where stdout goes, the reason (None: any)
        ("a full disk", "/dev/full", errno.ENOSPC),
        ("stdout closed", "closed", errno.EBADF),
        ("a terminal that hung up", "hung up", None),
        ("a pipe whose reader has gone", "reader gone", None),
    ]

    @unittest.skipIf(windows(), "Windows has a table of its own")
    def test_runtime_reports_and_ends_abnormally(self):
        for name, stdout, complaint, status in self.CASES:
            with self.subTest(name):
                self.assertEqual(run_test(b"0.5\n", stdout=stdout),
                                 (b"", complaint, status))

    @unittest.skipUnless(windows(), "on Windows only")
    def test_runtime_reports_and_aborts_on_windows(self):
        for name, stdout, reason in self.WINDOWS_CASES:
            with self.subTest(name):
                r = run_test(b"0.5\n", stdout=stdout)
                said = r.err.split(b"\r\n", 1)[0].removeprefix(b"write end: ")
                why = os.strerror(reason).encode() if reason else said
                self.assertTrue(why)
                self.assertEqual(r, (b"", text(write_failed(why)), ABORTED))


class Waiting(unittest.TestCase):
    def start(self, stdout=subprocess.PIPE):
        p = subprocess.Popen(TEST, stdin=subprocess.PIPE, stdout=stdout,
                             stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGINT,
                                                              signal.SIG_DFL))
        self.addCleanup(p.kill)
        self.addCleanup(p.wait)
        return p

    def heading(self, p):
        ready, _, _ = select.select([p.stdout], [], [], 20)
        self.assertTrue(ready, "no heading while waiting for input")
        return p.stdout.readline()

    def test_heading_is_out_before_any_input(self):
        p = self.start()
        self.assertEqual(self.heading(p), HEADING)
        out, err = p.communicate(b"0.5\n", timeout=20)
        self.assertEqual((out, err, p.returncode), (f25_19(math.cos(0.5)), b"", 0))

    def test_heading_is_in_a_file_before_any_input(self):
        with tempfile.TemporaryFile() as f:
            p = self.start(stdout=f)
            deadline = time.monotonic() + 20
            while os.fstat(f.fileno()).st_size < len(HEADING) and time.monotonic() < deadline:
                time.sleep(0.02)
            self.assertEqual(os.pread(f.fileno(), 100, 0), HEADING)
            self.assertIsNone(p.poll())
            p.communicate(b"0.5\n", timeout=20)
            f.seek(0)
            self.assertEqual(f.read(), HEADING + f25_19(math.cos(0.5)))

    @unittest.skipIf(windows(), "under wine SIGINT ends the pending read, "
                     "which then reads as end of file, before the runtime's "
                     "handler runs")
    def test_interrupt_while_waiting(self):
        p = self.start()
        self.heading(p)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=20)
        self.assertIn(b"Interrupt", err)
        self.assertEqual(p.returncode, 1)


if __name__ == "__main__":
    unittest.main()
