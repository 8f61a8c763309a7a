// SPDX-License-Identifier: ISC
#ifndef RMACHAR_H
#define RMACHAR_H

#include <cstdint>

// Measures the double arithmetic of the calling thread as its floating-point
// environment delivers it (MACHAR, ACM TOMS Algorithm 665).  Every parameter
// is an out-parameter, written before it is read; pass thirteen distinct
// objects.
void rmachar(std::int32_t &ibeta, std::int32_t &it, std::int32_t &irnd,
             std::int32_t &ngrd, std::int32_t &machep, std::int32_t &negep,
             std::int32_t &iexp, std::int32_t &minexp, std::int32_t &maxexp,
             double &eps, double &epsneg, double &xmin, double &xmax);

#endif
