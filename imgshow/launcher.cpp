#include "launcher.h"

#include <cstring>

#include "default_viewer.h"
#include "platform.h"

int show(const char *file)
{
	const char *program = default_viewer;
	const char *argv[4] = {default_viewer, default_viewer_option, file, nullptr};

	if (const char *viewer = read_env("NUMWERK_IMAGE_VIEWER")) {
		program = viewer;
		argv[0] = viewer;
		if (const char *option = read_env("NUMWERK_IMAGE_VIEWER_OPT")) {
			argv[1] = option;
		} else {
			argv[1] = file;
			argv[2] = nullptr;
		}
	}

	int result = start_program(start_child, program, argv);
	// The file is the viewer's until it has ended, and so are those of any
	// child it left behind in our care.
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
