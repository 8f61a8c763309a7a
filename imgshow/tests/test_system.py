# SPDX-License-Identifier: ISC
"""imgshow against what the system may do to it: a pid that comes back, a
folder it may not write to, no /proc, no inotify left, a key the viewer
keeps, a child that leaves late, a terminal that hangs up, a crowd of
children, a standard error nobody reads, the system log; and what it is
linked with."""

import os
import re
import resource
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../tests"))
import test_cli  # noqa: E402
from cli import emulator, environment, run  # noqa: E402
from viewer import FAKE, build_fake_viewer, side_by_side, wait_until  # noqa: E402

IMGSHOW = test_cli.IMGSHOW
V = test_cli.V
MODE = "FAKE_VIEWER_MODE"
LONG = test_cli.LONG
WATCH = test_cli.WATCH
REAP = test_cli.REAP
INOTIFY = os.environ.get("WATCH") == "inotify"
ROOT = os.geteuid() == 0
PICTURE = b"\x89PNG\r\n\x1a\n"  # what Pictures.image writes


def needed_libraries():
    """The shared libraries that imgshow names (NEEDED), or None where
    readelf is not there to tell."""
    if not shutil.which("readelf"):
        return None
    out = subprocess.run(["readelf", "-d", os.environ["IMGSHOW"]], capture_output=True,
                         text=True, env=environment({"LC_ALL": "C"})).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", out)


# The sanitizers' runtime reads /proc itself.
SANITIZED = any(lib.startswith("libasan") for lib in needed_libraries() or [])


def setUpModule():
    build_fake_viewer()


class System(test_cli.Launcher):
    def popen(self, args, env, seconds, cmd=IMGSHOW, **kw):
        p = subprocess.Popen(cmd + args, env=environment(self.env(env, seconds)), **kw)
        self.addCleanup(p.wait)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        return p

    def copies_for_others(self, top):
        """imgshow and the fake viewer copied where another user may run
        them, as OnlyTheFileGiven does."""
        for folder in (self.tmp.name, top):
            os.chmod(folder, 0o755)
        return ([test_cli.OnlyTheFileGiven.copy(os.environ["IMGSHOW"], top)],
                test_cli.OnlyTheFileGiven.copy(FAKE, top))


@unittest.skipIf(emulator(), "the emulator's own children would share the namespace")
class PidNamespace(System):
    def test_an_orphan_that_gets_the_viewer_s_pid_is_not_the_viewer(self):
        """In a pid namespace of its own a pid comes back soon: a child the
        viewer left makes the kernel give the viewer's pid to its orphan,
        which then fails."""
        unshare = ["unshare", "-pf", "--mount-proc"] if ROOT else \
            ["unshare", "-Urpf", "--mount-proc"]
        if run(unshare + ["true"]).status != 0:
            self.skipTest("no pid namespace can be made here")
        r = self.imgshow([self.file], {V: FAKE, MODE: "recycle"}, unshare + IMGSHOW,
                         seconds=LONG)
        if self.viewer().get("recycled") != b"1":
            self.skipTest("the kernel did not give the viewer's pid again")
        self.assertEqual(r, (b"", b"", 0))
        self.assertFalse(os.path.exists(self.file))


