// SPDX-License-Identifier: ISC
#ifndef ESCAPE_H
#define ESCAPE_H

#include <cstddef>

// Writes name into out (of size bytes, cut to fit) as one line shows it:
// a control character or a byte that is no part of valid UTF-8 as \n, \t,
// \r or \ooo, and a character that reorders or breaks the line (the
// bidirectional controls, the line and paragraph separators) as \uXXXX.
void escape_name(const char *name, char *out, std::size_t size);

#endif
