// SPDX-License-Identifier: ISC
#include "launcher.h"

#include <cstring>

#include "platform.h"

// Fills argv with the viewer's argument vector and gives the program to
// start: the viewer that the environment names, else the default one.
static const char *choose_viewer(const char *file, const char *default_viewer,
                                 const char *default_option, const char *argv[4])
{
	const char *viewer = read_env("NUMWERK_IMAGE_VIEWER");
	int n = 0;

	if (!viewer) {
		argv[n++] = default_viewer;
		argv[n++] = default_option;
	} else {
		argv[n++] = viewer;
		if (const char *option = read_env("NUMWERK_IMAGE_VIEWER_OPT"))
			argv[n++] = option;
	}
	argv[n++] = file;
	argv[n] = nullptr;
	return argv[0];
}

int show(const char *file, const char *default_viewer, const char *default_option)
{
	const char *argv[4];
	const char *program = choose_viewer(file, default_viewer, default_option, argv);

	int result = start_program(start_child, program, argv);
	// The file is the viewer's until it has ended.
	while (wait_child() != -1)
		;
	delete_file(file);
	return result;
}

int detach(const char *file)
{
	return start_second_instance(file);
}

// Inside double quotes the command processor takes no character as a
// separator, redirection or escape, except the quote itself and %, which
// expands variables even there.  Control characters have no safe form on
// a command line, and a backslash before the closing quote would escape it
// for the argument parser.
static bool is_safe_in_quotes(const char *file)
{
	for (const char *p = file; *p; p++) {
		unsigned char c = *p;
		if (c == '"' || c == '%' || c < 0x20 || c == 0x7f)
			return false;
	}
	std::size_t n = std::strlen(file);
	return n == 0 || file[n - 1] != '\\';
}

int relaunch_command_line(char (&line)[relaunch_line_size], const char *file)
{
	static constexpr char head[] = "start /PM /PGM imgshow \"";
	static constexpr char tail[] = "\" 2>NUL";

	if (!is_safe_in_quotes(file))
		return -1;
	std::size_t n = std::strlen(file);
	if (sizeof head - 1 + n + sizeof tail > relaunch_line_size)
		return -1;

	char *p = line;
	std::memcpy(p, head, sizeof head - 1);
	p += sizeof head - 1;
	std::memcpy(p, file, n);
	p += n;
	std::memcpy(p, tail, sizeof tail);
	return 0;
}
