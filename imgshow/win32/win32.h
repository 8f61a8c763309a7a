// SPDX-License-Identifier: ISC
#ifndef WIN32_LAYER_H
#define WIN32_LAYER_H

// What platform_win32.cpp shares with the second instance's start
// (detach_win32.cpp).  Names and values cross to the system in UTF-16,
// converted from and to UTF-8, which is also what the C runtime gives main
// (platform_win32.manifest selects that code page): a conversion through
// an ANSI code page would turn some names into others (best fit makes O of
// Ω) and could delete another file.

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// s in UTF-16, to free; nullptr when s is no UTF-8 or there is no memory.
wchar_t *wide(const char *s);

// w in UTF-8, to free; nullptr when there is no memory.
char *utf8(const wchar_t *w);

// The system's text for error err, without its closing period and line end.
const char *reason(DWORD err);

// The command line for program and the arguments after argv[0], in UTF-16,
// to free; nullptr, with *why set, when it cannot be made.
wchar_t *wide_command_line(const char *program, const char *const argv[],
                           const char **why);

// In a second instance, takes the handle to report the start on out of
// the environment, once; whatever this process starts after it gets
// neither.
void take_report();

#endif
