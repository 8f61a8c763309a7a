// SPDX-License-Identifier: ISC
#ifndef PROC_PARSE_H
#define PROC_PARSE_H

#include <cstddef>
#include <cstring>

// What Linux's /proc files say, read from their text: pure functions, so
// that they can be tried on any system.

// Of /proc/PID/stat: "PID (COMM) STATE PPID PGRP SESSION ... STARTTIME
// ...", COMM being at most 15 bytes that may hold blanks and parentheses
// themselves.  starttime, in clock ticks since boot, tells one process
// from another that got its pid later.
struct proc_stat {
	long pid;
	char comm[16];
	char state; // R, S, D, ..., Z for a zombie
	long ppid;
	long session;
	unsigned long long starttime;
	bool kernel; // a kernel thread, which holds and runs nothing of ours
};
bool parse_stat(const char *text, proc_stat *out);

// What an inotify watch's line of /proc/PID/fdinfo/N ("inotify wd:1
// ino:ebd sdev:800003 mask:... fhandle-bytes:8 fhandle-type:1
// f_handle:...") says of the object watched: its inode, its superblock's
// device and, where the kernel gives one, its file handle, which tells
// apart the subvolumes of one btrfs.  The numbers are hex, 64 bits wide.
struct watch_key {
	unsigned long long ino;
	unsigned long long sdev;
	char handle[80];
};
bool parse_watch(const char *line, watch_key *out);

// Whether two keys name one object: the same inode of the same
// superblock, and the same handle where both have one.
bool same_object(const watch_key &a, const watch_key &b);

// Splits text that comes a piece at a time, as a read of /proc gives it,
// into items that sep ends ('\n' for fdinfo's lines, ' ' for a list of
// children), each given whole to f: also one cut by a piece's end, and the
// last one without its sep (finish).  An item longer than the buffer is
// skipped.  f gives true to stop.  No allocation and no lock: it runs in a
// signal handler too.
struct splitter {
	char sep;
	char item[4096];
	std::size_t have;
	bool too_long;
};

template <class F>
bool feed(splitter &s, const char *data, std::size_t n, F f)
{
	for (std::size_t i = 0; i < n; i++) {
		if (data[i] != s.sep) {
			if (s.have < sizeof s.item - 1)
				s.item[s.have++] = data[i];
			else
				s.too_long = true;
			continue;
		}
		bool whole = !s.too_long;
		s.item[s.have] = '\0';
		s.have = 0;
		s.too_long = false;
		if (whole && f(static_cast<const char *>(s.item)))
			return true;
	}
	return false;
}

template <class F>
bool finish(splitter &s, F f)
{
	bool whole = s.have > 0 && !s.too_long;
	s.item[s.have] = '\0';
	s.have = 0;
	s.too_long = false;
	return whole && f(static_cast<const char *>(s.item));
}

#endif
