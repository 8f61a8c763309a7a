// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "launcher.h"

namespace {

struct Case {
	const char *name;
	std::string in;
	std::string out;
};

const Case cases[] = {
	{"plain", "plot.png", "plot.png"},
	{"blanks_and_quotes", "a 'b' \"c\".png", "a 'b' \"c\".png"},
	{"backslash_as_it_is", R"(c:\tmp\a.png)", R"(c:\tmp\a.png)"},
	{"newline_tab_return", "a\nb\tc\rd", R"(a\nb\tc\rd)"},
	{"other_controls", "\x01\x1b[31m\x7f", R"(\001\033[31m\177)"},
	{"utf8", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\x88", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\x88"},
	{"c1_control", "a\xc2\x85" "b", R"(a\302\205b)"},
	{"latin1_byte", "caf\xe9.png", R"(caf\351.png)"},
	{"cut_sequence_at_end", "a\xe2\x82", R"(a\342\202)"},
	{"overlong", "\xc0\xaf", R"(\300\257)"},
	{"surrogate", "\xed\xa0\x80", R"(\355\240\200)"},
	{"beyond_unicode", "\xf4\x90\x80\x80", R"(\364\220\200\200)"},
	{"lone_continuation", "\x80x", R"(\200x)"},
};

class EscapeName : public testing::TestWithParam<Case> {};

TEST_P(EscapeName, OneLineOfValidText)
{
	const Case &c = GetParam();
	char out[256];
	escape_name(c.in.c_str(), out, sizeof out);
	EXPECT_EQ(std::string(out), c.out);
}

INSTANTIATE_TEST_SUITE_P(Escape, EscapeName, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EscapeName, CutsWholeEscapesToFit)
{
	char out[6];
	escape_name("ab\ncd", out, sizeof out);
	EXPECT_STREQ(out, R"(ab\nc)");
	escape_name("ab\001c", out, sizeof out);
	EXPECT_STREQ(out, "ab");
}

} // namespace
