// SPDX-License-Identifier: ISC
#ifndef MESSAGES_H
#define MESSAGES_H

#include <cstddef>

// The longest line imgshow writes, and the longest report a second
// instance sends its first one; a longer one is cut, which only a reader
// sees.
constexpr std::size_t message_size = 8192;

// The file's and the viewer's names as the lines show them (escape.h).
extern char file_text[message_size / 2], viewer_text[message_size / 4];

// One line for the user, the program's name first: on standard error while
// the caller is there, else in the system log, which names the program
// itself.
void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Hands on the result of starting the viewer, once, with its line (fmt,
// or nullptr for none): a first instance waiting for it gets a status
// byte, '0' when it started or '1', then the line; else the line is said.
// Gives not_started, for a start that failed.
int report_start(bool started, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

#endif
