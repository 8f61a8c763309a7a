// SPDX-License-Identifier: ISC
#ifndef PLATFORM_H
#define PLATFORM_H

// What the launcher needs of the operating system.  platform_posix.cpp
// implements it here; a port to another system replaces that one file.

// The start mode of start_program: a child whose end wait_child observes.
constexpr int start_child = 6;

// The value of an environment variable, or nullptr when it is not set.
const char *read_env(const char *name);

// Keeps the terminal's interrupt and quit keys from ending this process
// while it waits for the viewer, as system(3) does.  Programs started
// afterwards still get the signal handling this process was given.
void ignore_interrupts();

// Starts program (a name searched for as the system does, or a path) with
// the null-terminated argv.  Gives 0 when it was started; -1 when not, with
// *why set to the system's reason.
int start_program(int mode, const char *program, const char *const argv[],
                  const char **why);

// Waits for a child to end.  Gives -1 when no child is left.
int wait_child();

// Whether the program that start_program started has ended with status 0;
// false while it runs, and when it failed or was killed.
bool program_succeeded();

void delete_file(const char *name);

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

// Who opens the file: watched from before the viewer starts, by anyone.
enum class file_event { opened, closed, none };

// Starts watching the opens and closes of name.  Gives false when it
// cannot be watched here; the launcher then goes by the viewer's end alone.
bool watch_file(const char *name);

// The next open or close of the watched file, in the order they came,
// waiting up to ms milliseconds for it (0: only what has already happened;
// -1: no limit).  Gives none when the time is up or nothing more can come.
file_event next_file_event(int ms);

#endif
