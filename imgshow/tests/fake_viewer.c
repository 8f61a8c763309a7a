/* SPDX-License-Identifier: ISC */
/* Stands in for an image viewer.  Into the folder $FAKE_VIEWER_RECORD it
   writes: argv, its argument vector exactly (each element followed by a
   NUL); at-start and at-end, "1" or "0" for whether its last argument named
   an existing file when it started and when it was about to end; sid, its
   session; pid, itself; ppid, its parent; fds, each descriptor it was
   given and what it is, a line each ("0 /dev/null"), where there is a
   /proc; signals, how it found SIGINT, SIGQUIT, SIGCHLD and SIGPIPE ("dfl"
   or "ign", then "+" when blocked); read, once it has read the file.  Each
   is written after what it tells.

   $FAKE_VIEWER_MODE says what it does with the file:
     read (or unset)  reads it at once, as a viewer loads a picture, then
                      sleeps $FAKE_VIEWER_SECONDS (default 0) and ends with 0;
     noread           sleeps, then ends with 0 without opening it;
     fail             ends with 3 without opening it;
     readfail         reads it, sleeps, ends with 1, as on a picture it
                      cannot load;
     replace          reads it, puts a new file in its place by renaming
                      one over it, as an atomic write does, then sleeps
                      and ends with 0;
     remove           reads it, removes it, then sleeps and ends with 0;
     recreate         as remove, then makes a new file of the same name,
                      which may get the freed inode number;
     handoff          hands it to a process outside its caller's tree and
                      ends with 0 at once; that process opens the file after
                      $FAKE_VIEWER_SECONDS, holds it open for as long again,
                      writes handoff-at-close ("1" when the file still
                      existed just before it closed it) and ends;
     sniff-handoff    reads it, as a launcher learns the type, then as
                      handoff;
     write            reads it, writes a new picture into it in place, as
                      an editor saves, then sleeps and ends with 0;
     term             reads it and dies at once of SIGTERM;
     interrupt-130    reads it, then sleeps until SIGINT, on which it ends
                      with 130, as a shell does (and feh);
     launch           leaves the showing to a grandchild and ends at once,
                      as gio open and exo-open do: the grandchild reads the
                      file 0.5 s later, sleeps, writes shower-at-end and
                      shower-pid and ends;
     launch-apart     the same, but the grandchild makes a session of its
                      own first, before its parent (the viewer's child)
                      ends;
     babysitter       leaves a grandchild named dbus-launch that sleeps
                      30 s (its pid in babysitter-pid), as a bus autolaunch
                      does, then does as read;
     recycle          reads it and leaves a child in the session, then
                      sleeps and ends with 0; once the viewer has been
                      reaped, the child has the kernel give its pid to a
                      grandchild (through ns_last_pid, in a pid namespace
                      of the test's) and ends, leaving that orphan, which
                      writes recycled ("1" when it got the viewer's pid),
                      and ends with 3 0.3 s later;
     trap-int         reads it, sleeps and ends with 0; SIGINT is its own,
                      as a terminal viewer's: it writes interrupted and
                      ends with 0 2 s later;
     leave-late       reads it and leaves a child in the session, then
                      sleeps and ends with 0; the child reads the file
                      every 0.3 s, and 1 s after the viewer's end makes a
                      session of its own, writes left (its pid) and goes
                      on reading it for 8 s;
     many-children    leaves 1500 children that make sessions of their own
                      and sleep 6 s (their pids in sleeper-pids, a line
                      each), then one more that does as launch's grandchild,
                      and ends with 0 at once;
     noread-term0     writes trapped, then sleeps and ends with 0 without
                      opening it, also on SIGTERM. */
#include <dirent.h>
#include <errno.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

static void record(const char *name, const char *data, size_t n)
{
	char path[4096], tmp[4096];
	const char *dir = getenv("FAKE_VIEWER_RECORD");
	FILE *f;

	if (!dir)
		exit(2);
	snprintf(path, sizeof path, "%s/%s", dir, name);
	snprintf(tmp, sizeof tmp, "%s/.%s", dir, name);
	/* Renamed into place, so that a reader never sees half a record. */
	if (!(f = fopen(tmp, "wb")) || fwrite(data, 1, n, f) != n || fclose(f) != 0 ||
	    rename(tmp, path) != 0)
		exit(2);
}

