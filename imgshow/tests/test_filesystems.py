# SPDX-License-Identifier: ISC
"""Who else holds the picture, on file systems where stat() and the
kernel's inotify lines do not name a file alike: the top level and a
subvolume of btrfs, each of which stat() gives an anonymous device of its
own while /proc/PID/fdinfo names the superblock's, and where the two
number their inodes alike; overlayfs, and a folder seen through a bind
mount.  A program the file was handed to is followed there as anywhere,
but not for a watch of another subvolume's folder of the same number; a
bystander that watched the folder from before holds nothing back."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from types import SimpleNamespace

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
import test_cli  # noqa: E402
import test_watch  # noqa: E402
from viewer import (FAKE, Folders, build_fake_viewer, recorded, side_by_side,  # noqa: E402
                    wait_until)

V = test_cli.V
MODE = "FAKE_VIEWER_MODE"
# The least that mkfs.btrfs takes is some 110 MiB; sparse, it costs little.
IMAGE_SIZE = 128 << 20


def setUpModule():
    build_fake_viewer()


def tool(*cmd):
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        raise OSError("%s: %s" % (" ".join(cmd), r.stderr.strip()))


def quietly(*cmd):
    return subprocess.run(cmd, capture_output=True, text=True).returncode == 0


def run_ahead(here, there, by):
    """Makes folders under here until here's inode numbers run by ahead of
    there's: each subvolume of a btrfs counts its own up, from the same
    start."""
    ahead = os.stat(tempfile.mkdtemp(dir=there)).st_ino + by
    padding = tempfile.mkdtemp(dir=here)
    while os.stat(tempfile.mkdtemp(dir=padding)).st_ino < ahead:
        pass


def twins(here, there):
    """Folders under here, and a folder under there (another subvolume)
    whose inode number is that of the picture's folder."""
    scratch = tempfile.mkdtemp(dir=there)
    run_ahead(here, there, 8)
    f = Folders(here)
    wanted = os.stat(f.dir).st_ino
    while True:
        twin = tempfile.mkdtemp(dir=scratch)
        if os.stat(twin).st_ino >= wanted:
            break
    assert os.stat(twin).st_ino == wanted, "no number to match in %s" % there
    return f, twin


