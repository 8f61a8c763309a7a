// SPDX-License-Identifier: ISC
// Who holds the file, from /proc: each process's descriptors in
// /proc/PID/fd, and for an inotify instance the watches that
// /proc/PID/fdinfo/N lists, one line each.  Those lines are compared with
// the ones the kernel writes for a watch of our own on the file and on its
// folder: stat's device is not the one they give on btrfs, whose every
// subvolume stat numbers apart.  The viewing's processes are ours and our
// descendants, from /proc/PID/task/TID/children.  Only the user's own
// processes can be read; one that cannot is no holder.  An instance of
// thousands of watches, none of them ours, is read once, not at each look.
#include "config.h"
#include "holders.h"
#include "posix.h"
#include "proc_parse.h"
#include "proc_read.h"
#include "rules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

struct identity {
	dev_t dev;
	ino_t ino;
};

identity file, program;
watch_key file_key, folder_key;
bool noted;
long self;
char own_comm[32];
uid_t user;
// What went wrong in a look, beyond a process gone or not the user's.
int look_errno;

// The inotify instances that watch neither the file nor its folder and
// hold so many watches that a read costs (the kernel writes out every
// one at each): an editor's, a sync client's or an indexer's, no viewer's.
// Each is read at the first look that comes upon it, not again.
struct costly_instance {
	long pid;
	unsigned long long since;
	int fd;
};
costly_instance costly[32];
int costly_count;
constexpr std::size_t costly_bytes = 64 * 1024;

// Notes err, unless it only says that a process or descriptor has gone
// or is not ours to read.
void note_error(int err)
{
	if (err != ENOENT && err != ESRCH && err != EACCES && err != EPERM && !look_errno)
		look_errno = err;
}

// Whether path, relative to dir, is the object id.  Through another
// process's descriptor or program only what the kernel has in memory is
// asked: a file system whose server has stopped answering (FUSE, NFS)
// must not hold us.
bool is(int dir, const char *path, const identity &id)
{
#if HAVE_STATX
	struct statx st;
	if (statx(dir, path, AT_STATX_DONT_SYNC, STATX_INO, &st) == -1) {
		note_error(errno);
		return false;
	}
	return makedev(st.stx_dev_major, st.stx_dev_minor) == id.dev && st.stx_ino == id.ino;
#else
	struct stat st;
	if (fstatat(dir, path, &st, 0) == -1) {
		note_error(errno);
		return false;
	}
	return st.st_dev == id.dev && st.st_ino == id.ino;
#endif
}

// Reads a small file of /proc, noting an error that is no process gone.
long read_text(const char *path, char *buf, long size)
{
	long n = read_small(path, buf, size);

	if (n == -1)
		note_error(errno);
	return n;
}

// Reads the name of process pid's program into comm; gives false when it
// has gone.
bool comm_of(long pid, char (&comm)[32])
{
	char path[48];

	std::snprintf(path, sizeof path, "/proc/%ld/comm", pid);
	long len = read_text(path, comm, sizeof comm);
	if (len <= 0)
		return false;
	if (comm[len - 1] == '\n')
		comm[len - 1] = '\0';
	return true;
}

// A zombie, which a parent has yet to reap, holds and runs nothing.
bool stat_of(long pid, proc_stat *st)
{
	char path[48], text[512];

	std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
	return read_text(path, text, sizeof text) > 0 && parse_stat(text, st) &&
	       st->state != 'Z' && st->state != 'X';
}

// When process pid started, as the system counts it; 0 once it has gone.
unsigned long long started(long pid)
{
	proc_stat st;

	return stat_of(pid, &st) ? st.starttime : 0;
}

// Calls f on each line of the file at path until it gives true, noting
// an error that is no process gone; gives whether one did.  An inotify
// instance may have thousands of watches: its fdinfo comes a piece at a
// time.
template <class F>
bool any_line(const char *path, F f)
{
	errno = 0;
	bool found = each_item(path, '\n', f);
	if (!found && errno)
		note_error(errno);
	return found;
}

