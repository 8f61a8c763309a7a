# SPDX-License-Identifier: ISC
"""imgshow deletes the file only once someone has read it: viewers that hand
it to a running instance, or end without reading it."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
import test_cli  # noqa: E402
from viewer import FAKE, build_fake_viewer, wait_until  # noqa: E402

V = test_cli.V
HANDOFF_WAIT = 10  # seconds, as the launcher waits


def setUpModule():
    build_fake_viewer()


class Watch(test_cli.Launcher):
    CASES = [
        # name, what the viewer does, its seconds, kept?, message, the least
        # and the most seconds imgshow may take
        ("viewer reads the file: deleted at once", "read", 0, False, None, 0, 5),
        ("handed to a process that opens it later and holds it", "handoff", 1.5,
         False, None, 2.5, 10),
        ("viewer ends well without reading: kept after the wait", "noread", 0, True,
         "imgshow: nobody read %(file)s within 10 s of %(viewer)s's end; kept\n",
         HANDOFF_WAIT, HANDOFF_WAIT + 8),
        ("viewer fails without reading: kept at once", "fail", 0, True,
         "imgshow: %(viewer)s failed before anyone read %(file)s; kept\n", 0, 5),
    ]

    def test_showing_form(self):
        for name, mode, secs, kept, message, least, most in self.CASES:
            with self.subTest(name):
                self.setUp()
                start = time.monotonic()
                r = self.imgshow([self.file], {V: FAKE, "FAKE_VIEWER_MODE": mode},
                                 seconds=secs)
                took = time.monotonic() - start
                err = message % {"file": self.file, "viewer": FAKE} if message else ""
                self.assertEqual(r, (b"", err.encode(), 0))
                self.assertEqual(os.path.exists(self.file), kept)
                self.assertGreaterEqual(took, least)
                self.assertLess(took, most)
                if mode == "handoff":
                    self.assertEqual(self.viewer()["handoff-at-close"], b"1")

    def test_detached_form_keeps_silently(self):
        for name, mode, secs, kept in [("handed on", "handoff", 1.5, False),
                                       ("viewer fails unread", "fail", 0, True)]:
            with self.subTest(name):
                self.setUp()
                r = self.imgshow([self.file, "x"],
                                 {V: FAKE, "FAKE_VIEWER_MODE": mode}, seconds=secs)
                self.assertEqual(r, (b"", b"", 0))
                self.second_instance_done()
                self.assertEqual(os.path.exists(self.file), kept)
                if mode == "handoff":
                    self.assertEqual(self.viewer()["handoff-at-close"], b"1")

    def test_file_that_cannot_be_watched_goes_when_the_viewer_ends(self):
        # Missing when imgshow starts (the viewer makes it), so there is
        # nothing to watch: the viewer's end decides, as it always did.
        os.unlink(self.file)
        r = self.imgshow([self.file], {V: FAKE, "FAKE_VIEWER_MODE": "create"})
        self.assertEqual(r, (b"", b"", 0))
        self.assertEqual(self.viewer()["at-end"], b"1")
        self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    unittest.main()
