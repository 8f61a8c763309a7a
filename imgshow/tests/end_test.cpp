// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "rules.h"

namespace {

// Runs judge_end over a table of viewer ends and checks the four fields it sets. A row holds the
// raw end and the name of a request to end, or nullptr, then the ending, status and words
// expected. The parameterized test takes one row at a time, so a failure names its row.
struct Case {
	const char *name;
	raw_end e;
	const char *asked;
	ending end;
	int status;
	const char *failure;
};

constexpr auto exited = raw_end::exited, signalled = raw_end::signalled,
               unknown = raw_end::unknown;
constexpr ending ok = ending::succeeded, key = ending::interrupted, bad = ending::failed;

// The status is 0 wherever the ending is not failed, while the words keep the real code: 130 by
// the key gives status 0 and "ended with status 130".
const Case cases[] = {
	// how, code, signal name, by the key; asked to end
	{"success", {exited, 0, nullptr, false}, nullptr, ok, 0, "ended with status 0"},
	{"failure_passed_on", {exited, 3, nullptr, false}, nullptr, bad, 3, "ended with status 3"},
	{"shell_like_key_end", {exited, 130, nullptr, true}, nullptr, key, 0, "ended with status 130"},
	{"killed", {signalled, 15, "Terminated", false}, nullptr, bad, 128 + 15,
	 "ended on signal 15 (Terminated)"},
	{"killed_by_the_key", {signalled, 2, "Interrupt", true}, nullptr, key, 0,
	 "ended on signal 2 (Interrupt)"},
	{"not_known", {unknown, 0, nullptr, false}, nullptr, bad, 255, "ended, how is not known"},
	// Whatever the viewer made of a request to end, the caller ended it.
	{"asked_and_failed", {exited, 1, nullptr, false}, "Terminated", key, 0,
	 "asked to end (Terminated)"},
	{"asked_and_killed", {signalled, 15, "Terminated", false}, "Terminated", key, 0,
	 "asked to end (Terminated)"},
	{"asked_and_ended_well", {exited, 0, nullptr, false}, "Hangup", key, 0,
	 "asked to end (Hangup)"},
	// Windows' status values
	{"access_violation", {exited, 0xC0000005, nullptr, false}, nullptr, bad,
	 static_cast<int>(0xC0000005), "ended with status 0xC0000005"},
	{"console_ctrl_c", {exited, 0xC000013A, nullptr, true}, nullptr, key, 0,
	 "ended with status 0xC000013A"},
};

class JudgeEnd : public testing::TestWithParam<Case> {};

TEST_P(JudgeEnd, StatusAndWords)
{
	const Case &c = GetParam();
	// Zeroed, which makes end succeeded and as_asked false before the call.
	viewing_end v = {};
	judge_end(c.e, c.asked, v);
	EXPECT_EQ(v.end, c.end);
	EXPECT_EQ(v.status, c.status);
	EXPECT_STREQ(v.failure, c.failure);
	EXPECT_EQ(v.as_asked, c.asked != nullptr);
}

// The row's name becomes part of the test's name, so it must be unique in the table and not empty.
INSTANTIATE_TEST_SUITE_P(End, JudgeEnd, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
