// SPDX-License-Identifier: ISC
#include "rules.h"

#include <cstdio>
#include <cstring>

bool belongs_to_viewing(long session, const char *comm, std::size_t len, long own)
{
	if (len == 11 && std::memcmp(comm, "dbus-launch", 11) == 0)
		return false;
	return session == own;
}

void judge_end(const raw_end &e, const char *asked, viewing_end &v)
{
	v.as_asked = false;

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
}

fate decide(const viewing_end &o)
{
	bool shown = o.end != ending::failed;
	bool shown_long = o.read && o.shown_ms >= quick_ms;

	if (!o.watched)
		return shown ? fate::deleted : fate::kept_failed;
	if (shown && o.received)
		return fate::deleted;
	if (!o.read)
		return o.end == ending::succeeded ? fate::kept_unread : fate::kept_failed_unread;
	if (!shown)
		return shown_long ? fate::deleted_after_failure : fate::kept_failed_read;
	return o.handed_on ? fate::kept_handed_on : fate::deleted;
}

receipt receiver_of(const taker &t)
{
	if (t.took && (t.watching || t.shares_program))
		return receipt::sure;
	// An instance of the viewing's program that shows the folder took the
	// picture too, though its open may be too short for a look to see (eog
	// reads a small picture in a millisecond) or come late.
	if (t.shares_program && t.watching)
		return receipt::sure;
	if (t.watching && !t.watched_at_start)
		return receipt::sure;
	// One of the user's own on the viewing's display that shows nothing by
	// which a look could tell (geeqie reads the picture only once its
	// window shows, and keeps no watch): where no sure one is found.
	// Another imgshow's viewer is that imgshow's, with pictures of its own.
	if (t.shares_program && t.on_its_own && t.our_display)
		return receipt::unless_another;
	// Or one that watched the folder there as an open came that no look
	// could tell whose: on a loaded machine an open of a millisecond or two
	// passes before the look (eog running on the folder, which the bus
	// hands the picture to).
	if (t.took_unseen && t.watching && t.on_its_own && t.our_display)
		return receipt::unless_another;
	return receipt::none;
}

bool launcher(const char *program)
{
	static const char *const names[] = {
		"xdg-open", "gio", "gvfs-open", "gnome-open", "kde-open", "kde-open5", "kde-open6",
		"kioclient", "kioclient5", "exo-open", "mimeopen", "run-mailcap", "see", "open",
		"dbus-send", "gdbus", "flatpak", "snap",
		"env", "nohup", "setsid", "timeout", "nice", "sudo", "doas", "xargs",
	};

	for (const char *name : names)
		if (std::strcmp(program, name) == 0)
			return true;
	return false;
}

bool go_between(const char *program)
{
	// cat shows a picture in a terminal, and runs in many a pipeline.
	static const char *const names[] = {
		"cat", "sh", "dash", "bash", "zsh", "ksh", "mksh", "yash", "fish", "csh", "tcsh", "busybox",
		"node", "nodejs", "java", "php", "tclsh", "wish",
	};
	// Interpreters are named by their version too (python3.11, perl5.36).
	static const char *const families[] = {"python", "perl", "ruby", "lua", "tclsh", "wish"};

	if (launcher(program))
		return true;
	for (const char *name : names)
		if (std::strcmp(program, name) == 0)
			return true;
	for (const char *family : families) {
		std::size_t n = std::strlen(family);
		if (std::strncmp(program, family, n) == 0 &&
		    std::strspn(program + n, "0123456789.") == std::strlen(program + n))
			return true;
	}
	return false;
}
