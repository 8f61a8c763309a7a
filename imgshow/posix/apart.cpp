// SPDX-License-Identifier: ISC
// Apart from the caller: the second instance and its report, and the
// process that goes on apart, in a session of its own.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "compat.h"
#include "config.h"
#include "posix.h"

// The descriptors that a process apart from the caller goes on with.
static int kept[8], kept_count;

// In a second instance, where its report goes to the first one; in the
// first, where it comes from.
static int report_fd = -1;
static bool apart;

// Between the caller's process and the one that goes on apart from it.
static int hand_fd = -1;
static const char *apart_why;

void keep_fd(int fd)
{
	if (kept_count < static_cast<int>(std::size(kept)))
		kept[kept_count++] = fd;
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
apart_side go_apart()
{
	int fds[2];

	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == -1) {
		apart_why = std::strerror(errno);
		return apart_side::none;
	}
	std::fflush(nullptr);
	pid_t pid = fork();
	if (pid == -1) {
		apart_why = std::strerror(errno);
		close(fds[0]);
		close(fds[1]);
		return apart_side::none;
	}
	if (pid > 0) {
		close(fds[1]);
		hand_fd = fds[0];
		return apart_side::caller;
	}
	close(fds[0]);
	hand_fd = fds[1];
	keep_fd(hand_fd);
	// Should that fail, going on beside the caller still deletes the file.
	leave_caller(kept, kept_count);
	keep_sigpipe_away(hand_fd);
	apart = true;
	return apart_side::apart;
}

const char *apart_failure()
{
	return apart_why;
}

bool apart_hand_over(bool (*opened)())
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

bool apart_take_over()
{
	char seen = 'q';

	send_quietly(hand_fd, "r", 1);
	read_all(hand_fd, &seen, 1);
	close(hand_fd);
	hand_fd = -1;
	return seen == 'o';
}
