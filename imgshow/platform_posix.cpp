// SPDX-License-Identifier: ISC
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

// The dispositions this process was given, for the programs it starts.
static struct sigaction given_int, given_quit, given_chld;
static bool signals_taken;

static pid_t program_pid = -1;
static int program_status = -1;

// In a second instance: where its start result goes to the first one.
static int report_fd = -1;

// A byte for each child's end, so that one poll waits for both the watch
// and the children.
static int child_pipe[2] = {-1, -1};

const char *read_env(const char *name)
{
	return std::getenv(name);
}

static void on_child(int)
{
	int saved = errno;
	(void)!write(child_pipe[1], "", 1);
	errno = saved;
}

void take_signals()
{
	struct sigaction ign = {}, chld = {};

	ign.sa_handler = SIG_IGN;
	sigemptyset(&ign.sa_mask);
	sigaction(SIGINT, &ign, &given_int);
	sigaction(SIGQUIT, &ign, &given_quit);
	// Ignored SIGCHLD would have the kernel reap the viewer unseen.
	chld.sa_handler = child_pipe[1] == -1 ? SIG_DFL : on_child;
	chld.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	sigemptyset(&chld.sa_mask);
	sigaction(SIGCHLD, &chld, &given_chld);
	signals_taken = true;
}

static void restore_signals()
{
	if (signals_taken) {
		sigaction(SIGINT, &given_int, nullptr);
		sigaction(SIGQUIT, &given_quit, nullptr);
		sigaction(SIGCHLD, &given_chld, nullptr);
	}
}

