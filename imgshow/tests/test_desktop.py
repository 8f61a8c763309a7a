# SPDX-License-Identifier: ISC
"""imgshow with the launchers of the desktops, which start the viewer as
nobody's child: on GNOME xdg-open runs gio open, which forks twice, its
grandchild executing gio-launch-desktop and then eog (or the application
that mimeapps.list names), and gio has ended before the window comes; on
XFCE exo-open does the same with ristretto.  imgshow, a subreaper, gets
that viewer as its child and waits until its window is closed, which the
window manager (openbox) does here as for a user's click, through
wmctrl -c.  Also eog with no session bus, which starts one through
dbus-launch, whose babysitter stays in imgshow's session until the display
closes; and eog handing the file to the eog already running on the bus,
which keeps it."""

import contextlib
import os
import signal
import subprocess
import tempfile
import time
import unittest

# viewer.py, which the modules below import, names the fake viewer; these
# tests run real ones only.
os.environ.setdefault("FAKE_VIEWER", "")
from test_eog import (DEADLINE, IMGSHOW, WATCH, FolderEvents, eog_env, libc,  # noqa: E402
                      read_before_deletion, stop, titles, windows)
from test_x11 import start_xvfb, write_png  # noqa: E402
from viewer import wait_until  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
# Whether the orphans of imgshow's descendants come to it (REAP=none: a
# build that only waits for its own children, which loses these viewers;
# under qemu-user, which refuses PR_SET_CHILD_SUBREAPER, neither).
REAP = os.environ.get("REAP") != "none" and not os.environ.get("EMULATOR")
# Without regular-expression characters, for xdotool --name, and no
# window manager's title but the viewer's holds it.
PICTURE = "numwerk_imgshow_desktop"
OTHER = "numwerk_other"
# The application for PNG pictures of the cases that need one slow to
# start: the window comes well after gio has read the file and ended.
SLOW = "numwerk-slow.desktop"
# Seconds that the viewer leaves the file alone before its window is
# closed, as a user looks at the picture: well past the 1 s after its last
# close in which imgshow takes the viewer's end for that of a quick one.
LOOKED_AT = 2.0
# Seconds from the window manager's close to imgshow's end: the viewer's
# own end, then the deletion at once.
ENDED_WITHIN = 10.0
# A folder for a screenshot of each picture shown, to look at; on a failure
# the screenshot goes there, or to the temporary folder.
SHOTS = os.environ.get("DESKTOP_SHOTS")


def children():
    """The processes whose parent this one is: with this one a subreaper,
    those that it started and the orphans of those."""
    pids = []
    for task in os.listdir("/proc/self/task"):
        with contextlib.suppress(OSError), open("/proc/self/task/%s/children" % task) as f:
            pids += map(int, f.read().split())
    return pids


