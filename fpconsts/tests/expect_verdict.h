// SPDX-License-Identifier: ISC
#ifndef EXPECT_VERDICT_H
#define EXPECT_VERDICT_H

#include <gtest/gtest.h>

#include "d1mach.h"

// Expects d1mach_broken to pass dmach (want nullptr) or to name want.
inline void expect_verdict(const double dmach[5], const char *want)
{
	char why[d1mach_why_max] = "";
	bool broken = d1mach_broken(dmach, why);
	if (want == nullptr) {
		EXPECT_FALSE(broken) << why;
	} else {
		EXPECT_TRUE(broken);
		EXPECT_STREQ(why, want);
	}
}

#endif
