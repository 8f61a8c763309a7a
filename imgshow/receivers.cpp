// SPDX-License-Identifier: ISC
#include "receivers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "holders.h"

namespace {

// A process outside the viewing that held the file at a look.
struct known {
	holder h;
	taker t;
	receipt receiver;
	bool seen_watching;
};

known seen[64];
int seen_count;
// Why a look since the start failed, or nullptr; whether nothing can be
// known here at all; whether a look came after every open since the
// start, so that those seen are all that have the file open.
const char *failure;
bool unknowable;
bool covered;
char programs[16][sizeof holder::program];
int program_count;
// An open whose opener the look after it is yet to tell: one outside the
// viewing, or nobody seen; whether it came while the viewing ran.
bool claim_due, claim_in_viewing;

void add_program(const char *name)
{
	for (int i = 0; i < program_count; i++)
		if (std::strcmp(programs[i], name) == 0)
			return;
	if (program_count < static_cast<int>(std::size(programs))) {
		std::strncpy(programs[program_count], name, sizeof programs[0] - 1);
		programs[program_count++][sizeof programs[0] - 1] = '\0';
	}
}

bool viewing_ran(const char *name)
{
	for (int i = 0; i < program_count; i++)
		if (std::strcmp(programs[i], name) == 0)
			return !go_between(name);
	return false;
}

// Whether the viewing ran nothing but launchers, which read nothing
// themselves: an open while it ran was then another's.
bool launchers_only()
{
	for (int i = 0; i < program_count; i++)
		if (!launcher(programs[i]))
			return false;
	return program_count > 0;
}

known *find(const holder &h)
{
	for (int i = 0; i < seen_count; i++)
		if (seen[i].h.pid == h.pid && seen[i].h.since == h.since)
			return &seen[i];
	return nullptr;
}

// Judges k anew from what was last seen of it.
void judge(known &k)
{
	k.t.took |= k.h.open;
	k.t.watching = k.h.watching;
	k.t.shares_program = viewing_ran(k.h.program);
	k.t.on_its_own = !k.h.under_another;
	k.t.our_display = k.h.our_display;
	k.receiver = std::max(k.receiver, receiver_of(k.t));
}

// Takes in what a look saw; at_start, before anyone could take the file;
// opens_only, when it did not look at watches.
void take_in(const holder *list, int n, bool at_start, bool opens_only)
{
	for (int i = 0; i < n; i++)
		if (list[i].in_viewing)
			add_program(list[i].program);
	for (int i = 0; i < n; i++) {
		const holder &h = list[i];
		if (h.in_viewing)
			continue;
		known *k = find(h);
		if (!k) {
			if (seen_count == static_cast<int>(std::size(seen)))
				continue;
			k = &seen[seen_count++];
			*k = {h, {at_start && h.watching, false, false, false, false, false, false},
			      receipt::none, false};
		}
		// The first look comes once the viewer runs: an open it sees may
		// be a take already.
		bool watching = k->h.watching;
		k->h = h;
		if (opens_only)
			k->h.watching = watching;
		k->seen_watching |= !at_start && h.watching;
		judge(*k);
	}
}

// Where no look saw who opened the file, those that watched its folder
// on our display may have taken it: an open that came while the viewing
// ran is the viewing's own, unless all it ran were launchers.
void judge_unseen_open(const holder *list, int n)
{
	if (!claim_due)
		return;
	claim_due = false;
	for (int i = 0; i < n; i++)
		if (!list[i].in_viewing && list[i].open)
			return;
	if (claim_in_viewing && !launchers_only())
		return;
	for (int i = 0; i < seen_count; i++) {
		known &k = seen[i];
		k.t.took_unseen |= k.h.watching && k.h.our_display;
		judge(k);
	}
}

bool look(bool at_start, bool opens_only = false)
{
	holder list[128];
	const char *names[std::size(programs)], *why;
	int count = 0;

	for (int i = 0; i < program_count; i++)
		if (!go_between(programs[i]))
			names[count++] = programs[i];
	int n = holders_look(list, static_cast<int>(std::size(list)), names, count, opens_only,
	                     &why);

	if (n < 0) {
		if (!why)
			unknowable = true;
		else if (!failure)
			failure = why;
		covered = false;
		return false;
	}
	take_in(list, n, at_start, opens_only);
	if (!opens_only)
		judge_unseen_open(list, n);
	return true;
}

// Whether a sure receiver was ever known: then the others that only may
// be are not, also once it has let go.
bool sure_one()
{
	static bool found;

	for (int i = 0; i < seen_count && !found; i++)
		found = seen[i].receiver == receipt::sure;
	return found;
}

bool counts(const known &k)
{
	return k.receiver == receipt::sure ||
	       (k.receiver == receipt::unless_another && !sure_one());
}

bool holds(const known &k, bool handed)
{
	if (k.h.open)
		return true;
	if (!handed || !counts(k))
		return false;
	return k.seen_watching ? k.h.watching : true;
}

// Whether one of those known still holds the file, by a look at each that
// may.  Those that have ended are forgotten.
holding held_as_known(bool handed)
{
	holding held = holding::free;
	const char *why;

	for (int i = 0; i < seen_count; i++) {
		known &k = seen[i];
		if (!k.h.open && !(handed && k.receiver != receipt::none))
			continue;
		int alive = holder_again(k.h, false, &why);
		if (alive < 0) {
			if (!failure)
				failure = why;
			return holding::unknown;
		}
		if (!alive) {
			seen[i--] = seen[--seen_count];
			continue;
		}
		k.t.watching = k.h.watching;
		k.seen_watching |= k.h.watching;
		if (holds(k, handed))
			held = holding::held;
	}
	return held;
}

} // namespace

bool receivers_note(const char *file)
{
	const char *why;

	if (holders_note(file, &why))
		return true;
	unknowable = !why;
	failure = why;
	return false;
}

void receivers_start(const char *program)
{
	const char *slash = std::strrchr(program, '/');

	// The name the system gives a program is that of the file run.
	add_program(slash ? slash + 1 : program);
	if (!unknowable && !failure)
		covered = look(true);
}

void opens_unseen()
{
	covered = false;
}

const char *receivers_failure()
{
	return unknowable ? nullptr : failure;
}

void file_opened(bool in_viewing)
{
	const char *why;

	if (unknowable)
		return;
	claim_due = true;
	claim_in_viewing = in_viewing;
	for (int i = 0; i < seen_count; i++) {
		known &k = seen[i];
		if (holder_again(k.h, true, &why) < 0 && !failure)
			failure = why;
		judge(k);
		claim_due &= !k.h.open;
	}
}

void look_for_receivers()
{
	if (!unknowable)
		look(false);
}

bool receiver_known()
{
	for (int i = 0; i < seen_count; i++)
		if (counts(seen[i]))
			return true;
	return false;
}

bool watcher_known()
{
	for (int i = 0; i < seen_count; i++)
		if (seen[i].h.watching && !seen[i].h.under_another)
			return true;
	return false;
}

holding still_held(bool handed)
{
	if (unknowable)
		return holding::free;
	if (failure)
		return holding::unknown;
	holding h = held_as_known(handed);
	if (h != holding::free || covered)
		return h;
	// Unless the picture may have been handed on, only an open holds it
	// back, and who watches need not be read.
	if (!look(false, !handed))
		return unknowable ? holding::free : holding::unknown;
	for (int i = 0; i < seen_count; i++)
		if (holds(seen[i], handed))
			return holding::held;
	return holding::free;
}
