// SPDX-License-Identifier: ISC
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "launcher.h"

namespace {

// Checks relaunch_command_line, which puts a file's name in quotes into a start command or refuses
// it. Each row gives a name and either the whole line expected or none, and the parameterized test
// takes one of two branches by that.
struct Case {
	const char *name;
	std::string file;
	std::optional<std::string> line; // none: refused
};

// The text around the name takes 24 characters before it and 7 after, so 992 make a line of 1023,
// or 1024 with the NUL. It must stay above cases, which copies it during initialization.
const std::string longest(992, 'x');

const Case cases[] = {
	{"plain", "pic.png", R"(start /PM /PGM imgshow "pic.png" 2>NUL)"},
	{"path", R"(c:\tmp\plot 1.png)", R"(start /PM /PGM imgshow "c:\tmp\plot 1.png" 2>NUL)"},
	{"separators_and_redirections", "a&b|c<d>e(f)^g;h,i=j.png",
	 R"(start /PM /PGM imgshow "a&b|c<d>e(f)^g;h,i=j.png" 2>NUL)"},
	{"leading_dash", "-x.png", R"(start /PM /PGM imgshow "-x.png" 2>NUL)"},
	{"inner_backslash", R"(a\b)", R"(start /PM /PGM imgshow "a\b" 2>NUL)"},
	{"empty", "", R"(start /PM /PGM imgshow "" 2>NUL)"},
	{"longest_that_fits", longest, "start /PM /PGM imgshow \"" + longest + "\" 2>NUL"},
	{"one_too_long", longest + "x", std::nullopt},
	{"quote", R"(a"b.png)", std::nullopt},
	{"percent", "%PATH%.png", std::nullopt},
	{"newline", "a\nb.png", std::nullopt},
	{"tab", "a\tb.png", std::nullopt},
	{"trailing_backslash", R"(c:\tmp\)", std::nullopt},
};

class RelaunchLine : public testing::TestWithParam<Case> {};

TEST_P(RelaunchLine, QuotesTheNameOrRefusesIt)
{
	const Case &c = GetParam();
	char line[relaunch_line_size];
	// An accepted line begins with s, so this mark can survive only if nothing was written over
	// it.
	line[0] = '?';

	int r = relaunch_command_line(line, c.file.c_str());
	if (c.line) {
		ASSERT_EQ(r, 0);
		EXPECT_EQ(line, *c.line);
	} else {
		EXPECT_EQ(r, -1);
		EXPECT_EQ(line[0], '?') << "a refused line must not be written";
	}
}

INSTANTIATE_TEST_SUITE_P(Names, RelaunchLine, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
