# SPDX-License-Identifier: ISC
"""imgshow where the system lets it down: a file system whose server has
stopped answering, too few descriptors to look at who holds the file, a
holder that would keep the caller waiting, no process left to go on apart
with, and inode numbers past 32 bits on XFS."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
import test_cli  # noqa: E402
import test_system  # noqa: E402
import test_watch  # noqa: E402
from cli import emulator, environment  # noqa: E402
from viewer import (build_fake_viewer, recorded, side_by_side, wait_until,  # noqa: E402
                    write_picture)

V = test_cli.V
MODE = "FAKE_VIEWER_MODE"
LONG = test_cli.LONG
ROOT = os.geteuid() == 0
HOLDERS = test_watch.HOLDERS


def setUpModule():
    build_fake_viewer()


def become(uid):
    """Popen's arguments that run its program as uid, with no groups."""
    return {"user": uid, "group": uid, "extra_groups": []}


def processes_of(uid):
    """The pids of uid's processes."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.stat("/proc/" + pid).st_uid == uid:
                pids.append(int(pid))
        except OSError:
            pass
    return pids


def holds(pid, fd, path):
    """Whether descriptor fd of process pid is path (its link alone is read:
    the file is not asked)."""
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, fd)) == path
    except OSError:
        return False


def end(p):
    if p.poll() is None:
        p.kill()
        p.wait()


class Faults(test_system.System):
    def start(self, cmd, args, env, seconds, rec=None, **kw):
        p = subprocess.Popen(cmd + args, env=environment(self.env(env, seconds, rec)),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        self.addCleanup(end, p)
        return p

    def users(self, uid, f):
        """imgshow and the viewer where uid may run them, and f's folders
        and picture uid's."""
        cmd, viewer = self.copies_for_others(os.path.dirname(f.rec))
        for path in (f.rec, f.dir, f.file):
            os.chown(path, uid, uid)
        return emulator() + cmd, viewer


@unittest.skipIf(not ROOT, "only root may mount a FUSE file system here")
@unittest.skipIf(not shutil.which("bindfs") or not shutil.which("nsenter"),
                 "no bindfs or nsenter here")
class StalledFileSystem(Faults):
    """A process of the user's holds a file on a FUSE file system whose
    server is stopped, as on an sshfs or NFS mount whose server is gone:
    asking that file system anything waits for an answer that does not
    come.  imgshow's look at who holds the picture, which lies elsewhere,
    must not ask it."""
    # A user of its own: another test's imgshow looks at its own user's
    # processes alone, and so never at this holder.
    USER = 64998

    def mount(self):
        """bindfs in a mount namespace of its own, so that nothing but
        this test can come upon the stalled mount; gives it and the mount
        point, the file on it that the holder opens."""
        src, mnt = os.path.join(self.tmp.name, "src"), os.path.join(self.tmp.name, "mnt")
        for folder in (self.tmp.name, src, mnt):
            os.makedirs(folder, exist_ok=True)
            os.chmod(folder, 0o755)
        write_picture(src, "held")
        os.chmod(os.path.join(src, "held"), 0o644)
        server = subprocess.Popen(["unshare", "-m", "--propagation", "private",
                                   "bindfs", "-f", src, mnt],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.unmount, server, mnt)

        def mounted():
            try:
                with open("/proc/%d/mountinfo" % server.pid) as f:
                    return any(line.split()[4] == mnt for line in f)
            except OSError:
                return False

        if not wait_until(lambda: mounted() or server.poll() is not None, 10) or \
                server.poll() is not None:
            end(server)
            self.skipTest("no FUSE mount here: %s" % server.stderr.read().decode().strip())
        return server, os.path.join(mnt, "held")

    def unmount(self, server, mnt):
        # Whatever the test did: the server goes on, so that what asked it
        # is answered, then everything it served goes.
        if server.poll() is None:
            os.kill(server.pid, signal.SIGCONT)
            subprocess.run(["nsenter", "-t", str(server.pid), "-m", "umount", "-l", mnt],
                           stderr=subprocess.DEVNULL)
            server.terminate()
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                end(server)
        server.stderr.close()

    def test_a_holder_on_a_stalled_file_system_holds_nothing_back(self):
        server, held = self.mount()
        holder = subprocess.Popen(["nsenter", "-t", str(server.pid), "-m",
                                   "-S", str(self.USER), "-G", str(self.USER), "--",
                                   "sh", "-c", 'exec sleep 60 3<"$1"', "sh", held])
        self.addCleanup(end, holder)
        self.assertTrue(wait_until(lambda: holds(holder.pid, 3, held), 10), "no holder")
        runs = [(form, extra, self.folders()) for form, extra in test_cli.FORMS]
        users = [self.users(self.USER, f) for _, _, f in runs]
        for (cmd, _), (_, _, f) in zip(users, runs):
            # Cleanups go last first: this one before the server's.
            self.addCleanup(self.end_instances, cmd[-1], f.file)
        os.kill(server.pid, signal.SIGSTOP)
        # Before anything that could fail: the server goes on first.
        self.addCleanup(os.kill, server.pid, signal.SIGCONT)

        def one(case):
            (_, extra, f), (cmd, viewer) = case
            start = time.monotonic()
            p = self.start(cmd, [f.file] + extra, {V: viewer}, LONG, f.rec, **become(self.USER))
            try:
                out, err = p.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()  # its wait for the file system ends only so
                p.communicate()
                return f, None, time.monotonic() - start, False
            took = time.monotonic() - start
            return f, (out, err, p.returncode), took, wait_until(
                lambda: not os.path.exists(f.file), 10)

        for (form, extra, _), (f, r, took, deleted) in zip(
                runs, side_by_side(one, list(zip(runs, users)))):
            with self.subTest(form=form):
                self.assertIsNotNone(r, "imgshow was held %.1f s by a file system it does "
                                     "not use" % took)
                self.assertEqual(r, (b"", b"", 0))
                self.assertEqual(f.viewer().get("at-end"), b"1")
                self.assertTrue(deleted, "the picture was still there 10 s after imgshow's end")

    @staticmethod
    def end_instances(program, file):
        for pid in test_watch.instances_of(program, file):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


