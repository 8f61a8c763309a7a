// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "rules.h"

namespace {

struct Case {
	const char *name;
	viewing_end o;
	fate expected;
};

// A viewing's end as the table gives it: watched, read, shown from then
// on for quick_ms, opened after the end, taken by a receiver, how the
// viewer ended.
constexpr viewing_end ended(bool watched, bool read, bool shown_long, bool handed_on,
                            bool received, ending end)
{
	viewing_end v = {};
	v.watched = watched;
	v.read = read;
	v.shown_ms = !read ? -1 : shown_long ? quick_ms + 500 : quick_ms - 700;
	v.end = end;
	v.handed_on = handed_on;
	v.received = received;
	return v;
}

constexpr ending ok = ending::succeeded, key = ending::interrupted, bad = ending::failed;

const Case cases[] = {
	{"shown_and_closed", ended(true, true, true, false, false, ok), fate::deleted},
	{"a_quick_viewer_s", ended(true, true, false, false, false, ok), fate::deleted},
	{"shown_and_interrupted", ended(true, true, true, false, false, key), fate::deleted},
	{"read_then_handed_on", ended(true, true, false, true, false, ok), fate::kept_handed_on},
	{"read_interrupted_then_opened_by_another", ended(true, true, false, true, false, key),
	 fate::kept_handed_on},
	{"read_and_failed_at_once", ended(true, true, false, false, false, bad), fate::kept_failed_read},
	{"read_failed_then_opened_by_another", ended(true, true, false, true, false, bad),
	 fate::kept_failed_read},
	// The display gone, the viewer killed, once the user has seen it.
	{"shown_then_failed", ended(true, true, true, false, false, bad), fate::deleted_after_failure},
	{"handed_on_unread", ended(true, false, false, false, false, ok), fate::kept_unread},
	{"interrupted_unread", ended(true, false, false, false, false, key), fate::kept_failed_unread},
	{"failed_unread", ended(true, false, false, false, false, bad), fate::kept_failed_unread},
	// The receiver is followed until it lets go, whether it took the
	// file while the viewing ran or after it.
	{"read_then_handed_to_a_receiver", ended(true, true, false, true, true, ok), fate::deleted},
	{"taken_by_a_receiver_while_the_viewing_ran", ended(true, true, false, false, true, ok),
	 fate::deleted},
	{"unread_handed_to_a_receiver", ended(true, false, false, true, true, ok), fate::deleted},
	{"unread_and_taken_by_one_that_began_to_watch", ended(true, false, false, false, true, ok),
	 fate::deleted},
	{"unread_handed_to_no_receiver", ended(true, false, false, true, false, ok), fate::kept_unread},
	{"failed_and_taken_by_a_receiver", ended(true, true, false, true, true, bad),
	 fate::kept_failed_read},
	{"unread_failed_and_taken_by_a_receiver", ended(true, false, false, true, true, bad),
	 fate::kept_failed_unread},
	{"unwatched_succeeded", ended(false, false, false, false, false, ok), fate::deleted},
	{"unwatched_interrupted", ended(false, false, false, false, false, key), fate::deleted},
	{"unwatched_failed", ended(false, false, false, false, false, bad), fate::kept_failed},
};

class Decide : public testing::TestWithParam<Case> {};

TEST_P(Decide, KeepsWhatWasNotShown)
{
	const Case &c = GetParam();
	EXPECT_EQ(decide(c.o), c.expected);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fate, Decide, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
