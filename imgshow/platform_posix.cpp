// SPDX-License-Identifier: ISC
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "compat.h"
#include "config.h"
#include "posix.h"

int ended_pipe[2] = {-1, -1}, signal_pipe[2] = {-1, -1};

// The signals a waiting launcher takes, and how its caller gave them, for
// the programs it starts.
static const int taken[] = {SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP};
static struct sigaction caller_action[std::size(taken)];
static sigset_t caller_mask;
static bool signals_taken;

// Written by the signal handlers, read with them blocked or as a whole.
static_assert(sizeof(sig_atomic_t) >= sizeof(pid_t) && sizeof(sig_atomic_t) >= sizeof(int),
              "a pid and a wait status fit in a sig_atomic_t");
static volatile sig_atomic_t viewer_pid = -1, viewer_status;
static volatile sig_atomic_t viewer_reaped, viewing_ended;
static volatile sig_atomic_t end_signal, key_signal, signals_counted;
// Whether the key is the viewing's: it came while the viewing ran, and
// whether something of it died of the key, or ended as if it had.
static volatile sig_atomic_t key_in_viewing, ended_by_key;

// The descriptors that a process apart from the caller goes on with.
static int kept[8], kept_count;

// In a second instance, where its report goes to the first one; in the
// first, where it comes from.
static int report_fd = -1;
static bool apart;

// How the caller gave SIGPIPE, where a second instance ignores it.
static struct sigaction caller_sigpipe;
static bool sigpipe_ignored;

// Between the caller's process and the one that goes on apart from it.
static int hand_fd = -1;
static const char *apart_why;

bool open_standard_streams()
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		// The lowest free number: fd itself.
		int null = open("/dev/null", O_RDWR);
		if (null != fd) {
			if (null != -1)
				close(null);
			return false;
		}
	}
	return true;
}

const char *read_env(const char *name)
{
	return std::getenv(name);
}

void keep_fd(int fd)
{
	if (kept_count < static_cast<int>(std::size(kept)))
		kept[kept_count++] = fd;
}

bool make_notice_pipes(const char **why)
{
	for (int *fds : {ended_pipe, signal_pipe}) {
		if (fds[0] != -1)
			continue;
		if (pipe_cloexec(fds, O_NONBLOCK) == -1) {
			*why = std::strerror(errno);
			return false;
		}
		keep_fd(fds[0]);
		keep_fd(fds[1]);
	}
	return true;
}

void drain(int fd)
{
	char buf[64];

	while (read(fd, buf, sizeof buf) > 0)
		;
}

// The end that the terminal's interrupt or quit key gives a program, or
// that it gives itself on the key: 128 + SIGINT, as shells do.
static bool by_key(int status)
{
	if (WIFSIGNALED(status))
		return WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT;
	return WIFEXITED(status) &&
	       (WEXITSTATUS(status) == 128 + SIGINT || WEXITSTATUS(status) == 128 + SIGQUIT);
}

// Whether the key has come, or is about to be handled: the terminal sends
// it to the viewer and to us at once, and the viewer's end may be taken
// first.
static bool key_came()
{
	sigset_t pending;

	if (key_signal)
		return true;
	sigpending(&pending);
	return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGQUIT) == 1;
}

// Reaps what has ended and notes the viewing's end: once the viewer has
// ended and nothing else that belongs to the viewing is left.  The
// viewer's status is its pid's first reap: a subreaper reaps orphans of
// every age, and one of them may have got the freed pid.  The byte on
// ended_pipe stands, for a watch of that pipe, after every open of the
// file that came while the viewing ran.  Runs in the SIGCHLD handler, or
// with the signals taken blocked.
static void note_ends()
{
	int status;
	pid_t pid;

	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (pid == viewer_pid && !viewer_reaped) {
			viewer_status = status;
			viewer_reaped = 1;
		}
		if (!viewing_ended && by_key(status) && key_came())
			ended_by_key = 1;
	}
	if (!viewer_reaped || viewing_ended || (pid == 0 && viewing_child_left()))
		return;
	viewing_ended = 1;
	(void)!write(ended_pipe[1], "", 1);
}

static void on_child(int)
{
	int saved = errno;

	note_ends();
	errno = saved;
}

