# SPDX-License-Identifier: ISC
"""imgshow with a real viewer: feh on a virtual X server."""

import os
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program  # noqa: E402
from viewer import wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
TITLE = "numwerk-imgshow-test"


def write_png(path, width=64, height=48):
    """A plain RGB picture: a red-to-green ramp."""
    def chunk(kind, data):
        c = kind + data
        return len(data).to_bytes(4, "big") + c + zlib.crc32(c).to_bytes(4, "big")
    rows = b"".join(b"\0" + bytes(v for x in range(width)
                                  for v in (255 * x // width, 255 * y // height, 0))
                    for y in range(height))
    ihdr = width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\0\0\0"
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def start_xvfb():
    """Starts Xvfb on a free display; gives the process and the display."""
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp",
                             "-screen", "0", "640x480x24"], pass_fds=[w],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = ":" + f.readline().strip()
    return xvfb, display


def feh_window(env):
    r = subprocess.run(["xdotool", "search", "--name", TITLE], env=env,
                       capture_output=True, text=True)
    return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None


class RealViewer(unittest.TestCase):
    def setUp(self):
        self.xvfb, display = start_xvfb()
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.terminate)
        self.env = dict(os.environ, DISPLAY=display,
                        NUMWERK_IMAGE_VIEWER="feh",
                        NUMWERK_IMAGE_VIEWER_OPT="--title=" + TITLE)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.file = os.path.join(tmp.name, "picture.png")
        write_png(self.file)

    def test_shows_the_picture_until_the_window_is_closed(self):
        imgshow = subprocess.Popen(IMGSHOW + [self.file], env=self.env)
        self.addCleanup(imgshow.kill)

        self.assertTrue(wait_until(lambda: feh_window(self.env)), "no feh window")
        self.assertTrue(os.path.exists(self.file))
        self.assertIsNone(imgshow.poll())

        window = feh_window(self.env)
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "q"],
                       env=self.env, check=True)
        self.assertEqual(imgshow.wait(timeout=20), 0)
        self.assertFalse(os.path.exists(self.file))


if __name__ == "__main__":
    unittest.main()
