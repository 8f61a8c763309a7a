// SPDX-License-Identifier: ISC
#ifndef PLATFORM_H
#define PLATFORM_H

// What the launcher needs of the operating system.  platform_posix.cpp
// (with a watch_*.cpp) implements it on POSIX systems, platform_win32.cpp
// on Windows.

// The start mode of start_program: a child whose end wait_children observes.
constexpr int start_child = 6;

// The value of an environment variable, or nullptr when it is not set.
const char *read_env(const char *name);

// Takes the signals that concern a waiting launcher: the terminal's
// interrupt and quit keys are the viewer's while it runs, as with
// system(3); a request to end (SIGTERM, SIGHUP) is passed on to the
// viewer; children's ends are reported to it even when its caller ignored
// them.  Programs started afterwards get the handling this process was
// given.
void take_signals();

// Takes note of the file that name refers to now, so that no other file
// put in its place later passes for it, without opening it for reading
// and without the viewer seeing it.  Gives false, with *why set to the
// reason, when there is no such file or it is not a regular file (a
// symbolic link to one is taken, and the link is what goes).
bool pin_file(const char *name, const char **why);

// What name refers to now: the file pin_file took note of, as it was
// then; that file, but its content or times have changed since (someone
// wrote it); or something else (it was removed, or another file put in
// its place).
enum class given { same, changed, other };
given file_given(const char *name);

// Deletes name.  Gives false, with *why set to the system's reason, when
// it could not.
bool delete_file(const char *name, const char **why);

// Starts watching who opens and closes name.  Gives false when it cannot
// be watched here; the launcher then goes by the viewer's end alone.
bool watch_file(const char *name);

// Starts program (a name searched for as the system does, or a path) with
// the null-terminated argv.  Gives 0 when it was started; -1 when not, with
// *why set to the system's reason.
int start_program(int mode, const char *program, const char *const argv[],
                  const char **why);

// How the viewer ended: with success, by the user (the interrupt or quit
// key, or a request to end this process, passed on), or otherwise.
enum class ending { succeeded, interrupted, failed };

struct viewing {
	ending end;
	// The viewer's status as this process passes it on: its exit status,
	// or 128 + N when signal N ended it.
	int status;
	// How it failed, for the user ("ended with status 1").
	char failure[64];
	// The file was opened while a child of this process still ran.
	bool read;
	// Someone still had it open when the last child ended.
	bool open;
	// Milliseconds from the file's last close to the last child's end;
	// -1 when not known (not watched, never read, or still open).
	long quiet_ms;
};

// Waits until the viewer and every other child have ended, following the
// watch meanwhile.
viewing wait_children();

// Waits until nobody has the watched file open any more, or until the
// user presses the interrupt or quit key, or this process is asked to end.
void wait_last_close();

// Waits up to ms milliseconds for an open of the watched file; the
// children have ended, so it is someone else's.  Gives whether one came.
bool opened_within(int ms);

// Ends this process by the signal that asked it to end (SIGTERM, SIGHUP)
// while it waited; returns when none did.
void end_if_asked();

// Hands on the result of starting the viewer, once: message is nullptr
// when it started, else one line (no line end) for the user.  It goes to
// standard error, or in a second instance to the first one, which is
// waiting for it.
void report_start(const char *message);

// Writes one line (no line end) on standard error.
void print_error(const char *message);

// Runs show_form(file) in a second instance of this program apart from the
// caller: in a session of its own, with the standard streams on the null
// device and nothing else of the caller's open.  Returns once that instance
// has reported its start (report_start), with 0 when the viewer started;
// -1 when not, after writing the instance's message on standard error.
int start_second_instance(const char *file, int (*show_form)(const char *file));

#endif
