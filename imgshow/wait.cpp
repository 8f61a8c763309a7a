// SPDX-License-Identifier: ISC
#include "wait.h"

#include <chrono>

#include "platform.h"
#include "watch.h"

static long long now_ms()
{
	using namespace std::chrono;
	return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

viewing_seen wait_viewing(bool watched)
{
	viewing_seen s = {watched, nullptr, false, false, -1};
	long long closed_at = 0;

	if (!watched) {
		wait_unwatched();
		return s;
	}
	for (;;) {
		switch (watch_next(recheck_ms)) {
		case watch_event::opened:
			s.read = s.open = true;
			break;
		case watch_event::closed:
			s.open = false;
			closed_at = now_ms();
			break;
		case watch_event::viewing_ended:
			if (s.read && !s.open)
				s.quiet_ms = now_ms() - closed_at;
			return s;
		case watch_event::signalled:
			break;
		case watch_event::timed_out:
			recheck_viewing();
			break;
		case watch_event::failed:
			// From here on nothing tells who reads the file.
			s.watched = false;
			s.watch_failure = watch_failure();
			wait_unwatched();
			return s;
		}
	}
}

// A watch may merge repeated events into one, so a count of opens and
// closes could drift; the last event of those that have come tells the
// state.  Only a signal that comes from now on cuts the wait short, not
// the key that may have ended the viewer.
after wait_last_close()
{
	unsigned signals = signal_count();
	bool open = true;

	if (asked_to_end())
		return after::cut_short;
	for (;;) {
		switch (watch_next(open ? -1 : 0)) {
		case watch_event::opened:
			open = true;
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
	for (long long left = ms; left > 0; left = end - now_ms()) {
		switch (watch_next(static_cast<int>(left))) {
		case watch_event::opened:
			return after::opened;
		case watch_event::signalled:
			if (signal_count() != signals)
				return after::cut_short;
			break;
		case watch_event::failed:
			return after::failed;
		case watch_event::closed:
		case watch_event::viewing_ended:
		case watch_event::timed_out:
			break;
		}
	}
	return after::quiet;
}
