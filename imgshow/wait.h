// SPDX-License-Identifier: ISC
#ifndef WAIT_H
#define WAIT_H

#include "rules.h"

// The waits of a viewing, on top of the watch (watch.h) and the system
// layer (platform.h).

// Waits until the viewing has ended, following the watch when watched;
// gives what the watch saw of it.
viewing_end wait_viewing(bool watched);

// How a wait after the viewing ended: nobody opened the file (or nobody
// has it open any more); someone opened it; someone has it open still, at
// the wait's limit; a key or a request to end cut it short; the watch
// failed; who holds the file can no longer be known; someone holds it and
// there is no going apart from the caller to wait (not_apart); or the rest
// of it goes on in a process apart from the caller, and this one's work is
// done (gone_apart).
enum class after { quiet, opened, still_open, cut_short, failed, unknown, not_apart, gone_apart };

// Waits until nobody has the file open any more, for up to ms
// milliseconds (-1: no limit).
after wait_last_close(long long ms);

// Waits up to ms milliseconds for an open of the file; the viewing has
// ended, so it is someone else's.
after opened_within(long long ms);

// How often, in milliseconds, a wait for the file's holders (receivers.h)
// looks again: at least, and at most where a look costs.
constexpr int holders_recheck_ms = 2000;
constexpr int holders_recheck_most_ms = 30000;

// Whether someone else holds the file now (receivers.h's still_held), as
// a wait tells it: quiet when nobody does, still_open when someone does,
// unknown when it cannot be known.
after held_now(bool handed);

// Waits until nobody else has the file open, nor, when handed, holds it
// as the program it was handed to; without a watch of its own.
after wait_for_holders(bool handed);

// Takes in the opens that the watch has seen and not yet given, each with
// a look at who has the file open.
void take_in_opens();

#endif
