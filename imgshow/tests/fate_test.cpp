// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "launcher.h"

namespace {

struct Case {
	const char *name;
	outcome o;
	fate expected;
};

constexpr ending ok = ending::succeeded, key = ending::interrupted, bad = ending::failed;

const Case cases[] = {
	// watched, read, opened after the end, how the viewer ended
	{"shown_and_closed", {true, true, false, ok}, fate::deleted},
	{"shown_and_interrupted", {true, true, false, key}, fate::deleted},
	{"read_then_handed_on", {true, true, true, ok}, fate::kept_handed_on},
	{"read_interrupted_then_opened_by_another", {true, true, true, key}, fate::kept_handed_on},
	{"read_and_failed", {true, true, false, bad}, fate::kept_failed_read},
	{"read_failed_then_opened_by_another", {true, true, true, bad}, fate::kept_failed_read},
	{"handed_on_unread", {true, false, false, ok}, fate::kept_unread},
	{"interrupted_unread", {true, false, false, key}, fate::kept_failed_unread},
	{"failed_unread", {true, false, false, bad}, fate::kept_failed_unread},
	{"unwatched_succeeded", {false, false, false, ok}, fate::deleted},
	{"unwatched_interrupted", {false, false, false, key}, fate::deleted},
	{"unwatched_failed", {false, false, false, bad}, fate::kept_failed},
};

class Decide : public testing::TestWithParam<Case> {};

TEST_P(Decide, KeepsWhatWasNotShown)
{
	const Case &c = GetParam();
	EXPECT_EQ(decide(c.o), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fate, Decide, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
