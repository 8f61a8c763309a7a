// SPDX-License-Identifier: ISC
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "holders.h"
#include "receivers.h"
#include "wait.h"
#include "watch.h"

// The names as the messages show them.
static char file_text[message_size / 2], viewer_text[message_size / 4];

constexpr char prefix[] = "imgshow: ";
constexpr std::size_t prefix_len = sizeof prefix - 1;

// Writes the line, the program's name first, into line; gives its length.
static std::size_t format_line(char *line, std::size_t size, const char *fmt, std::va_list ap)
{
	std::memcpy(line, prefix, prefix_len);
	int n = std::vsnprintf(line + prefix_len, size - prefix_len, fmt, ap);
	return prefix_len + std::min<std::size_t>(n > 0 ? n : 0, size - prefix_len - 1);
}

// One line for the user: on standard error while the caller is there,
// else in the system log, which names the program itself.
static void vsay(const char *fmt, std::va_list ap)
{
	char line[message_size];

	format_line(line, sizeof line, fmt, ap);
	if (apart_from_caller() && !report_awaited())
		log_line(line + prefix_len);
	else
		write_line(line);
}

static void say(const char *fmt, ...)
{
	std::va_list ap;

	va_start(ap, fmt);
	vsay(fmt, ap);
	va_end(ap);
}

// Hands on the result of starting the viewer, once, with its line (fmt,
// or nullptr for none): a first instance waiting for it gets a status
// byte, '0' when it started or '1', then the line; else the line is said.
// Gives not_started, for a start that failed.
static int report_start(bool started, const char *fmt, ...)
{
	char report[1 + message_size];
	std::size_t n = 0;
	std::va_list ap;

	va_start(ap, fmt);
	if (!report_awaited()) {
		if (fmt)
			vsay(fmt, ap);
	} else {
		report[0] = started ? '0' : '1';
		if (fmt)
			n = format_line(report + 1, message_size, fmt, ap);
		send_report(report, 1 + n);
	}
	va_end(ap);
	return not_started;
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

bool belongs_to_viewing(long session, const char *comm, std::size_t len, long own)
{
	if (len == 11 && std::memcmp(comm, "dbus-launch", 11) == 0)
		return false;
	return session == own;
}

verdict judge_end(const raw_end &e, const char *asked)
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
	if (asked) {
		v.end = ending::interrupted;
		v.as_asked = true;
		std::snprintf(v.failure, sizeof v.failure, "asked to end (%s)", asked);
	}
	if (v.end != ending::failed)
		v.status = 0;
	return v;
}

fate decide(const outcome &o)
{
	bool shown = o.end != ending::failed;

	if (!o.watched)
		return shown ? fate::deleted : fate::kept_failed;
	if (shown && o.received)
		return fate::deleted;
	if (!o.read)
		return o.end == ending::succeeded ? fate::kept_unread : fate::kept_failed_unread;
	if (!shown)
		return o.shown_long ? fate::deleted_after_failure : fate::kept_failed_read;
	return o.handed_on ? fate::kept_handed_on : fate::deleted;
}

