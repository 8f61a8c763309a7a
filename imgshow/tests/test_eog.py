# SPDX-License-Identifier: ISC
"""imgshow with eog, which hands a file to an eog already running in the
same D-Bus session and exits at once."""

import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program  # noqa: E402
from test_x11 import start_xvfb, write_png  # noqa: E402
from viewer import wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
# Names without regular-expression characters, for xdotool --name; each
# picture in a folder of its own, as eog shows the other pictures of the
# folder when the one it was given is not there.
OTHER = "numwerk_other"
PICTURE = "numwerk_imgshow_eog"
DEADLINE = 30.0

libc = ctypes.CDLL(None, use_errno=True)
IN_CLOSE_WRITE, IN_CLOSE_NOWRITE, IN_OPEN, IN_DELETE = 0x8, 0x10, 0x20, 0x200


class FolderEvents:
    """Who opens, closes and deletes the files of a folder, in order: a list
    of (what, name), what being "open", "close" or "delete"."""

    def __init__(self, folder):
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(
                self.fd, os.fsencode(folder),
                IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_DELETE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.seen = []

    def close(self):
        os.close(self.fd)

    def events(self):
        while True:
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                return self.seen
            while data:
                _, mask, _, n = struct.unpack_from("iIII", data)
                name = data[16:16 + n].rstrip(b"\0").decode()
                data = data[16 + n:]
                if not name:
                    continue  # the folder itself
                what = ("open" if mask & IN_OPEN else "delete" if mask & IN_DELETE
                        else "close")
                self.seen.append((what, name))


def read_before_deletion(events, name):
    """Whether name was opened and then closed before anyone deleted it."""
    seq = [what for what, n in events if n == name]
    if "delete" in seq:
        seq = seq[:seq.index("delete")]
    return "open" in seq and "close" in seq[seq.index("open"):]


def start_session_bus(env, folder):
    """A D-Bus session bus of the test's own, listening in folder; gives the
    process and its address.  eog hands a file over only to an eog on the
    same bus.  With no bus each eog runs on its own, and nothing is handed
    over; with no address GLib would find one through X11 autolaunch
    (dbus-x11), and under a desktop session the file would go to the
    user's eog."""
    r, w = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                            "--address=unix:dir=" + folder,
                            "--print-address=%d" % w], pass_fds=[w], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    with os.fdopen(r) as f:
        return bus, f.readline().strip()


def eog_env(display, folder):
    """What eog needs to run headless and leave nothing of the user's
    touched, with folder for its home and its runtime files."""
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "run")
    os.mkdir(home)
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, DISPLAY=display,
               # on the virtual X server even inside a Wayland session
               GDK_BACKEND="x11",
               # its accels, recently-used list and thumbnails go here
               HOME=home,
               # runtime files, the bus socket among them, not in the
               # user's session folder
               XDG_RUNTIME_DIR=runtime,
               # its settings' defaults, whatever a dconf database on this
               # machine holds, and nothing written
               GSETTINGS_BACKEND="memory",
               # no accessibility bus: GTK would have the test's bus start
               # at-spi-bus-launcher, a second dbus-daemon and the registry
               # for every eog
               NO_AT_BRIDGE="1")
    for v in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
              "XDG_STATE_HOME"):
        env.pop(v, None)  # they follow HOME
    bus, env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(env, runtime)
    return bus, env


def windows(env, name):
    r = subprocess.run(["xdotool", "search", "--name", name], env=env,
                       capture_output=True, text=True)
    return r.stdout.split() if r.returncode == 0 else []


def titles(env):
    return [subprocess.run(["xdotool", "getwindowname", w], env=env,
                           capture_output=True, text=True).stdout.strip()
            for w in windows(env, ".")]


def stop(process):
    process.terminate()
    process.wait()


class Eog(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        xvfb, display = start_xvfb()
        self.addCleanup(stop, xvfb)
        bus, self.env = eog_env(display, tmp.name)
        self.addCleanup(stop, bus)

        other = os.path.join(tmp.name, "other")
        os.mkdir(other)
        write_png(os.path.join(other, OTHER + ".png"), 40, 30)
        eog = subprocess.Popen(["eog", os.path.join(other, OTHER + ".png")],
                               env=self.env)
        self.addCleanup(stop, eog)
        self.assertTrue(wait_until(lambda: windows(self.env, OTHER), DEADLINE),
                        "the first eog showed no window")

        folder = os.path.join(tmp.name, "shown")
        os.mkdir(folder)
        self.file = os.path.join(folder, PICTURE + ".png")
        write_png(self.file)
        self.watch = FolderEvents(folder)
        self.addCleanup(self.watch.close)

    def start_imgshow(self, option):
        env = dict(self.env, NUMWERK_IMAGE_VIEWER="eog")
        env.pop("NUMWERK_IMAGE_VIEWER_OPT", None)
        env.update(option)
        imgshow = subprocess.Popen(IMGSHOW + [self.file], env=env)
        self.addCleanup(lambda: imgshow.poll() is None and imgshow.kill())
        return imgshow

    def state(self, imgshow):
        return "file %s, imgshow %s, windows %s, file events %s" % (
            "there" if os.path.exists(self.file) else "gone",
            imgshow.poll(), titles(self.env), self.watch.events())

    def test_handed_to_the_running_eog_is_read_before_it_goes(self):
        # The second eog hands the file to the first and ends at once;
        # imgshow used to delete it before that eog had looked at it.  eog
        # drops a picture from its window as soon as its file is deleted,
        # whenever that comes, which no launcher can see in a hand-off:
        # hence --new-instance below.
        imgshow = self.start_imgshow({})
        self.assertEqual(imgshow.wait(timeout=DEADLINE), 0)
        self.assertFalse(os.path.exists(self.file))
        self.assertTrue(read_before_deletion(self.watch.events(), PICTURE + ".png"),
                        self.state(imgshow))

    def test_in_an_eog_of_its_own_until_its_window_closes(self):
        imgshow = self.start_imgshow({"NUMWERK_IMAGE_VIEWER_OPT": "--new-instance"})
        wait_until(lambda: windows(self.env, PICTURE) or
                   not os.path.exists(self.file), DEADLINE)
        shown = windows(self.env, PICTURE)
        self.assertTrue(shown, "eog does not show the picture: " + self.state(imgshow))
        self.assertTrue(os.path.exists(self.file), self.state(imgshow))
        self.assertIsNone(imgshow.poll())

        subprocess.run(["xdotool", "windowfocus", "--sync", shown[0],
                        "key", "ctrl+w"], env=self.env, check=True)
        self.assertEqual(imgshow.wait(timeout=DEADLINE), 0)
        self.assertFalse(os.path.exists(self.file))
        self.assertTrue(read_before_deletion(self.watch.events(), PICTURE + ".png"))


if __name__ == "__main__":
    unittest.main()
