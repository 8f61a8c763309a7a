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
closes.  And a file handed to an eog outside imgshow's tree: to the eog
already running on the bus, to an eog that the bus starts for gio's call,
four plots in the detaching form into one eog; imgshow follows it by its
watch of the picture's folder, and the file goes once no window shows a
picture of that folder."""

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

# viewer.py, which the modules below import, names the fake viewer; these
# tests run real ones only.
os.environ.setdefault("FAKE_VIEWER", "")
from test_eog import (DEADLINE, DECOY, GONE_WITHIN, HELD, HOLDERS, IMGSHOW,  # noqa: E402
                      FolderEvents, eog_env, holding, libc, read_before_deletion, stop,
                      titles, windows)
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


def screenshot(env, path, window="root"):
    subprocess.run(["import", "-window", window, path], env=env, check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@unittest.skipUnless(REAP, "imgshow waits for its own children only")
class Desktop(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Whatever a case starts ends up here once imgshow has ended, to be
        # ended by the case, not left to init.
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError("prctl")

    def start_desktop(self, cleanup, desktop, application, bus=True, picture=PICTURE + ".png",
                      handed_on=False):
        """A virtual X server with openbox, and a session bus unless bus is
        false; application is the desktop's for PNG pictures.  self.file is
        the picture, named picture, in self.folder: alone and watched, or
        for a file handed on, beside a decoy (which eog would move on to,
        had the file gone) and not watched (imgshow would take the test's
        watch for a viewer's, and keep the file while it lasts)."""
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
        self.imgshow = None
        self.folder = os.path.join(tmp.name, "shown")
        os.mkdir(self.folder)
        self.file = os.path.join(self.folder, picture)
        write_png(self.file)
        if handed_on:
            self.watch = None
            write_png(os.path.join(self.folder, DECOY + ".png"), 200, 20)
        else:
            self.watch = FolderEvents(self.folder)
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

    def start_imgshow(self, cleanup, viewer, *form):
        # A file, not a pipe: the viewers that a launcher starts get
        # imgshow's stderr and hold it open.
        self.err = tempfile.TemporaryFile("w+", dir=self.tmp)
        cleanup(self.err.close)
        env = dict(self.env, NUMWERK_IMAGE_VIEWER=viewer)
        env.pop("NUMWERK_IMAGE_VIEWER_OPT", None)
        self.imgshow = subprocess.Popen(IMGSHOW + [self.file, *form], env=env, stderr=self.err)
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
            parents = [os.getpid()] + ([self.imgshow.pid] if self.imgshow else [])
            ps = subprocess.run(["ps", "-o", "pid,ppid,sid,pgid,stat,etime,args", "--ppid",
                                 ",".join(map(str, parents))],
                                capture_output=True, text=True).stdout
            self.fail("%s: file %s, imgshow %s, stderr %s, windows %s, file events %s, "
                      "held by %s; the screen: %s; the processes:\n%s" % (
                          what, "there" if os.path.exists(self.file) else "gone",
                          self.imgshow and self.imgshow.poll(),
                          self.lines() if self.imgshow else [], titles(self.env),
                          self.watch.events() if self.watch else "not watched",
                          holding(self.file), shot, ps))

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

    def start_eog(self, cleanup, folder, gio=False):
        """An eog showing OTHER, a picture of folder, until its window is
        closed: run here, or by the bus for gio open."""
        other = os.path.join(folder, OTHER + ".png")
        write_png(other, 40, 30)
        if gio:
            subprocess.run(["gio", "open", other], env=self.env, check=True)
        else:
            eog = subprocess.Popen(["eog", other], env=self.env, stderr=subprocess.DEVNULL)
            cleanup(stop, eog)
        self.check(wait_until(lambda: windows(self.env, OTHER), DEADLINE),
                   "the first eog showed no window")

    def hand_on(self, cleanup, viewer, *form):
        """Runs imgshow, which hands self.file on and ends at once without a
        word: it follows, apart from the caller, the program it was handed
        to."""
        self.start_imgshow(cleanup, viewer, *form)
        wait_until(lambda: self.imgshow.poll() is not None, DEADLINE)
        self.check(self.imgshow.poll() == 0, "imgshow did not end well")
        self.check(self.lines() == [], "not quiet")

    def shown(self, files, shot):
        """Checks that each of files has a window titled with its name, and
        that it is still there HELD seconds later; shot names the
        screenshot of the first one's window."""
        names = [os.path.basename(f) for f in files]
        self.check(wait_until(lambda: all(windows(self.env, n) for n in names), DEADLINE),
                   "the pictures are not all shown")
        time.sleep(HELD)
        for name, file in zip(names, files):
            self.check(windows(self.env, name), "the window of %s went" % name)
            self.check(os.path.exists(file), "%s went while its window was open" % name)
        if SHOTS:
            # On top of the others, and drawn again.
            window = windows(self.env, names[0])[0]
            subprocess.run(["wmctrl", "-i", "-a", window], env=self.env, check=True)
            time.sleep(0.5)
            screenshot(self.env, os.path.join(SHOTS, shot + ".png"), window)

    def close(self, *names):
        """Closes the windows titled names, one after the other and each by
        its id: wmctrl that looks for a name reads every window's title, and
        fails on a window that goes meanwhile."""
        for name in names:
            for window in windows(self.env, name):
                subprocess.run(["wmctrl", "-i", "-c", window], env=self.env, check=True)
            self.check(wait_until(lambda: not windows(self.env, name), DEADLINE),
                       "the window of %s stays" % name)

    def gone(self, files):
        """Checks that none of files is left GONE_WITHIN seconds from now,
        nor the decoy deleted."""
        closed = time.monotonic()

        def left():
            return [os.path.basename(f) for f in files if os.path.exists(f)]
        wait_until(lambda: not left(), GONE_WITHIN)
        self.check(not left(), "%s left %.1f s after the close" % (
            left(), time.monotonic() - closed))
        self.check(os.path.exists(os.path.join(self.folder, DECOY + ".png")), "the decoy went")

    RUNNING = [
        # name, the folder of the running eog's picture, whether the file
        # handed on stays once its own window is closed: eog watches a
        # folder while any window shows a picture of it.
        ("a picture of another folder", "other", False),
        ("a picture of the same folder", "shown", True),
    ]

    @unittest.skipUnless(HOLDERS, "who else holds the file is not seen here")
    def test_a_file_handed_to_the_eog_running_goes_with_its_windows(self):
        for name, folder, stays in self.RUNNING:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, "GNOME", "org.gnome.eog.desktop",
                                   handed_on=True)
                folder = os.path.join(self.tmp, folder)
                os.makedirs(folder, exist_ok=True)
                self.start_eog(desktop.callback, folder)
                self.hand_on(desktop.callback, "eog")
                self.shown([self.file], "handed_to_the_eog_running_" + name.split()[-2])
                self.close(PICTURE)
                if stays:
                    # Longer than imgshow takes to look again.
                    time.sleep(3.0)
                    self.check(os.path.exists(self.file),
                               "the file went while the other window showed its folder")
                    self.close(OTHER)
                self.gone([self.file])
                self.check(stays or windows(self.env, OTHER), "the other window went")

    def make_eog_activatable(self):
        """eog as the session bus starts it for gio's call of its Open
        method, gio starting nothing itself.  eog 43 has neither a D-Bus
        service file nor DBusActivatable in its desktop entry, and its own
        options reject GApplication's --gapplication-service: the bus runs
        it without a file, and the call gives it the picture.  The bus
        finds the service's file, made after it started, when asked for a
        name that it does not know."""
        share = self.env["XDG_DATA_HOME"]
        apps, services = (os.path.join(share, d) for d in ("applications", "dbus-1/services"))
        os.makedirs(apps, exist_ok=True)
        os.makedirs(services)
        with open(os.path.join(apps, "org.gnome.eog.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Image Viewer\n"
                    "DBusActivatable=true\nExec=eog %U\nMimeType=image/png;\n")
        with open(os.path.join(services, "org.gnome.eog.service"), "w") as f:
            f.write("[D-BUS Service]\nName=org.gnome.eog\nExec=%s\n" % shutil.which("eog"))

    def started_by_the_bus(self, name):
        """Whether the eog of the window titled name was given no file on
        its command line, as the bus runs it."""
        r = subprocess.run(["xdotool", "getwindowpid", windows(self.env, name)[0]],
                           env=self.env, capture_output=True, text=True)
        with open("/proc/%s/cmdline" % r.stdout.strip(), "rb") as f:
            return f.read().count(b"\0") == 1

    ACTIVATED = [
        # name, whether eog runs already, how many pictures are shown one
        # after the other: gio's call ends as eog opens the file, before
        # that or after it.
        ("xdg-open to the eog that the bus started", True, 4),
        ("xdg-open to an eog that the bus starts", False, 1),
    ]

    @unittest.skipUnless(HOLDERS, "who else holds the file is not seen here")
    def test_a_file_handed_to_an_eog_that_the_bus_starts(self):
        for name, running, runs in self.ACTIVATED:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, "GNOME", "org.gnome.eog.desktop",
                                   handed_on=True)
                self.make_eog_activatable()
                if running:
                    # Its window keeps it running.
                    other = os.path.join(self.tmp, "other")
                    os.mkdir(other)
                    self.start_eog(desktop.callback, other, gio=True)
                    self.check(self.started_by_the_bus(OTHER), "gio started eog itself")
                os.remove(self.file)
                for run in range(1, runs + 1):
                    self.file = os.path.join(self.folder, "%s_%d.png" % (PICTURE, run))
                    write_png(self.file, 48 + 16 * run, 48)
                    self.hand_on(desktop.callback, "xdg-open")
                    self.shown([self.file], "handed_to_%s_%d" % (
                        "the_eog_that_the_bus_started" if running else
                        "an_eog_that_the_bus_starts", run))
                    self.check(self.started_by_the_bus(os.path.basename(self.file)),
                               "gio started eog itself")
                    self.close(os.path.basename(self.file))
                    self.gone([self.file])

    @unittest.skipUnless(HOLDERS, "who else holds the file is not seen here")
    def test_four_plots_detached_into_one_eog(self):
        # The first plot's eog is its imgshow's viewer, which the three
        # others are handed to; or all four go to an eog already running.
        # Their folder is watched until the last of their windows closes.
        for name, running in [("the first plot's eog", False), ("the eog running", True)]:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, "GNOME", "org.gnome.eog.desktop",
                                   handed_on=True)
                if running:
                    other = os.path.join(self.tmp, "other")
                    os.mkdir(other)
                    self.start_eog(desktop.callback, other)
                os.remove(self.file)
                plots = [os.path.join(self.folder, "%s_%d.png" % (PICTURE, n))
                         for n in range(1, 5)]
                for n, plot in enumerate(plots, 1):
                    self.file = plot
                    write_png(plot, 48 + 16 * n, 48)
                    self.start_imgshow(desktop.callback, "eog", "detach")
                    self.check(self.imgshow.wait(DEADLINE) == 0, "imgshow did not start eog")
                    self.check(self.lines() == [], "not quiet")
                self.shown(plots, "four_plots_detached_into_" + name.replace(" ", "_")
                           .replace("'", "_"))
                self.close(*map(os.path.basename, plots))
                self.gone(plots)


if __name__ == "__main__":
    unittest.main()