static void record_pid(const char *name)
{
	char pid[32];
	record(name, pid, (size_t)snprintf(pid, sizeof pid, "%ld", (long)getpid()));
}

static void record_exists(const char *name, const char *file)
{
	record(name, access(file, F_OK) == 0 ? "1" : "0", 1);
}

static void record_argv(int argc, char **argv)
{
	static char buf[1 << 16];
	size_t n = 0;

	for (int i = 0; i < argc; i++) {
		size_t len = strlen(argv[i]) + 1;
		if (n + len > sizeof buf)
			exit(2);
		memcpy(buf + n, argv[i], len);
		n += len;
	}
	record("argv", buf, n);
}

static void record_signals(void)
{
	char buf[64];
	const int sigs[] = {SIGINT, SIGQUIT, SIGCHLD, SIGPIPE};
	sigset_t mask;
	size_t n = 0;

	sigprocmask(SIG_BLOCK, NULL, &mask);
	for (int i = 0; i < 4; i++) {
		struct sigaction sa;
		sigaction(sigs[i], NULL, &sa);
		n += snprintf(buf + n, sizeof buf - n, "%s%s%s", i ? " " : "",
		              sa.sa_handler == SIG_IGN ? "ign" : "dfl",
		              sigismember(&mask, sigs[i]) ? "+" : "");
	}
	record("signals", buf, n);
}

static void record_fds(void)
{
	static char buf[1 << 16];
	size_t n = 0;
	DIR *d = opendir("/proc/self/fd");
	struct dirent *e;

	if (!d)
		return; /* no /proc */
	while ((e = readdir(d)) && n < sizeof buf - 4200) {
		char link[64], target[4096];
		ssize_t len;
		if (e->d_name[0] == '.' || atoi(e->d_name) == dirfd(d))
			continue;
		snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
		if ((len = readlink(link, target, sizeof target - 1)) < 0)
			continue;
		target[len] = '\0';
		n += snprintf(buf + n, sizeof buf - n, "%s %s\n", e->d_name, target);
	}
	closedir(d);
	record("fds", buf, n);
}

static void pause_for(double secs)
{
	struct timespec ts = {(time_t)secs, (long)((secs - (time_t)secs) * 1e9)};
	nanosleep(&ts, NULL);
}

static void read_file(const char *file)
{
	char buf[4096];
	int fd = open(file, O_RDONLY);

	if (fd == -1)
		exit(4);
	while (read(fd, buf, sizeof buf) > 0)
		;
	close(fd);
}

/* As a running instance of a real viewer would: outside our caller's
   process tree, so that nobody waits for it. */
static void hand_off(const char *file, double secs)
{
	pid_t viewer = getpid(), pid = fork();

	if (pid == -1)
		exit(5);
	if (pid > 0)
		return;
	setsid();
	pid_t launcher = getpid();
	if (fork() != 0)
		_exit(0);
#ifdef __linux__
	/* Another program, as a launcher hands the file to: not an instance of
	   the viewer's own. */
	prctl(PR_SET_NAME, "handed-to");
#endif
	/* Nor does it hold our caller's pipes. */
	int null = open("/dev/null", O_RDWR);
	for (int fd = 0; fd <= 2; fd++)
		dup2(null, fd);
	/* The time counts from the viewing's end as imgshow sees it: once it
	   has reaped the viewer, however late a loaded machine lets that come,
	   and the launcher, which was the viewing's until its setsid.  Under
	   an emulator the launcher's reap may wait for imgshow's next look at
	   its children, when the viewing has long ended: 0.2 s at most. */
	for (int i = 0; i < 10000 && kill(viewer, 0) == 0; i++)
		pause_for(0.001);
	for (int i = 0; i < 200 && kill(launcher, 0) == 0; i++)
		pause_for(0.001);
	pause_for(secs);
	int fd = open(file, O_RDONLY);
	if (fd == -1)
		_exit(4);
	pause_for(secs);
	record_exists("handoff-at-close", file);
	close(fd);
	_exit(0);
}

