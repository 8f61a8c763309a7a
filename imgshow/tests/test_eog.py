# SPDX-License-Identifier: ISC
"""imgshow with eog, which hands a file to an eog already running in the
same D-Bus session and exits at once, and with xdg-open, which on a GNOME
desktop runs gio open, which starts an eog or hands the file to the one
running.  imgshow follows the eog it was handed to by that eog's watch of
the picture's folder, and the file goes once its window is closed."""

import contextlib
import ctypes
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
from cli import program  # noqa: E402
from test_x11 import LOOKED_AT, start_xvfb, write_png  # noqa: E402
from viewer import wait_until  # noqa: E402

IMGSHOW = program("IMGSHOW")
WATCH = os.environ.get("WATCH", "none") != "none"  # whether the build has a watch
# Whether orphans come to imgshow; qemu-user refuses to make it their reaper.
REAP = os.environ.get("REAP", "none") != "none" and not os.environ.get("EMULATOR")
# Whether imgshow sees who else holds the file: a program that watches it
# or its folder, as eog does while a window shows a picture of it.
HOLDERS = os.environ.get("HOLDERS", "none") != "none"
# Names without regular-expression characters, for xdotool --name.  The
# picture has a decoy of another size beside it, as eog shows the other
# pictures of the folder when the one it was given is not there; the
# picture of the eog already running is in a folder of its own.
OTHER = "numwerk_other"
PICTURE = "numwerk_imgshow_eog"
DECOY = "numwerk_decoy"
DEADLINE = 30.0
# Seconds from the window of a file handed on to the look at the file: past
# the 5 s after a quick viewer's end (which has come by then) in which an
# open is taken for the program it was handed to, when the file would go
# had nobody taken it.
HELD = 5.5
# Seconds within which a file handed on goes once the last window on its
# folder has closed: eog's watch of the folder goes some milliseconds
# later, and imgshow looks again every 2 s.
GONE_WITHIN = 8.0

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


def holding(path):
    """Who of the user's has path open or watches it or its folder, for a
    failure's message: the process, its descriptors on them and the lines
    of its inotify instances for them."""
    folder = os.path.dirname(path)
    inodes = {os.stat(p).st_ino for p in (path, folder) if os.path.exists(p)}
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):
            if os.stat("/proc/" + pid).st_uid != os.geteuid():
                continue
            with open("/proc/%s/comm" % pid) as f:
                held = ["%s (%s)" % (pid, f.read().strip())]
            for fd in os.listdir("/proc/%s/fd" % pid):
                with contextlib.suppress(OSError):
                    target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                    if target.startswith(folder):
                        held.append("fd %s -> %s" % (fd, target))
                    elif target == "anon_inode:inotify":
                        with open("/proc/%s/fdinfo/%s" % (pid, fd)) as f:
                            held += ["fd %s: %s" % (fd, line.strip()) for line in f
                                     if line.startswith("inotify") and
                                     int(line.split(" ino:")[1].split()[0], 16) in inodes]
            if len(held) > 1:
                found.append(", ".join(held))
    return "; ".join(found) or "nobody"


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
    touched, with folder for its home and its runtime files, on a GNOME
    desktop whose viewer of PNG pictures is eog."""
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "run")
    config = os.path.join(home, ".config")
    os.makedirs(config)
    os.mkdir(runtime, 0o700)
    # xdg-open runs gio open there, which starts the application that
    # mimeapps.list picks; without it, any viewer of PNG pictures, or none.
    with open(os.path.join(config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nimage/png=org.gnome.eog.desktop\n")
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
               NO_AT_BRIDGE="1",
               XDG_CURRENT_DESKTOP="GNOME",
               XDG_CONFIG_HOME=config)
    for v in ("XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env.pop(v, None)  # they follow HOME
    # Where GLib would look anyway; but the bus, which reads its services'
    # files there, takes the home from the password database, not HOME.
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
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


def end_window_owners(env):
    """Ends the programs that own a window, and waits until they have
    ended: the eog that gio started is nobody's child here, and it would
    write into its home while that is removed."""
    for w in windows(env, "."):
        r = subprocess.run(["xdotool", "getwindowpid", w], env=env,
                           capture_output=True, text=True)
        with contextlib.suppress(ValueError, ProcessLookupError):
            fd = os.pidfd_open(int(r.stdout))
            try:
                signal.pidfd_send_signal(fd, signal.SIGTERM)
                select.select([fd], [], [], DEADLINE)
            finally:
                os.close(fd)


def close_window(env, window):
    """Closes an eog window as its user does, with no window manager."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+w"], env=env,
                   check=True)


