// SPDX-License-Identifier: ISC
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

// The dispositions this process was given, for the programs it starts.
static struct sigaction given_int, given_quit;
static bool interrupts_ignored;

static pid_t program_pid = -1;
static int program_status = -1;

// In a second instance: where its start result goes to the first one.
static int report_fd = -1;

const char *read_env(const char *name)
{
	return std::getenv(name);
}

void ignore_interrupts()
{
	struct sigaction ign = {};

	ign.sa_handler = SIG_IGN;
	sigemptyset(&ign.sa_mask);
	sigaction(SIGINT, &ign, &given_int);
	sigaction(SIGQUIT, &ign, &given_quit);
	interrupts_ignored = true;
}

static void restore_interrupts()
{
	if (interrupts_ignored) {
		sigaction(SIGINT, &given_int, nullptr);
		sigaction(SIGQUIT, &given_quit, nullptr);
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
		restore_interrupts();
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

int wait_child()
{
	pid_t pid;
	int status;

	while ((pid = wait(&status)) == -1 && errno == EINTR)
		;
	if (pid == -1)
		return -1;
	if (pid == program_pid)
		program_status = status;
	return 0;
}

bool program_succeeded()
{
	return program_status != -1 && WIFEXITED(program_status) &&
	       WEXITSTATUS(program_status) == 0;
}

void delete_file(const char *name)
{
	// unlink, not remove: a name that has become a directory is not ours.
	unlink(name);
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

#ifdef __linux__

static int watch_fd = -1;

bool watch_file(const char *name)
{
	if ((watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) == -1)
		return false;
	if (inotify_add_watch(watch_fd, name, IN_OPEN | IN_CLOSE) == -1) {
		close(watch_fd);
		watch_fd = -1;
		return false;
	}
	return true;
}

static long long now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Waits until the watch has something to read; false once the deadline
// (-1: none) has passed.
static bool readable(long long deadline)
{
	struct pollfd p = {watch_fd, POLLIN, 0};

	for (;;) {
		long long left = deadline < 0 ? -1 : std::max(0LL, deadline - now_ms());
		int r = poll(&p, 1, static_cast<int>(left));
		if (r > 0)
			return true;
		if (r == 0 || errno != EINTR)
			return false;
	}
}

file_event next_file_event(int ms)
{
	alignas(struct inotify_event) static char buf[4096];
	static std::size_t len, pos;

	long long deadline = ms < 0 ? -1 : now_ms() + ms;

	if (watch_fd == -1)
		return file_event::none;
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
		if (r == -1 && errno == EAGAIN && ms != 0 && readable(deadline))
			continue;
		return file_event::none;
	}
}

#else

bool watch_file(const char *)
{
	return false;
}

file_event next_file_event(int)
{
	return file_event::none;
}

#endif
