// SPDX-License-Identifier: ISC
// The watch of who opens the file, by inotify.
#include "posix.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

static int watch_fd = -1, file_wd = -1, children_wd = -1;

// Whether the watch reports a write to the children's pipe: the byte that
// its SIGCHLD handler writes is then an event in the file's queue, after
// every open that came while a child ran.  Tried once, with a byte of our
// own, so that a system that does not report it goes unwatched rather
// than waits for ever.
static bool reports_children()
{
	char self[64], buf[sizeof(struct inotify_event) + 256];

	std::snprintf(self, sizeof self, "/proc/self/fd/%d", children_pipe[1]);
	children_wd = inotify_add_watch(watch_fd, self, IN_MODIFY);
	if (children_wd == -1 || write(children_pipe[1], "", 1) != 1)
		return false;
	drain(children_pipe[0]);
	ssize_t n = read(watch_fd, buf, sizeof buf);
	return n > 0 && reinterpret_cast<struct inotify_event *>(buf)->wd == children_wd;
}

bool watch_file(const char *name)
{
	const char *why;

	if (!make_notice_pipes(&why))
		return false;
	if ((watch_fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) != -1 &&
	    reports_children() &&
	    (file_wd = inotify_add_watch(watch_fd, name, IN_OPEN | IN_CLOSE)) != -1)
		return true;
	if (watch_fd != -1)
		close(watch_fd);
	watch_fd = -1;
	return false;
}

enum class event { opened, closed, children_gone, signalled, timed_out };

// The next event, in the order they came; blocks up to ms milliseconds
// (-1: no limit) until there is one.  A signal that concerns us (the
// handler's byte on the signal pipe) is an event too.
static event next_event(int ms)
{
	alignas(struct inotify_event) static char buf[4096];
	static std::size_t len, pos;

	for (;;) {
		while (pos < len) {
			const auto *ev = reinterpret_cast<const struct inotify_event *>(buf + pos);
			pos += sizeof *ev + ev->len;
			if (ev->wd == children_wd)
				return event::children_gone;
			if (ev->mask & IN_OPEN)
				return event::opened;
			// The watch is gone (the file with it), or events were lost:
			// nothing more will tell, so take it as closed.
			if (ev->mask & (IN_CLOSE | IN_IGNORED))
				return event::closed;
			if (ev->mask & IN_Q_OVERFLOW)
				return children_gone() ? event::children_gone : event::closed;
		}
		ssize_t r = read(watch_fd, buf, sizeof buf);
		if (r > 0) {
			len = static_cast<std::size_t>(r);
			pos = 0;
			continue;
		}
		if (r == -1 && errno == EINTR)
			continue;
		if (r == -1 && errno != EAGAIN)
			return children_gone() ? event::children_gone : event::timed_out;
		struct pollfd p[2] = {{watch_fd, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
		int n = poll(p, 2, ms);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0)
			return event::timed_out;
		if (p[1].revents) {
			drain(signal_pipe[0]);
			return event::signalled;
		}
	}
}

static long now_ms()
{
	struct timespec t;

	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000L + t.tv_nsec / 1000000;
}

viewing wait_children()
{
	bool read = false, open = false;
	long closed_at = 0;

	if (watch_fd == -1)
		return wait_unwatched();
	for (bool left = true; left;) {
		switch (next_event(-1)) {
		case event::opened:
			read = open = true;
			break;
		case event::closed:
			open = false;
			closed_at = now_ms();
			break;
		case event::children_gone:
			left = false;
			break;
		case event::signalled:
			break;
		case event::timed_out:
			// The watch failed: nothing tells who read the file, which
			// is then kept.
			return wait_unwatched();
		}
	}
	viewing v = viewer_ending();
	v.read = read;
	v.open = open;
	if (read && !open)
		v.quiet_ms = now_ms() - closed_at;
	return v;
}

// A watch may merge repeated events into one, so a count of opens and
// closes could drift; the last event of those that have come tells the
// state.  Only a key pressed from now on ends the wait, not the one that
// may have ended the viewer.
void wait_last_close()
{
	drain(signal_pipe[0]);
	for (bool open = true; open && !asked_to_end();) {
		for (event e = next_event(-1); e != event::timed_out; e = next_event(0)) {
			if (e == event::signalled)
				return;
			if (e != event::children_gone)
				open = e == event::opened;
		}
	}
}

bool opened_within(int ms)
{
	long end = now_ms() + ms;

	for (long left = ms; left > 0 && !asked_to_end(); left = end - now_ms()) {
		switch (next_event(static_cast<int>(left))) {
		case event::opened:
			return true;
		case event::signalled:
		case event::timed_out:
			return false;
		case event::closed:
		case event::children_gone:
			break;
		}
	}
	return false;
}
