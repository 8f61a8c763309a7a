// SPDX-License-Identifier: ISC
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "rules.h"

namespace {

struct Case {
	const char *name;
	long session;
	const char *comm;
	bool belongs;
};

// The session taken as the viewing's own; 5151 in the table stands for any other.
constexpr long own = 4242;

// Both session and name count: "dbus-launch" is left out even in our session, but only as a whole
// name, so "dbus-launcher" still belongs.
const Case cases[] = {
	{"in_our_session", own, "eog", true},
	{"a_session_of_its_own", 5151, "eog", false},
	{"a_session_bus", 5151, "dbus-daemon", false},
	{"the_babysitter_in_ours", own, "dbus-launch", false},
	{"a_name_that_begins_alike", own, "dbus-launcher", true},
	{"a_name_with_blanks_and_parentheses", own, "a (b) c", true},
};

class BelongsToViewing : public testing::TestWithParam<Case> {};

TEST_P(BelongsToViewing, BySessionAndName)
{
	const Case &c = GetParam();
	// The length excludes the terminating zero: 11 for "dbus-launch", 13 for "dbus-launcher".
	EXPECT_EQ(belongs_to_viewing(c.session, c.comm, std::strlen(c.comm), own), c.belongs);
}

INSTANTIATE_TEST_SUITE_P(Viewing, BelongsToViewing, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
