// SPDX-License-Identifier: ISC
// The file we were given: its pin, what its name refers to now, its
// deletion.
#include "platform.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compat.h"
#include "config.h"
#include "posix.h"

// The one file we were given.  Where the system has O_PATH, a descriptor
// that needs no read access and is no open that the watch reports: no
// file made after ours was removed can get its inode number while we hold
// it.  Elsewhere its device and inode numbers and its change time, which
// a new file in a freed inode does not share.
static int pin_fd = -1;
static struct stat pinned_link, pinned_file;

bool pin_file(const char *name, const char **why)
{
#if HAVE_O_PATH
	pin_fd = open(name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	if (pin_fd != -1)
		keep_fd(pin_fd);
#endif
	bool found = pin_fd != -1 ? fstat(pin_fd, &pinned_link) == 0
	                          : lstat(name, &pinned_link) == 0;
	if (!found || stat(name, &pinned_file) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	if (!S_ISREG(pinned_file.st_mode)) {
		*why = "not a regular file";
		return false;
	}
	return true;
}

bool name_is_link()
{
	return S_ISLNK(pinned_link.st_mode);
}

static bool same_time(const struct timespec &a, const struct timespec &b)
{
	return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// macOS names the times of struct stat its own way.
static bool same_times(const struct stat &a, const struct stat &b)
{
#ifdef __APPLE__
	return same_time(a.st_mtimespec, b.st_mtimespec) &&
	       same_time(a.st_ctimespec, b.st_ctimespec);
#else
	return same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
#endif
}

// A name that is gone while the pinned file still has a name somewhere
// was moved away, with its folder or alone.
static file_state gone_or_moved(int err, const char **why)
{
	struct stat pinned;

	if (err != ENOENT && err != ENOTDIR) {
		*why = std::strerror(err);
		return file_state::unknown;
	}
	if (pin_fd != -1 && fstat(pin_fd, &pinned) == 0 && pinned.st_nlink > 0)
		return file_state::moved;
	return file_state::replaced;
}

file_state file_now(const char *name, const char **why)
{
	struct stat link_now, file, pinned = pinned_link;

	if (pin_fd != -1 && fstat(pin_fd, &pinned) == -1)
		return file_state::replaced;
	if (lstat(name, &link_now) == -1)
		return gone_or_moved(errno, why);
	if (link_now.st_dev != pinned.st_dev || link_now.st_ino != pinned.st_ino)
		return file_state::replaced;
	if (stat(name, &file) == -1)
		return errno == ENOENT ? file_state::replaced : gone_or_moved(errno, why);
	bool changed = file.st_size != pinned_file.st_size || !same_times(file, pinned_file) ||
	               !same_times(link_now, pinned);
	// Without a descriptor a new file may have got the freed inode number
	// within the same tick of the clock: whatever changed may be another
	// file, kept unmentioned as one.
	if (changed)
		return pin_fd == -1 ? file_state::replaced : file_state::changed;
	return file_state::same;
}

bool delete_file(const char *name, const char **why)
{
	// unlink, not remove: a name that has become a directory is not ours.
	if (unlink(name) == 0)
		return true;
	*why = std::strerror(errno);
	return false;
}

bool folder_of(const char *name, char *out, std::size_t size)
{
	const char *slash = std::strrchr(name, '/');
	std::size_t n = !slash ? 1 : slash == name ? 1 : static_cast<std::size_t>(slash - name);

	if (n >= size)
		return false;
	std::memcpy(out, slash ? name : ".", n);
	out[n] = '\0';
	return true;
}

// The folder's write and search permission, and the sticky bit's rule:
// only the file's owner, the folder's or root may remove a name from it.
bool may_delete(const char *name, const char **why)
{
	char folder[4096];
	struct stat dir, file;

	if (!folder_of(name, folder, sizeof folder))
		return true; // the deletion itself will tell
	if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == -1) {
		*why = std::strerror(errno);
		return false;
	}
	if (stat(folder, &dir) == 0 && (dir.st_mode & S_ISVTX) && lstat(name, &file) == 0) {
		uid_t me = geteuid();
		if (me != 0 && file.st_uid != me && dir.st_uid != me) {
			*why = std::strerror(EPERM);
			return false;
		}
	}
	return true;
}
