// SPDX-License-Identifier: ISC
#include "posix.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config.h"

int children_pipe[2] = {-1, -1}, signal_pipe[2] = {-1, -1};

// The signals a waiting launcher takes, and how this process was given
// them, for the programs it starts.
static const int taken[] = {SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP};
static struct sigaction given_action[std::size(taken)];
static sigset_t given_mask;
static bool signals_taken;

// Written by the signal handlers.
static volatile sig_atomic_t program_pid = -1;
static volatile sig_atomic_t program_status = -1;
static volatile sig_atomic_t program_reaped, all_reaped, end_signal;

// In a second instance: where its start result goes to the first one.
static int report_fd = -1;

const char *read_env(const char *name)
{
	return std::getenv(name);
}

// A pipe that no program we start inherits; flags may add O_NONBLOCK.
static bool make_pipe(int fds[2], int flags)
{
#if HAVE_PIPE2
	return pipe2(fds, O_CLOEXEC | flags) == 0;
#else
	// Nothing else runs in this process that could exec in between.
	if (pipe(fds) == -1)
		return false;
	for (int i = 0; i < 2; i++)
		if (fcntl(fds[i], F_SETFD, FD_CLOEXEC) == -1 ||
		    fcntl(fds[i], F_SETFL, flags) == -1)
			return false;
	return true;
#endif
}

bool make_notice_pipes(const char **why)
{
	if (children_pipe[0] == -1 && !make_pipe(children_pipe, O_NONBLOCK)) {
		*why = std::strerror(errno);
		return false;
	}
	if (signal_pipe[0] == -1 && !make_pipe(signal_pipe, O_NONBLOCK)) {
		*why = std::strerror(errno);
		return false;
	}
	return true;
}

// Reaps here, not in the waiting loop: the byte it writes once no child
// is left stands, for a watch of the pipe, after every open of the file
// that came while a child ran.
static void on_child(int)
{
	int saved = errno, status;
	pid_t pid;

	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (pid == program_pid) {
			program_status = status;
			program_reaped = 1;
		}
	}
	if (pid == -1 && errno == ECHILD && !all_reaped) {
		all_reaped = 1;
		(void)!write(children_pipe[1], "", 1);
	}
	errno = saved;
}

// The keys are the viewer's: the terminal sends them to it as well.  A
// request to end is passed on to the viewer, whose end then decides.
static void on_signal(int sig)
{
	int saved = errno;

	if (sig == SIGTERM || sig == SIGHUP) {
		end_signal = sig;
		if (program_pid > 0 && !program_reaped)
			kill(program_pid, sig);
	}
	(void)!write(signal_pipe[1], "", 1);
	errno = saved;
}

static sigset_t taken_set()
{
	sigset_t set;

	sigemptyset(&set);
	for (int sig : taken)
		sigaddset(&set, sig);
	return set;
}

void take_signals()
{
	sigset_t set = taken_set();

	for (std::size_t i = 0; i < std::size(taken); i++) {
		struct sigaction sa = {};
		sigaction(taken[i], nullptr, &given_action[i]);
		// What the caller ignores stays ignored, but for SIGCHLD: ignored,
		// it would have the kernel reap the viewer unseen.
		if (taken[i] != SIGCHLD && given_action[i].sa_handler == SIG_IGN)
			continue;
		sa.sa_handler = taken[i] == SIGCHLD ? on_child : on_signal;
		sa.sa_flags = SA_RESTART | (taken[i] == SIGCHLD ? SA_NOCLDSTOP : 0);
		sa.sa_mask = set;
		sigaction(taken[i], &sa, nullptr);
	}
	sigprocmask(SIG_UNBLOCK, &set, &given_mask);
	signals_taken = true;
}

static void restore_signals()
{
	if (!signals_taken)
		return;
	for (std::size_t i = 0; i < std::size(taken); i++)
		sigaction(taken[i], &given_action[i], nullptr);
	sigprocmask(SIG_SETMASK, &given_mask, nullptr);
}

// Closes the descriptors from first up to, not including, end (-1: all).
static void close_from(int first, int end)
{
#if HAVE_CLOSE_RANGE
	unsigned last = end == -1 ? ~0U : static_cast<unsigned>(end - 1);
	if (close_range(static_cast<unsigned>(first), last, 0) == 0)
		return;
#elif HAVE_CLOSEFROM
	if (end == -1) {
		closefrom(first);
		return;
	}
#endif
	long max = end == -1 ? sysconf(_SC_OPEN_MAX) : end;
	for (long fd = first; fd < (max > 0 ? max : 1024); fd++)
		close(static_cast<int>(fd));
}

