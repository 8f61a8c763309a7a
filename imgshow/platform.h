// SPDX-License-Identifier: ISC
#ifndef PLATFORM_H
#define PLATFORM_H

// What the launcher needs of the operating system.  platform_posix.cpp
// implements it here; a port to another system replaces that one file.

// The start mode of start_program: a child whose end wait_child observes.
constexpr int start_child = 6;

// The value of an environment variable, or nullptr when it is not set.
const char *read_env(const char *name);

// Starts program (a name searched for as the system does, or a path) with
// the null-terminated argv.  Gives 0 when it was started, -1 when not.
int start_program(int mode, const char *program, const char *const argv[]);

// Waits for a child to end.  Gives -1 when no child is left.
int wait_child();

void delete_file(const char *name);

// Starts a second instance of this program with file as its only argument,
// apart from the caller: it must not hold the caller's terminal or pipes.
// Gives 0 when it was started, -1 when not.
int start_second_instance(const char *file);

#endif