/* What we do not wait for must not hold our caller's pipes either. */
static void leave_streams(void)
{
	int null = open("/dev/null", O_RDWR);
	for (int fd = 0; fd <= 2; fd++)
		dup2(null, fd);
}

/* Runs in a grandchild whose parent has ended; gives 0 in the caller.  The
   parent ends once the grandchild runs, with own_session in a session of
   its own: then it has left by the launcher's end. */
static int in_grandchild(int own_session)
{
	int fds[2];
	char c;
	pid_t pid;

	if (pipe(fds) == -1 || (pid = fork()) == -1)
		exit(5);
	if (pid > 0) {
		close(fds[0]);
		close(fds[1]);
		waitpid(pid, NULL, 0);
		return 0;
	}
	if (fork() != 0) {
		close(fds[1]);
		(void)!read(fds[0], &c, 1);
		_exit(0);
	}
	close(fds[0]);
	if (own_session)
		setsid();
	close(fds[1]);
	return 1;
}

static void on_interrupt(int sig)
{
	(void)sig;
	_exit(130);
}

static volatile sig_atomic_t interrupted;

static void note_interrupt(int sig)
{
	(void)sig;
	interrupted = 1;
}

static void end_well(int sig)
{
	(void)sig;
	_exit(0);
}

/* Reads the file if it is still there. */
static void peek(const char *file)
{
	char buf[4096];
	int fd = open(file, O_RDONLY);

	if (fd == -1)
		return;
	while (read(fd, buf, sizeof buf) > 0)
		;
	close(fd);
}

/* A child in the session that outlives the viewer; gives 0 in the viewer,
   the viewer's pid in the child. */
static pid_t in_child(void)
{
	pid_t viewer = getpid(), pid = fork();

	if (pid == -1)
		exit(5);
	return pid > 0 ? 0 : viewer;
}

static void recycle_pid(pid_t viewer)
{
	/* Until the viewer's parent has reaped it. */
	while (kill(viewer, 0) == 0 || errno != ESRCH)
		pause_for(0.01);
	FILE *f = fopen("/proc/sys/kernel/ns_last_pid", "w");
	if (f) {
		fprintf(f, "%ld", (long)viewer - 1);
		fclose(f);
	}
	pid_t pid = fork();
	if (pid != 0)
		_exit(pid == -1 ? 5 : 0);
	record("recycled", getpid() == viewer ? "1" : "0", 1);
	pause_for(0.3);
	_exit(3);
}

static void leave_late(const char *file, pid_t viewer)
{
	while (getppid() == viewer) {
		peek(file);
		pause_for(0.3);
	}
	for (int i = 0; i < 3; i++) {
		peek(file);
		pause_for(1.0 / 3);
	}
	setsid();
	leave_streams();
	record_pid("left");
	for (int i = 0; i < 27; i++) {
		peek(file);
		pause_for(0.3);
	}
	_exit(0);
}

/* Children that are none of the viewing's, as many as a busy session
   leaves. */
static void leave_sleepers(void)
{
	static char pids[1500 * 24];
	size_t n = 0;

	for (int i = 0; i < 1500; i++) {
		pid_t pid = fork();
		if (pid == -1)
			exit(5);
		if (pid == 0) {
			setsid();
			leave_streams();
#ifdef __linux__
			/* Not an instance of the viewer, which imgshow could take for
			   one a picture went to once they outlive it. */
			prctl(PR_SET_NAME, "sleeper");
#endif
			pause_for(6);
			_exit(0);
		}
		n += (size_t)snprintf(pids + n, sizeof pids - n, "%ld\n", (long)pid);
	}
	record("sleeper-pids", pids, n);
}