// The keys are the viewer's: the terminal sends them to it as well.  A
// request to end is passed on to the viewing, whose end then decides.
static void on_signal(int sig)
{
	int saved = errno;

	if (sig == SIGTERM || sig == SIGHUP) {
		end_signal = sig;
		if (viewer_pid > 0 && !viewer_reaped)
			kill(viewer_pid, sig);
		else if (viewer_pid > 0)
			signal_viewing_children(sig);
	} else {
		key_signal = sig;
		if (!viewing_ended)
			key_in_viewing = 1;
	}
	signals_counted = signals_counted + 1;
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

// The caller's mask without the signals we take; with SIGCHLD still
// blocked until the viewer's pid is known, so that no other child's end
// is taken for the viewing's.
static void unblock_taken(bool children_too)
{
	sigset_t mask = caller_mask;

	for (int sig : taken)
		sigdelset(&mask, sig);
	if (!children_too)
		sigaddset(&mask, SIGCHLD);
	sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void take_signals()
{
	sigset_t set = taken_set();

	sigprocmask(SIG_BLOCK, &set, &caller_mask);
	for (std::size_t i = 0; i < std::size(taken); i++) {
		struct sigaction sa = {};
		sigaction(taken[i], nullptr, &caller_action[i]);
		// What the caller ignores stays ignored, but for SIGCHLD: ignored,
		// it would have the kernel reap the viewer unseen.
		if (taken[i] != SIGCHLD && caller_action[i].sa_handler == SIG_IGN)
			continue;
		// A request to end cuts short a write that waits for a reader.
		sa.sa_handler = taken[i] == SIGCHLD ? on_child : on_signal;
		sa.sa_flags = taken[i] == SIGCHLD ? SA_RESTART | SA_NOCLDSTOP : 0;
		sa.sa_mask = set;
		sigaction(taken[i], &sa, nullptr);
	}
	signals_taken = true;
	unblock_taken(false);
}

static void restore_signals()
{
	if (sigpipe_ignored)
		sigaction(SIGPIPE, &caller_sigpipe, nullptr);
	if (!signals_taken)
		return;
	for (std::size_t i = 0; i < std::size(taken); i++)
		sigaction(taken[i], &caller_action[i], nullptr);
	sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
}

// For a process that writes to a peer that may be gone; the programs it
// starts get the caller's handling back.
[[maybe_unused]] static void ignore_sigpipe()
{
	struct sigaction sa = {};

	if (sigpipe_ignored)
		return;
	sa.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &sa, &caller_sigpipe);
	sigpipe_ignored = true;
}

unsigned signal_count()
{
	return static_cast<unsigned>(signals_counted);
}

bool asked_to_end()
{
	return end_signal != 0;
}

const char *end_request()
{
	return end_signal ? strsignal(end_signal) : nullptr;
}

// The key is ours when it came once the viewing had ended; while it ran,
// the viewing's, as the shells have it: the caller stops only when the
// viewing ended by it.  A core dump of ours on the quit key would be of
// no use to anyone, also to a helper that core_pattern pipes to, which
// RLIMIT_CORE does not stop.
void end_as_asked()
{
	int sig = end_signal;
	sigset_t set;

	if (!sig && key_signal && (!key_in_viewing || ended_by_key))
		sig = key_signal;
	if (!sig)
		return;
	if (sig == SIGQUIT) {
		struct rlimit none = {0, 0};
		setrlimit(RLIMIT_CORE, &none);
#ifdef __linux__
		prctl(PR_SET_DUMPABLE, 0);
#endif
	}
	signal(sig, SIG_DFL);
	sigemptyset(&set);
	sigaddset(&set, sig);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(sig);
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

// As execvp, but for an empty PATH, which execvp takes for the current
// folder: a picture's folder may hold a program named like the viewer.
// Then the system's default path is searched.
static void exec_viewer(const char *program, const char *const argv[])
{
	const char *path = std::getenv("PATH");
	char dirs[1024], full[4096];
	bool denied = false;

	// execvp's argv is char *const[] for C's sake; it does not write it.
	auto args = const_cast<char *const *>(argv);
	if (!path || *path || std::strchr(program, '/')) {
		execvp(program, args);
		return;
	}
	std::size_t n = confstr(_CS_PATH, dirs, sizeof dirs);
	if (n == 0 || n > sizeof dirs)
		std::strcpy(dirs, "/bin:/usr/bin");
	for (char *dir = dirs, *end; dir; dir = end ? end + 1 : nullptr) {
		end = std::strchr(dir, ':');
		if (end)
			*end = '\0';
		if (!*dir)
			continue;
		std::snprintf(full, sizeof full, "%s/%s", dir, program);
		execv(full, args);
		if (errno == EACCES)
			denied = true;
		else if (errno != ENOENT && errno != ENOTDIR)
			return;
	}
	errno = denied ? EACCES : ENOENT;
}

// fork and exec rather than posix_spawn: the exec's own error comes back
// through a pipe that the exec closes, also under an emulator, which runs
// posix_spawn's child apart from us and could not tell.  The signals wait
// until the viewer's pid is known to their handlers.
bool start_viewer(const char *program, const char *const argv[], const char **why,
                  bool *not_found)
{
	int fds[2], err = 0;
	sigset_t set = taken_set();
	pid_t pid;

	*not_found = false;
	if (!make_notice_pipes(why))
		return false;
	if (pipe_cloexec(fds, 0) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	sigprocmask(SIG_BLOCK, &set, nullptr);
	if ((pid = fork()) == -1) {
		*why = std::strerror(errno);
		unblock_taken(false);
		close(fds[0]);
		close(fds[1]);
		return false;
	}
	if (pid == 0) {
		restore_signals();
		exec_viewer(program, argv);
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
		*not_found = err == ENOENT;
		unblock_taken(false);
		return false;
	}
	viewer_pid = pid;
	if (end_signal)
		kill(pid, end_signal);
	unblock_taken(true);
	return true;
}

// With every signal taken blocked: a request to end must not be passed to
// the viewer's pid between its reap and the note of it.
void recheck_viewing()
{
	sigset_t set = taken_set(), old;

	sigprocmask(SIG_BLOCK, &set, &old);
	note_ends();
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void wait_unwatched()
{
	struct pollfd p[2] = {{ended_pipe[0], POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
	long long next = now_ms() + recheck_ms;

	while (!viewing_ended) {
		long long left = next - now_ms();
		if (left <= 0 || poll(p, 2, static_cast<int>(left)) == 0) {
			recheck_viewing();
			next = now_ms() + recheck_ms;
		}
		drain(signal_pipe[0]);
	}
}

bool rest(int ms)
{
	struct pollfd p = {signal_pipe[0], POLLIN, 0};
	long long end = now_ms() + ms;

	for (long long left = ms; left > 0; left = end - now_ms()) {
		int n = poll(&p, 1, static_cast<int>(left));
		if (n == 1) {
			drain(signal_pipe[0]);
			return false;
		}
		if (n == -1 && errno != EINTR)
			return true;
	}
	return true;
}

long long now_ms()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

raw_end viewer_end()
{
	raw_end e = {};
	int status = viewer_status;

	if (!viewer_reaped) {
		e.how = raw_end::unknown;
	} else if (WIFEXITED(status)) {
		e.how = raw_end::exited;
		e.code = static_cast<unsigned long>(WEXITSTATUS(status));
	} else {
		int sig = WTERMSIG(status);
		e.how = raw_end::signalled;
		e.code = static_cast<unsigned long>(sig);
		e.signal_name = strsignal(sig);
	}
	// 128 + the signal is how a shell, and viewers that follow it (feh),
	// tell that the key ended them.
	e.by_key = viewer_reaped && by_key(status);
	return e;
}

// The one file we were given.  Where the system has O_PATH, a descriptor
// that needs no read access and is no open that the watch reports: no
// file made after ours was removed can get its inode number while we hold
// it.  Elsewhere its device and inode numbers and its change time, which
// a new file in a freed inode does not share.
static int pin_fd = -1;
static struct stat pinned_link, pinned_file;

bool pin_file(const char *name, const char **why)
{
#if HAVE_O_PATH
	pin_fd = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	if (pin_fd != -1)
		keep_fd(pin_fd);
#endif
	bool found = pin_fd != -1 ? fstat(pin_fd, &pinned_link) == 0
	                          : lstat(name, &pinned_link) == 0;
	if (!found || stat(name, &pinned_file) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	if (!S_ISREG(pinned_file.st_mode)) {
		*why = "not a regular file";
		return false;
	}
	return true;
}

bool name_is_link()
{
	return S_ISLNK(pinned_link.st_mode);
}

static bool same_time(const struct timespec &a, const struct timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// macOS names the times of struct stat its own way.
static bool same_times(const struct stat &a, const struct stat &b)
{
#ifdef __APPLE__
	return same_time(a.st_mtimespec, b.st_mtimespec) &&
	       same_time(a.st_ctimespec, b.st_ctimespec);
#else
	return same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
#endif
}

// A name that is gone while the pinned file still has a name somewhere
// was moved away, with its folder or alone.
static file_state gone_or_moved(int err, const char **why)
{
	struct stat pinned;

	if (err != ENOENT && err != ENOTDIR) {
		*why = std::strerror(err);
		return file_state::unknown;
	}
	if (pin_fd != -1 && fstat(pin_fd, &pinned) == 0 && pinned.st_nlink > 0)
		return file_state::moved;
	return file_state::replaced;
}

file_state file_now(const char *name, const char **why)
{
	struct stat link_now, file, pinned = pinned_link;

	if (pin_fd != -1 && fstat(pin_fd, &pinned) == -1)
		return file_state::replaced;
	if (lstat(name, &link_now) == -1)
		return gone_or_moved(errno, why);
	if (link_now.st_dev != pinned.st_dev || link_now.st_ino != pinned.st_ino)
		return file_state::replaced;
	if (stat(name, &file) == -1)
		return errno == ENOENT ? file_state::replaced : gone_or_moved(errno, why);
	bool changed = file.st_size != pinned_file.st_size || !same_times(file, pinned_file) ||
	               !same_times(link_now, pinned);
	// Without a descriptor a new file may have got the freed inode number
	// within the same tick of the clock: whatever changed may be another
	// file, kept unmentioned as one.
	if (changed)
		return pin_fd == -1 ? file_state::replaced : file_state::changed;
	return file_state::same;
}

bool delete_file(const char *name, const char **why)
{
	// unlink, not remove: a name that has become a directory is not ours.
	if (unlink(name) == 0)
		return true;
	*why = std::strerror(errno);
	return false;
}

// The folder's write and search permission, and the sticky bit's rule:
// only the file's owner, the folder's or root may remove a name from it.
bool folder_of(const char *name, char *out, std::size_t size)
{
	const char *slash = std::strrchr(name, '/');
	std::size_t n = !slash ? 1 : slash == name ? 1 : static_cast<std::size_t>(slash - name);

	if (n >= size)
		return false;
	std::memcpy(out, slash ? name : ".", n);
	out[n] = '\0';
	return true;
}

bool may_delete(const char *name, const char **why)
{
	char folder[4096];
	struct stat dir, file;

	if (!folder_of(name, folder, sizeof folder))
		return true; // the deletion itself will tell
	if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	if (stat(folder, &dir) == 0 && (dir.st_mode & S_ISVTX) && lstat(name, &file) == 0) {
		uid_t me = geteuid();
		if (me != 0 && file.st_uid != me && dir.st_uid != me) {
			*why = std::strerror(EPERM);
			return false;
		}
	}
	return true;
}

// Until it is written, or a signal that concerns us comes: a reader that
// is not there must not keep us from ending.  Once asked to end, only
// what goes at once.
void write_line(const char *line)
{
	static char buf[8192 + 1];
	std::size_t n = std::strlen(line), off = 0;
	sig_atomic_t seen = signals_counted;
	sigset_t pipe_set, old, pending;
	struct timespec none = {0, 0};

	// A reader that has gone must not end us: the line is lost, the rest
	// stands.  SIGPIPE is taken back from the queue unless it was there.
	sigemptyset(&pipe_set);
	sigaddset(&pipe_set, SIGPIPE);
	sigprocmask(SIG_BLOCK, &pipe_set, &old);
	sigpending(&pending);
	bool was_pending = sigismember(&pending, SIGPIPE) == 1;

	n = std::min(n, sizeof buf - 1);
	std::memcpy(buf, line, n);
	buf[n++] = '\n';
	while (off < n) {
		struct pollfd p = {2, POLLOUT, 0};
		if (end_signal && poll(&p, 1, 0) != 1)
			break;
		ssize_t r = write(2, buf + off, n - off);
		if (r > 0)
			off += static_cast<std::size_t>(r);
		else if (r == 0 || errno != EINTR || signals_counted != seen)
			break;
	}
	sigpending(&pending);
	if (!was_pending && sigismember(&pending, SIGPIPE) == 1)
		sigtimedwait(&pipe_set, nullptr, &none);
	sigprocmask(SIG_SETMASK, &old, nullptr);
}

void log_line(const char *message)
{
	static bool opened;

	if (!opened)
		openlog("imgshow", LOG_PID, LOG_USER);
	opened = true;
	syslog(LOG_WARNING, "%s", message);
}

// Leaves the caller: a session of its own, so that its terminal sends us
// none of its signals, and the standard streams on the null device, so
// that its pipelines do not wait for us.  Of the rest, only what keep
// holds stays open.
static bool leave_caller(const int *keep, int n)
{
	int null = open("/dev/null", O_RDWR);

	if (null == -1 || setsid() == -1)
		return false;
	for (int fd = 0; fd <= 2; fd++)
		if (fd != null && dup2(null, fd) == -1)
			return false;
	if (null > 2)
		close(null);
	int top = n > 0 ? *std::max_element(keep, keep + n) : 2;
	for (int fd = 3; fd < top; fd++)
		if (std::find(keep, keep + n, fd) == keep + n)
			close(fd);
	close_from(std::max(top + 1, 3));
	return true;
}

// Where a send cannot be told not to raise SIGPIPE, the socket can, or
// else the process ignores it, but for the viewer it starts.
static void keep_sigpipe_away(int fd)
{
#if !HAVE_MSG_NOSIGNAL
#if HAVE_SO_NOSIGPIPE
	int on = 1;
	if (setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0)
		return;
#endif
	ignore_sigpipe();
#endif
	(void)fd;
}

// To a peer that may be gone, without dying of SIGPIPE (keep_sigpipe_away
// made sure of that where a send cannot be told).
static void send_quietly(int fd, const void *data, std::size_t n)
{
#if HAVE_MSG_NOSIGNAL
	(void)!send(fd, data, n, MSG_NOSIGNAL);
#else
	(void)!send(fd, data, n, 0);
#endif
}

// Forked, not exec'd: no program file is run for the second instance, so
// it is this very program also when it was started through the dynamic
// loader or an emulator.
bool start_second_instance(const char *file, int (*show_form)(const char *file),
                           const char **why)
{
	int fds[2];
	pid_t pid;

	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	std::fflush(nullptr);
	if ((pid = fork()) == -1) {
		*why = std::strerror(errno);
		close(fds[0]);
		close(fds[1]);
		return false;
	}
	if (pid == 0) {
		close(fds[0]);
		report_fd = fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
		close(fds[1]);
		if (report_fd == -1 || !leave_caller(&report_fd, 1))
			_exit(255);
		keep_sigpipe_away(report_fd);
		apart = true;
		_exit(show_form(file) & 0xff);
	}
	close(fds[1]);
	report_fd = fds[0];
	return true;
}

std::size_t read_report(char *data, std::size_t n)
{
	std::size_t got = read_all(report_fd, data, n);

	close(report_fd);
	report_fd = -1;
	return got;
}

bool report_awaited()
{
	return report_fd != -1;
}

// Should the first instance be gone, the second one must not die of
// SIGPIPE with the file still to delete.
void send_report(const void *data, std::size_t n)
{
	send_quietly(report_fd, data, n);
	close(report_fd);
	report_fd = -1;
}

bool apart_from_caller()
{
	return apart;
}

// The new process is in a session of its own before the caller's lets
// go: a terminal whose controlling process ends hangs up on its
// foreground group, which it would still be in.
parting go_apart()
{
	int fds[2];

	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == -1) {
		apart_why = std::strerror(errno);
		return parting::stayed;
	}
	std::fflush(nullptr);
	pid_t pid = fork();
	if (pid == -1) {
		apart_why = std::strerror(errno);
		close(fds[0]);
		close(fds[1]);
		return parting::stayed;
	}
	if (pid > 0) {
		close(fds[1]);
		hand_fd = fds[0];
		return parting::went_apart;
	}
	close(fds[0]);
	hand_fd = fds[1];
	keep_fd(hand_fd);
	// Should that fail, going on beside the caller still deletes the file.
	leave_caller(kept, kept_count);
	keep_sigpipe_away(hand_fd);
	apart = true;
	return parting::now_apart;
}

const char *apart_failure()
{
	return apart_why;
}

bool hand_over(bool (*opened)())
{
	char ready;
	bool taken = read_all(hand_fd, &ready, 1) == 1;

	if (!taken)
		apart_why = "the process apart ended before it took over";

	if (taken)
		send_quietly(hand_fd, opened && opened() ? "o" : "q", 1);
	close(hand_fd);
	hand_fd = -1;
	return taken;
}

bool took_over()
{
	char seen = 'q';

	send_quietly(hand_fd, "r", 1);
	read_all(hand_fd, &seen, 1);
	close(hand_fd);
	hand_fd = -1;
	return seen == 'o';
}
