// SPDX-License-Identifier: ISC
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "d1mach.h"
#include "expect_verdict.h"

namespace {

struct Line {
	int blanks;
	std::string_view text;
};

// The fixed part of the source, as blanks before the text and the text.
const Line header[] = {
	{0, "* d1mach.f  Do not edit.  Generated automatically by fpconsts"},
	{6, "double precision function d1mach(i)"},
	{6, "integer i"},
	{6, "integer i1var (2)"},
	{6, "integer i2var (2)"},
	{6, "integer i3var (2)"},
	{6, "integer i4var (2)"},
	{6, "integer i5var (2)"},
	{6, "double precision dmach(5)"},
	{6, "equivalence (dmach(1), i1var(1))"},
	{6, "equivalence (dmach(2), i2var(1))"},
	{6, "equivalence (dmach(3), i3var(1))"},
	{6, "equivalence (dmach(4), i4var(1))"},
	{6, "equivalence (dmach(5), i5var(1))"},
};

const Line trailer[] = {
	{6, "if (i .lt. 1  .or.  i .gt. 5) goto 999"},
	{6, "d1mach = dmach(i)"},
	{6, "return"},
	{2, "999 write(*,1999) i"},
	{1, "1999 format(' d1mach - i out of bounds', i10)"},
	{6, "call xstopx (' ')"},
	{6, "d1mach = 0"},
	{6, "end"},
};

// The constants of IEEE binary64.
constexpr std::uint64_t xmin = 0x0010000000000000;
constexpr std::uint64_t xmax = 0x7FEFFFFFFFFFFFFF;
constexpr std::uint64_t epsneg = 0x3CA0000000000000; // 2^-53
constexpr std::uint64_t eps = 0x3CB0000000000000;    // 2^-52
constexpr std::uint64_t log10_2 = 0x3FD34413509F79FF;

// Each of them and its low and high words.
struct Constant {
	std::uint64_t bits;
	const char *low, *high;
};

const Constant ieee[] = {
	{xmin, "0", "1048576"},
	{xmax, "-1", "2146435071"},
	{epsneg, "0", "1017118720"},
	{eps, "0", "1018167296"},
	{log10_2, "1352628735", "1070810131"},
};

std::string source(const std::uint64_t (&bits)[5])
{
	double dmach[5];
	for (int k = 0; k < 5; k++)
		dmach[k] = std::bit_cast<double>(bits[k]);
	std::string s(d1mach_source_max, '\0');
	s.resize(d1mach_source(s.data(), dmach));
	return s;
}

std::string line(const Line &l)
{
	return std::string(l.blanks, ' ').append(l.text).append("\n");
}

std::string data_line(int k, std::string_view w1, std::string_view w2)
{
	std::string n = std::to_string(k);
	return "      data i" + n + "var(1), i" + n + "var(2) / " +
	       std::string(w1) + " , " + std::string(w2) + " /\n";
}

std::vector<std::string> lines_of(const std::string &s)
{
	std::vector<std::string> v;
	for (std::size_t at = 0, nl; at < s.size(); at = nl + 1) {
		nl = s.find('\n', at);
		if (nl == std::string::npos)
			nl = s.size();
		v.push_back(s.substr(at, nl - at));
	}
	return v;
}

TEST(D1machSource, IsTheWholeSourceForIeeeDoubles)
{
	std::string want;
	for (const Line &l : header)
		want += line(l);
	for (int k = 0; k < 5; k++) {
		// Words go in storage order: low half first on a little-endian machine.
		bool little = std::endian::native == std::endian::little;
		want += data_line(k + 1, little ? ieee[k].low : ieee[k].high,
		                  little ? ieee[k].high : ieee[k].low);
	}
	for (const Line &l : trailer)
		want += line(l);

	std::uint64_t bits[5];
	for (int k = 0; k < 5; k++)
		bits[k] = ieee[k].bits;
	EXPECT_EQ(source(bits), want);
}

struct WordCase {
	const char *name;
	std::uint64_t bits;
	const char *line;
};

// Both words the same, so that the line does not depend on the byte order.
const WordCase word_cases[] = {
	{"zero", 0x0000000000000000, "      data i1var(1), i1var(2) / 0 , 0 /"},
	{"most_negative", 0x8000000080000000,
	 "      data i1var(1), i1var(2) / -2147483648 , -2147483648 /"},
	{"minus_one", 0xFFFFFFFFFFFFFFFF, "      data i1var(1), i1var(2) / -1 , -1 /"},
	{"most_positive", 0x7FFFFFFF7FFFFFFF,
	 "      data i1var(1), i1var(2) / 2147483647 , 2147483647 /"},
};

class DataLine : public testing::TestWithParam<WordCase> {};

TEST_P(DataLine, WritesEachWordAsSignedDecimal)
{
	const WordCase &c = GetParam();
	std::vector<std::string> lines = lines_of(source({c.bits, 0, 0, 0, 0}));
	ASSERT_EQ(lines.size(), 27u);
	EXPECT_EQ(lines[14], c.line);
}

INSTANTIATE_TEST_SUITE_P(Words, DataLine, testing::ValuesIn(word_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(D1machSource, EveryLineEndsWithinColumn72)
{
	const std::uint64_t widest = 0x8000000080000000;
	std::string s = source({widest, widest, widest, widest, widest});
	ASSERT_EQ(s.back(), '\n');
	std::vector<std::string> lines = lines_of(s);
	ASSERT_EQ(lines.size(), 27u);
	for (const std::string &l : lines) {
		EXPECT_LE(l.size(), 72u) << l;
		EXPECT_NE(l.back(), ' ') << l;
	}
	EXPECT_EQ(lines[18].size(), 59u);
}

constexpr std::uint64_t inf = 0x7FF0000000000000;
constexpr std::uint64_t nan = 0x7FF8000000000000;
constexpr std::uint64_t one = 0x3FF0000000000000;
constexpr std::uint64_t two_m56 = 0x3C70000000000000;

struct PromiseCase {
	const char *name;
	std::uint64_t dmach[5];
	const char *why; // nullptr: all promises hold
};

const PromiseCase promise_cases[] = {
	{"ieee", {xmin, xmax, epsneg, eps, log10_2}, nullptr},
	{"chopped", {xmin, xmax, two_m56, eps, log10_2 - 1}, nullptr},
	{"epsneg_equal_to_eps", {xmin, xmax, eps, eps, log10_2}, nullptr},
	{"xmin_zero", {0, xmax, epsneg, eps, log10_2}, "xmin is 0"},
	{"xmin_negative", {xmin | 1ull << 63, xmax, epsneg, eps, log10_2},
	 "xmin is -2.22507e-308"},
	{"xmin_subnormal", {xmin - 1, xmax, epsneg, eps, log10_2},
	 "xmin is subnormal 2.22507e-308"},
	{"xmin_nan", {nan, xmax, epsneg, eps, log10_2}, "xmin is NaN"},
	{"xmax_infinite", {xmin, inf, epsneg, eps, log10_2}, "xmax is +Inf"},
	{"xmax_minus_infinite", {xmin, inf | 1ull << 63, epsneg, eps, log10_2},
	 "xmax is -Inf"},
	{"xmax_one", {xmin, one, epsneg, eps, log10_2}, "xmax is 1, not above 1"},
	{"xmax_nan", {xmin, nan, epsneg, eps, log10_2}, "xmax is NaN"},
	{"epsneg_zero", {xmin, xmax, 0, eps, log10_2}, "epsneg is 0"},
	{"epsneg_nan", {xmin, xmax, nan, eps, log10_2}, "epsneg is NaN"},
	{"eps_one", {xmin, xmax, epsneg, one, log10_2}, "eps is 1, not below 1"},
	{"eps_nan", {xmin, xmax, epsneg, nan, log10_2}, "eps is NaN"},
	{"epsneg_above_eps", {xmin, xmax, eps, epsneg, log10_2},
	 "epsneg is 2.22045e-16, above eps 1.11022e-16"},
	// The longest message there is.
	{"epsneg_above_eps_both_subnormal", {xmin, xmax, 2, 1 | 1ull << 63, log10_2},
	 "epsneg is subnormal 9.88131e-324, above eps subnormal -4.94066e-324"},
	{"log10_zero", {xmin, xmax, epsneg, eps, 0}, "log10(ibeta) is 0"},
	{"log10_infinite", {xmin, xmax, epsneg, eps, inf}, "log10(ibeta) is +Inf"},
	{"log10_nan", {xmin, xmax, epsneg, eps, nan}, "log10(ibeta) is NaN"},
	// What the probe measures rounding upward: the worst is named.
	{"several", {1, inf, epsneg, two_m56, log10_2},
	 "xmax is +Inf"},
};

class D1machBroken : public testing::TestWithParam<PromiseCase> {};

TEST_P(D1machBroken, NamesTheFirstBrokenPromise)
{
	const PromiseCase &c = GetParam();
	double dmach[5];
	for (int k = 0; k < 5; k++)
		dmach[k] = std::bit_cast<double>(c.dmach[k]);
	expect_verdict(dmach, c.why);
}

INSTANTIATE_TEST_SUITE_P(Constants, D1machBroken, testing::ValuesIn(promise_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