// Closes the descriptors from first up to, not including, end (-1: all).
static void close_from(int first, int end)
{
	unsigned last = end == -1 ? ~0U : static_cast<unsigned>(end - 1);

	if (close_range(static_cast<unsigned>(first), last, 0) == 0)
		return;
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
// posix_spawn's child apart from us and could not tell.
int start_program(int mode, const char *program, const char *const argv[],
                  const char **why)
{
	int fds[2], err = 0;
	pid_t pid;

	*why = std::strerror(EINVAL);
	if (mode != start_child)
		return -1;
	if (pipe2(fds, O_CLOEXEC) == -1) {
		*why = std::strerror(errno);
		return -1;
	}
	if ((pid = fork()) == -1) {
		*why = std::strerror(errno);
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
	if (read_all(fds[0], &err, sizeof err) == sizeof err) {
		close(fds[0]);
		while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR)
			;
		*why = std::strerror(err);
		return -1;
	}
	close(fds[0]);
	program_pid = pid;
	return 0;
}

// The one file we were given, held to the end: a name compared against it
// tells whether the name still refers to that file.  O_PATH needs no read
// access and is no open that the watch reports.
static int pin_fd = -1;

bool pin_file(const char *name, const char **why)
{
#ifdef O_PATH
	pin_fd = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
	pin_fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
#endif
	*why = std::strerror(errno);
	return pin_fd != -1;
}

// By the descriptor, not by device and inode numbers taken at the start:
// a file made after ours was removed may get its freed inode number, but
// not while we hold ours.
bool file_still_given(const char *name)
{
	struct stat now, given;

	return lstat(name, &now) == 0 && fstat(pin_fd, &given) == 0 &&
	       now.st_dev == given.st_dev && now.st_ino == given.st_ino;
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

// The first instance reads a status byte, '0' or '1', then the message.
// Sent, not written: should the first instance be gone, the second one
// must not die of SIGPIPE with the file still to delete.
void report_start(const char *message)
{
	if (report_fd == -1) {
		if (message)
			print_error(message);
		return;
	}
	char status = message ? '1' : '0';
	if (send(report_fd, &status, 1, MSG_NOSIGNAL) == 1 && message)
		send(report_fd, message, std::strlen(message), MSG_NOSIGNAL);
	close(report_fd);
	report_fd = -1;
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

// Reaps the children that have ended, waiting for them all unless flags
// is WNOHANG.  Gives whether any is left.
static bool reap(int flags)
{
	int status;
	pid_t pid;

	for (;;) {
		while ((pid = waitpid(-1, &status, flags)) == -1 && errno == EINTR)
			;
		if (pid == 0)
			return true;
		if (pid == -1)
			return false;
		if (pid == program_pid)
			program_status = status;
	}
}

static ending how_it_ended(int status, char (&failure)[64])
{
	if (WIFEXITED(status)) {
		std::snprintf(failure, sizeof failure, "ended with status %d",
		              WEXITSTATUS(status));
		return WEXITSTATUS(status) == 0 ? ending::succeeded : ending::failed;
	}
	int sig = WTERMSIG(status);
	std::snprintf(failure, sizeof failure, "ended on signal %d (%s)", sig,
	              strsignal(sig));
	return sig == SIGINT || sig == SIGQUIT ? ending::interrupted : ending::failed;
}

#ifdef __linux__

static int watch_fd = -1;

bool watch_file(const char *name)
{
	if (pipe2(child_pipe, O_CLOEXEC | O_NONBLOCK) == -1)
		return false;
	if ((watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) != -1 &&
	    inotify_add_watch(watch_fd, name, IN_OPEN | IN_CLOSE) != -1)
		return true;
	if (watch_fd != -1)
		close(watch_fd);
	close(child_pipe[0]);
	close(child_pipe[1]);
	watch_fd = child_pipe[0] = child_pipe[1] = -1;
	return false;
}

enum class file_event { opened, closed, none };

// The next open or close of the watched file, in the order they came;
// with wait, blocks until there is one.  Gives none when there is nothing
// (more) to tell.
static file_event next_file_event(bool wait)
{
	alignas(struct inotify_event) static char buf[4096];
	static std::size_t len, pos;

	for (;;) {
		while (pos < len) {
			const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + pos);
			pos += sizeof *ev + ev->len;
			if (ev->mask & IN_OPEN)
				return file_event::opened;
			// The watch is gone (the file with it), or events were lost:
			// nothing more will tell, so take it as closed.
			if (ev->mask & (IN_CLOSE | IN_IGNORED | IN_Q_OVERFLOW))
				return file_event::closed;
		}
		ssize_t r = read(watch_fd, buf, sizeof buf);
		if (r > 0) {
			len = static_cast<std::size_t>(r);
			pos = 0;
			continue;
		}
		if (r == -1 && errno == EINTR)
			continue;
		if (r == -1 && errno == EAGAIN && wait) {
			struct pollfd p = {watch_fd, POLLIN, 0};
			if (poll(&p, 1, -1) != -1 || errno == EINTR)
				continue;
		}
		return file_event::none;
	}
}

// The events and the children's ends come in one poll.  Each round reads
// the events that have come, then reaps: if a child is left after that,
// every open just read happened while it ran.  Opens read in the round in
// which the last child is found gone may have come after its end, from a
// program it handed the file to: they do not count.
static void follow_while_children(viewing &v)
{
	struct pollfd p[2] = {{watch_fd, POLLIN, 0}, {child_pipe[0], POLLIN, 0}};
	char drain[64];
	bool left = true;

	while (left) {
		if (poll(p, 2, -1) == -1 && errno != EINTR) {
			reap(0);
			return;
		}
		while (read(child_pipe[0], drain, sizeof drain) > 0)
			;
		bool opened = false;
		for (file_event e; (e = next_file_event(false)) != file_event::none;) {
			opened = opened || e == file_event::opened;
			v.open = e == file_event::opened;
		}
		left = reap(WNOHANG);
		v.read = v.read || (left && opened);
	}
}

viewing wait_children()
{
	viewing v = {};

	if (watch_fd == -1)
		reap(0);
	else
		follow_while_children(v);
	v.end = how_it_ended(program_status, v.failure);
	return v;
}

// A watch may merge repeated events into one, so a count of opens and
// closes could drift; the last event seen tells the state.
void wait_last_close()
{
	for (bool open = true; open;) {
		file_event e = next_file_event(true);
		if (e == file_event::none)
			return;
		// What has come since tells more than the first event.
		for (open = e == file_event::opened;
		     (e = next_file_event(false)) != file_event::none;)
			open = e == file_event::opened;
	}
}

#else

bool watch_file(const char *)
{
	return false;
}

viewing wait_children()
{
	viewing v = {};

	reap(0);
	v.end = how_it_ended(program_status, v.failure);
	return v;
}

void wait_last_close()
{
}

#endif
