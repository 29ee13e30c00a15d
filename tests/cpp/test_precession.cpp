// SPDX-License-Identifier: MIT
// IAU 1976 precession between mean equators and equinoxes.
#include <gtest/gtest.h>

#include <cmath>

#include "talvex.h"

namespace {

constexpr double kVectors[][3] = {
    {1.0, 0.0, 0.0},  {0.0, 1.0, 0.0},          {0.0, 0.0, 1.0},
    {0.3, -0.4, 0.5}, {-2.0e5, 1.5e5, -3.0e5},  {1.0e-8, 2.0e-8, -3.0e-8},
};

constexpr double kEpochs[] = {2415020.5, 2433282.5, 2451545.0, 2460000.5,
                              2488069.5, 2305447.5, 2634166.0};

double norm(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST(Precession, EqualEpochsAreTheIdentity) {
    for (double epoch : kEpochs) {
        for (const auto &v : kVectors) {
            double out[3];
            precession(epoch, v, epoch, out);
            EXPECT_EQ(out[0], v[0]);
            EXPECT_EQ(out[1], v[1]);
            EXPECT_EQ(out[2], v[2]);
        }
    }
}

// The three angles recovered from the rotation's columns: the images of the
// x and y axes give zeta through their z components, the image of the pole
// gives z and theta.  Expected: the IAU 1976 series from J2000.0 (Lieske et
// al. 1977, A&A 58, 1, eq. 6 with T = 0), summed at t = 1 century:
// zeta = 2306.2181 t + 0.30188 t^2 + 0.017998 t^3, z = 2306.2181 t +
// 1.09468 t^2 + 0.018203 t^3, theta = 2004.3109 t - 0.42665 t^2 -
// 0.041833 t^3 (arcseconds).
TEST(Precession, OneCenturyFromJ2000HasThePublishedAngles) {
    const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
    double px[3], py[3], pz[3];
    precession(T0, ex, T0 + 36525.0, px);
    precession(T0, ey, T0 + 36525.0, py);
    precession(T0, ez, T0 + 36525.0, pz);
    const double zeta = std::atan2(-py[2], px[2]) * RAD2SEC;
    const double z = std::atan2(-pz[1], -pz[0]) * RAD2SEC;
    const double theta = std::atan2(std::hypot(pz[0], pz[1]), pz[2]) * RAD2SEC;
    constexpr double kArcsecTol = 1e-9;  // 1e-9 arcsec = 5e-15 rad
    EXPECT_NEAR(zeta, 2306.2181 + 0.30188 + 0.017998, kArcsecTol);
    EXPECT_NEAR(z, 2306.2181 + 1.09468 + 0.018203, kArcsecTol);
    EXPECT_NEAR(theta, 2004.3109 - 0.42665 - 0.041833, kArcsecTol);
}

TEST(Precession, ThereAndBackReturnsTheVectorAndKeepsItsLength) {
    for (double epoch : kEpochs) {
        for (const auto &v : kVectors) {
            double there[3], back[3];
            precession(T0, v, epoch, there);
            precession(epoch, there, T0, back);
            const double len = norm(v);
            EXPECT_NEAR(norm(there), len, 4e-16 * len) << epoch;
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(back[j], v[j], 1e-15 * len) << epoch << " component " << j;
        }
    }
}

// Precession composes: epoch A to B then B to C equals A to C, to the
// accuracy of the polynomial angles, which are not exactly additive (here
// 1950 to 2010 to 2050: a few 1e-12 rad).
TEST(Precession, ChainedEpochsAgreeWithTheDirectRotation) {
    const double v[3] = {0.6, -0.48, 0.64};
    const double a = 2433282.5, b = 2451545.0 + 3652.5, c = 2469807.5;
    double ab[3], abc[3], ac[3];
    precession(a, v, b, ab);
    precession(b, ab, c, abc);
    precession(a, v, c, ac);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(abc[j], ac[j], 1e-11);
}

TEST(Precession, NonFiniteInputsGiveNonFiniteOutputs) {
    const double nan = std::nan("");
    const double v[3] = {1.0, 0.0, 0.0};
    double out[3];
    precession(T0, v, nan, out);
    EXPECT_TRUE(std::isnan(out[0]));
    precession(T0, v, HUGE_VAL, out);
    EXPECT_FALSE(std::isfinite(out[0]));
}

}  // namespace
