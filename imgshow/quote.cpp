// SPDX-License-Identifier: ISC
#include "quote.h"

#include <cstring>

namespace {

// A command line as it is put together; one that will not fit is marked
// too long.
struct command_line {
	char *text;
	std::size_t size, n;
	bool too_long;
};

} // namespace

static void put(command_line &l, char c, std::size_t times = 1)
{
	while (times-- > 0) {
		if (l.n + 1 >= l.size) {
			l.too_long = true;
			return;
		}
		l.text[l.n++] = c;
		l.text[l.n] = '\0';
	}
}

// The C runtime takes the program's name up to the next quote, with no
// escapes, so a name with a quote cannot be carried; no file has one.
static void put_program(command_line &l, const char *name)
{
	put(l, '"');
	for (const char *p = name; *p; p++)
		put(l, *p);
	put(l, '"');
}

// Appends arg so that the C runtime's argument parsing gives it back as
// one argument, exactly: in quotes when it is empty or has a blank or a
// quote, with a backslash before each quote, and the backslashes in front
// of a quote or of the closing one doubled.  No other character is special
// to it; the command processor, which is, does not see this line.
static void put_arg(command_line &l, const char *arg)
{
	put(l, ' ');
	if (*arg && !std::strpbrk(arg, " \t\n\v\"")) {
		for (const char *p = arg; *p; p++)
			put(l, *p);
		return;
	}
	put(l, '"');
	for (const char *p = arg;; p++) {
		std::size_t backslashes = 0;
		while (*p == '\\') {
			backslashes++;
			p++;
		}
		if (*p == '\0') {
			put(l, '\\', 2 * backslashes);
			break;
		}
		put(l, '\\', *p == '"' ? 2 * backslashes + 1 : backslashes);
		put(l, *p);
	}
	put(l, '"');
}

quoting quote_command_line(const char *program, const char *const argv[], char *out,
                           std::size_t size)
{
	command_line l = {out, size, 0, false};

	if (std::strchr(program, '"'))
		return quoting::quote_in_program;
	if (size == 0)
		return quoting::too_long;
	out[0] = '\0';
	put_program(l, program);
	for (int i = 1; argv[i]; i++)
		put_arg(l, argv[i]);
	return l.too_long ? quoting::too_long : quoting::done;
}
