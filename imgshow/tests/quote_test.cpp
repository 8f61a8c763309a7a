// SPDX-License-Identifier: ISC
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "quote.h"

namespace {

// Checks how quote_command_line builds a Windows command line from a program and an argument
// vector. The table runs one argument at a time through the parameterized test; the plain tests
// below it cover several arguments, the size of the buffer and a program that cannot be quoted.
struct Case {
	const char *name;
	const char *arg;
	// Backslashes double only where a quote follows: one before a quote in the argument becomes
	// three and the quote, two become five, and two at the end of a quoted argument become four.
	const char *quoted;
};

// Each argument after the program's name, and how it goes on the line.
const Case cases[] = {
	{"plain", "plot.png", "plot.png"},
	{"blank", "my plot.png", R"("my plot.png")"},
	{"tab", "a\tb", "\"a\tb\""},
	{"newline", "a\nb", "\"a\nb\""},
	{"vertical_tab", "a\vb", "\"a\vb\""},
	{"empty", "", R"("")"},
	{"quotes", R"(say "hi")", R"("say \"hi\"")"},
	{"quote_alone", R"(")", R"("\"")"},
	{"backslashes_as_they_are", R"(c:\tmp\a.png)", R"(c:\tmp\a.png)"},
	{"backslashes_in_quotes", R"(c:\my dir\a.png)", R"("c:\my dir\a.png")"},
	{"backslash_before_quote", R"(a\"b)", R"("a\\\"b")"},
	{"backslashes_before_quote", R"(a\\"b)", R"("a\\\\\"b")"},
	{"backslash_at_end_unquoted", R"(dir\)", R"(dir\)"},
	{"backslashes_at_end_quoted", R"(my dir\\)", R"("my dir\\\\")"},
	{"command_processor_characters", "a&b^c%PATH%!x!|<>()", "a&b^c%PATH%!x!|<>()"},
	{"command_processor_characters_blank", "& ^ % !", R"("& ^ % !")"},
	{"utf8", "\xc3\xa9 \xce\xa9 \xe6\x97\xa5\xe6\x9c\xac.png",
	 "\"\xc3\xa9 \xce\xa9 \xe6\x97\xa5\xe6\x9c\xac.png\""},
};

class Quote : public testing::TestWithParam<Case> {};

TEST_P(Quote, OneArgumentExactly)
{
	const Case &c = GetParam();
	const char *const argv[] = {"viewer", c.arg, nullptr};
	char line[256];

	// An assertion that ends the test, since the line is worth comparing only after done.
	ASSERT_EQ(quote_command_line(R"(C:\Program Files\v.exe)", argv, line, sizeof line),
	          quoting::done);
	// The program stands in quotes whatever it holds, and one blank parts it from the argument.
	EXPECT_EQ(std::string(line), std::string(R"("C:\Program Files\v.exe" )") + c.quoted);
}

INSTANTIATE_TEST_SUITE_P(Quote, Quote, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Quote, ArgumentsAfterTheFirstInOrder)
{
	// The first element is left out, as the program's name comes from the first parameter; the
	// empty last argument must still show, as a pair of quotes.
	const char *const argv[] = {"not on the line", "-x", "a b", "", nullptr};
	char line[64];

	ASSERT_EQ(quote_command_line("v", argv, line, sizeof line), quoting::done);
	EXPECT_STREQ(line, R"("v" -x "a b" "")");
}

TEST(Quote, TooLongForTheBuffer)
{
	const char *const argv[] = {"v", "a b", nullptr};
	const char *whole = R"("v" "a b")";
	std::size_t n = std::strlen(whole);
	char line[64];

	// The size counts the terminating NUL: the line has 9 characters, so 10 is just enough and 9
	// is too long.
	ASSERT_EQ(quote_command_line("v", argv, line, n + 1), quoting::done);
	EXPECT_STREQ(line, whole);
	std::memset(line, 'x', sizeof line);
	EXPECT_EQ(quote_command_line("v", argv, line, n), quoting::too_long);
	// With size n, line[n] is the first byte past the buffer, and the fill shows that it was not
	// touched.
	EXPECT_EQ(line[n], 'x');
	EXPECT_EQ(quote_command_line("v", argv, line, 0), quoting::too_long);
}

TEST(Quote, ProgramWithAQuote)
{
	const char *const argv[] = {"v", nullptr};
	char line[64];

	// A quote in an argument is escaped, but one in the program's name is refused.
	EXPECT_EQ(quote_command_line(R"(a"b.exe)", argv, line, sizeof line),
	          quoting::quote_in_program);
}

} // namespace
