// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "launcher.h"

namespace {

struct Case {
	const char *name;
	bool watched, read;
	ending end;
	fate expected;
};

const Case cases[] = {
	{"shown_and_closed", true, true, ending::succeeded, fate::deleted},
	{"shown_and_interrupted", true, true, ending::interrupted, fate::deleted},
	{"read_and_failed", true, true, ending::failed, fate::kept_failed_read},
	{"handed_on", true, false, ending::succeeded, fate::kept_unread},
	{"interrupted_unread", true, false, ending::interrupted, fate::kept_failed_unread},
	{"failed_unread", true, false, ending::failed, fate::kept_failed_unread},
	{"unwatched_succeeded", false, false, ending::succeeded, fate::deleted},
	{"unwatched_interrupted", false, false, ending::interrupted, fate::deleted},
	{"unwatched_failed", false, false, ending::failed, fate::kept_failed},
};

class Decide : public testing::TestWithParam<Case> {};

TEST_P(Decide, KeepsWhatWasNotShown)
{
	const Case &c = GetParam();
	EXPECT_EQ(decide(c.watched, c.read, c.end), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fate, Decide, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
