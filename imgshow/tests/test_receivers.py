# SPDX-License-Identifier: ISC
"""imgshow with the program outside its tree that a picture is handed to,
its receiver, and with bystanders that watch the picture's folder.  geeqie
already running takes the file from the geeqie that imgshow starts, opens
it a few times and then holds neither the file nor a watch of it: the file
stays as long as that geeqie runs.  eog, on the bus or started by the bus
for gio, watches the folder while a window shows a picture of it.  A
bystander holds nothing back: a recursive watch of the folder's parent, as
an editor keeps one of its project (inotifywait), or a file manager's
window on the folder (pcmanfm); the file goes once the receiver lets go,
or a quick viewer's moment after it has read it."""

import contextlib
import os
import subprocess
import tempfile
import time
import unittest

# viewer.py, which the modules below import, names the fake viewer; these
# tests run real ones only.
os.environ.setdefault("FAKE_VIEWER", "")
import test_desktop  # noqa: E402
from test_desktop import LOOKED_AT, OTHER, PICTURE, SHOTS, screenshot  # noqa: E402
from test_eog import DEADLINE, HOLDERS, IMGSHOW, FolderEvents, stop, windows  # noqa: E402
from test_x11 import write_png  # noqa: E402
from viewer import wait_until  # noqa: E402

# Seconds that a file stays once its window is closed while its receiver
# still runs: longer than imgshow takes to look again.
RECHECKED = 3.0
# Seconds from a quick viewer's start within which its file goes: its read,
# then the moment in which another program may take the file.
QUICK_GONE_WITHIN = 8.0
# pcmanfm's window, titled with the folder's name.
FOLDER_WINDOW = "^shown$"


def owner(env, window):
    """The process id of the program whose window it is."""
    r = subprocess.run(["xdotool", "getwindowpid", window], env=env, capture_output=True,
                       text=True)
    return int(r.stdout) if r.returncode == 0 else None


