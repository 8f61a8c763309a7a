// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "launcher.h"

namespace {

// Checks decide, which turns what was seen of a viewing into the fate of the file, against a table
// of outcomes. Every row runs as a test of its own: the suite hands it to the test body, which
// compares decide's answer with the fate in the row.
struct Case {
	const char *name;
	outcome o;
	fate expected;
};

constexpr ending ok = ending::succeeded, key = ending::interrupted, bad = ending::failed;

// The ending weighs differently by row: interrupted counts like succeeded when the file was read
// or not watched, but like failed when it was watched and never read. A failed ending keeps the
// file even when it is followed, so {true, true, true, true, bad} gives kept_failed_read.
const Case cases[] = {
	// watched, read, opened after the end, followed, how the viewer ended
	{"shown_and_closed", {true, true, false, false, ok}, fate::deleted},
	{"shown_and_interrupted", {true, true, false, false, key}, fate::deleted},
	{"read_then_handed_on", {true, true, true, false, ok}, fate::kept_handed_on},
	{"read_interrupted_then_opened_by_another", {true, true, true, false, key}, fate::kept_handed_on},
	{"read_and_failed", {true, true, false, false, bad}, fate::kept_failed_read},
	{"read_failed_then_opened_by_another", {true, true, true, false, bad}, fate::kept_failed_read},
	{"handed_on_unread", {true, false, false, false, ok}, fate::kept_unread},
	{"interrupted_unread", {true, false, false, false, key}, fate::kept_failed_unread},
	{"failed_unread", {true, false, false, false, bad}, fate::kept_failed_unread},
	// A program it was handed to that watches it, or its folder, is
	// followed until it lets go.
	{"read_then_handed_to_one_that_watches", {true, true, true, true, ok}, fate::deleted},
	{"unread_handed_to_one_that_watches", {true, false, true, true, ok}, fate::deleted},
	{"unread_handed_to_one_that_does_not", {true, false, true, false, ok}, fate::kept_unread},
	{"failed_and_watched_by_another", {true, true, true, true, bad}, fate::kept_failed_read},
	{"unread_failed_and_watched_by_another", {true, false, true, true, bad},
	 fate::kept_failed_unread},
	{"unwatched_succeeded", {false, false, false, false, ok}, fate::deleted},
	{"unwatched_interrupted", {false, false, false, false, key}, fate::deleted},
	{"unwatched_failed", {false, false, false, false, bad}, fate::kept_failed},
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
