// SPDX-License-Identifier: ISC
#include "wait.h"

#include <algorithm>

#include "platform.h"
#include "receivers.h"
#include "watch.h"

// The look at what belongs to the viewing comes on time, also while the
// file's events keep coming.  Once the opens that have come are taken in,
// a look at who has the file open finds a program outside the viewing
// that took it while the viewing ran.
viewing_end wait_viewing(bool watched)
{
	viewing_end s = {};
	s.watched = watched;
	s.shown_ms = -1;
	long long first_open = 0, recheck_at = now_ms() + recheck_ms;
	bool look_due = false;

	if (!watched) {
		opens_unseen();
		wait_unwatched();
		return s;
	}
	for (;;) {
		long long left = recheck_at - now_ms();
		if (left <= 0) {
			recheck_viewing();
			recheck_at = now_ms() + recheck_ms;
			continue;
		}
		switch (watch_next(look_due ? 0 : static_cast<int>(left))) {
		case watch_event::opened:
			if (!s.read)
				first_open = now_ms();
			s.read = s.open = true;
			file_opened(true);
			look_due = true;
			break;
		case watch_event::closed:
			s.open = false;
			break;
		case watch_event::viewing_ended:
			// Not the time we came to see the end: a look may have
			// kept us from it, and a quick viewer then seems slow.
			if (s.read)
				s.shown_ms = std::max(0LL, viewing_end_ms() - first_open);
			return s;
		case watch_event::timed_out:
			if (look_due)
				look_for_receivers();
			look_due = false;
			break;
		case watch_event::signalled:
			break;
		case watch_event::failed:
			// From here on nothing tells who reads the file.
			s.watched = false;
			s.watch_failure = watch_failure();
			opens_unseen();
			wait_unwatched();
			return s;
		}
	}
}

// A watch may merge repeated events into one, so a count of opens and
// closes could drift; the last event of those that have come tells the
// state.  Only a signal that comes from now on cuts the wait short, not
// the key that may have ended the viewer.  An open seen here is not looked
// at: who has the file open is then for a later look to tell.
after wait_last_close(long long ms)
{
	unsigned signals = signal_count();
	long long end = now_ms() + ms;
	bool open = true;

	if (asked_to_end())
		return after::cut_short;
	for (;;) {
		long long left = end - now_ms();
		int wait = !open ? 0 : ms < 0 ? -1 : left > 0 ? static_cast<int>(left) : 0;
		switch (watch_next(wait)) {
		case watch_event::opened:
			open = true;
			opens_unseen();
			break;
		case watch_event::closed:
			open = false;
			break;
		case watch_event::signalled:
			if (signal_count() != signals)
				return after::cut_short;
			break;
		case watch_event::failed:
			return after::failed;
		case watch_event::timed_out:
			if (!open)
				return after::quiet;
			if (ms >= 0 && left <= 0)
				return after::still_open;
			break;
		case watch_event::viewing_ended:
			break;
		}
	}
}

after opened_within(long long ms)
{
	unsigned signals = signal_count();
	long long end = now_ms() + ms;

	if (asked_to_end())
		return after::cut_short;
	// Once at least: with ms 0, what has come by now.
	for (long long left = ms;; left = end - now_ms()) {
		switch (watch_next(left > 0 ? static_cast<int>(left) : 0)) {
		case watch_event::opened:
			return after::opened;
		case watch_event::signalled:
			if (signal_count() != signals)
				return after::cut_short;
			break;
		case watch_event::failed:
			return after::failed;
		case watch_event::timed_out:
			if (left <= 0)
				return after::quiet;
			break;
		case watch_event::closed:
		case watch_event::viewing_ended:
			break;
		}
	}
}

after held_now(bool handed)
{
	switch (still_held(handed)) {
	case holding::free:
		return after::quiet;
	case holding::unknown:
		return after::unknown;
	case holding::held:
		break;
	}
	return after::still_open;
}

after wait_for_holders(bool handed)
{
	unsigned signals = signal_count();

	watch_stop();
	opens_unseen();
	if (asked_to_end())
		return after::cut_short;
	for (;;) {
		long long start = now_ms();
		after a = held_now(handed);
		if (a != after::still_open)
			return a;
		// A look that costs, as at a watcher of many thousand watches, whose
		// every line the kernel writes out anew, comes seldom: it takes a
		// two-hundredth of the wait at most.
		long long ms = std::clamp<long long>(200 * (now_ms() - start), holders_recheck_ms,
		                                     holders_recheck_most_ms);
		if (!rest(static_cast<int>(ms)) && signal_count() != signals)
			return after::cut_short;
	}
}

void take_in_opens()
{
	for (;;) {
		switch (watch_next(0)) {
		case watch_event::opened:
			file_opened(false);
			look_for_receivers();
			break;
		case watch_event::timed_out:
			return;
		case watch_event::failed:
			opens_unseen();
			return;
		case watch_event::closed:
		case watch_event::viewing_ended:
		case watch_event::signalled:
			break;
		}
	}
}