int main(int argc, char **argv)
{
	const char *s = getenv("FAKE_VIEWER_SECONDS");
	const char *mode = getenv("FAKE_VIEWER_MODE");
	double secs = s ? atof(s) : 0;
	const char *file = argv[argc - 1];

	if (!mode)
		mode = "read";
	record_exists("at-start", file);
	record_argv(argc, argv);
	char sid[32];
	record("sid", sid, (size_t)snprintf(sid, sizeof sid, "%ld", (long)getsid(0)));
	record("ppid", sid, (size_t)snprintf(sid, sizeof sid, "%ld", (long)getppid()));
	record_pid("pid");
	record_fds();
	record_signals();

	if (strcmp(mode, "noread") == 0) {
		pause_for(secs);
		return 0;
	}
	if (strcmp(mode, "noread-term0") == 0) {
		signal(SIGTERM, end_well);
		record("trapped", "1", 1);
		pause_for(secs);
		return 0;
	}
	if (strcmp(mode, "fail") == 0)
		return 3;
	if (strcmp(mode, "handoff") == 0) {
		hand_off(file, secs);
		return 0;
	}
	if (strncmp(mode, "launch", 6) == 0 || strcmp(mode, "many-children") == 0) {
		if (strcmp(mode, "many-children") == 0) {
			/* The one to wait for comes to us last, after them. */
			leave_sleepers();
			if (!in_child())
				return 0;
		} else if (!in_grandchild(strcmp(mode, "launch-apart") == 0)) {
			return 0;
		}
		if (strcmp(mode, "launch-apart") == 0) {
#ifdef __linux__
			prctl(PR_SET_NAME, "launched");
#endif
			leave_streams();
		}
		pause_for(0.5); /* a program slow to start */
		read_file(file);
		record("read", "1", 1);
		pause_for(secs);
		record_pid("shower-pid");
		record_exists("shower-at-end", file);
		_exit(0);
	}
	if (strcmp(mode, "babysitter") == 0 && in_grandchild(0)) {
#ifdef __linux__
		prctl(PR_SET_NAME, "dbus-launch");
#endif
		leave_streams();
		record_pid("babysitter-pid");
		pause_for(30);
		_exit(0);
	}
	if (strcmp(mode, "trap-int") == 0) {
		struct sigaction sa;
		memset(&sa, 0, sizeof sa);
		sa.sa_handler = note_interrupt; /* no SA_RESTART: the sleep ends */
		sigaction(SIGINT, &sa, NULL);
	}
	read_file(file);
	record("read", "1", 1);
	if (strcmp(mode, "trap-int") == 0) {
		pause_for(secs);
		if (interrupted) {
			record("interrupted", "1", 1);
			pause_for(2);
		}
		return 0;
	}
	if (strcmp(mode, "recycle") == 0 || strcmp(mode, "leave-late") == 0) {
		pid_t viewer = in_child();
		if (viewer && strcmp(mode, "recycle") == 0)
			recycle_pid(viewer);
		else if (viewer)
			leave_late(file, viewer);
		pause_for(secs);
		return 0;
	}
	if (strcmp(mode, "sniff-handoff") == 0) {
		hand_off(file, secs);
		return 0;
	}
	if (strcmp(mode, "term") == 0)
		raise(SIGTERM);
	if (strcmp(mode, "interrupt-130") == 0) {
		signal(SIGINT, on_interrupt);
		pause_for(secs);
		return 0;
	}
	if (strcmp(mode, "write") == 0) {
		int fd = open(file, O_WRONLY | O_TRUNC);
		if (fd == -1 || write(fd, "edited", 6) != 6 || close(fd) != 0)
			return 5;
	}
	if (strcmp(mode, "replace") == 0) {
		char tmp[4096];
		snprintf(tmp, sizeof tmp, "%s.new", file);
		close(open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644));
		if (rename(tmp, file) != 0)
			return 5;
	}
	if ((strcmp(mode, "remove") == 0 || strcmp(mode, "recreate") == 0) &&
	    unlink(file) != 0)
		return 5;
	if (strcmp(mode, "recreate") == 0 &&
	    close(open(file, O_WRONLY | O_CREAT | O_EXCL, 0644)) != 0)
		return 5;
	pause_for(secs);
	record_exists("at-end", file);
	return strcmp(mode, "readfail") == 0 ? 1 : 0;
}