bool watches(const char *line)
{
	watch_key k;

	return parse_watch(line, &k) && (same_object(k, file_key) || same_object(k, folder_key));
}

// The kernel's own words for the file and its folder: the lines of a watch
// of each, made for the moment.  Where no inotify instance is left to us,
// stat's numbers, right but on btrfs.
void take_keys(const char *name, const char *dir, const struct stat &f, const struct stat &d)
{
	char path[64];
	int fd = inotify_init1(IN_CLOEXEC);
	int wd_file = -1, wd_dir = -1;

	file_key = {static_cast<unsigned long long>(f.st_ino),
	            static_cast<unsigned long long>(major(f.st_dev)) << 20 | minor(f.st_dev), ""};
	folder_key = {static_cast<unsigned long long>(d.st_ino),
	              static_cast<unsigned long long>(major(d.st_dev)) << 20 | minor(d.st_dev), ""};
	if (fd == -1)
		return;
	wd_file = inotify_add_watch(fd, name, IN_DELETE_SELF);
	wd_dir = inotify_add_watch(fd, dir, IN_DELETE_SELF);
	std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
	any_line(path, [&](const char *line) {
		watch_key k;
		const char *wd = std::strstr(line, " wd:");
		if (!wd || !parse_watch(line, &k))
			return false;
		int n = std::atoi(wd + 4);
		if (n == wd_file)
			file_key = k;
		if (n == wd_dir && wd_dir != wd_file)
			folder_key = k;
		return false;
	});
	close(fd);
}

// Whether descriptor fd of process pid is an instance known to be costly
// and not to watch; a process gone, and one that has the pid since, is
// forgotten.
bool known_costly(long pid, int fd)
{
	for (int i = 0; i < costly_count; i++) {
		if (costly[i].pid != pid || costly[i].fd != fd)
			continue;
		if (costly[i].since == started(pid))
			return true;
		costly[i--] = costly[--costly_count];
	}
	return false;
}

// Reads the watches of process pid's instance fd; gives whether one is of
// the file or its folder.
bool instance_watches(long pid, int fd)
{
	char path[64];
	std::size_t bytes = 0;

	if (known_costly(pid, fd))
		return false;
	std::snprintf(path, sizeof path, "/proc/%ld/fdinfo/%d", pid, fd);
	if (any_line(path, [&bytes](const char *line) {
		    bytes += std::strlen(line) + 1;
		    return watches(line);
	    }))
		return true;
	if (bytes >= costly_bytes && costly_count < static_cast<int>(std::size(costly)))
		if (unsigned long long since = started(pid))
			costly[costly_count++] = {pid, since, fd};
	return false;
}

// How descriptor fd of process pid holds the file: 1 open, 2 watching,
// 0 not at all; its watches not looked at when opens_only.
int holds(long pid, int fd, int fds, bool opens_only)
{
	char name[16], target[64];

	std::snprintf(name, sizeof name, "%d", fd);
	ssize_t n = readlinkat(fds, name, target, sizeof target - 1);
	if (n <= 0) {
		note_error(errno);
		return 0;
	}
	target[n] = '\0';
	if (std::strcmp(target, "anon_inode:inotify") == 0)
		return !opens_only && instance_watches(pid, fd) ? 2 : 0;
	return target[0] == '/' && is(fds, name, file) ? 1 : 0;
}

// Fills in how process h.pid holds the file, from its descriptors.  Gives
// false when they cannot be read.
bool look_at_fds(holder &h, bool opens_only = false)
{
	char path[48];

	h.open = h.watching = false;
	std::snprintf(path, sizeof path, "/proc/%ld/fd", h.pid);
	DIR *d = opendir(path);
	if (!d) {
		note_error(errno);
		return false;
	}
	while (struct dirent *e = readdir(d)) {
		if (e->d_name[0] < '0' || e->d_name[0] > '9')
			continue;
		int how = holds(h.pid, std::atoi(e->d_name), dirfd(d), opens_only);
		h.open |= how == 1;
		h.watching |= how == 2;
	}
	closedir(d);
	return true;
}

