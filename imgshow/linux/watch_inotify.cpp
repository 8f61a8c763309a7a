// SPDX-License-Identifier: ISC
// The watch of who opens the file, by inotify.
#include "watch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <poll.h>
#include <sys/types.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "posix.h"

static int watch_fd = -1, file_wd = -1, ended_wd = -1;
// The process that made watch_fd: in one that a fork made since, the
// number is no longer ours (go_apart closed it).
static pid_t watcher = -1;
static const char *failure;
// What was read of the queue and not yet given.
alignas(struct inotify_event) static char buf[4096];
static std::size_t len, pos;

// Whether the watch reports a write to ended_pipe: the byte that marks
// the viewing's end is then an event in the file's queue, after every
// open that came while it ran.  Tried once, with a byte of our own, so
// that a system that does not report it goes unwatched rather than waits
// for ever.
static bool reports_viewing_end(const char **why)
{
	alignas(struct inotify_event) char probe[sizeof(struct inotify_event) + 256];
	char self[64];
	struct inotify_event ev;

	std::snprintf(self, sizeof self, "/proc/self/fd/%d", ended_pipe[1]);
	ended_wd = inotify_add_watch(watch_fd, self, IN_MODIFY);
	if (ended_wd == -1) {
		*why = errno == ENOENT ? "/proc/self/fd is not there" : std::strerror(errno);
		return false;
	}
	*why = "the system does not report the viewer's end to it";
	if (write(ended_pipe[1], "", 1) != 1)
		return false;
	drain(ended_pipe[0]);
	ssize_t n = read(watch_fd, probe, sizeof probe);
	if (n < static_cast<ssize_t>(sizeof ev))
		return false;
	std::memcpy(&ev, probe, sizeof ev);
	return ev.wd == ended_wd;
}

void watch_stop()
{
	if (watch_fd != -1 && watcher == getpid())
		close(watch_fd);
	watch_fd = -1;
	failure = "the file is no longer watched";
}

bool watch_start(const char *name, const char **why)
{
	watch_stop();
	failure = nullptr;
	len = pos = 0;
	if (!notice_pipes(why))
		return false;
	if ((watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	watcher = getpid();
	if (reports_viewing_end(why)) {
		if ((file_wd = inotify_add_watch(watch_fd, name, IN_OPEN | IN_CLOSE)) != -1)
			return true;
		*why = std::strerror(errno);
	}
	close(watch_fd);
	watch_fd = -1;
	return false;
}

static watch_event fail(const char *why)
{
	failure = why;
	return watch_event::failed;
}

watch_event watch_next(int ms)
{
	if (failure)
		return watch_event::failed;
	for (;;) {
		while (pos < len) {
			struct inotify_event ev;
			std::memcpy(&ev, buf + pos, sizeof ev);
			pos += sizeof ev + ev.len;
			if (ev.mask & IN_Q_OVERFLOW)
				return fail("events were lost");
			// The file is gone with its file system, or the pipe: nothing
			// more will tell.
			if (ev.mask & IN_IGNORED)
				return fail("the file is no longer watched");
			if (ev.wd == ended_wd)
				return watch_event::viewing_ended;
			if (ev.mask & IN_OPEN)
				return watch_event::opened;
			if (ev.mask & IN_CLOSE)
				return watch_event::closed;
		}
		ssize_t r = read(watch_fd, buf, sizeof buf);
		if (r > 0) {
			len = static_cast<std::size_t>(r);
			pos = 0;
			continue;
		}
		if (r == -1 && errno == EINTR)
			continue;
		if (r == 0 || errno != EAGAIN)
			return fail(r == 0 ? "the watch ended" : std::strerror(errno));
		struct pollfd p[2] = {{watch_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
		int n = poll(p, 2, ms);
		if (n == -1 && errno == EINTR)
			continue;
		if (n == -1)
			return fail(std::strerror(errno));
		if (n == 0)
			return watch_event::timed_out;
		if (p[1].revents) {
			drain(signal_pipe[0]);
			return watch_event::signalled;
		}
		if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL))
			return fail("the watch broke");
	}
}

const char *watch_failure()
{
	return failure;
}
