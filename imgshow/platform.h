// SPDX-License-Identifier: ISC
#ifndef PLATFORM_H
#define PLATFORM_H

// What the launcher needs of the operating system.  platform_posix.cpp
// implements it here; a port to another system replaces that one file.

// The start mode of start_program: a child whose end wait_children observes.
constexpr int start_child = 6;

// The value of an environment variable, or nullptr when it is not set.
const char *read_env(const char *name);

// Takes the signals that concern a waiting launcher: the terminal's
// interrupt and quit keys are ignored while it waits, as system(3) does,
// and children's ends are reported to it even when its caller ignored
// them.  Programs started afterwards get the handling this process was
// given.
void take_signals();

// Takes note of the file that name refers to now, so that no other file
// put in its place later passes for it, without opening it for reading
// and without the viewer seeing it.  Gives false, with *why set to the
// system's reason, when there is no such file.
bool pin_file(const char *name, const char **why);

// Whether name still refers to the file pin_file took note of: someone may
// have removed it or put another file in its place meanwhile.
bool file_still_given(const char *name);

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

// How the viewer ended: with success, by the interrupt or quit key (the
// user is done with it), or otherwise.
enum class ending { succeeded, interrupted, failed };

struct viewing {
	ending end;
	// How it failed, for the user ("ended with status 1").
	char failure[64];
	// The file was opened while a child of this process still ran.
	// Opens whose order against the last child's end cannot be told do
	// not count.
	bool read;
	// Someone still had it open when the last child ended.
	bool open;
};

// Waits until the viewer and every other child have ended, following the
// watch meanwhile.
viewing wait_children();

// Waits until nobody has the watched file open any more.
void wait_last_close();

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