class Eog(unittest.TestCase):
    def start_desktop(self, cleanup, running, watched=True):
        """A virtual X server and a session bus, with an eog already showing
        another picture when running is set; self.file beside its decoy,
        watched when watched is set."""
        tmp = tempfile.TemporaryDirectory()
        cleanup(tmp.cleanup)
        self.tmp = tmp.name
        xvfb, display = start_xvfb()
        cleanup(stop, xvfb)
        bus, self.env = eog_env(display, tmp.name)
        cleanup(stop, bus)
        cleanup(end_window_owners, self.env)

        if running:
            other = os.path.join(tmp.name, "other")
            os.mkdir(other)
            write_png(os.path.join(other, OTHER + ".png"), 40, 30)
            eog = subprocess.Popen(["eog", os.path.join(other, OTHER + ".png")],
                                   env=self.env)
            cleanup(stop, eog)
            self.assertTrue(wait_until(lambda: windows(self.env, OTHER), DEADLINE),
                            "the first eog showed no window")

        folder = os.path.join(tmp.name, "shown")
        os.mkdir(folder)
        self.file = os.path.join(folder, PICTURE + ".png")
        write_png(self.file)
        write_png(os.path.join(folder, DECOY + ".png"), 200, 20)
        self.watch = None
        if watched:
            self.watch = FolderEvents(folder)
            cleanup(self.watch.close)

    def start_imgshow(self, viewer, option, stderr=None):
        env = dict(self.env, NUMWERK_IMAGE_VIEWER=viewer)
        env.pop("NUMWERK_IMAGE_VIEWER_OPT", None)
        env.update(option)
        imgshow = subprocess.Popen(IMGSHOW + [self.file], env=env, stderr=stderr)
        self.addCleanup(lambda: imgshow.poll() is None and imgshow.kill())
        return imgshow

    def state(self, imgshow):
        return "file %s, imgshow %s, windows %s, file events %s, held by %s" % (
            "there" if os.path.exists(self.file) else "gone", imgshow.poll(),
            titles(self.env), self.watch.events() if self.watch else "not watched",
            holding(self.file))

    UNREAD = "imgshow: %(viewer)s ended without reading %(file)s, which another program " \
             "may be showing; kept"
    HANDED_ON = "imgshow: %(viewer)s ended and another program opened %(file)s, which " \
                "it may be showing; kept"
    HANDOFFS = [
        # name, NUMWERK_IMAGE_VIEWER, whether an eog runs already, the
        # desktop, imgshow's line where it does not see who holds the file
        ("eog to the eog running", "eog", True, "GNOME", UNREAD),
    ] + ([] if REAP else [
        # The eog that gio starts and leaves is imgshow's own where orphans
        # come to it (test_desktop.py).
        ("xdg-open to a new eog", "xdg-open", False, "GNOME", UNREAD),
    ]) + [
        ("xdg-open to the eog running", "xdg-open", True, "GNOME", UNREAD),
        # Without a desktop xdg-open learns the type by file --mime-type,
        # which reads the file, then runs an eog, which hands it over.
        ("xdg-open without a desktop to the eog running", "xdg-open", True, None, HANDED_ON),
    ]

    def test_a_file_handed_on_goes_once_the_eog_that_shows_it_closes_it(self):
        # The viewer ends at once, and an eog that imgshow cannot wait for
        # shows the file: it would move on to the decoy, had the file been
        # deleted.  imgshow waits apart from the caller while that eog
        # watches the folder, which it does until the window is closed.
        for name, viewer, running, desktop_name, line in self.HANDOFFS:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                # The test's own watch of the folder would keep the file as
                # eog's does.
                self.start_desktop(desktop.callback, running, watched=False)
                if not desktop_name:
                    del self.env["XDG_CURRENT_DESKTOP"]
                # A file, not a pipe: the eog that gio starts holds it open.
                with open(os.path.join(self.tmp, "stderr"), "w+") as err:
                    imgshow = self.start_imgshow(viewer, {}, err)
                    self.assertTrue(wait_until(lambda: imgshow.poll() is not None,
                                               DEADLINE), self.state(imgshow))
                    self.assertEqual(imgshow.returncode, 0)
                    err.seek(0)
                    # The viewers' lines go there too.
                    self.assertEqual(
                        [text for text in err.read().splitlines()
                         if text.startswith("imgshow:")],
                        [line % {"viewer": viewer, "file": self.file}]
                        if WATCH and not HOLDERS else [])
                if not WATCH:
                    # The viewer ended well: the file went, and the eog it
                    # was handed to has lost it.
                    self.assertFalse(os.path.exists(self.file), self.state(imgshow))
                    continue
                self.assertTrue(wait_until(lambda: windows(self.env, PICTURE), DEADLINE),
                                self.state(imgshow))
                time.sleep(HELD)
                shown = windows(self.env, PICTURE)
                self.assertTrue(shown, "the window went: " + self.state(imgshow))
                self.assertTrue(os.path.exists(self.file), self.state(imgshow))
                if not HOLDERS:
                    continue  # kept, as the line says
                close_window(self.env, shown[0])
                self.assertTrue(wait_until(lambda: not os.path.exists(self.file),
                                           GONE_WITHIN), "left behind: " + self.state(imgshow))
                self.assertTrue(os.path.exists(os.path.join(os.path.dirname(self.file),
                                                            DECOY + ".png")))

    def test_in_an_eog_of_its_own_until_its_window_closes(self):
        self.start_desktop(self.addCleanup, running=True)
        imgshow = self.start_imgshow("eog", {"NUMWERK_IMAGE_VIEWER_OPT": "--new-instance"})
        wait_until(lambda: windows(self.env, PICTURE) or
                   not os.path.exists(self.file), DEADLINE)
        shown = windows(self.env, PICTURE)
        self.assertTrue(shown, "eog does not show the picture: " + self.state(imgshow))
        self.assertTrue(os.path.exists(self.file), self.state(imgshow))
        self.assertIsNone(imgshow.poll())

        time.sleep(LOOKED_AT)  # so that its end is no quick viewer's
        close_window(self.env, shown[0])
        self.assertEqual(imgshow.wait(timeout=DEADLINE), 0)
        self.assertFalse(os.path.exists(self.file))
        self.assertTrue(read_before_deletion(self.watch.events(), PICTURE + ".png"))


if __name__ == "__main__":
    unittest.main()
