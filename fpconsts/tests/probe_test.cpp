// SPDX-License-Identifier: ISC
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "d1mach.h"
#include "expect_verdict.h"
#include "fpenv.h"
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

// Why the environment just set does not reach the arithmetic, or nullptr
// when it does: with soft float, or on a CPU that ignores the mode, the
// mode is accepted and results still round to nearest, so the probe's
// values there tell nothing.  The rounding is asked of rint (libm, or an
// instruction that reads the mode), not of arithmetic compiled here, so
// that a probe compiled to round to nearest whatever the mode (alpha
// without -mfp-rounding-mode=d) fails its rows rather than skips them.
const char *not_in_effect(int round, bool flush)
{
	volatile double plus = 1.5, minus = -1.5, tiny = DBL_MIN, half = 0.5;
	if (round != FE_TONEAREST && std::rint(plus) == 2 && std::rint(minus) == -2)
		return "the rounding mode does not reach the arithmetic: "
		       "rint(1.5) and rint(-1.5) still round to nearest";
	if (flush && tiny * half != 0)
		return "flushing to zero does not reach the arithmetic: "
		       "DBL_MIN / 2 is not 0";
	return nullptr;
}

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
	if (const char *why = not_in_effect(c.round, c.flush))
		GTEST_SKIP() << why;
	EXPECT_EQ(probe(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Environments, Probe, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Probe, EndsWhenRoundingUpward)
{
	Params p;
	{
		FpEnv env(FE_UPWARD, false);
		if (const char *why = not_in_effect(FE_UPWARD, false))
			GTEST_SKIP() << why;
		p = probe();
	}
	EXPECT_EQ(p.ibeta, 2);
	EXPECT_EQ(p.it, 53);
}

struct PromiseCase {
	const char *name;
	int round;
	bool flush;
	const char *why; // nullptr: a d1mach may be written
};

const PromiseCase promise_cases[] = {
	{"nearest", FE_TONEAREST, false, nullptr},
	{"toward_zero", FE_TOWARDZERO, false, nullptr},
	{"downward", FE_DOWNWARD, false, nullptr},
	{"upward", FE_UPWARD, false, "xmax is +Inf"},
#if defined(__SSE2_MATH__)
	{"nearest_flush_to_zero", FE_TONEAREST, true, nullptr},
#endif
};

class Measured : public testing::TestWithParam<PromiseCase> {};

// As fpconsts does it: the constants of d1mach measured and checked in the
// environment.
TEST_P(Measured, KeepD1machsPromisesButRoundingUpward)
{
	const PromiseCase &c = GetParam();
	FpEnv env(c.round, c.flush);
	if (const char *why = not_in_effect(c.round, c.flush))
		GTEST_SKIP() << why;
	std::int32_t ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp;
	double eps, epsneg, xmin, xmax;
	rmachar(ibeta, it, irnd, ngrd, machep, negep, iexp, minexp, maxexp,
	        eps, epsneg, xmin, xmax);
	const double dmach[5] = {xmin, xmax, epsneg, eps,
	                         std::log10(static_cast<double>(ibeta))};
	expect_verdict(dmach, c.why);
}

INSTANTIATE_TEST_SUITE_P(Environments, Measured, testing::ValuesIn(promise_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Probe, SecondCallGivesTheSameValues)
{
	Params first = probe();
	EXPECT_EQ(probe(), first);
}

TEST(Probe, LeavesTheEnvironmentAsItFoundIt)
{
	FpEnv env(FE_TOWARDZERO, false);
	// A CPU that drops the mode reads back to nearest before the probe
	// has run at all.
	if (const char *why = not_in_effect(FE_TOWARDZERO, false))
		GTEST_SKIP() << why;
	probe();
	EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
}

struct RoundingCase {
	const char *name;
	int round;
	const char *named; // nullptr: not named
};

const RoundingCase rounding_cases[] = {
	{"nearest", FE_TONEAREST, nullptr},
	{"toward_zero", FE_TOWARDZERO, "rounding toward zero"},
	{"downward", FE_DOWNWARD, "rounding downward"},
	{"upward", FE_UPWARD, "rounding upward"},
};

class Rounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(Rounding, IsNamedUnlessToNearest)
{
	const RoundingCase &c = GetParam();
	FpEnv env(c.round, false);
	if (const char *why = not_in_effect(c.round, false))
		GTEST_SKIP() << why;
	EXPECT_STREQ(fpenv_rounding(), c.named);
}

INSTANTIATE_TEST_SUITE_P(Environments, Rounding, testing::ValuesIn(rounding_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Between enabling and disabling the traps nothing computes in floating
// point.
TEST(Traps, AreReportedWhileEnabled)
{
#if defined(FPCONSTS_HAVE_FEGETEXCEPT)
	const int enabled = FE_UNDERFLOW | FE_INEXACT;
	if (feenableexcept(enabled) == -1)
		GTEST_SKIP() << "this machine cannot trap";
	unsigned traps = fpenv_traps();
	fedisableexcept(enabled);
	EXPECT_EQ(traps, trap_underflow | trap_inexact);
	EXPECT_EQ(fpenv_traps(), 0u);
#else
	GTEST_SKIP() << "no fegetexcept on this system";
#endif
}

} // namespace