@unittest.skipIf(not HOLDERS, "who holds the file is not looked at here")
@unittest.skipIf(emulator(), "the emulator needs descriptors of its own")
class FewDescriptors(Faults):
    """With too few descriptors to look at who holds the picture, it is
    kept, and said: a program that watches its folder and opens it later
    still finds it."""
    start_holder = test_watch.Holders.start_holder
    LOOK = "imgshow: cannot look at who holds "
    CASES = [
        # descriptors allowed, whether the look must be said to fail
        # (else imgshow may do what it can: start no viewer, or look)
        (11, True),
        (12, False),
        (13, False),
        (14, False),
    ]

    def test_a_look_that_cannot_be_made_keeps_the_file(self):
        def one(case):
            limit, _ = case
            f = self.folders()
            holder, rec = self.start_holder(f, "folder", 1.0, 1.2, 3.0)
            r = self.imgshow([f.file], {V: test_cli.FAKE, MODE: "noread"}, seconds=0,
                             rec=f.rec, preexec=lambda: resource.setrlimit(
                                 resource.RLIMIT_NOFILE, (limit, limit)))
            holder.wait(timeout=20)
            return f, r, recorded(rec)

        for (limit, said), (f, r, held) in zip(self.CASES, side_by_side(one, self.CASES)):
            with self.subTest(descriptors=limit):
                self.assertEqual(held.get("opened"), b"1", "gone before the holder's open: " +
                                 r.err.decode())
                self.assertEqual((held.get("at-close"), held.get("at-end")), (b"1", b"1"))
                if said:
                    self.assertEqual((r.out, r.status), (b"", 0))
                    lines = r.err.decode().splitlines()
                    self.assertEqual(len(lines), 1, r.err.decode())
                    self.assertTrue(lines[0].startswith(self.LOOK + f.file + ": "), lines[0])


@unittest.skipIf(not HOLDERS, "who holds the file is not looked at here")
class OutsideHolder(Faults):
    def test_the_caller_is_not_held_by_another_program_s_open(self):
        """Another program has the file open at the viewer's end: the
        file waits for its close, the caller does not."""
        holder = subprocess.Popen(["sh", "-c", 'sleep .3; exec 3<"$1"; exec sleep 20', "sh",
                                   self.file])
        self.addCleanup(end, holder)
        start = time.monotonic()
        r = self.imgshow([self.file], {V: test_cli.FAKE}, seconds=LONG)
        took = time.monotonic() - start
        self.assertEqual(r, (b"", b"", 0))
        self.assertLess(took, LONG + 1.5, "the caller waited for the other program")
        self.assertTrue(holds(holder.pid, 3, self.file), "the holder had not opened it")
        time.sleep(1)  # what must not happen has a moment to
        self.assertTrue(os.path.exists(self.file), "deleted while another program had it open")
        end(holder)
        self.assertTrue(wait_until(lambda: not os.path.exists(self.file), 5),
                        "still there 5 s after the other program closed it")


@unittest.skipIf(not ROOT, "RLIMIT_NPROC does not bind root, and only root can start "
                 "another user's holder")