// Deletes file or says why it is kept.  A name that no longer refers to
// the file we were given is someone else's now: left alone, unmentioned;
// one whose content has changed is no longer the picture we were given;
// a symbolic link names another's file, which is not ours to delete, nor
// is the link.
static void dispose(const char *file, fate f, const verdict &v, const char *watch_failed)
{
	const char *why;
	file_state now = file_now(file, &why);

	if (now == file_state::replaced)
		return;
	if (watch_failed)
		say("the watch of %s failed: %s", file_text, watch_failed);
	switch (f) {
	case fate::deleted:
	case fate::deleted_after_failure:
		if (now == file_state::changed)
			say("%s was changed while it was shown; kept", file_text);
		else if (now == file_state::moved)
			say("%s was moved away while it was shown; kept", file_text);
		else if (now == file_state::unknown)
			say("cannot tell whether %s is still the file given: %s; kept", file_text, why);
		else if (name_is_link())
			say("%s is a symbolic link; it and the file it names are kept", file_text);
		else if (!delete_file(file, &why))
			say("cannot delete %s: %s", file_text, why);
		else if (f == fate::deleted_after_failure)
			say("%s %s after showing %s, which is deleted", viewer_text, v.failure,
			    file_text);
		return;
	case fate::kept_unread:
		say("%s ended without reading %s, which another program may be "
		    "showing; kept", viewer_text, file_text);
		return;
	case fate::kept_handed_on:
		say("%s ended and another program opened %s, which it may be "
		    "showing; kept", viewer_text, file_text);
		return;
	case fate::kept_failed_unread:
		// Ended at the caller's request, the viewer did not fail.
		if (v.as_asked)
			say("%s before anyone read %s; kept", v.failure, file_text);
		else
			say("%s %s before anyone read %s; kept", viewer_text, v.failure, file_text);
		return;
	case fate::kept_failed_read:
		say("%s %s after reading %s; kept", viewer_text, v.failure, file_text);
		return;
	case fate::kept_failed:
		say("%s %s; %s kept", viewer_text, v.failure, file_text);
		return;
	case fate::kept_unknown:
		say("cannot look at who holds %s: %s; kept", file_text, receivers_failure());
		return;
	case fate::kept_held:
		say("cannot go on apart from the caller: %s; %s kept", apart_failure(), file_text);
		return;
	}
}

static bool opened_by_now()
{
	return opened_within(0) == after::opened;
}

// Goes on apart from the caller, where the system lets it: once the new
// process is in a session of its own and, when file is given, watches it
// anew, the caller's process (which then gets parted) lets go, telling
// it whether the file was opened before that.
static bool unwatched_apart;

static after part(const char *file)
{
	const char *why;

	switch (go_apart()) {
	case parting::went_apart:
		if (hand_over(file ? opened_by_now : nullptr))
			return after::parted;
		break; // it ended first: the work is still ours
	case parting::now_apart:
		// No inotify instance left to us: the rest goes on unwatched,
		// apart from the caller all the same.
		if (file && !watch_start(file, &why)) {
			unwatched_apart = true;
			opens_unseen();
		}
		if (took_over())
			return after::opened;
		break;
	case parting::stayed:
		break;
	}
	return after::quiet;
}

// The moment after a quick viewer's end, whose start the caller waits
// for; the rest is spent apart from it.  A file that could not be deleted
// at the end is not handed to a process apart: the caller is told now.
static after linger(const char *file)
{
	const char *why;

	if (apart_from_caller())
		return opened_within(linger_ms);
	after a = opened_within(held_ms);
	if (a != after::quiet || !may_delete(file, &why))
		return a;
	a = part(file);
	// Where there is no going apart, nothing seen holds the file: it goes.
	if (a != after::quiet || !apart_from_caller())
		return a;
	if (unwatched_apart) {
		rest(static_cast<int>(linger_ms - held_ms));
		return after::quiet;
	}
	return opened_within(linger_ms - held_ms);
}

// Before the file goes, whoever else has it open then, and when handed,
// the program it was handed to, is waited for, apart from the caller.
static after wait_for_others(const char *file, bool handed)
{
	const char *why;

	switch (still_held(handed)) {
	case holding::free:
		return after::quiet;
	case holding::unknown:
		return after::unknown;
	case holding::held:
		break;
	}
	if (!may_delete(file, &why))
		return after::quiet;
	if (!apart_from_caller() && part(nullptr) == after::parted)
		return after::parted;
	if (!apart_from_caller())
		return after::stayed;
	return wait_for_holders(handed);
}

// Once the viewing has ended, the file is still the viewer's until
// whoever read it meanwhile has closed it.  Where a program outside the
// viewing may show it (it has the file open at the viewing's end, or a
// quick viewer may have handed it on, or one that never read it), a look
// at that end finds who took it; the program it was handed to then holds
// its deletion back; *outside tells so.
static after wait_after_viewing(const char *file, const viewing_seen &s, const verdict &v,
                                bool *outside)
{
	const char *why;

	*outside = false;
	if (!s.watched || v.end == ending::failed)
		return after::quiet;
	bool quick = s.read && s.shown_ms < quick_ms, unread = !s.read && v.end == ending::succeeded;
	if (!s.open && !quick && !unread)
		return after::quiet;
	*outside = true;
	look_for_receivers();
	// The caller waits a moment for its close, the rest is spent apart.
	if (s.open) {
		after a = wait_last_close(apart_from_caller() ? -1 : held_ms);
		return a == after::still_open ? after::quiet : a;
	}
	// A file that is no longer the picture we were given is kept at once,
	// with the line while the caller is there for it.
	if (quick)
		return file_now(file, &why) == file_state::same ? linger(file) : after::quiet;
	return opened_within(held_ms);
}