// Reads up to n bytes, until end of file.  Gives how many it read.
static std::size_t read_all(int fd, void *data, std::size_t n)
{
	char *p = static_cast<char *>(data);
	std::size_t got = 0;

	while (got < n) {
		ssize_t r = read(fd, p + got, n - got);
		if (r == -1 && errno == EINTR)
			continue;
		if (r <= 0)
			break;
		got += static_cast<std::size_t>(r);
	}
	return got;
}

// fork and exec rather than posix_spawn: the exec's own error comes back
// through a pipe that the exec closes, also under an emulator, which runs
// posix_spawn's child apart from us and could not tell.  The signals wait
// until the viewer's pid is known to their handlers.
int start_program(int mode, const char *program, const char *const argv[],
                  const char **why)
{
	int fds[2], err = 0;
	sigset_t set = taken_set(), unblocked;
	pid_t pid;

	*why = std::strerror(EINVAL);
	if (mode != start_child || !make_notice_pipes(why))
		return -1;
	if (!make_pipe(fds, 0)) {
		*why = std::strerror(errno);
		return -1;
	}
	sigprocmask(SIG_BLOCK, &set, &unblocked);
	if ((pid = fork()) == -1) {
		*why = std::strerror(errno);
		sigprocmask(SIG_SETMASK, &unblocked, nullptr);
		close(fds[0]);
		close(fds[1]);
		return -1;
	}
	if (pid == 0) {
		restore_signals();
		// execvp's argv is char *const[] for C's sake; it does not write it.
		execvp(program, const_cast<char *const *>(argv));
		err = errno;
		// Four bytes into an empty pipe: written at once, or not at all.
		(void)!write(fds[1], &err, sizeof err);
		_exit(127);
	}
	close(fds[1]);
	bool failed = read_all(fds[0], &err, sizeof err) == sizeof err;
	close(fds[0]);
	if (failed) {
		while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR)
			;
		*why = std::strerror(err);
	} else {
		program_pid = pid;
		if (end_signal)
			kill(pid, end_signal);
	}
	sigprocmask(SIG_SETMASK, &unblocked, nullptr);
	return failed ? -1 : 0;
}

bool children_gone()
{
	return all_reaped;
}

bool asked_to_end()
{
	return end_signal != 0;
}

void drain(int fd)
{
	char buf[64];

	while (read(fd, buf, sizeof buf) > 0)
		;
}

static ending how_it_ended(int status, char (&failure)[64], int &code)
{
	if (WIFEXITED(status)) {
		code = WEXITSTATUS(status);
		std::snprintf(failure, sizeof failure, "ended with status %d", code);
		// 128 + the signal is how a shell, and viewers that follow it
		// (feh), tell that the key ended them.
		if (code == 128 + SIGINT || code == 128 + SIGQUIT)
			return ending::interrupted;
		return code == 0 ? ending::succeeded : ending::failed;
	}
	int sig = WTERMSIG(status);
	code = 128 + sig;
	std::snprintf(failure, sizeof failure, "ended on signal %d (%s)", sig,
	              strsignal(sig));
	return sig == SIGINT || sig == SIGQUIT ? ending::interrupted : ending::failed;
}

viewing viewer_ending()
{
	viewing v = {};

	v.quiet_ms = -1;
	if (!program_reaped) {
		std::snprintf(v.failure, sizeof v.failure, "ended, how is not known");
		v.end = ending::failed;
		v.status = 255;
	} else {
		v.end = how_it_ended(program_status, v.failure, v.status);
	}
	// Whatever it made of the request, the caller has ended the viewing.
	if (end_signal)
		v.end = ending::interrupted;
	if (v.end != ending::failed)
		v.status = 0;
	return v;
}

