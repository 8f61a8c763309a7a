// SPDX-License-Identifier: ISC
// Linux hands the orphans of a child subreaper's descendants to it: a
// launcher that starts the program showing the picture and ends (gio open,
// exo-open, kde-open5) leaves that program to us.  Of our children, those
// in our own session belong to the viewing; a program that made a session
// of its own (a session bus and what it starts) does not, nor does the
// babysitter that dbus-launch leaves in the session until the display
// closes, when a viewer autolaunched a bus.
//
// What is here runs in the SIGCHLD handler too: open, read, close and
// kill only, and no library function that could take a lock.
#include "platform.h"
#include "posix.h"

#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

static pid_t own_session = -1;

void adopt_descendants()
{
	own_session = getsid(0);
	prctl(PR_SET_CHILD_SUBREAPER, 1);
}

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
	std::size_t len = static_cast<std::size_t>(close - open - 1);
	if (len == 11 && std::memcmp(open + 1, "dbus-launch", 11) == 0)
		return false;
	const char *q = close + 1;
	for (int field = 0; field < 4 && *q; field++) { // to SESSION
		while (*q == ' ')
			q++;
		if (field < 3)
			while (*q && *q != ' ')
				q++;
	}
	return parse_number(q) == own_session;
}

// Calls f on each child that belongs to the viewing until it gives true.
// Where the children cannot be listed, each may belong: gives true.
template <class F>
static bool for_each_viewing_child(F f)
{
	char path[64], list[4096];
	char *p = std::strcpy(path, "/proc/self/task/") + 16;

	std::strcpy(put_number(p, getpid()), "/children");
	if (read_proc(path, list, sizeof list) == -1)
		return true;
	for (const char *q = list; *q;) {
		long pid = parse_number(q);
		while (*q == ' ')
			q++;
		if (pid > 0 && belongs(pid) && f(static_cast<pid_t>(pid)))
			return true;
		if (pid == 0)
			break;
	}
	return false;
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
