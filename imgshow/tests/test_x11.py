# SPDX-License-Identifier: ISC
"""imgshow with a real viewer: feh on a virtual X server."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program  # noqa: E402
from viewer import wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
TITLE = "numwerk-imgshow-test"
WATCH = os.environ.get("WATCH", "none") != "none"  # whether the build has a watch
# Seconds that a user looks at the picture before closing it: more than
# the one after the viewer's read within which its end would be a quick
# viewer's, whose file goes only 5 s later.
LOOKED_AT = 1.5


def failed(how, file, read):
    """imgshow's line for feh's failure, which tells who read the file only
    where the build has a watch."""
    if not WATCH:
        return "imgshow: feh %s; %s kept" % (how, file)
    return "imgshow: feh %s %s %s; kept" % (how, "after reading" if read else
                                             "before anyone read", file)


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
    # -noreset: by default the server resets when its last client leaves,
    # and a viewer started in that moment cannot open the display.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp",
                             "-noreset", "-screen", "0", "640x480x24"], pass_fds=[w],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        display = ":" + f.readline().strip()
    return xvfb, display


def window(env, pattern):
    """The first window whose name matches pattern (a regular expression)."""
    r = subprocess.run(["xdotool", "search", "--name", pattern], env=env,
                       capture_output=True, text=True)
    return r.stdout.split()[0] if r.returncode == 0 and r.stdout.split() else None


class RealViewer(unittest.TestCase):
    def setUp(self):
        self.xvfb, display = start_xvfb()
        self.addCleanup(self.xvfb.wait)
        self.addCleanup(self.xvfb.terminate)
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("NUMWERK_IMAGE_VIEWER", None)
        self.env.pop("NUMWERK_IMAGE_VIEWER_OPT", None)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name

    CASES = [
        # name, the file's name, extra environment, the window's name
        ("feh named in the environment", "picture.png",
         {"NUMWERK_IMAGE_VIEWER": "feh", "NUMWERK_IMAGE_VIEWER_OPT": "--title=" + TITLE},
         TITLE),
        # The built-in default is feh --scale-down, whose title names the file.
        ("the built-in default", "picture.png", {}, "picture[.]png"),
        # feh would show the other picture of the folder, or none.
        ("a relative name that looks like an option", "-x.png", {}, "[.]/-x[.]png$"),
    ]

    def test_shows_the_picture_until_the_window_is_closed(self):
        for name, file, env, title in self.CASES:
            with self.subTest(name):
                write_png(os.path.join(self.dir, file))
                write_png(os.path.join(self.dir, "x.png"))
                imgshow = subprocess.Popen(IMGSHOW + [file], env=dict(self.env, **env),
                                           cwd=self.dir)
                self.addCleanup(imgshow.wait)
                self.addCleanup(lambda: imgshow.poll() is None and imgshow.kill())

                self.assertTrue(wait_until(lambda: window(self.env, title)), "no feh window")
                self.assertTrue(os.path.exists(os.path.join(self.dir, file)))
                self.assertIsNone(imgshow.poll())

                time.sleep(LOOKED_AT)
                subprocess.run(["xdotool", "windowfocus", "--sync", window(self.env, title),
                                "key", "q"], env=self.env, check=True)
                self.assertEqual(imgshow.wait(timeout=20), 0)
                self.assertEqual(os.listdir(self.dir), ["x.png"])

    def test_a_file_feh_cannot_load_is_kept(self):
        for name, write in [("a broken picture", lambda f: f.write(b"\x89PNG\r\n")),
                            ("Fortran source", lambda f: f.write(b"      end\n"))]:
            with self.subTest(name):
                file = os.path.join(self.dir, name.split()[-1] + ".png")
                with open(file, "wb") as f:
                    write(f)
                r = subprocess.run(IMGSHOW + [file], env=self.env, capture_output=True,
                                   timeout=20)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr.decode().splitlines()[-1],
                                 failed("ended with status 1", file, read=True))
                self.assertTrue(os.path.exists(file))

    def test_ctrl_c_in_the_terminal_ends_the_showing(self):
        # feh catches SIGINT and ends with 130, as a shell would report it;
        # imgshow, which got the key too, ends by it once the file is gone.
        file = os.path.join(self.dir, "picture.png")
        write_png(file)
        imgshow = subprocess.Popen(IMGSHOW + [file], env=self.env, start_new_session=True,
                                   stderr=subprocess.PIPE)
        self.addCleanup(lambda: imgshow.poll() is None and imgshow.kill())
        self.assertTrue(wait_until(lambda: window(self.env, "picture[.]png")), "no feh window")
        time.sleep(LOOKED_AT)
        os.killpg(imgshow.pid, signal.SIGINT)  # as the terminal sends it
        self.assertEqual(imgshow.communicate(timeout=20), (None, b""))
        self.assertEqual(imgshow.returncode, -signal.SIGINT)
        self.assertFalse(os.path.exists(file))

    def test_shown_then_the_display_goes_as_at_logout(self):
        """feh fails once it has lost its display, or is killed, but the user
        has seen the picture: it goes, and the line says how feh ended."""
        for name, end, status, how in [
                ("the display goes", lambda feh: self.xvfb.kill(), 1, "ended with status 1"),
                ("feh is killed", lambda feh: os.kill(feh, signal.SIGKILL), 128 + 9,
                 "ended on signal 9 (Killed)")]:
            with self.subTest(name):
                if self.xvfb.poll() is not None:
                    self.xvfb, self.env["DISPLAY"] = start_xvfb()
                    self.addCleanup(self.xvfb.wait)
                    self.addCleanup(self.xvfb.terminate)
                file = os.path.join(self.dir, "picture.png")
                write_png(file)
                imgshow = subprocess.Popen(IMGSHOW + [file], env=self.env,
                                           stderr=subprocess.PIPE)
                self.addCleanup(lambda: imgshow.poll() is None and imgshow.kill())
                self.assertTrue(wait_until(lambda: window(self.env, "picture[.]png")),
                                "no feh window")
                pid = subprocess.run(["xdotool", "getwindowpid",
                                      window(self.env, "picture[.]png")],
                                     env=self.env, capture_output=True, text=True).stdout
                time.sleep(LOOKED_AT)
                end(int(pid))
                _, err = imgshow.communicate(timeout=20)
                self.assertEqual(imgshow.returncode, status)
                if WATCH:
                    line = "imgshow: feh %s after showing %s, which is deleted" % (how, file)
                    self.assertEqual(err.decode().splitlines()[-1], line)
                    self.assertFalse(os.path.exists(file))
                else:
                    self.assertEqual(err.decode().splitlines()[-1], failed(how, file, True))
                    self.assertTrue(os.path.exists(file))

    def test_no_display_is_a_failure(self):
        file = os.path.join(self.dir, "picture.png")
        write_png(file)
        env = dict(self.env)
        del env["DISPLAY"]
        r = subprocess.run(IMGSHOW + [file], env=env, capture_output=True, timeout=20)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode().splitlines()[-1],
                         failed("ended with status 2", file, read=False))
        self.assertTrue(os.path.exists(file))


if __name__ == "__main__":
    unittest.main()