bool users(long pid)
{
	char path[48];
	struct stat st;

	std::snprintf(path, sizeof path, "/proc/%ld", pid);
	if (stat(path, &st) == -1) {
		note_error(errno);
		return false;
	}
	return st.st_uid == user;
}

// Whether pid runs imgshow's own program; asked only of a holder, as it
// costs a look at the program of each.
bool ours(long pid)
{
	char path[48];

	std::snprintf(path, sizeof path, "/proc/%ld/exe", pid);
	return is(AT_FDCWD, path, program);
}

// Whether pid runs imgshow's program, or none any more: on its way out a
// process lets go of its program first and of its descriptors after, and
// an imgshow there still shows its pin and its watch of the file, which
// no one has taken.  Whatever else is leaving takes nothing either.
bool ours_or_leaving(long pid)
{
	errno = 0;
	return ours(pid) || errno == ENOENT;
}

holder as_holder(const proc_stat &st, bool in_viewing)
{
	holder h = {st.pid, st.starttime, "", false, false, in_viewing, false, false};

	std::memcpy(h.program, st.comm, sizeof h.program);
	return h;
}

// Whether process pid shows where we do: we have a display, and its
// environment names ours, X11's and Wayland's, and none that we do not
// have.  Without a display no program takes over another's start.
bool on_our_display(long pid)
{
	static const char *const names[] = {"DISPLAY", "WAYLAND_DISPLAY"};
	const char *ours_of[std::size(names)];
	bool same[std::size(names)], any = false;
	char path[48];

	for (std::size_t i = 0; i < std::size(names); i++) {
		ours_of[i] = std::getenv(names[i]);
		same[i] = !ours_of[i];
		any |= ours_of[i] != nullptr;
	}
	if (!any)
		return false;
	std::snprintf(path, sizeof path, "/proc/%ld/environ", pid);
	each_item(path, '\0', [&](const char *item) {
		for (std::size_t i = 0; i < std::size(names); i++) {
			std::size_t n = std::strlen(names[i]);
			if (std::strncmp(item, names[i], n) == 0 && item[n] == '=')
				same[i] = ours_of[i] && std::strcmp(item + n + 1, ours_of[i]) == 0;
		}
		return false;
	});
	for (bool s : same)
		if (!s)
			return false;
	return true;
}

// Whether an ancestor of process st runs imgshow's own program, below us.
bool under_another(proc_stat st)
{
	for (int depth = 0; depth < 64 && st.ppid > 1 && st.ppid != self; depth++) {
		if (ours(st.ppid))
			return true;
		if (!stat_of(st.ppid, &st))
			return false;
	}
	return false;
}

// Appends the viewing's processes to out (n of max), each after its
// parent: those of our descendants that belong to it (rules.h), from the
// lists of the children of each thread.
void list_viewing(holder *out, int max, int &n)
{
	long session = getsid(0);

	char path[sizeof "/proc//task//children" + 2 * 20 + sizeof(dirent::d_name)], list[4096];

	for (int i = -1; i < n && n < max; i++) {
		long pid = i < 0 ? self : out[i].pid;
		std::snprintf(path, sizeof path, "/proc/%ld/task", pid);
		DIR *tasks = opendir(path);
		if (!tasks)
			continue;
		while (struct dirent *t = readdir(tasks)) {
			if (t->d_name[0] < '0' || t->d_name[0] > '9')
				continue;
			std::snprintf(path, sizeof path, "/proc/%ld/task/%s/children", pid, t->d_name);
			long len = read_text(path, list, sizeof list);
			if (len <= 0)
				continue;
			// A list cut short ends in a number cut short: not a pid.
			if (len == sizeof list - 1)
				if (char *last = std::strrchr(list, ' '))
					*last = '\0';
			for (char *p = list, *end; n < max; p = end) {
				long child = std::strtol(p, &end, 10);
				proc_stat st;
				if (end == p)
					break;
				if (stat_of(child, &st) &&
				    belongs_to_viewing(st.session, st.comm, std::strlen(st.comm), session))
					out[n++] = as_holder(st, true);
			}
		}
		closedir(tasks);
	}
}