class Folder(System):
    CASES = [
        # name, the folder's mode, what unlink says
        ("a folder the user may not write to", 0o555, "Permission denied"),
        ("root's file in a sticky folder", 0o1777, "Operation not permitted"),
    ]

    def test_a_quick_viewer_s_file_that_cannot_go_is_said_while_the_caller_waits(self):
        def one(case):
            _, mode, _ = case
            if mode & 0o1000 and not ROOT:
                return None  # the file would be ours
            f = self.folders()
            cmd = IMGSHOW
            if ROOT:
                copy, _ = self.copies_for_others(os.path.dirname(f.rec))
                cmd = test_cli.as_plain_user() + emulator() + copy
            os.chmod(f.dir, mode)
            self.addCleanup(os.chmod, f.dir, 0o755)
            start = time.monotonic()
            r = self.imgshow([f.file], {V: "cat"}, cmd)
            return f, r, time.monotonic() - start

        for (name, _, why), result in zip(self.CASES, side_by_side(one, self.CASES)):
            with self.subTest(name):
                if result is None:
                    self.skipTest("only root can give a file to someone else")
                f, r, held = result
                line = "imgshow: cannot delete %s: %s\n" % (f.file, why)
                self.assertEqual(r, (PICTURE, line.encode(), 0))
                self.assertTrue(os.path.exists(f.file))
                self.assertLess(held, 1.5)

    @unittest.skipIf(not ROOT, "only root may make a mount namespace here")
    def test_the_second_instance_s_line_goes_to_the_system_log(self):
        """Its standard error is the null device: what it has to say goes
        to /dev/log, here a socket of ours in a /dev of its own."""
        null = os.path.join(self.tmp.name, "null")
        open(null, "w").close()
        log = os.path.join(self.tmp.name, "log")
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        sock.bind(log)
        # The null device is bound aside before the new /dev hides it.
        script = 'mount --bind /dev/null "$1" && mount -t tmpfs none /dev && ' \
                 ': > /dev/null && mount --bind "$1" /dev/null && ln -s "$2" /dev/log && ' \
                 'shift 2 && exec "$@"'
        r = self.imgshow([self.file, "x"], {V: FAKE, MODE: "fail"},
                         ["unshare", "-m", "sh", "-c", script, "sh", null, log] + IMGSHOW)
        self.assertEqual(r, (b"", b"", 0))
        sock.settimeout(10)
        try:
            message = sock.recv(4096).rstrip(b"\n")
        except socket.timeout:
            self.fail("nothing came to the system log")
        line = "%s ended with status 3%s%s%s" % (FAKE, " before anyone read " if WATCH else "; ",
                                                 self.file, "; kept" if WATCH else " kept")
        self.assertIn(b"imgshow[", message)
        self.assertEqual(message.split(b"]: ", 1)[-1], line.encode())
        sock.settimeout(0.5)
        self.assertRaises(socket.timeout, sock.recv, 4096)
        self.assertTrue(os.path.exists(self.file))


@unittest.skipIf(not ROOT, "only root may make a mount namespace here")
@unittest.skipIf(not WATCH, "nothing is watched in this build")
@unittest.skipIf(emulator(), "the emulator needs /proc")
@unittest.skipIf(SANITIZED, "the sanitizers' runtime needs /proc")
class NoProc(System):
    def test_without_proc_what_left_the_session_is_not_waited_for(self):
        hide = ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /proc && exec "$@"', "sh"]
        start = time.monotonic()
        r = self.imgshow([self.file], {V: FAKE, MODE: "launch-apart"}, hide + IMGSHOW,
                         seconds=LONG)
        took = time.monotonic() - start
        self.assertEqual((r.out, r.status), (b"", 0))
        self.assertRegex(r.err.decode(), r"^imgshow: cannot watch %s: .+; it goes when the "
                         r"viewer ends\n$" % re.escape(self.file))
        self.assertLess(took, 1)
        self.assertFalse(os.path.exists(self.file))


class KeptKey(System):
    def test_a_viewer_that_keeps_ctrl_c_to_itself_lets_the_script_go_on(self):
        """A terminal viewer that takes Ctrl-C as its own and ends well:
        the key was not the script's, and bash goes on."""
        files = [self.image("p%d.png" % i) for i in range(2)]
        script = 'set -e; for f in "$@"; do "$IMGSHOW" "$f"; done'
        if emulator():
            script = script.replace('"$IMGSHOW"', "$IMGSHOW")
        p = self.popen(files, {V: FAKE, MODE: "trap-int", "IMGSHOW": " ".join(IMGSHOW)}, 20,
                       ["bash", "-c", script, "bash"], start_new_session=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: p.poll() is None and os.killpg(p.pid, signal.SIGKILL))
        self.assertTrue(wait_until(lambda: "read" in self.viewer()))
        os.killpg(p.pid, signal.SIGINT)  # as the terminal sends it
        self.assertTrue(wait_until(lambda: self.viewer()["argv"] == [FAKE, files[1]], 10),
                        "the script stopped at the first picture")
        self.assertIn("interrupted", self.viewer())
        self.assertFalse(os.path.exists(files[0]))


