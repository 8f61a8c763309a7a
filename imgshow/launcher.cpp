// SPDX-License-Identifier: ISC
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "escape.h"
#include "messages.h"
#include "platform.h"
#include "receivers.h"
#include "rules.h"
#include "wait.h"
#include "watch.h"

// Deletes file or says why it is kept.  A name that no longer refers to
// the file we were given is someone else's now: left alone, unmentioned;
// one whose content has changed is no longer the picture we were given;
// a symbolic link names another's file, which is not ours to delete, nor
// is the link.
static void dispose(const char *file, fate f, const viewing_end &v)
{
	const char *why;
	file_state now = file_now(file, &why);

	if (now == file_state::replaced)
		return;
	if (v.watch_failure)
		say("the watch of %s failed: %s", file_text, v.watch_failure);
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

// Whether the process apart could not watch the file anew.
static bool unwatched_apart;

// Goes on apart from the caller, where the system lets it: once the new
// process is in a session of its own and, when file is given, watches it
// anew, the caller's process lets go, telling it whether the file was
// opened before that; gone_apart tells the caller's that nothing more is
// its own to do.

static after go_apart_with(const char *file)
{
	const char *why;

	switch (go_apart()) {
	case apart_side::caller:
		if (apart_hand_over(file ? opened_by_now : nullptr))
			return after::gone_apart;
		break; // it ended first: the work is still ours
	case apart_side::apart:
		// No watch left to us (the user's limit reached): the rest goes
		// on unwatched, apart from the caller all the same.
		if (file && !watch_start(file, &why)) {
			unwatched_apart = true;
			opens_unseen();
		}
		if (apart_take_over())
			return after::opened;
		break;
	case apart_side::none:
		break;
	}
	return after::quiet;
}

// What is left of ms counted from the viewing's end, which a look may
// have kept us from seeing at once: the caller's moment is from the end.
static long long left_of(long long ms)
{
	return std::max(0LL, viewing_end_ms() + ms - now_ms());
}

// The moment after a quick viewer's end, whose start the caller waits
// for; the rest is spent apart from it.  A file that could not be deleted
// at the end is not handed to a process apart: the caller is told now.
static after linger(const char *file)
{
	const char *why;

	if (apart_from_caller())
		return opened_within(left_of(linger_ms));
	after a = opened_within(left_of(held_ms));
	if (a != after::quiet || !may_delete(file, &why))
		return a;
	a = go_apart_with(file);
	// Where there is no going apart, nothing seen holds the file: it goes.
	if (a != after::quiet || !apart_from_caller())
		return a;
	if (unwatched_apart) {
		rest(static_cast<int>(left_of(linger_ms)));
		return after::quiet;
	}
	return opened_within(left_of(linger_ms));
}

// Before the file goes, whoever else has it open then, and when handed,
// the program it was handed to, is waited for, apart from the caller.
static after wait_for_others(const char *file, bool handed)
{
	const char *why;
	after a = held_now(handed);

	if (a != after::still_open)
		return a;
	if (!may_delete(file, &why))
		return after::quiet;
	if (!apart_from_caller() && go_apart_with(nullptr) == after::gone_apart)
		return after::gone_apart;
	if (!apart_from_caller())
		return after::not_apart;
	return wait_for_holders(handed);
}

// Once the viewing has ended, the file is still the viewer's until
// whoever read it meanwhile has closed it.  Where a program outside the
// viewing may show it (it has the file open at the viewing's end, or a
// quick viewer may have handed it on, or one that never read it), a look
// at that end finds who took it; the program it was handed to then holds
// its deletion back; *outside tells so.
static after wait_after_viewing(const char *file, const viewing_end &s, bool *outside)
{
	const char *why;

	*outside = false;
	if (!s.watched || s.end == ending::failed)
		return after::quiet;
	bool quick = s.read && s.shown_ms < quick_ms, unread = !s.read && s.end == ending::succeeded;
	if (!s.open && !quick && !unread)
		return after::quiet;
	*outside = true;
	look_for_receivers();
	// The caller waits a moment for its close, the rest is spent apart.
	if (s.open) {
		after a = wait_last_close(apart_from_caller() ? -1 : left_of(held_ms));
		return a == after::still_open ? after::quiet : a;
	}
	// A file that is no longer the picture we were given is kept at once,
	// with the line while the caller is there for it.
	if (quick)
		return file_now(file, &why) == file_state::same ? linger(file) : after::quiet;
	// Where someone watches the folder, it may be the one the picture went
	// to, slow to open it (an eog that the bus runs): the moment after the
	// end is a quick viewer's, of which the caller waits held_ms.
	if (watcher_known() && file_now(file, &why) == file_state::same)
		return linger(file);
	return opened_within(left_of(held_ms));
}

// Deletes the file once it has been shown and nobody holds it any more,
// or keeps it; in the caller's process, unless that has gone on apart.
static void deal_with(const char *file, viewing_end &v)
{
	const char *why;
	bool outside;
	after a = wait_after_viewing(file, v, &outside);

	if (a == after::failed && !v.watch_failure)
		v.watch_failure = watch_failure();
	v.watched = v.watched && !v.watch_failure;
	v.handed_on = a == after::opened;
	if (v.handed_on) {
		file_opened(false);
		look_for_receivers();
	}
	bool handed = outside || v.handed_on;
	v.received = handed && receiver_known();
	fate f = decide(v);
	bool deleting = f == fate::deleted || f == fate::deleted_after_failure;

	// Who took the picture cannot be told: it may show it still.
	if (handed && receivers_failure() &&
	    (deleting || f == fate::kept_unread || f == fate::kept_handed_on))
		f = fate::kept_unknown;
	// A key or a request to end that cut the wait short wants it over.
	else if (a != after::gone_apart && a != after::cut_short && deleting &&
	         file_now(file, &why) == file_state::same) {
		if (v.watched)
			take_in_opens();
		a = wait_for_others(file, handed);
		if (a == after::unknown)
			f = fate::kept_unknown;
		else if (a == after::not_apart)
			f = fate::kept_held;
	}
	if (a != after::gone_apart)
		dispose(file, f, v);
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
	take_signals();
	bool watched = watch_start(file, &why);
	const char *unwatched = !watched ? why : nullptr;
	adopt_descendants();
	const char *program = start(argv[0], argv, arg, opener, !viewer);
	if (!program)
		return not_started;
	escape_name(program, viewer_text, sizeof viewer_text);
	if (unwatched)
		report_start(true, "cannot watch %s: %s; it goes when the viewer ends", file_text,
		             unwatched);
	else
		report_start(true, nullptr);
	// Once the caller of the detaching form has its answer.
	receivers_start(program);

	viewing_end v = wait_viewing(watched);
	judge_end(viewer_end(), end_request(), v);
	deal_with(file, v);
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
