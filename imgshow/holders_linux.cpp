// SPDX-License-Identifier: ISC
// Who holds the file, from /proc: each process's descriptors in
// /proc/PID/fd, and for an inotify instance the watches that
// /proc/PID/fdinfo/N lists, one line each ("inotify wd:1 ino:ebd
// sdev:800003 mask:..."), the inode in hex and the device as the kernel
// numbers it, major << 20 | minor.  Only the user's own processes can be
// read; one that cannot is no holder.
#include "holders.h"
#include "posix.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct identity {
	dev_t dev;
	ino_t ino;
};

bool same(const struct stat &st, const identity &id)
{
	return st.st_dev == id.dev && st.st_ino == id.ino;
}

identity file, folder, program;
bool noted;

// A descriptor through which a process held the file when last looked at.
struct hold {
	long pid;
	int fd;
	bool watching;
};
hold found[64];
int found_count;

unsigned long kernel_dev(dev_t dev)
{
	return static_cast<unsigned long>(major(dev)) << 20 | minor(dev);
}

// Whether a line of an inotify instance's fdinfo is a watch of the file
// or of its folder.
bool watches(const char *line)
{
	const char *ino = std::strstr(line, " ino:"), *sdev = std::strstr(line, " sdev:");

	if (std::strncmp(line, "inotify ", 8) != 0 || !ino || !sdev)
		return false;
	unsigned long i = std::strtoul(ino + 5, nullptr, 16);
	unsigned long d = std::strtoul(sdev + 6, nullptr, 16);
	return (i == file.ino && d == kernel_dev(file.dev)) ||
	       (i == folder.ino && d == kernel_dev(folder.dev));
}

// Whether the inotify instance whose fdinfo is at path watches the file
// or its folder.  Read a piece at a time, as an instance may have
// thousands of watches; a line cut by a piece's end is carried into the
// next, and one longer than the buffer is skipped.
bool instance_watches(const char *path)
{
	char buf[4096];
	std::size_t have = 0;
	bool found = false;
	int fd = open(path, O_RDONLY | O_CLOEXEC);

	if (fd == -1)
		return false;
	while (!found) {
		ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
		if (n <= 0)
			break;
		have += static_cast<std::size_t>(n);
		buf[have] = '\0';
		char *line = buf, *end;
		while (!found && (end = std::strchr(line, '\n'))) {
			*end = '\0';
			found = watches(line);
			line = end + 1;
		}
		have -= static_cast<std::size_t>(line - buf);
		std::memmove(buf, line, have);
		if (have == sizeof buf - 1)
			have = 0;
	}
	close(fd);
	return found;
}

// How descriptor fd of process pid holds the file: 1 open, 2 watching,
// 0 not at all.
int holds(long pid, int fd, int fds)
{
	char path[64], name[16], target[64];

	std::snprintf(name, sizeof name, "%d", fd);
	ssize_t n = readlinkat(fds, name, target, sizeof target - 1);
	if (n <= 0)
		return 0;
	target[n] = '\0';
	if (std::strcmp(target, "anon_inode:inotify") == 0) {
		std::snprintf(path, sizeof path, "/proc/%ld/fdinfo/%d", pid, fd);
		return instance_watches(path) ? 2 : 0;
	}
	struct stat st;
	return target[0] == '/' && fstatat(fds, name, &st, 0) == 0 && same(st, file) ? 1 : 0;
}

// Whether pid is a process of the user's.
bool users(long pid, uid_t user)
{
	char path[48];
	struct stat st;

	std::snprintf(path, sizeof path, "/proc/%ld", pid);
	return stat(path, &st) == 0 && st.st_uid == user;
}

// Whether pid runs imgshow's own program; asked only of a holder, as it
// costs a look at the program of each.
bool ours(long pid)
{
	char path[48];
	struct stat st;

	std::snprintf(path, sizeof path, "/proc/%ld/exe", pid);
	return stat(path, &st) == 0 && same(st, program);
}

// Counts in h how process pid holds the file, and notes how.
void look_at_process(long pid, holding &h)
{
	char path[48];
	bool open_seen = false, watch_seen = false;
	int first = found_count;

	std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
	DIR *d = opendir(path);
	if (!d)
		return;
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] < '0' || e->d_name[0] > '9')
			continue;
		int fd = std::atoi(e->d_name);
		int how = holds(pid, fd, dirfd(d));
		if (how == 0)
			continue;
		open_seen |= how == 1;
		watch_seen |= how == 2;
		if (found_count < static_cast<int>(std::size(found)))
			found[found_count++] = {pid, fd, how == 2};
	}
	closedir(d);
	if ((open_seen || watch_seen) && ours(pid)) {
		found_count = first;
		return;
	}
	h.open += open_seen;
	h.watching += watch_seen;
}

// Whether what was found last time still holds the file.
bool held_as_found(bool watchers)
{
	char path[48];

	for (int i = 0; i < found_count; i++) {
		const hold &f = found[i];
		if (f.watching && !watchers)
			continue;
		std::snprintf(path, sizeof path, "/proc/%ld/fd", f.pid);
		int fds = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (fds == -1)
			continue;
		int how = holds(f.pid, f.fd, fds);
		close(fds);
		if (how == (f.watching ? 2 : 1))
			return true;
	}
	return false;
}

} // namespace

void holders_note(const char *name)
{
	struct stat st;
	char dir[4096];

	if (!folder_of(name, dir, sizeof dir) || stat(name, &st) == -1)
		return;
	file = {st.st_dev, st.st_ino};
	if (stat(dir, &st) == -1)
		return;
	folder = {st.st_dev, st.st_ino};
	if (stat("/proc/self/exe", &st) == -1)
		return;
	program = {st.st_dev, st.st_ino};
	noted = true;
}

holding holders_now()
{
	holding h = {0, 0};

	found_count = 0;
	if (!noted)
		return h;
	DIR *d = opendir("/proc");
	if (!d)
		return h;
	long self = getpid();
	uid_t user = geteuid();
	while (struct dirent *e = readdir(d)) {
		char *end;
		long pid = std::strtol(e->d_name, &end, 10);
		if (*end == '\0' && pid > 0 && pid != self && users(pid, user))
			look_at_process(pid, h);
	}
	closedir(d);
	return h;
}

bool still_held(bool watchers)
{
	if (held_as_found(watchers))
		return true;
	holding h = holders_now();
	return h.open > 0 || (watchers && h.watching > 0);
}