// Deletes the file once it has been shown and nobody holds it any more,
// or keeps it; in the caller's process, unless that has gone on apart.
static void deal_with(const char *file, const viewing_seen &s, const verdict &v)
{
	const char *why;
	bool outside;
	after a = wait_after_viewing(file, s, v, &outside);
	const char *watch_failed = a == after::failed ? watch_failure() : s.watch_failure;
	bool handed_on = a == after::opened;
	if (handed_on) {
		file_opened();
		look_for_receivers();
	}
	bool handed = outside || handed_on;
	bool received = handed && receiver_known();
	bool shown_long = s.read && s.shown_ms >= quick_ms;
	fate f = decide({s.watched && !watch_failed, s.read, shown_long, handed_on, received, v.end});
	bool deleting = f == fate::deleted || f == fate::deleted_after_failure;

	// Who took the picture cannot be told: it may show it still.
	if (deleting && handed && receivers_failure())
		f = fate::kept_unknown;
	// A key or a request to end that cut the wait short wants it over.
	else if (a != after::parted && a != after::cut_short && deleting &&
	         file_now(file, &why) == file_state::same) {
		if (s.watched && !watch_failed)
			take_in_opens();
		a = wait_for_others(file, handed);
		if (a == after::unknown)
			f = fate::kept_unknown;
		else if (a == after::stayed)
			f = fate::kept_held;
	}
	if (a != after::parted)
		dispose(file, f, v, watch_failed);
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
			report_start(false, "cannot start %s or %s: %s; set NUMWERK_IMAGE_VIEWER "
			             "to a viewer; %s kept", first, opener, why, file_text);
			return nullptr;
		}
		program = opener;
	}
	escape_name(program, viewer_text, sizeof viewer_text);
	report_start(false, "cannot start %s: %s; %s kept", viewer_text, why, file_text);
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
		return report_start(false, "cannot start a viewer: NUMWERK_IMAGE_VIEWER is "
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
		return report_start(false, "%s: %s", file_text, why);
	receivers_note(file);
	bool watched = watch_start(file, &why);
	const char *unwatched = !watched ? why : nullptr;
	take_signals();
	adopt_descendants();
	const char *program = start(argv[0], argv, arg, opener, !viewer);
	if (!program)
		return not_started;
	receivers_start(program);
	escape_name(program, viewer_text, sizeof viewer_text);
	if (unwatched)
		report_start(true, "cannot watch %s: %s; it goes when the viewer ends", file_text,
		             unwatched);
	else
		report_start(true, nullptr);

	viewing_seen s = wait_viewing(watched);
	verdict v = judge_end(viewer_end(), end_request());
	deal_with(file, s, v);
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
		return report_start(false, "cannot start a viewer: %s; %s kept",
		                    std::strerror(ENOMEM), file_text);
	std::memcpy(dashed, "./", 2);
	std::memcpy(dashed + 2, file, n);
	int result = show_as(file, dashed, default_viewer, default_option, opener);
	std::free(dashed);
	return result;
}

static int cannot_detach(const char *why)
{
	say("cannot start a second instance: %s; %s kept", why, file_text);
	return not_started;
}

// The report's line, after its status byte, is the second instance's:
// why it did not start a viewer, or what it tells all the same.
int detach(const char *file, int (*show_form)(const char *file))
{
	char report[1 + message_size];
	const char *why;

	escape_name(file, file_text, sizeof file_text);
	if (!start_second_instance(file, show_form, &why))
		return cannot_detach(why);
	std::size_t n = read_report(report, sizeof report - 1);
	if (n == 0 || (n == 1 && report[0] != '0'))
		return cannot_detach("it ended before it started a viewer");
	report[n] = '\0';
	if (n > 1)
		write_line(report + 1);
	return report[0] == '0' ? 0 : not_started;
}
