# SPDX-License-Identifier: ISC
"""imgshow deletes the file only when it was read while the viewer ran, and
the viewer then ended well or by the interrupt key; a file handed on to a
program outside its tree, or one the viewer failed on, is kept."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
import test_cli  # noqa: E402
from cli import emulator  # noqa: E402
from viewer import FAKE, build_fake_viewer, wait_until  # noqa: E402

V = test_cli.V
NO_WATCH = os.environ.get("NO_WATCH")  # a preloaded library: no inotify

HANDED_ON = "imgshow: %(viewer)s ended without reading %(file)s, which another " \
            "program may be showing; kept\n"


def setUpModule():
    build_fake_viewer()


class Watch(test_cli.Launcher):
    CASES = [
        # name, what the viewer does, its seconds, kept?, the line
        ("reads at once and ends 50 ms later", "read", 0.05, False, None),
        ("reads and shows for 300 ms", "read", 0.3, False, None),
        ("hands it on, opened 50 ms after its end", "handoff", 0.05, True, HANDED_ON),
        ("hands it on, opened 1.5 s after its end", "handoff", 1.5, True, HANDED_ON),
        ("ends well without reading", "noread", 0, True, HANDED_ON),
        ("fails without reading", "fail", 0, True,
         "imgshow: %(viewer)s ended with status 3 before anyone read %(file)s; kept\n"),
        ("reads, then fails as on a picture it cannot load", "readfail", 0.05, True,
         "imgshow: %(viewer)s ended with status 1 after reading %(file)s; kept\n"),
    ]

    def check(self, form, mode, secs, kept, line):
        start = time.monotonic()
        r = self.imgshow([self.file] + form, {V: FAKE, "FAKE_VIEWER_MODE": mode},
                         seconds=secs)
        took = time.monotonic() - start
        # The second instance of the detaching form says nothing.
        err = line % {"file": self.file, "viewer": FAKE} if line and not form else ""
        self.assertEqual(r, (b"", err.encode(), 0))
        if form:
            self.second_instance_done()
        elif mode != "read":
            # Nobody is waited for but the viewer, which ends at once.
            self.assertLess(took, 1.0)
        if mode == "handoff":
            self.assertTrue(wait_until(lambda: "handoff-at-close" in self.viewer()))
            self.assertEqual(self.viewer()["handoff-at-close"], b"1")
        self.assertEqual(os.path.exists(self.file), kept)

    def test_showing_form(self):
        for name, mode, secs, kept, line in self.CASES:
            with self.subTest(name):
                self.setUp()
                self.check([], mode, secs, kept, line)

    def test_detaching_form_does_the_same_silently(self):
        for name, mode, secs, kept, line in self.CASES:
            with self.subTest(name):
                self.setUp()
                self.check(["x"], mode, secs, kept, line)


@unittest.skipIf(emulator() or not NO_WATCH, "a library cannot be preloaded here")
class NoWatch(test_cli.Launcher):
    CASES = [
        # name, what the viewer does, kept?, the line
        ("the viewer ends well: deleted", "read", False, None),
        ("the viewer never reads it and ends well: deleted", "noread", False, None),
        ("the viewer fails: kept", "fail", True,
         "imgshow: %(viewer)s ended with status 3; %(file)s kept\n"),
    ]

    def test_the_viewer_s_end_decides(self):
        for name, mode, kept, line in self.CASES:
            with self.subTest(name):
                self.setUp()
                env = {V: FAKE, "FAKE_VIEWER_MODE": mode, "LD_PRELOAD": NO_WATCH,
                       # the shim comes before the sanitizers' runtime
                       "ASAN_OPTIONS": "verify_asan_link_order=0"}
                r = self.imgshow([self.file], env)
                err = line % {"file": self.file, "viewer": FAKE} if line else ""
                self.assertEqual(r, (b"", err.encode(), 0))
                self.assertEqual(os.path.exists(self.file), kept)


if __name__ == "__main__":
    unittest.main()
