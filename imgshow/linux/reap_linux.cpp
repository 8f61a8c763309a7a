// SPDX-License-Identifier: ISC
// Linux hands the orphans of a child subreaper's descendants to it: a
// launcher that starts the program showing the picture and ends (gio open,
// exo-open, kde-open5) leaves that program to us.  Which of our children
// belong to the viewing is rules.h's (belongs_to_viewing); here
// they are listed, from /proc/self/task/PID/children and each child's
// /proc/PID/stat.
//
// What is here runs in the SIGCHLD handler too: open, read, close and
// kill only, and no library function that could take a lock.
#include "rules.h"
#include "platform.h"
#include "posix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

static pid_t own_session = -1;

// Appends the decimal digits of n to p; gives the end.
static char *put_number(char *p, long n)
{
	char digits[24];
	int i = 0;

	do
		digits[i++] = static_cast<char>('0' + n % 10);
	while ((n /= 10) > 0);
	while (i > 0)
		*p++ = digits[--i];
	return p;
}

// Opens our children's list, or gives -1.
static int open_children()
{
	char path[64];
	char *p = std::strcpy(path, "/proc/self/task/") + 16;

	std::strcpy(put_number(p, getpid()), "/children");
	return open(path, O_RDONLY | O_CLOEXEC);
}

// Where our children cannot be listed (no /proc, as in a chroot or a
// container), every orphan would count, daemons of other sessions too:
// the viewer and what it leaves as its own are waited for, as on a system
// without a subreaper.
void adopt_descendants()
{
	int fd = open_children();

	if (fd == -1)
		return;
	close(fd);
	own_session = getsid(0);
	prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Reads the start of the file at path into buf, zero-terminated.  Gives
// its length, or -1.
static long read_proc(const char *path, char *buf, long size)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	long n = 0;

	if (fd == -1)
		return -1;
	while (n < size - 1) {
		ssize_t r = read(fd, buf + n, static_cast<size_t>(size - 1 - n));
		if (r <= 0)
			break;
		n += r;
	}
	close(fd);
	buf[n] = '\0';
	return n;
}

static long parse_number(const char *&p)
{
	long n = 0;

	while (*p >= '0' && *p <= '9')
		n = n * 10 + (*p++ - '0');
	return n;
}

// From /proc/PID/stat: "PID (COMM) STATE PPID PGRP SESSION ...", where
// COMM may hold blanks and parentheses itself.
static bool belongs(long pid)
{
	char path[48], stat[512];
	char *p = put_number(std::strcpy(path, "/proc/") + 6, pid);

	std::strcpy(p, "/stat");
	if (read_proc(path, stat, sizeof stat) <= 0)
		return false; // gone
	const char *open = std::strchr(stat, '(');
	const char *close = std::strrchr(stat, ')');
	if (!open || !close || close < open)
		return true;
	const char *q = close + 1;
	for (int field = 0; field < 4 && *q; field++) { // to SESSION
		while (*q == ' ')
			q++;
		if (field < 3)
			while (*q && *q != ' ')
				q++;
	}
	return belongs_to_viewing(parse_number(q), open + 1,
	                          static_cast<std::size_t>(close - open - 1), own_session);
}

// Calls f on each child that belongs to the viewing until it gives true.
// Where the children cannot be listed, each may belong: gives true.  The
// list is read a piece at a time, as long as it is, a number cut by a
// piece's end carried into the next.
template <class F>
static bool for_each_viewing_child(F f)
{
	char buf[4096];
	long pid = 0;
	bool in_number = false;
	int fd = open_children();

	if (fd == -1)
		return true;
	for (;;) {
		ssize_t n = read(fd, buf, sizeof buf);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		for (ssize_t i = 0; i < n; i++) {
			if (buf[i] >= '0' && buf[i] <= '9') {
				pid = pid * 10 + (buf[i] - '0');
				in_number = true;
				continue;
			}
			if (in_number && pid > 0 && belongs(pid) && f(static_cast<pid_t>(pid))) {
				close(fd);
				return true;
			}
			pid = 0;
			in_number = false;
		}
	}
	close(fd);
	return in_number && pid > 0 && belongs(pid) && f(static_cast<pid_t>(pid));
}

bool viewing_child_left()
{
	return for_each_viewing_child([](pid_t) { return true; });
}

void signal_viewing_children(int sig)
{
	for_each_viewing_child([sig](pid_t pid) {
		kill(pid, sig);
		return false;
	});
}
