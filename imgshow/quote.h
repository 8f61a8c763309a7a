// SPDX-License-Identifier: ISC
#ifndef QUOTE_H
#define QUOTE_H

#include <cstddef>

// What became of a command line: made, too long for out, or not to be
// made, as the program's name has a quote.
enum class quoting { done, too_long, quote_in_program };

// Writes into out (size bytes, terminated) the Windows command line that
// runs program with the arguments after argv[0] (null-terminated), in the
// UTF-8 it is given: a line that the C runtime's argument parsing takes
// apart into those same arguments.  Only done leaves a line of use in out.
quoting quote_command_line(const char *program, const char *const argv[], char *out,
                           std::size_t size);

#endif
