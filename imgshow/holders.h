// SPDX-License-Identifier: ISC
#ifndef HOLDERS_H
#define HOLDERS_H

// Who else holds the file, as the system tells it: the processes of the
// user's, other than imgshow's own instances, that have the file open or
// watch it or its folder for changes, and the processes of the viewing.
// Facts only: who of them the file was handed to is receivers.cpp's to
// decide.  One back end per system (holders_linux.cpp, holders_none.cpp),
// which CMake picks.

// A process, as one look saw it.  pid and since (its start, as the system
// counts it) name it: a later process may get the same pid.
struct holder {
	long pid;
	unsigned long long since;
	// Its program's name, as the system keeps it (Linux: 15 bytes).
	char program[16];
	bool open;       // has the file open
	bool watching;   // watches the file or its folder
	bool in_viewing; // one of the viewing's processes, or what it left us
};

// Takes note of the file that name refers to, and of its folder, at the
// start; gives false where nothing will be known of who holds it.
bool holders_note(const char *name);

// Looks at every process: writes into out, up to max, those that hold
// the file and those of the viewing, and gives how many there were, or -1
// when the look could not be made.  Costs a look at each descriptor of
// each of the user's processes.
int holders_look(holder *out, int max);

// Looks again at the one process h, a cheap look: updates how it holds
// the file.  Gives false when it has ended.
bool holder_again(holder &h);

#endif
