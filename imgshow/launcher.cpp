// SPDX-License-Identifier: ISC
#include "launcher.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wait.h"
#include "watch.h"

// The names as the messages show them.
static char file_text[message_size / 2], viewer_text[message_size / 4];

// One line for the user on standard error.
static void say(const char *fmt, ...)
{
	char line[message_size];
	std::va_list ap;

	va_start(ap, fmt);
	std::vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	print_error(line);
}

// Hands on the result of starting the viewer, once: line is nullptr when
// it started.  A first instance waiting for it gets a status byte, '0' or
// '1', then the line; else the line goes to standard error.
static void report_start(const char *line)
{
	char report[1 + message_size];

	if (!report_awaited()) {
		if (line)
			print_error(line);
		return;
	}
	report[0] = line ? '1' : '0';
	std::size_t n = line ? std::strlen(line) : 0;
	std::memcpy(report + 1, line ? line : "", n);
	send_report(report, 1 + n);
}

static int fail_start(const char *fmt, ...)
{
	char line[message_size];
	std::va_list ap;

	va_start(ap, fmt);
	std::vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	report_start(line);
	return -1;
}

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

void escape_name(const char *name, char *out, std::size_t size)
{
	const auto *p = reinterpret_cast<const unsigned char *>(name);
	std::size_t o = 0;

	while (*p) {
		char piece[5];
		std::size_t len = printable_utf8(p), n = len;
		if (len > 0)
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

verdict judge_end(const raw_end &e, bool asked)
{
	verdict v = {};

	switch (e.how) {
	case raw_end::exited:
		v.status = static_cast<int>(e.code);
		// Codes with the high bit set are Windows' status values, which
		// read as such only in hex.
		std::snprintf(v.failure, sizeof v.failure,
		              e.code & 0x80000000 ? "ended with status 0x%08lX" : "ended with status %lu",
		              e.code);
		v.end = e.by_key ? ending::interrupted : e.code == 0 ? ending::succeeded : ending::failed;
		break;
	case raw_end::signalled:
		v.status = 128 + static_cast<int>(e.code);
		std::snprintf(v.failure, sizeof v.failure, "ended on signal %lu (%s)", e.code,
		              e.signal_name);
		v.end = e.by_key ? ending::interrupted : ending::failed;
		break;
	case raw_end::unknown:
		v.status = 255;
		std::snprintf(v.failure, sizeof v.failure, "ended, how is not known");
		v.end = ending::failed;
		break;
	}
	if (asked)
		v.end = ending::interrupted;
	if (v.end != ending::failed)
		v.status = 0;
	return v;
}

fate decide(const outcome &o)
{
	bool shown = o.end != ending::failed;

	if (!o.watched)
		return shown ? fate::deleted : fate::kept_failed;
	if (!o.read)
		return o.end == ending::succeeded ? fate::kept_unread : fate::kept_failed_unread;
	if (!shown)
		return fate::kept_failed_read;
	return o.handed_on ? fate::kept_handed_on : fate::deleted;
}

// Deletes file or says why it is kept.  A name that no longer refers to
// the file we were given is someone else's now: left alone, unmentioned;
// one whose content has changed is no longer the picture we were given.
static void dispose(const char *file, fate f, const verdict &v, const char *watch_failed)
{
	const char *why;
	file_state now = file_now(file);

	if (now == file_state::replaced)
		return;
	if (watch_failed)
		say("imgshow: the watch of %s failed: %s", file_text, watch_failed);
	switch (f) {
	case fate::deleted:
		if (now == file_state::changed)
			say("imgshow: %s was changed while it was shown; kept", file_text);
		else if (!delete_file(file, &why))
			say("imgshow: cannot delete %s: %s", file_text, why);
		return;
	case fate::kept_unread:
		say("imgshow: %s ended without reading %s, which another program may be "
		    "showing; kept", viewer_text, file_text);
		return;
	case fate::kept_handed_on:
		say("imgshow: %s ended and another program opened %s, which it may be "
		    "showing; kept", viewer_text, file_text);
		return;
	case fate::kept_failed_unread:
		say("imgshow: %s %s before anyone read %s; kept", viewer_text, v.failure, file_text);
		return;
	case fate::kept_failed_read:
		say("imgshow: %s %s after reading %s; kept", viewer_text, v.failure, file_text);
		return;
	case fate::kept_failed:
		say("imgshow: %s %s; %s kept", viewer_text, v.failure, file_text);
		return;
	}
}

// The moment after a quick viewer's end, whose start the caller waits
// for; the rest is spent apart from it.  Gives parted in the caller's
// process once the rest goes on in another.
enum class moment { quiet, opened, failed, parted };

static moment linger()
{
	auto of = [](after a) {
		return a == after::opened ? moment::opened
		       : a == after::failed ? moment::failed : moment::quiet;
	};

	if (apart_from_caller())
		return of(opened_within(linger_ms));
	after a = opened_within(held_ms);
	if (a != after::quiet)
		return of(a);
	if (go_apart() == parting::went_apart)
		return moment::parted;
	return of(opened_within(linger_ms - held_ms));
}

// Starts program on argv; when the built-in default is not found, the
// desktop's opener instead.  Gives the program that runs, or nullptr
// after the line.
static const char *start(const char *program, const char *const argv[], const char *arg,
                         const char *opener, bool is_default)
{
	const char *why;
	bool not_found;

	if (start_viewer(program, argv, &why, &not_found))
		return program;
	if (is_default && not_found && *opener) {
		const char *first = program;
		const char *const opener_argv[] = {opener, arg, nullptr};
		if (start_viewer(opener, opener_argv, &why, &not_found))
			return opener;
		if (not_found) {
			fail_start("imgshow: cannot start %s or %s: %s; set NUMWERK_IMAGE_VIEWER "
			           "to a viewer; %s kept", first, opener, why, file_text);
			return nullptr;
		}
		program = opener;
	}
	escape_name(program, viewer_text, sizeof viewer_text);
	fail_start("imgshow: cannot start %s: %s; %s kept", viewer_text, why, file_text);
	return nullptr;
}

// Shows file, which the viewer is given as arg.
static int show_as(const char *file, const char *arg, const char *default_viewer,
                   const char *default_option, const char *opener)
{
	const char *viewer = read_env("NUMWERK_IMAGE_VIEWER");
	const char *argv[4], *why;
	int n = 0;

	if (viewer && !*viewer)
		return fail_start("imgshow: cannot start a viewer: NUMWERK_IMAGE_VIEWER is "
		                  "empty; %s kept", file_text);
	if (!viewer) {
		argv[n++] = default_viewer;
		if (*default_option)
			argv[n++] = default_option;
	} else {
		argv[n++] = viewer;
		if (const char *option = read_env("NUMWERK_IMAGE_VIEWER_OPT"))
			argv[n++] = option;
	}
	argv[n++] = arg;
	argv[n] = nullptr;

	if (!pin_file(file, &why))
		return fail_start("imgshow: %s: %s", file_text, why);
	bool watched = watch_start(file);
	take_signals();
	adopt_descendants();
	const char *program = start(argv[0], argv, arg, opener, !viewer);
	if (!program)
		return -1;
	escape_name(program, viewer_text, sizeof viewer_text);
	report_start(nullptr);

	// The file is the viewer's until the viewing has ended, and until
	// whoever read it meanwhile has closed it.
	viewing_seen s = wait_viewing(watched);
	verdict v = judge_end(viewer_end(), asked_to_end());
	const char *watch_failed = s.watch_failure;
	bool handed_on = false;
	if (s.watched && s.read && v.end != ending::failed) {
		moment m = moment::quiet;
		if (s.open)
			m = wait_last_close() == after::failed ? moment::failed : moment::quiet;
		else if (s.quiet_ms >= 0 && s.quiet_ms < quick_ms && file_now(file) == file_state::same)
			// A file that is no longer the picture we were given is kept
			// at once, with the line while the caller is there for it.
			m = linger();
		if (m == moment::parted) {
			end_as_asked();
			return v.status;
		}
		if (m == moment::failed)
			watch_failed = watch_failure();
		handed_on = m == moment::opened;
	}
	dispose(file, decide({s.watched && !watch_failed, s.read, handed_on, v.end}), v,
	        watch_failed);
	end_as_asked();
	return v.status;
}

// A name that begins with '-' would be taken for an option; as ./-x.png it
// names the same file and is not.
int show(const char *file, const char *default_viewer, const char *default_option,
         const char *opener)
{
	escape_name(file, file_text, sizeof file_text);
	if (file[0] != '-')
		return show_as(file, file, default_viewer, default_option, opener);

	std::size_t n = std::strlen(file) + 1;
	char *dashed = static_cast<char *>(std::malloc(n + 2));
	if (!dashed)
		return fail_start("imgshow: cannot start a viewer: %s; %s kept",
		                  std::strerror(ENOMEM), file_text);
	std::memcpy(dashed, "./", 2);
	std::memcpy(dashed + 2, file, n);
	int result = show_as(file, dashed, default_viewer, default_option, opener);
	std::free(dashed);
	return result;
}

static int cannot_detach(const char *why)
{
	say("imgshow: cannot start a second instance: %s; %s kept", why, file_text);
	return -1;
}

int detach(const char *file, int (*show_form)(const char *file))
{
	char report[1 + message_size];
	const char *why;

	escape_name(file, file_text, sizeof file_text);
	if (!start_second_instance(file, show_form, &why))
		return cannot_detach(why);
	std::size_t n = read_report(report, sizeof report - 1);
	if (n >= 1 && report[0] == '0')
		return 0;
	if (n <= 1)
		return cannot_detach("it ended before it started a viewer");
	report[n] = '\0';
	print_error(report + 1);
	return -1;
}
