// SPDX-License-Identifier: ISC
#include "launcher.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"

// A name that begins with '-' would be taken for an option; as ./-x.png it
// names the same file and is not.  Gives a copy to free, or nullptr when
// the name needs none or there is no memory for it.
static char *dash_safe(const char *file)
{
	if (file[0] != '-')
		return nullptr;
	std::size_t n = std::strlen(file) + 1;
	char *arg = static_cast<char *>(std::malloc(n + 2));
	if (arg) {
		std::memcpy(arg, "./", 2);
		std::memcpy(arg + 2, file, n);
	}
	return arg;
}

// One line for the user; one that does not fit is cut, which only a
// reader sees.
struct message {
	char text[8192];
};

static message format(const char *fmt, ...)
{
	message m;
	std::va_list ap;

	va_start(ap, fmt);
	std::vsnprintf(m.text, sizeof m.text, fmt, ap);
	va_end(ap);
	return m;
}

// Fills argv with the viewer's argument vector and gives the program to
// start: the viewer that the environment names, else the default one.
static const char *choose_viewer(const char *file, const char *default_viewer,
                                 const char *default_option, const char *argv[4])
{
	const char *viewer = read_env("NUMWERK_IMAGE_VIEWER");
	int n = 0;

	if (!viewer) {
		argv[n++] = default_viewer;
		if (*default_option)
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

// Once the viewer has ended: follows the watch until someone has read file
// and nobody has it open.  Gives false, having said so, when nobody read it:
// a viewer that handed the file to a running instance, or failed.
static bool read_by_someone(const char *file, const char *viewer)
{
	bool opened = false, open_now = false;
	file_event e;

	// A watch may merge repeated events into one, so a count of opens
	// and closes could drift; the last event seen tells the state.
	auto note = [&](file_event e) {
		opened = opened || e == file_event::opened;
		open_now = e == file_event::opened;
	};

	while ((e = next_file_event(0)) != file_event::none)
		note(e);
	if (!opened) {
		if (!program_succeeded()) {
			print_error(format("imgshow: %s failed before anyone read %s; kept",
			                   viewer, file).text);
			return false;
		}
		if ((e = next_file_event(handoff_wait_seconds * 1000)) == file_event::none) {
			print_error(format("imgshow: nobody read %s within %d s of %s's end; kept",
			                   file, handoff_wait_seconds, viewer).text);
			return false;
		}
		note(e);
	}
	while (open_now && (e = next_file_event(-1)) != file_event::none)
		note(e);
	return true;
}

// Shows file, which the viewer is given as arg.
static int show_as(const char *file, const char *arg, const char *default_viewer,
                   const char *default_option)
{
	const char *argv[4];
	const char *program = choose_viewer(arg, default_viewer, default_option, argv);
	const char *why;

	bool watched = watch_file(file);
	ignore_interrupts();
	if (start_program(start_child, program, argv, &why) != 0) {
		report_start(format("imgshow: cannot start %s: %s; %s kept",
		                    program, why, file).text);
		return -1;
	}
	report_start(nullptr);

	// The file is the viewer's until it has ended, and until whoever it
	// handed the file to has read it.
	while (wait_child() != -1)
		;
	if (!watched || read_by_someone(file, program))
		delete_file(file);
	return 0;
}

int show(const char *file, const char *default_viewer, const char *default_option)
{
	char *dashed = dash_safe(file);

	if (file[0] == '-' && !dashed) {
		report_start(format("imgshow: cannot start a viewer: %s; %s kept",
		                    std::strerror(ENOMEM), file).text);
		return -1;
	}
	int result = show_as(file, dashed ? dashed : file, default_viewer, default_option);
	std::free(dashed);
	return result;
}

int detach(const char *file, int (*show_form)(const char *file))
{
	return start_second_instance(file, show_form);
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