viewing wait_unwatched()
{
	struct pollfd p[2] = {{children_pipe[0], POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};

	while (!children_gone()) {
		poll(p, 2, -1);
		drain(signal_pipe[0]);
	}
	return viewer_ending();
}

void end_if_asked()
{
	int sig = end_signal;
	sigset_t set;

	if (!sig)
		return;
	signal(sig, SIG_DFL);
	sigemptyset(&set);
	sigaddset(&set, sig);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(sig);
}

// The one file we were given.  Where the system has O_PATH, a descriptor
// that needs no read access and is no open that the watch reports: no
// file made after ours was removed can get its inode number while we hold
// it.  Elsewhere its device and inode numbers and its change time, which
// a new file in a freed inode does not share.
static int pin_fd = -1;
static struct stat given_name, given_file;

bool pin_file(const char *name, const char **why)
{
#if HAVE_O_PATH
	pin_fd = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
	bool seen = pin_fd != -1 ? fstat(pin_fd, &given_name) == 0
	                         : lstat(name, &given_name) == 0;
	if (!seen || stat(name, &given_file) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	if (!S_ISREG(given_file.st_mode)) {
		*why = "not a regular file";
		return false;
	}
	return true;
}

// macOS names the times of struct stat its own way.
#ifdef __APPLE__
#define st_mtim st_mtimespec
#define st_ctim st_ctimespec
#endif

static bool same_time(const struct timespec &a, const struct timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

given file_given(const char *name)
{
	struct stat now_name, now_file, pinned = given_name;

	if (lstat(name, &now_name) == -1 || (pin_fd != -1 && fstat(pin_fd, &pinned) == -1))
		return given::other;
	if (now_name.st_dev != pinned.st_dev || now_name.st_ino != pinned.st_ino)
		return given::other;
	if (stat(name, &now_file) == -1)
		return given::other;
	bool changed = now_file.st_size != given_file.st_size ||
	               !same_time(now_file.st_mtim, given_file.st_mtim) ||
	               !same_time(now_file.st_ctim, given_file.st_ctim) ||
	               !same_time(now_name.st_ctim, pinned.st_ctim);
	// Without a descriptor a new file may have got the freed inode number
	// within the same tick of the clock: whatever changed may be another
	// file, kept unmentioned as one.
	if (changed)
		return pin_fd == -1 ? given::other : given::changed;
	return given::same;
}

bool delete_file(const char *name, const char **why)
{
	// unlink, not remove: a name that has become a directory is not ours.
	if (unlink(name) == 0)
		return true;
	*why = std::strerror(errno);
	return false;
}

void print_error(const char *message)
{
	std::fprintf(stderr, "%s\n", message);
}

// Should the first instance be gone, the second one must not die of
// SIGPIPE with the file still to delete.
static bool send_report(const void *data, std::size_t n)
{
#if HAVE_MSG_NOSIGNAL
	return send(report_fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
#else
	return send(report_fd, data, n, 0) == static_cast<ssize_t>(n);
#endif
}

// The first instance reads a status byte, '0' or '1', then the message.
void report_start(const char *message)
{
	if (report_fd == -1) {
		if (message)
			print_error(message);
		return;
	}
	char status = message ? '1' : '0';
	if (send_report(&status, 1) && message)
		send_report(message, std::strlen(message));
	close(report_fd);
	report_fd = -1;
}

// Where a send cannot be told not to raise SIGPIPE, the socket can, or
// else the second instance ignores it: it writes to nothing else.
static void keep_sigpipe_away(int fd)
{
#if !HAVE_MSG_NOSIGNAL
#if HAVE_SO_NOSIGPIPE
	int on = 1;
	if (setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0)
		return;
#endif
	signal(SIGPIPE, SIG_IGN);
#endif
	(void)fd;
}

// Leaves the second instance nothing of the caller's: its pipes held open
// would keep a caller's pipeline waiting for the viewer, its terminal would
// send it the caller's signals.  Gives the descriptor that keep is now on,
// the one thing left open besides the standard streams, or -1.
static int cut_off_from_caller(int keep)
{
	int fd = fcntl(keep, F_DUPFD_CLOEXEC, 3);

	close(keep);
	int null = open("/dev/null", O_RDWR);
	if (fd == -1 || null == -1 || setsid() == -1)
		return -1;
	for (int std = 0; std <= 2; std++)
		if (std != null && dup2(null, std) == -1)
			return -1;
	if (null > 2)
		close(null);
	if (fd > 3)
		close_from(3, fd);
	close_from(fd + 1, -1);
	return fd;
}

static int cannot_detach(const char *file, const char *why)
{
	std::fprintf(stderr, "imgshow: cannot start a second instance: %s; %s kept\n",
	             why, file);
	return -1;
}

// Forked, not exec'd: no program file is run for the second instance, so
// it is this very program also when it was started through the dynamic
// loader or an emulator.
int start_second_instance(const char *file, int (*show_form)(const char *file))
{
	int fds[2];
	pid_t pid;
	char buf[8192 + 2];

	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == -1)
		return cannot_detach(file, std::strerror(errno));
	std::fflush(nullptr);
	if ((pid = fork()) == -1) {
		close(fds[0]);
		close(fds[1]);
		return cannot_detach(file, std::strerror(errno));
	}
	if (pid == 0) {
		close(fds[0]);
		if ((report_fd = cut_off_from_caller(fds[1])) == -1)
			_exit(255);
		keep_sigpipe_away(report_fd);
		_exit(show_form(file) & 0xff);
	}
	close(fds[1]);
	std::size_t n = read_all(fds[0], buf, sizeof buf - 1);
	close(fds[0]);
	if (n >= 1 && buf[0] == '0')
		return 0;
	if (n <= 1)
		return cannot_detach(file, "it ended before it started a viewer");
	buf[n] = '\0';
	print_error(buf + 1);
	return -1;
}