def end_strays(keep):
    """Ends and reaps the processes whose parent this one is, but those in
    keep, and the orphans they leave in turn: what imgshow left behind, the
    viewer that a launcher started, a bus that dbus-launch started, and what
    a bus started (the portals, whose fusermount3 unmounts the runtime
    folder's doc when the portal has ended; tumblerd, which writes into the
    home folder)."""
    asked = set()
    late = time.monotonic() + DEADLINE
    while strays := [pid for pid in children() if pid not in keep]:
        for pid in strays:
            with contextlib.suppress(ProcessLookupError, ChildProcessError):
                if pid not in asked or time.monotonic() > late:
                    os.kill(pid, signal.SIGTERM if pid not in asked else signal.SIGKILL)
                    asked.add(pid)
                os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG)
        time.sleep(0.02)


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@unittest.skipUnless(REAP, "imgshow waits for its own children only")
class Desktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Whatever a case starts ends up here once imgshow has ended, to be
        # ended by the case, not left to init.
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError("prctl")

    def start_desktop(self, cleanup, desktop, application, bus=True, picture=PICTURE + ".png"):
        """A virtual X server with openbox, and a session bus unless bus is
        false; application is the desktop's for PNG pictures.  self.file is
        the picture, named picture, alone in a watched folder."""
        tmp = tempfile.TemporaryDirectory()
        cleanup(tmp.cleanup)
        xvfb, display = start_xvfb()
        cleanup(stop, xvfb)
        # After the bus and the window manager have been stopped: what the
        # bus started is ended then too.
        cleanup(end_strays, {xvfb.pid})
        session, self.env = eog_env(display, tmp.name)
        if bus:
            cleanup(stop, session)
        else:
            # No bus at all: GLib then finds one through X11 autolaunch,
            # which runs dbus-launch.
            stop(session)
            del self.env["DBUS_SESSION_BUS_ADDRESS"]
        self.env["XDG_CURRENT_DESKTOP"] = desktop
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nimage/png=%s\n" % application)
        self.add_slow_application(tmp.name)
        wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        cleanup(stop, wm)
        self.assertTrue(wait_until(lambda: subprocess.run(
            ["wmctrl", "-m"], env=self.env, capture_output=True).returncode == 0, DEADLINE),
            "openbox did not start")

        self.tmp = tmp.name
        folder = os.path.join(tmp.name, "shown")
        os.mkdir(folder)
        self.file = os.path.join(folder, picture)
        write_png(self.file)
        self.watch = FolderEvents(folder)
        cleanup(self.watch.close)

    def add_slow_application(self, folder):
        """SLOW: an eog of its own after 1.5 s."""
        script = os.path.join(folder, "slow-eog")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nsleep 1.5\nexec eog --new-instance "$@"\n')
        os.chmod(script, 0o755)
        apps = os.path.join(self.env["HOME"], ".local", "share", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, SLOW), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Slow viewer\n"
                    "MimeType=image/png;\nExec=\"%s\" %%f\n" % script)

    def start_imgshow(self, cleanup, viewer):
        # A file, not a pipe: the viewers that a launcher starts get
        # imgshow's stderr and hold it open.
        self.err = open(os.path.join(self.tmp, "stderr"), "w+")
        cleanup(self.err.close)
        env = dict(self.env, NUMWERK_IMAGE_VIEWER=viewer)
        env.pop("NUMWERK_IMAGE_VIEWER_OPT", None)
        self.imgshow = subprocess.Popen(IMGSHOW + [self.file], env=env, stderr=self.err)
        # Run last first: killed if it still runs, then waited for.
        cleanup(self.imgshow.wait)
        cleanup(lambda: self.imgshow.poll() is None and self.imgshow.kill())

    def look(self):
        """Waits until the file has been left alone for LOOKED_AT seconds."""
        seen, since = None, time.monotonic()

        def alone():
            nonlocal seen, since
            if len(self.watch.events()) != seen:
                seen, since = len(self.watch.seen), time.monotonic()
            return time.monotonic() - since >= LOOKED_AT
        wait_until(alone, DEADLINE)

    def lines(self):
        """imgshow's lines on its stderr, without the viewers'."""
        self.err.seek(0)
        return [text for text in self.err.read().splitlines() if text.startswith("imgshow:")]

    def check(self, ok, what):
        """Fails with what, the state of things and a screenshot unless ok."""
        if not ok:
            shot = os.path.join(SHOTS or tempfile.gettempdir(),
                                "imgshow-desktop-failed-%d.png" % time.time_ns())
            screenshot(self.env, shot)
            # imgshow's children, or what it left to this process
            ps = subprocess.run(["ps", "-o", "pid,ppid,sid,pgid,stat,etime,args", "--ppid",
                                 "%d,%d" % (self.imgshow.pid, os.getpid())],
                                capture_output=True, text=True).stdout
            self.fail("%s: file %s, imgshow %s, stderr %s, windows %s, file events %s; "
                      "the screen: %s; the processes:\n%s" % (
                          what, "there" if os.path.exists(self.file) else "gone",
                          self.imgshow.poll(), self.lines(), titles(self.env),
                          self.watch.events(), shot, ps))

    SHOWN = [
        # name, XDG_CURRENT_DESKTOP, NUMWERK_IMAGE_VIEWER, the picture's
        # name, the application for PNG pictures, whether a session bus
        # runs
        ("xdg-open to gio to eog", "GNOME", "xdg-open", PICTURE + ".png",
         "org.gnome.eog.desktop", True),
        # gio reads a file whose name does not tell its type, and ends
        # before the application has started.
        ("xdg-open to gio to an application slow to start, a name without extension",
         "GNOME", "xdg-open", PICTURE, SLOW, True),
        ("exo-open to ristretto", "XFCE", "exo-open", PICTURE + ".png",
         "org.xfce.ristretto.desktop", True),
        # The bus runs in a session of its own, but dbus-launch in
        # imgshow's, until the display closes.
        ("eog with no session bus", "GNOME", "eog", PICTURE + ".png",
         "org.gnome.eog.desktop", False),
        ("xdg-open to gio to eog with no session bus", "GNOME", "xdg-open",
         PICTURE + ".png", "org.gnome.eog.desktop", False),
    ]

    def test_shown_until_the_window_manager_closes_the_window(self):
        for name, desktop_name, viewer, picture, application, bus in self.SHOWN:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, desktop_name, application, bus, picture)
                self.start_imgshow(desktop.callback, viewer)
                wait_until(lambda: windows(self.env, PICTURE) or self.imgshow.poll() is not None,
                           DEADLINE)
                self.check(self.imgshow.poll() is None, "imgshow ended before the window")
                self.check(windows(self.env, PICTURE), "the picture is not shown")
                self.check(os.path.exists(self.file), "the file went with the window open")
                if SHOTS:
                    screenshot(self.env, os.path.join(SHOTS, name.replace(" ", "_") + ".png"))
                self.look()
                self.check(self.imgshow.poll() is None, "imgshow ended with the window open")

                subprocess.run(["wmctrl", "-c", PICTURE], env=self.env, check=True)
                closed = time.monotonic()
                wait_until(lambda: self.imgshow.poll() is not None, ENDED_WITHIN)
                self.check(self.imgshow.poll() == 0, "imgshow did not end well %.1f s after "
                           "the close" % (time.monotonic() - closed))
                self.check(not os.path.exists(self.file), "the file is kept")
                self.check(read_before_deletion(self.watch.events(), picture),
                           "the file went before it was read")
                self.assertEqual(self.lines(), [])

    UNREAD = "imgshow: eog ended without reading %s, which another program may be " \
             "showing; kept"
    HANDED_ON = "imgshow: eog ended and another program opened %s, which it may be " \
                "showing; kept"

    def test_a_file_handed_to_the_eog_running_is_kept(self):
        self.start_desktop(self.addCleanup, "GNOME", "org.gnome.eog.desktop")
        other = os.path.join(self.tmp, "other")
        os.mkdir(other)
        write_png(os.path.join(other, OTHER + ".png"), 40, 30)
        eog = subprocess.Popen(["eog", os.path.join(other, OTHER + ".png")], env=self.env,
                               stderr=subprocess.DEVNULL)
        self.addCleanup(stop, eog)
        self.assertTrue(wait_until(lambda: windows(self.env, OTHER), DEADLINE),
                        "the first eog showed no window")

        self.start_imgshow(self.addCleanup, "eog")
        wait_until(lambda: self.imgshow.poll() is not None, DEADLINE)
        self.check(self.imgshow.poll() == 0, "imgshow did not end well")
        if not WATCH:
            # The viewer ended well: the file went.
            self.check(not os.path.exists(self.file), "the file is kept")
            return
        self.check(self.lines() in ([self.UNREAD % self.file], [self.HANDED_ON % self.file]),
                   "not kept with a line")
        self.check(wait_until(lambda: windows(self.env, PICTURE), DEADLINE),
                   "the eog running does not show the picture")
        self.check(os.path.exists(self.file), "the file went")
        if SHOTS:
            screenshot(self.env, os.path.join(SHOTS, "handed_to_the_eog_running.png"))


if __name__ == "__main__":
    unittest.main()
