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
#include "proc_read.h"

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

// Writes the path of our children's list into path.
static void children_path(char (&path)[64])
{
	char *p = std::strcpy(path, "/proc/self/task/") + 16;

	std::strcpy(put_number(p, getpid()), "/children");
}

// Where our children cannot be listed (no /proc, as in a chroot or a
// container), every orphan would count, daemons of other sessions too:
// the viewer and what it leaves as its own are waited for, as on a system
// without a subreaper.
void adopt_descendants()
{
	char path[64];

	children_path(path);
	if (access(path, R_OK) == -1)
		return;
	own_session = getsid(0);
	prctl(PR_SET_CHILD_SUBREAPER, 1);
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
	if (read_small(path, stat, sizeof stat) <= 0)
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
// list is read a piece at a time, as long as it is.
template <class F>
static bool for_each_viewing_child(F f)
{
	char path[64];

	children_path(path);
	if (access(path, R_OK) == -1)
		return true;
	return each_item(path, ' ', [&f](const char *item) {
		const char *q = item;
		long pid = parse_number(q);
		return pid > 0 && belongs(pid) && f(static_cast<pid_t>(pid));
	});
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
