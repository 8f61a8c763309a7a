// SPDX-License-Identifier: ISC
#include "messages.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher.h"
#include "platform.h"

// Puts one prefix before each message and picks its way out: the log when apart from the caller
// with no report awaited, else a written line, while an awaited start report is sent as a whole.
char file_text[message_size / 2], viewer_text[message_size / 4];

constexpr char prefix[] = "imgshow: ";
constexpr std::size_t prefix_len = sizeof prefix - 1;

// Writes the line, the program's name first, into line; gives its length.
static std::size_t format_line(char *line, std::size_t size, const char *fmt, std::va_list ap)
{
	std::memcpy(line, prefix, prefix_len);
	int n = std::vsnprintf(line + prefix_len, size - prefix_len, fmt, ap);
	// vsnprintf gives the length the uncut text would have, so it is capped: with size 100 and 9
	// for the prefix, at most 99.
	return prefix_len + std::min<std::size_t>(n > 0 ? n : 0, size - prefix_len - 1);
}

static void vsay(const char *fmt, std::va_list ap)
{
	char line[message_size];

	format_line(line, sizeof line, fmt, ap);
	if (apart_from_caller() && !report_awaited())
		log_line(line + prefix_len);
	else
		write_line(line);
}

void say(const char *fmt, ...)
{
	std::va_list ap;

	va_start(ap, fmt);
	vsay(fmt, ap);
	va_end(ap);
}

int report_start(bool started, const char *fmt, ...)
{
	char report[1 + message_size];
	std::size_t n = 0;
	std::va_list ap;

	va_start(ap, fmt);
	if (!report_awaited()) {
		if (fmt)
			vsay(fmt, ap);
	} else {
		// The outcome goes first, in one byte, and is sent alone when fmt is null.
		report[0] = started ? '0' : '1';
		if (fmt)
			n = format_line(report + 1, message_size, fmt, ap);
		send_report(report, 1 + n);
	}
	va_end(ap);
	// The same whatever started says, so a caller can return it directly.
	return not_started;
}

