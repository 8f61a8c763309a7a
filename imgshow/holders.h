// SPDX-License-Identifier: ISC
#ifndef HOLDERS_H
#define HOLDERS_H

// Who else holds the file, as the system tells it: the processes of the
// user's, other than imgshow's own instances, that have the file open or
// watch it or its folder for changes, and the processes of the viewing.
// Facts only: who of them the file was handed to is receivers.cpp's to
// decide.  One back end per system (linux/holders_linux.cpp,
// fallback/holders_none.cpp), which CMake picks.

// A process, as one look saw it.  pid and since (its start, as the system
// counts it) name it: a later process may get the same pid.
struct holder {
	long pid;
	unsigned long long since;
	// Its program's name, as the system keeps it, cut as the system cuts it.
	char program[16];
	bool open;       // has the file open
	bool watching;   // watches the file or its folder
	bool in_viewing; // one of the viewing's processes
	// Started under another instance of imgshow: its viewer, or what that
	// left, whose pictures are that instance's.
	bool under_another;
	// Of one that runs a program named or watches: whether it shows on our
	// display, as its environment tells (DISPLAY, WAYLAND_DISPLAY).
	bool our_display;
};

// Takes note of the file that name refers to, and of its folder, at the
// start; gives false where nothing will be known of who holds it, with
// *why set when that is for a reason, nullptr where the system tells
// nothing.
bool holders_note(const char *name, const char **why);

// Looks at every process: writes into out, up to max, those that hold
// the file, those of the viewing, and those that run one of the n
// programs named (by the name the system gives them, as holder::program),
// and gives how many there were, or -1
// when nothing is known: with *why nullptr where nothing can be (no back
// end, the file not noted), else why the look failed.  Any error but a
// process gone or not the user's fails it, since that process may hold
// the file.  Costs a look at each descriptor of each of the user's
// processes; nothing it does waits on a file system's server.  When
// opens_only, who has the file open, not who watches it: an instance of
// many watches costs much to read.
int holders_look(holder *out, int max, const char *const programs[], int n, bool opens_only,
                 const char **why);

// Looks again at the one process h, a cheap look: updates its program and
// how it holds the file, or, when opens_only, only whether it has it open
// (a look at its watches may cost much more).  Gives 1 while it runs, 0
// once it has ended, -1 with *why set when the look failed.
int holder_again(holder &h, bool opens_only, const char **why);

#endif
