// SPDX-License-Identifier: ISC
#include <string>

#include <gtest/gtest.h>

#include "escape.h"

namespace {

// Feeds names to escape_name and compares the text it writes. The table covers what passes
// unchanged, such as backslashes and well-formed UTF-8, and what comes out escaped: controls,
// malformed bytes, and characters that reorder or break a line. A separate test uses a small
// buffer to pin where the output is cut.
struct Case {
	const char *name;
	std::string in;
	std::string out;
};

// Controls and malformed bytes come out byte by byte in octal: 0xC2 0x85 gives \302\205. A literal
// is split where the next letter is a hex digit, as in "\x85" "b", or the escape would swallow it.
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
	// Characters that reorder a line or break it, shown as what they are.
	{"right_to_left_override", "plot\xe2\x80\xaegnp.exe.png", R"(plot\u202Egnp.exe.png)"},
	{"left_to_right_embedding", "\xe2\x80\xaa", R"(\u202A)"},
	{"pop_directional", "\xe2\x80\xac", R"(\u202C)"},
	{"isolates", "\xe2\x81\xa6\xe2\x81\xa9", R"(\u2066\u2069)"},
	{"line_and_paragraph_separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", R"(a\u2028b\u2029)"},
	{"arabic_letter_mark", "plot\xd8\x9cgnp.png", R"(plot\u061Cgnp.png)"},
	{"left_and_right_marks", "\xe2\x80\x8e" "a\xe2\x80\x8f", R"(\u200Ea\u200F)"},
	{"byte_order_mark_unseen", "\xef\xbb\xbfplot.png", R"(\uFEFFplot.png)"},
	// Their neighbours are printed as they are.
	{"arabic_letters_beside_it", "\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},
	{"zero_width_joiner", "\xe2\x80\x8d", "\xe2\x80\x8d"},
	// Their neighbours are ordinary text.
	{"neighbours_kept", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
	 "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
};

class EscapeName : public testing::TestWithParam<Case> {};

TEST_P(EscapeName, OneLineOfValidText)
{
	const Case &c = GetParam();
	// Longer than any row's output, so nothing is cut here.
	char out[256];
	escape_name(c.in.c_str(), out, sizeof out);
	EXPECT_EQ(std::string(out), c.out);
}

INSTANTIATE_TEST_SUITE_P(Escape, EscapeName, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EscapeName, CutsWholeEscapesToFit)
{
	// Room for five characters and the NUL: ab, the two of \n, and c fit, d does not. With \001,
	// which takes four, ab would need six, so the escape is left out whole and c does not follow.
	char out[6];
	escape_name("ab\ncd", out, sizeof out);
	EXPECT_STREQ(out, R"(ab\nc)");
	escape_name("ab\001c", out, sizeof out);
	EXPECT_STREQ(out, "ab");
}

} // namespace
