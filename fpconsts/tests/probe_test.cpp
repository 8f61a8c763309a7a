// SPDX-License-Identifier: ISC
#include <bit>
#include <cfenv>
#include <cstdint>

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "rmachar.h"

namespace {

struct Params {
	std::int32_t ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
	std::uint64_t eps, epsneg, xmin, xmax; // bit patterns

	bool operator==(const Params &) const = default;
};

void PrintTo(const Params &p, std::ostream *os)
{
	*os << std::hex << "{ibeta " << std::dec << p.ibeta << ", it " << p.it
	    << ", irnd " << p.irnd << ", ngrd " << p.ngrd << ", machep "
	    << p.machep << ", negep " << p.negep << ", iexp " << p.iexp
	    << ", minexp " << p.minexp << ", maxexp " << p.maxexp << std::hex
	    << ", eps 0x" << p.eps << ", epsneg 0x" << p.epsneg << ", xmin 0x"
	    << p.xmin << ", xmax 0x" << p.xmax << "}";
}

Params probe()
{
	Params p;
	double eps, epsneg, xmin, xmax;
	rmachar(p.ibeta, p.it, p.irnd, p.ngrd, p.machep, p.negep, p.iexp,
	        p.minexp, p.maxexp, eps, epsneg, xmin, xmax);
	p.eps = std::bit_cast<std::uint64_t>(eps);
	p.epsneg = std::bit_cast<std::uint64_t>(epsneg);
	p.xmin = std::bit_cast<std::uint64_t>(xmin);
	p.xmax = std::bit_cast<std::uint64_t>(xmax);
	return p;
}

// Sets a floating-point environment for one test and puts the old one back.
class FpEnv {
public:
	FpEnv(int round, bool flush) : saved_ok_(std::fegetenv(&saved_) == 0)
	{
		EXPECT_TRUE(saved_ok_);
		EXPECT_EQ(std::fesetround(round), 0);
#if defined(__SSE__)
		saved_csr_ = _mm_getcsr();
		if (flush)
			_mm_setcsr(saved_csr_ | _MM_FLUSH_ZERO_ON);
#else
		(void)flush;
#endif
	}
	~FpEnv()
	{
#if defined(__SSE__)
		_mm_setcsr(saved_csr_);
#endif
		if (saved_ok_)
			std::fesetenv(&saved_);
	}
	FpEnv(const FpEnv &) = delete;
	FpEnv &operator=(const FpEnv &) = delete;

private:
	std::fenv_t saved_;
	bool saved_ok_;
#if defined(__SSE__)
	unsigned saved_csr_ = 0;
#endif
};

constexpr std::uint64_t eps = 0x3CB0000000000000;    // 2^-52
constexpr std::uint64_t epsneg = 0x3CA0000000000000; // 2^-53
constexpr std::uint64_t xmin = 0x0010000000000000;   // 2^-1022
constexpr std::uint64_t xmax = 0x7FEFFFFFFFFFFFFF;
constexpr std::uint64_t two_m56 = 0x3C70000000000000;

constexpr Params ieee = {2, 53, 5, 0, -52, -53, 11, -1022, 1024,
                         eps, epsneg, xmin, xmax};

struct Case {
	const char *name;
	int round;
	bool flush;
	Params want;
};

Params with_chopping(Params p)
{
	p.irnd = 3;
	p.ngrd = 1;
	p.negep = -56;
	p.epsneg = two_m56;
	return p;
}

[[maybe_unused]] Params with_flush(Params p)
{
	p.irnd = 2;
	return p;
}

const Case cases[] = {
	{"nearest", FE_TONEAREST, false, ieee},
	{"toward_zero", FE_TOWARDZERO, false, with_chopping(ieee)},
	{"downward", FE_DOWNWARD, false, with_chopping(ieee)},
// Flushing tiny results is a mode of the SSE unit only, not of the x87.
#if defined(__SSE2_MATH__)
	{"nearest_flush_to_zero", FE_TONEAREST, true, with_flush(ieee)},
#endif
};

class Probe : public testing::TestWithParam<Case> {};

TEST_P(Probe, MeasuresTheEnvironmentItRunsIn)
{
	const Case &c = GetParam();
	FpEnv env(c.round, c.flush);
	EXPECT_EQ(probe(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Environments, Probe, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Probe, EndsWhenRoundingUpward)
{
	Params p;
	{
		FpEnv env(FE_UPWARD, false);
		p = probe();
	}
	EXPECT_EQ(p.ibeta, 2);
	EXPECT_EQ(p.it, 53);
}

TEST(Probe, SecondCallGivesTheSameValues)
{
	Params first = probe();
	EXPECT_EQ(probe(), first);
}

TEST(Probe, LeavesTheEnvironmentAsItFoundIt)
{
	FpEnv env(FE_TOWARDZERO, false);
	probe();
	EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
}

} // namespace