@unittest.skipIf(not HOLDERS, "who holds the file is not looked at here")
@unittest.skipIf(emulator(), "the emulator's threads count as that user's processes")
class NoProcessLeft(Faults):
    """The user may have no process more once the viewer has ended, and a
    program outside holds the file: imgshow cannot wait apart from the
    caller, and must not wait in its place."""
    # A user of its own, whose processes are ours alone to count.
    USER = 64997

    def setUp(self):
        super().setUp()
        if processes_of(self.USER):
            self.skipTest("user %d has processes of its own" % self.USER)
        # A subshell is a fork.
        r = subprocess.run(["sh", "-c", "(exit 0)"], stderr=subprocess.DEVNULL,
                           **self.limited(1))
        if r.returncode == 0:
            self.skipTest("RLIMIT_NPROC does not stop a fork here")

    def limited(self, n):
        """Popen's arguments for the user, allowed n processes: the limit
        is checked at each fork against all of the user's processes."""
        return dict(become(self.USER), preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_NPROC, (n, n)))

    def test_going_apart_that_fails_keeps_the_file_and_lets_the_caller_go(self):
        cmd, viewer = self.users(self.USER, self)
        # imgshow and its viewer: once the holder has come, and the viewer
        # has ended, the user has as many processes as allowed.
        start = time.monotonic()
        env = {V: viewer}
        if test_system.SANITIZED:
            # The leak check at the end is a thread, which counts as a process.
            env["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        p = self.start(cmd, [self.file], env, LONG, **self.limited(2))
        self.assertTrue(wait_until(lambda: "read" in self.viewer(), 10), "the viewer never ran")
        holder = subprocess.Popen(["sh", "-c", 'exec sleep 20 3<"$1"', "sh", self.file],
                                  **become(self.USER))
        self.addCleanup(end, holder)
        self.assertTrue(wait_until(lambda: holds(holder.pid, 3, self.file), 5), "no holder")
        try:
            out, err = p.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.fail("imgshow did not end while the holder had the file open")
        took = time.monotonic() - start
        self.assertEqual(self.viewer().get("at-end"), b"1")
        self.assertEqual(out, b"")
        self.assertRegex(err.decode(), r"^imgshow: cannot go on apart from the caller: .*\n\Z")
        self.assertLess(took, LONG + 3.5, "the caller waited for the holder")
        self.assertTrue(os.path.exists(self.file))


@unittest.skipIf(not ROOT, "only root may mount a loop device here")
@unittest.skipIf(not shutil.which("mkfs.xfs"), "no mkfs.xfs here")
class BigInodes(Faults):
    """Pictures whose inode numbers do not fit in 32 bits, as on a large
    XFS, where they count the allocation group in their top bits: the
    32-bit build reads them as well."""
    # Each group's blocks one past a power of two: its inodes are numbered
    # as if it had twice that, and the 17th group's start past 2^32.  The
    # image is sparse: about 1.1 TiB, of which mkfs writes some 70 MiB.
    GROUP = (64 << 30) + 4096
    GROUPS = 17

    def setUp(self):
        super().setUp()
        image = os.path.join(self.tmp.name, "xfs.img")
        self.mnt = os.path.join(self.tmp.name, "xfs")
        os.mkdir(self.mnt)
        try:
            with open(image, "wb") as f:
                f.truncate(self.GROUP * self.GROUPS)
        except OSError as e:
            self.skipTest("no sparse file that large here: %s" % e)
        for cmd, what in ((["mkfs.xfs", "-q", "-d", "agsize=%d" % self.GROUP, "-l", "size=64m",
                            image], "mkfs.xfs"),
                          (["mount", "-o", "loop,inode64", image, self.mnt], "the loop mount")):
            r = subprocess.run(cmd, capture_output=True, text=True)
            if r.returncode != 0:
                self.skipTest("%s was refused: %s" % (what, r.stderr.strip()))
        self.addCleanup(subprocess.run, ["umount", "-l", self.mnt])

    def big_folder(self):
        """A new folder whose inode number is past 2^32: new folders go to
        each group in turn."""
        for _ in range(4 * self.GROUPS):
            folder = os.path.join(self.mnt, "f%d" % len(os.listdir(self.mnt)))
            os.mkdir(folder)
            if os.stat(folder).st_ino > 1 << 32:
                return folder
        self.fail("no inode number past 2^32 in %d folders" % (4 * self.GROUPS))

    def test_shown_and_deleted(self):
        runs = []
        for form, extra in test_cli.FORMS:
            f = self.folders()
            f.file = write_picture(self.big_folder(), "plot.png")
            self.assertGreater(os.stat(f.file).st_ino, 1 << 32)
            runs.append((form, extra, f))

        def one(case):
            _, extra, f = case
            r = self.imgshow([f.file] + extra, {V: test_cli.FAKE}, seconds=LONG, rec=f.rec)
            return r, wait_until(lambda: not os.path.exists(f.file), 10)

        for (form, _, f), (r, deleted) in zip(runs, side_by_side(one, runs)):
            with self.subTest(form=form):
                self.assertEqual(r, (b"", b"", 0))
                self.assertTrue(deleted)
                self.assertEqual(f.viewer().get("at-end"), b"1")


if __name__ == "__main__":
    unittest.main()