class Recheck(System):
    def test_a_child_that_leaves_the_session_late_is_let_go(self):
        """It keeps opening the file, which must not keep the viewing's
        check from finding it gone from the session."""
        start = time.monotonic()
        r = self.imgshow([self.file], {V: FAKE, MODE: "leave-late"}, seconds=0.3)
        took = time.monotonic() - start
        if "left" in self.viewer():
            left = int(self.viewer()["left"])
            self.addCleanup(lambda: test_cli.gone(left) or os.kill(left, signal.SIGKILL))
        self.assertEqual(r.status, 0)
        self.assertLess(took, 4.5)


@unittest.skipIf(not shutil.which("script"), "no script(1) here")
@unittest.skipIf(not WATCH, "nothing is watched in this build")
class Terminal(System):
    def test_the_part_apart_outlives_the_terminal_s_hangup(self):
        """Started in a terminal that closes when imgshow ends: the moment
        after a quick viewer goes on apart all the same."""
        def one(_):
            f = self.folders()
            r = run(["script", "-qec", shlex.join(IMGSHOW + [f.file]), "/dev/null"],
                    env=self.env({V: FAKE, MODE: "sniff-handoff"}, 2.5, f.rec), timeout=30)
            closed = wait_until(lambda: "handoff-at-close" in f.viewer(), 10)
            return f, r, closed

        for f, r, closed in side_by_side(one, range(3)):
            with self.subTest(file=f.file):
                self.assertEqual(r.status, 0)
                self.assertTrue(closed, "the program it was handed to found no file")
                self.assertEqual(f.viewer()["handoff-at-close"], b"1")
                self.assertTrue(os.path.exists(f.file))