@unittest.skipUnless(HOLDERS, "who else holds the file is not seen here")
class Receivers(test_desktop.Desktop):
    def start_desktop(self, *args, **kw):
        super().start_desktop(*args, **kw)
        # A plot's size, which a viewer takes some milliseconds to read.
        write_png(self.file, 640, 480)

    def start_geeqie(self, cleanup, folder):
        """A geeqie showing OTHER, a picture of folder, until it quits."""
        other = os.path.join(folder, OTHER + ".png")
        write_png(other, 40, 30)
        # Its settings, its remote's socket among them, go to the desktop's
        # XDG_CONFIG_HOME, its caches to its home; it asks nothing at its
        # first start.
        geeqie = subprocess.Popen(["geeqie", other], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        cleanup(stop, geeqie)
        self.check(wait_until(lambda: windows(self.env, OTHER), DEADLINE),
                   "the first geeqie showed no window")
        return geeqie

    def start_bystander(self, cleanup, folder):
        """inotifywait watching folder and all below it, once its watches
        are made."""
        watcher = subprocess.Popen(["inotifywait", "-m", "-r", folder], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        cleanup(watcher.stderr.close)
        cleanup(stop, watcher)
        for line in watcher.stderr:
            if line.startswith("Watches established"):
                return watcher
        self.fail("inotifywait did not watch %s" % folder)

    def shot(self, name, window):
        if SHOTS:
            subprocess.run(["wmctrl", "-i", "-a", window], env=self.env, check=True)
            time.sleep(0.5)
            screenshot(self.env, os.path.join(SHOTS, name + ".png"), window)

    def kept_without_its_window(self):
        """Closes the file's window, and checks that the file stays."""
        self.close(PICTURE)
        time.sleep(RECHECKED)
        self.check(os.path.exists(self.file), "the file went while its receiver ran")

    GEEQIE = [
        # name, the folder of the running geeqie's picture, imgshow's form
        ("a picture of the same folder", "shown", ()),
        ("a picture of the same folder, detached", "shown", ("detach",)),
        ("a picture of another folder", "other", ()),
        ("a picture of another folder, detached", "other", ("detach",)),
    ]

    def test_a_file_handed_to_the_geeqie_running_goes_once_it_quits(self):
        # A second geeqie gives the file to the first, which opens a window
        # of its own on it.  Its first window keeps it running, and once
        # both are closed it quits.
        for name, folder, form in self.GEEQIE:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, "GNOME", "org.gnome.eog.desktop",
                                   handed_on=True)
                folder = os.path.join(self.tmp, folder)
                os.makedirs(folder, exist_ok=True)
                geeqie = self.start_geeqie(desktop.callback, folder)
                self.hand_on(desktop.callback, "geeqie", *form)
                self.shown([self.file], "handed_to_the_geeqie_running_" +
                           name.replace(",", "").replace(" ", "_"))
                self.check(owner(self.env, windows(self.env, PICTURE)[0]) == geeqie.pid,
                           "not shown by the geeqie running")
                self.kept_without_its_window()
                self.check(geeqie.poll() is None, "geeqie quit with a window open")
                self.close(OTHER)
                self.check(wait_until(lambda: geeqie.poll() is not None, DEADLINE),
                           "geeqie did not quit with its last window")
                self.gone([self.file])

    BYSTANDER = [
        # name, the folder of the running eog's picture, whether the bus
        # starts that eog (for gio open), NUMWERK_IMAGE_VIEWER, whether the
        # file stays once its own window is closed: eog watches a folder
        # while any window shows a picture of it.
        ("eog to the eog running on another folder", "other", False, "eog", False),
        ("xdg-open to the eog that the bus started on the same folder", "shown", True,
         "xdg-open", True),
    ]

    def test_a_recursive_watch_of_the_folders_parent_holds_nothing_back(self):
        for name, folder, by_bus, viewer, stays in self.BYSTANDER:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, "GNOME", "org.gnome.eog.desktop",
                                   handed_on=True)
                if by_bus:
                    self.make_eog_activatable()
                watcher = self.start_bystander(desktop.callback, self.tmp)
                folder = os.path.join(self.tmp, folder)
                os.makedirs(folder, exist_ok=True)
                self.start_eog(desktop.callback, folder, gio=by_bus)
                self.check(not by_bus or self.started_by_the_bus(OTHER), "gio started eog itself")
                self.hand_on(desktop.callback, viewer)
                self.shown([self.file], "beside_a_recursive_watch_" +
                           ("the_eog_that_the_bus_started" if by_bus else "the_eog_running"))
                if stays:
                    self.kept_without_its_window()
                    self.close(OTHER)
                else:
                    self.close(PICTURE)
                self.gone([self.file])
                self.check(watcher.poll() is None, "inotifywait ended")

    FILE_MANAGER = [
        # name, NUMWERK_IMAGE_VIEWER, NUMWERK_IMAGE_VIEWER_OPT, whether it
        # shows a window, which is closed
        ("a quick terminal viewer", "cat", None, False),
        ("eog in an instance of its own", "eog", "--new-instance", True),
    ]

    def test_a_file_managers_window_on_the_folder_holds_nothing_back(self):
        for name, viewer, option, window in self.FILE_MANAGER:
            with self.subTest(name), contextlib.ExitStack() as desktop:
                self.start_desktop(desktop.callback, "GNOME", "org.gnome.eog.desktop",
                                   handed_on=True)
                # It watches the folder and makes thumbnails of its pictures,
                # which it reads as its window opens; imgshow starts once it
                # has left them alone.
                with contextlib.closing(FolderEvents(self.folder)) as self.watch:
                    pcmanfm = subprocess.Popen(["pcmanfm", self.folder], env=self.env,
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    desktop.callback(stop, pcmanfm)
                    self.check(wait_until(lambda: windows(self.env, FOLDER_WINDOW), DEADLINE),
                               "pcmanfm showed no window")
                    self.look()
                self.watch = None
                shot = name.replace(" ", "_")
                self.shot("file_manager_before_" + shot, windows(self.env, FOLDER_WINDOW)[0])

                self.err = tempfile.TemporaryFile("w+", dir=self.tmp)
                desktop.callback(self.err.close)
                env = dict(self.env, NUMWERK_IMAGE_VIEWER=viewer)
                env.pop("NUMWERK_IMAGE_VIEWER_OPT", None)
                if option:
                    env["NUMWERK_IMAGE_VIEWER_OPT"] = option
                self.imgshow = subprocess.Popen(IMGSHOW + [self.file], env=env,
                                                stdout=subprocess.DEVNULL, stderr=self.err)
                desktop.callback(self.imgshow.wait)
                desktop.callback(lambda: self.imgshow.poll() is None and self.imgshow.kill())
                if window:
                    wait_until(lambda: windows(self.env, PICTURE) or
                               self.imgshow.poll() is not None, DEADLINE)
                    self.check(windows(self.env, PICTURE), "the picture is not shown")
                    self.shot("beside_a_file_manager_" + shot, windows(self.env, PICTURE)[0])
                    time.sleep(LOOKED_AT)  # so that its end is no quick viewer's
                    self.check(os.path.exists(self.file) and self.imgshow.poll() is None,
                               "the file went with the window open")
                    self.close(PICTURE)
                    self.gone([self.file])
                else:
                    start = time.monotonic()
                    wait_until(lambda: not os.path.exists(self.file), QUICK_GONE_WITHIN)
                    self.check(not os.path.exists(self.file), "the file is left %.1f s after "
                               "the start" % (time.monotonic() - start))
                self.check(wait_until(lambda: self.imgshow.poll() is not None, DEADLINE) and
                           self.imgshow.returncode == 0, "imgshow did not end well")
                self.check(self.lines() == [], "not quiet")
                self.check(pcmanfm.poll() is None and windows(self.env, FOLDER_WINDOW),
                           "pcmanfm's window went")


def load_tests(loader, tests, pattern):
    """This file's cases only: Desktop's own run in test_desktop.py."""
    return unittest.TestSuite(Receivers(name) for name in sorted(vars(Receivers))
                              if name.startswith("test"))


if __name__ == "__main__":
    unittest.main()