@unittest.skipIf(not test_watch.HOLDERS, "who else holds the file is not seen here")
class FileSystems(test_cli.Launcher):
    start_holder = test_watch.Holders.start_holder

    CASES = [
        # name, the viewer, where it writes (None: a pipe of ours), when
        # the holder, which watches the folder, opens the file, closes it
        # and ends; whether the file is still there at the holder's end,
        # and by when it is gone, in seconds from imgshow's start
        ("handed to one that watches the folder", {V: FAKE, MODE: "noread"}, None,
         0.2, 0.4, 3.0, b"1", 3.0 + 5),
        ("a quick viewer's, with a bystander that watched the folder from before",
         {V: "cat"}, os.devnull, -1, -1, 9.0, b"0", 8.0),
    ]

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("only root may mount file systems here")
        top = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, top, ignore_errors=True)

        def folder(*names):
            return os.path.join(top, *names)

        for name in ("btrfs", "lower", "upper", "work", "overlay", "plain", "bound"):
            os.mkdir(folder(name))

        image = folder("btrfs.img")
        with open(image, "wb") as f:
            f.truncate(IMAGE_SIZE)
        tool("mkfs.btrfs", "-q", image)
        loop = subprocess.run(["losetup", "--find", "--show", image], capture_output=True,
                              text=True)
        if loop.returncode != 0:
            raise unittest.SkipTest("no loop device: " + loop.stderr.strip())
        cls.addClassCleanup(quietly, "losetup", "--detach", loop.stdout.strip())
        cls.mount("btrfs", loop.stdout.strip(), folder("btrfs"))
        tool("btrfs", "subvolume", "create", folder("btrfs", "sub"))

        cls.mount("overlay", "-t", "overlay", "overlay", "-o",
                  "lowerdir=%s,upperdir=%s,workdir=%s" % (
                      folder("lower"), folder("upper"), folder("work")), folder("overlay"))
        cls.mount("a bind mount", "--bind", folder("plain"), folder("bound"))
        cls.TOP, cls.SUB = folder("btrfs"), folder("btrfs", "sub")
        cls.FILE_SYSTEMS = [
            # name, where the picture is, where the holder sees it
            ("btrfs top level", cls.TOP, cls.TOP),
            ("btrfs subvolume", cls.SUB, cls.SUB),
            ("overlay", folder("overlay"), folder("overlay")),
            ("bind mount, the holder by the folder's own name", folder("bound"),
             folder("plain")),
        ]

    @classmethod
    def mount(cls, what, *args):
        r = subprocess.run(["mount"] + list(args), capture_output=True, text=True)
        if r.returncode != 0:
            raise unittest.SkipTest("cannot mount %s: %s" % (what, r.stderr.strip()))
        # A process of imgshow's that still waits may hold it: then it goes
        # once that one has ended.
        cls.addClassCleanup(lambda: quietly("umount", args[-1]) or
                            quietly("umount", "--lazy", args[-1]))

    def run_case(self, case):
        (_, root, seen_as), (_, env, out, opens, closes, ends, _, by) = case
        f = Folders(root)
        held = SimpleNamespace(rec=f.rec, file=seen_as + f.file[len(root):])
        holder, rec = self.start_holder(held, "folder", opens, closes, ends)
        start = time.monotonic()
        r = self.imgshow([f.file], env, seconds=0, rec=f.rec, stdout=out)
        took = time.monotonic() - start
        gone = wait_until(lambda: not os.path.exists(f.file), start + by - time.monotonic())
        holder.wait(timeout=20)
        return r, took, recorded(rec), gone

    def test_followed_while_held(self):
        # So that the rows of the top level and of the subvolume share no
        # inode number by chance: twins() shares one on purpose.
        run_ahead(self.TOP, self.SUB, 1000)
        cases = [(fs, c) for fs in self.FILE_SYSTEMS for c in self.CASES]
        for case, (r, took, held, gone) in zip(cases, side_by_side(self.run_case, cases)):
            (fs, _, _), (name, _, _, _, _, _, there, by) = case
            with self.subTest(name, file_system=fs):
                self.assertEqual(tuple(r), (b"", b"", 0))
                self.assertLess(took, 1.5)
                self.assertEqual(held["at-end"], there)
                self.assertEqual(held.get("at-close", b"1"), b"1")
                self.assertTrue(gone, "left behind %.1f s after imgshow's start" % by)

    def test_one_that_watches_another_subvolume_s_folder_of_the_same_number(self):
        """It was handed the file, but watches neither it nor its folder:
        kept, as for one that watches nothing.  Seen by the inode number
        and the superblock's device alone, its watch would be taken for one
        of the picture's folder, and the file would go at its end."""
        pairs = [("top level", self.TOP, self.SUB), ("subvolume", self.SUB, self.TOP)]
        made = [twins(here, there) for _, here, there in pairs]

        def one(twins):
            f, twin = twins
            # The holder watches the twin, and opens the picture by a
            # link in it.
            held = SimpleNamespace(rec=f.rec, file=os.path.join(twin, "plot.png"))
            os.symlink(f.file, held.file)
            holder, rec = self.start_holder(held, "folder", 0.2, 0.4, 3.0)
            r = self.imgshow([f.file], {V: FAKE, MODE: "noread"}, seconds=0, rec=f.rec)
            holder.wait(timeout=20)
            return f, r, recorded(rec), wait_until(lambda: not os.path.exists(f.file), 5)

        for (name, _, _), (f, r, held, gone) in zip(pairs, side_by_side(one, made)):
            with self.subTest(picture_in=name):
                line = test_watch.UNREAD % {"viewer": FAKE, "file": f.file}
                self.assertEqual(tuple(r), (b"", line.encode(), 0))
                self.assertEqual((held["opened"], held["at-end"]), (b"1", b"1"))
                self.assertFalse(gone, "deleted at the holder's end")


if __name__ == "__main__":
    unittest.main()