@unittest.skipIf(not REAP, "no orphans come to imgshow here")
class ManyChildren(System):
    def test_the_one_to_wait_for_among_many_others(self):
        r = self.imgshow([self.file], {V: FAKE, MODE: "many-children"}, seconds=LONG)
        sleepers = [int(pid) for pid in self.viewer().get("sleeper-pids", b"").split()]
        self.addCleanup(self.end_sessions, sleepers)
        self.assertEqual(r, (b"", b"", 0))
        self.assertEqual(self.viewer().get("shower-at-end"), b"1")
        self.assertFalse(os.path.exists(self.file))

    @staticmethod
    def end_sessions(leaders):
        # By session: a pid that came back since is no session's leader.
        for pid in leaders:
            try:
                if os.getsid(pid) == pid:
                    os.killpg(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class BlockedStderr(System):
    CASES = [
        # the signal, whether to the whole session as a terminal sends
        # it, how imgshow must end (None: any way)
        (signal.SIGTERM, False, -signal.SIGTERM),
        (signal.SIGINT, True, None),
    ]

    def test_a_line_nobody_reads_does_not_hold_off_a_signal(self):
        def one(case):
            sig, to_all, _ = case
            f = self.folders()
            fifo = os.path.join(os.path.dirname(f.rec), "stderr")
            os.mkfifo(fifo)
            err = os.open(fifo, os.O_RDWR)  # a reader of its own, who never reads
            filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            for size in (65536, 1):
                try:
                    while True:
                        os.write(filler, b"x" * size)
                except BlockingIOError:
                    pass
            os.close(filler)
            p = self.popen([f.file], {V: FAKE, MODE: "fail", "FAKE_VIEWER_RECORD": f.rec}, 0,
                           stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
            os.close(err)
            time.sleep(1)  # nothing tells that its write has blocked
            (os.killpg if to_all else os.kill)(p.pid, sig)
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            return f, p.returncode

        for (sig, _, how), (f, status) in zip(self.CASES, side_by_side(one, self.CASES)):
            with self.subTest(signal=sig.name):
                self.assertIsNotNone(status, "imgshow did not end")
                if how is not None:
                    self.assertEqual(status, how)
                self.assertTrue(os.path.exists(f.file))


HOG = """
import ctypes, errno, os, resource, sys
user = int(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
os.setgroups([])
os.setresgid(user, user, user)
os.setresuid(user, user, user)
libc = ctypes.CDLL(None, use_errno=True)
while libc.inotify_init1(0) != -1:
    pass
if ctypes.get_errno() != errno.EMFILE:
    sys.exit("inotify_init1: " + os.strerror(ctypes.get_errno()))
os.execv(sys.argv[2], sys.argv[2:])
"""


@unittest.skipIf(not ROOT, "only root can use up another user's inotify instances")
@unittest.skipIf(not INOTIFY, "this build does not watch with inotify")
class NoInotify(System):
    # A user of its own: the instances it uses up are no other test's.
    USER = 64999

    def test_a_user_without_inotify_instances_is_told(self):
        with open("/proc/sys/fs/inotify/max_user_instances") as f:
            instances = int(f.read())
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if hard == resource.RLIM_INFINITY:
            with open("/proc/sys/fs/nr_open") as f:
                hard = int(f.read())
        if instances + 64 > hard:
            self.skipTest("%d inotify instances are more descriptors than one process "
                          "may have" % instances)
        cmd, viewer = self.copies_for_others(os.path.dirname(self.rec))
        for path in (self.rec, self.dir, self.file):
            os.chown(path, self.USER, self.USER)
        r = self.imgshow([self.file], {V: viewer}, [sys.executable, "-c", HOG, str(self.USER)] +
                         emulator() + cmd, seconds=LONG)
        line = "imgshow: cannot watch %s: Too many open files; it goes when the viewer " \
               "ends\n" % self.file
        self.assertEqual(r, (b"", line.encode(), 0))
        self.assertEqual(self.viewer()["read"], b"1")
        self.assertFalse(os.path.exists(self.file))


@unittest.skipIf(not WATCH, "nothing is watched in this build")
class Asked(System):
    def test_a_viewer_that_ends_well_when_asked_to_has_not_shown_it(self):
        p = self.popen([self.file], {V: FAKE, MODE: "noread-term0"}, 20,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertTrue(wait_until(lambda: "trapped" in self.viewer()))
        p.terminate()  # to imgshow alone, which passes it on
        out, err = p.communicate(timeout=20)
        line = "imgshow: asked to end (Terminated) before anyone read %s; kept\n" % self.file
        self.assertEqual((out, err, p.returncode), (b"", line.encode(), -signal.SIGTERM))
        self.assertTrue(os.path.exists(self.file))


@unittest.skipIf(needed_libraries() is None, "no readelf here")
class Linking(System):
    def test_needs_the_c_library_alone(self):
        """No C++ runtime to install or load: it is a small program."""
        needed = needed_libraries()
        if not needed:
            self.skipTest("imgshow is linked statically")
        others = [lib for lib in needed
                  if not re.match(r"libc\.so|ld-linux|lib(a|ub)san", lib)]
        self.assertEqual(others, [])


@unittest.skipIf(emulator(), "the emulator reports the target's core dumps itself")
class CoreOnQuit(System):
    def test_the_quit_key_dumps_no_core_of_imgshow_s(self):
        with open("/proc/sys/kernel/core_pattern") as f:
            if not f.read().startswith("|"):
                self.skipTest("cores are written to files here, which RLIMIT_CORE stops")
        p = self.popen([self.file], {V: FAKE}, 20, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, start_new_session=True)
        self.assertTrue(wait_until(lambda: "read" in self.viewer()))
        os.killpg(p.pid, signal.SIGQUIT)  # as the terminal sends it
        _, status = os.waitpid(p.pid, 0)
        p.returncode = -signal.SIGQUIT  # reaped here
        self.assertTrue(os.WIFSIGNALED(status))
        self.assertEqual(os.WTERMSIG(status), signal.SIGQUIT)
        self.assertFalse(os.WCOREDUMP(status))


if __name__ == "__main__":
    unittest.main()