bool listed(const holder *out, int n, long pid)
{
	for (int i = 0; i < n; i++)
		if (out[i].pid == pid)
			return true;
	return false;
}

} // namespace

bool holders_note(const char *name, const char **why)
{
	struct stat st, dir_st, exe;
	char dir[4096];

	if (!folder_of(name, dir, sizeof dir)) {
		*why = std::strerror(ENAMETOOLONG);
		return false;
	}
	if (stat(name, &st) == -1 || stat(dir, &dir_st) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	// Without /proc (a chroot, a container) nothing tells who holds it.
	if (stat("/proc/self/exe", &exe) == -1) {
		*why = errno == ENOENT ? nullptr : std::strerror(errno);
		return false;
	}
	file = {st.st_dev, st.st_ino};
	program = {exe.st_dev, exe.st_ino};
	take_keys(name, dir, st, dir_st);
	self = getpid();
	user = geteuid();
	comm_of(self, own_comm);
	noted = true;
	return true;
}

// Whether process pid runs one of the n programs.
bool one_of(const char *comm, const char *const programs[], int n)
{
	for (int i = 0; i < n; i++)
		if (std::strcmp(comm, programs[i]) == 0)
			return true;
	return false;
}

int holders_look(holder *out, int max, const char *const programs[], int count,
                 bool opens_only, const char **why)
{
	int n = 0;

	*why = nullptr;
	if (!noted)
		return -1;
	look_errno = 0;
	DIR *d = opendir("/proc");
	if (!d) {
		*why = std::strerror(errno);
		return -1;
	}
	self = getpid();
	// Half at most for the viewing, so that a viewer that leaves many
	// children does not crowd out the holders.
	list_viewing(out, max / 2, n);
	while (struct dirent *e = readdir(d)) {
		char *end;
		long pid = std::strtol(e->d_name, &end, 10);
		proc_stat st;
		if (*end != '\0' || pid <= 0 || pid == self || listed(out, n, pid) || !users(pid))
			continue;
		// A zombie holds nothing, a kernel thread (root's) has no
		// descriptors of its own.
		if (!stat_of(pid, &st) || st.kernel)
			continue;
		// imgshow's other instances, which pin the file and watch it, are
		// passed over before their descriptors are read; so is a child of
		// one on its way to become its viewer, which has them until its
		// exec is through.
		if (std::strcmp(st.comm, own_comm) == 0 && (ours_or_leaving(pid) || ours(st.ppid)))
			continue;
		holder h = {pid, 0, "", false, false, false, false, false};
		look_at_fds(h, opens_only);
		bool runs = one_of(st.comm, programs, count);
		if (!h.open && !h.watching && !runs)
			continue;
		if (ours_or_leaving(pid))
			continue;
		if (n == max)
			break;
		holder full = as_holder(st, false);
		full.open = h.open;
		full.watching = h.watching;
		full.under_another = under_another(st);
		full.our_display = (runs || h.watching) && on_our_display(pid);
		out[n++] = full;
	}
	closedir(d);
	if (look_errno) {
		*why = std::strerror(look_errno);
		return -1;
	}
	return n;
}

int holder_again(holder &h, bool opens_only, const char **why)
{
	proc_stat st;
	bool watching = h.watching;

	look_errno = 0;
	bool alive = stat_of(h.pid, &st) && st.starttime == h.since;
	if (alive)
		std::memcpy(h.program, st.comm, sizeof h.program);
	if (alive && !look_at_fds(h, opens_only))
		h.open = h.watching = false;
	if (opens_only)
		h.watching = watching;
	if (look_errno) {
		*why = std::strerror(look_errno);
		return -1;
	}
	return alive ? 1 : 0;
}
