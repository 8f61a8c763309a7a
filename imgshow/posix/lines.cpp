// SPDX-License-Identifier: ISC
// The lines for the user: on standard error, or in the system log.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include "compat.h"
#include "config.h"
#include "posix.h"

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
