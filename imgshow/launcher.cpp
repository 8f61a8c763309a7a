// SPDX-License-Identifier: ISC
#include "launcher.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
static const char *choose_viewer(const char *viewer, const char *file,
                                 const char *default_viewer,
                                 const char *default_option, const char *argv[4])
{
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

fate decide(const seen &s)
{
	bool shown = s.end != ending::failed;

	if (!s.watched)
		return shown ? fate::deleted : fate::kept_failed;
	if (!s.read)
		return s.end == ending::succeeded ? fate::kept_unread : fate::kept_failed_unread;
	if (!shown)
		return fate::kept_failed_read;
	return s.handed_on ? fate::kept_handed_on : fate::deleted;
}

// Deletes file or says why it is kept.  A name that no longer refers to
// the file we were given is someone else's now: left alone, unmentioned;
// one whose content has changed is no longer the picture we were given.
static void dispose(const char *file, const char *viewer, fate f, const viewing &v)
{
	const char *why;
	given g = file_given(file);

	if (g == given::other)
		return;
	switch (f) {
	case fate::deleted:
		if (g == given::changed)
			print_error(format("imgshow: %s was changed while it was shown; kept",
			                   file).text);
		else if (!delete_file(file, &why))
			print_error(format("imgshow: cannot delete %s: %s", file, why).text);
		return;
	case fate::kept_unread:
		print_error(format("imgshow: %s ended without reading %s, which another "
		                   "program may be showing; kept", viewer, file).text);
		return;
	case fate::kept_handed_on:
		print_error(format("imgshow: %s ended and another program opened %s, "
		                   "which it may be showing; kept", viewer, file).text);
		return;
	case fate::kept_failed_unread:
		print_error(format("imgshow: %s %s before anyone read %s; kept",
		                   viewer, v.failure, file).text);
		return;
	case fate::kept_failed_read:
		print_error(format("imgshow: %s %s after reading %s; kept",
		                   viewer, v.failure, file).text);
		return;
	case fate::kept_failed:
		print_error(format("imgshow: %s %s; %s kept", viewer, v.failure, file).text);
		return;
	}
}

// After the viewer's end: whether the file was handed on to someone who
// opens it only now.  Whoever still has it open is waited for first.
static bool handed_on(const viewing &v)
{
	if (!v.read || v.end == ending::failed)
		return false;
	if (v.open) {
		wait_last_close();
		return false;
	}
	return v.quiet_ms >= 0 && v.quiet_ms < quick_ms && opened_within(linger_ms);
}

// Shows file, which the viewer is given as arg.
static int show_as(const char *file, const char *arg, const char *default_viewer,
                   const char *default_option)
{
	const char *viewer = read_env("NUMWERK_IMAGE_VIEWER");
	const char *argv[4];
	const char *program = choose_viewer(viewer, arg, default_viewer, default_option, argv);
	const char *why;

	if (viewer && !*viewer) {
		report_start(format("imgshow: cannot start a viewer: NUMWERK_IMAGE_VIEWER "
		                    "is empty; %s kept", file).text);
		return -1;
	}
	if (!pin_file(file, &why)) {
		report_start(format("imgshow: %s: %s", file, why).text);
		return -1;
	}
	bool watched = watch_file(file);
	take_signals();
	if (start_program(start_child, program, argv, &why) != 0) {
		report_start(format("imgshow: cannot start %s: %s; %s kept",
		                    program, why, file).text);
		return -1;
	}
	report_start(nullptr);

	// The file is the viewer's until it and anything else we started
	// have ended, and until whoever read it meanwhile has closed it.
	viewing v = wait_children();
	bool later = watched && handed_on(v);
	dispose(file, program, decide({watched, v.read, later, v.end}), v);
	end_if_asked();
	return v.status;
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
