// SPDX-License-Identifier: ISC
#include "escape.h"

#include <cstdio>
#include <cstring>

// The length of the valid UTF-8 sequence of a printable character at p,
// or 0.  C1 control characters (U+0080 to U+009F) are not printable.
static std::size_t printable_utf8(const unsigned char *p)
{
	if (p[0] >= 0x20 && p[0] < 0x7f)
		return 1;
	std::size_t n;
	unsigned char lo = 0x80, hi = 0xbf;
	if (p[0] >= 0xc2 && p[0] <= 0xdf)
		n = 2, lo = p[0] == 0xc2 ? 0xa0 : 0x80;
	else if (p[0] >= 0xe0 && p[0] <= 0xef)
		n = 3, lo = p[0] == 0xe0 ? 0xa0 : 0x80, hi = p[0] == 0xed ? 0x9f : 0xbf;
	else if (p[0] >= 0xf0 && p[0] <= 0xf4)
		n = 4, lo = p[0] == 0xf0 ? 0x90 : 0x80, hi = p[0] == 0xf4 ? 0x8f : 0xbf;
	else
		return 0;
	if (p[1] < lo || p[1] > hi)
		return 0;
	for (std::size_t i = 2; i < n; i++)
		if (p[i] < 0x80 || p[i] > 0xbf)
			return 0;
	return n;
}

// The code point of the len bytes at p, a valid UTF-8 sequence, when it
// reorders the line on a terminal that follows the bidirectional algorithm
// (the Bidi_Control characters: U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), breaks it (U+2028, U+2029), or is not seen at all
// (U+FEFF); 0 for any other.
static unsigned hidden(const unsigned char *p, std::size_t len)
{
	unsigned c;

	if (len == 2)
		c = (p[0] & 0x1fu) << 6 | (p[1] & 0x3fu);
	else if (len == 3)
		c = (p[0] & 0x0fu) << 12 | (p[1] & 0x3fu) << 6 | (p[2] & 0x3fu);
	else
		return 0;
	bool shown = c != 0x061c && c != 0x200e && c != 0x200f && c != 0xfeff &&
	             !(c >= 0x2028 && c <= 0x202e) && !(c >= 0x2066 && c <= 0x2069);
	return shown ? 0 : c;
}

void escape_name(const char *name, char *out, std::size_t size)
{
	const auto *p = reinterpret_cast<const unsigned char *>(name);
	std::size_t o = 0;

	while (*p) {
		char piece[8];
		std::size_t len = printable_utf8(p), n = len;
		if (unsigned c = hidden(p, len))
			n = std::snprintf(piece, sizeof piece, "\\u%04X", c);
		else if (len > 0)
			std::memcpy(piece, p, len);
		else if (*p == '\n' || *p == '\t' || *p == '\r')
			n = std::snprintf(piece, sizeof piece, "\\%c",
			                  *p == '\n' ? 'n' : *p == '\t' ? 't' : 'r');
		else
			n = std::snprintf(piece, sizeof piece, "\\%03o", *p);
		if (o + n >= size)
			break;
		std::memcpy(out + o, piece, n);
		o += n;
		p += len > 0 ? len : 1;
	}
	out[o] = '\0';
}
