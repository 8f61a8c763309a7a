// SPDX-License-Identifier: ISC
#ifndef HOLDERS_H
#define HOLDERS_H

// Who else holds the file once the viewing has ended: a process of the
// user's, other than imgshow's own instances, that has the file open, or
// watches the file or its folder for changes, as an image viewer that
// shows a picture does.  One back end per system (holders_linux.cpp,
// holders_none.cpp), which CMake picks.

// Takes note of the file that name refers to, and of its folder, at the
// start.
void holders_note(const char *name);

// Processes that have the file open, and those that watch it or its
// folder; none where they cannot be looked at.
struct holding {
	int open;
	int watching;
};

// Looks at every process for who holds the file now, which costs some
// milliseconds with a few hundred processes.
holding holders_now();

// Whether the file is still held: by a process that has it open, or when
// watchers counts, by one that watches it or its folder too.  Those found
// holding it last time are looked at first, a cheap look; only once none
// of them holds it any more are all processes looked at again.  Where
// nothing is known of them, false.
bool still_held(bool watchers);

#endif
