// SPDX-License-Identifier: MIT
// The remainder by 2 pi of the split quotient gives std::fmod's bits, at the
// places where a shortcut goes wrong: next to the multiples of 2 pi (where
// the quotient is off by one), at the end of the range of the quotient,
// for tiny, signed-zero, huge, infinite and NaN arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "angles.h"

namespace {

using talvex::detail::fmod_two_pi;
using talvex::detail::kTwoPi;

std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

void expect_fmod_bits(double x) {
    const double want = std::fmod(x, kTwoPi), got = fmod_two_pi(x);
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << x;
        return;
    }
    EXPECT_EQ(bits(got), bits(want)) << std::hexfloat << x << ": " << got << " for " << want;
}

TEST(FmodTwoPi, NextToMultiplesOfTwoPi) {
    // Quotients from 1 to past the fast range (2^20), each multiple and
    // the doubles a few ulps either side, of both signs.
    const double quotients[] = {1.0, 2.0, 3.0, 7.0, 100.0, 1000.0, 65536.0, 1048575.0,
                                1048576.0, 1048577.0, 3.0e6};
    for (double q : quotients)
        for (double sign : {1.0, -1.0}) {
            double x = sign * q * kTwoPi;
            for (int k = 0; k < 4; ++k) x = std::nextafter(x, 0.0);
            for (int k = 0; k < 9; ++k, x = std::nextafter(x, sign * 1e300)) expect_fmod_bits(x);
        }
}

TEST(FmodTwoPi, SpecialArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {0.0,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            -1e-300,
                            1e-12,
                            kTwoPi,
                            -kTwoPi,
                            std::nextafter(kTwoPi, 0.0),
                            0.5 * kTwoPi,
                            1e10,
                            -1e17,
                            1e300,
                            inf,
                            -inf,
                            std::numeric_limits<double>::quiet_NaN()};
    for (double x : cases) expect_fmod_bits(x);
}

TEST(FmodTwoPi, SpreadOfArguments) {
    // Angles of the sizes a propagation meets (a century of a fast orbit's
    // mean anomaly is about 4e7 rad) and beyond, from a fixed sequence.
    std::uint64_t state = 12345;
    for (int k = 0; k < 200000; ++k) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double u = static_cast<double>(state >> 11) * 0x1p-53;  // [0, 1)
        const double scale = std::ldexp(1.0, static_cast<int>(state % 40) - 10);
        expect_fmod_bits((2.0 * u - 1.0) * scale * 1e3);
    }
}

}  // namespace
