// SPDX-License-Identifier: MIT
// Light deflection by the Sun and relativistic aberration.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "talvex.h"

namespace {

constexpr double kFloorDistAu = 2062648062470.9636;  // a star at the parallax floor

double norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Angle between two vectors, radians (well conditioned for tiny angles).
double angle(const double a[3], const double b[3]) {
    const double cx = a[1] * b[2] - a[2] * b[1];
    const double cy = a[2] * b[0] - a[0] * b[2];
    const double cz = a[0] * b[1] - a[1] * b[0];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz),
                      a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

void expect_bitwise_equal(const double a[3], const double b[3]) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], b[i]) << "component " << i;
}

TEST(SunField, StarAtRightAnglesToTheSunTurnsByTheClassicalAmount) {
    // Observer 1 AU from the Sun, star 90 degrees from it: 2GM/(c^2 b) with
    // b = 1 AU, 1.974126e-8 rad (0.0040719 arcsec), away from the Sun.
    const double observer_helio[3] = {1.0, 0.0, 0.0};
    const double pos[3] = {0.0, kFloorDistAu, 0.0};
    double out[3];
    EXPECT_EQ(sun_field(pos, observer_helio, out), 0);
    EXPECT_NEAR(angle(pos, out), 1.974126e-8, 1e-14);
    EXPECT_NEAR(angle(pos, out) * RAD2SEC, 0.0040719, 1e-7);
    EXPECT_GT(out[0], 0.0);  // the Sun lies towards -x from the observer
    // The displacement is perpendicular to the line of sight.
    const double along = ((out[0] - pos[0]) * pos[0] + (out[1] - pos[1]) * pos[1] +
                          (out[2] - pos[2]) * pos[2]) / norm(pos);
    EXPECT_LT(std::fabs(along), 1e-15 * norm(pos));
}

TEST(SunField, DeflectionGrowsTowardsTheSunAndPointsAway) {
    // For a star the turn is 2GM/(c^2 R) (1 + cos e) / sin e; checked here
    // through its monotonic growth and direction only, the amount is
    // checked against ERFA in the Python reference tests.
    const double observer_helio[3] = {0.0, -0.983, 0.0};  // Sun towards +y
    double previous = 0.0;
    for (double elong_deg : {150.0, 90.0, 45.0, 10.0, 1.0, 0.3}) {
        const double e = elong_deg * DEG2RAD;
        const double pos[3] = {kFloorDistAu * std::sin(e), kFloorDistAu * std::cos(e), 0.0};
        double out[3];
        sun_field(pos, observer_helio, out);
        const double turn = angle(pos, out);
        EXPECT_GT(turn, previous) << elong_deg;
        previous = turn;
        // Away from the Sun: the elongation grows.
        const double sun_dir[3] = {0.0, 1.0, 0.0};
        EXPECT_GT(angle(out, sun_dir), angle(pos, sun_dir)) << elong_deg;
    }
    EXPECT_GT(previous * RAD2SEC, 1.5);  // 0.3 degrees from the Sun: ~1.6 arcsec
}

TEST(SunField, AlignedWithTheSunLeavesThePositionUntouched) {
    const double observer_helio[3] = {0.7, -0.7, 0.1};
    const double r = norm(observer_helio);
    const double s[3] = {observer_helio[0] / r, observer_helio[1] / r, observer_helio[2] / r};
    for (double sign : {-1.0, 1.0}) {  // towards the Sun, and opposite it
        const double pos[3] = {sign * 3.0 * s[0], sign * 3.0 * s[1], sign * 3.0 * s[2]};
        double out[3];
        EXPECT_EQ(sun_field(pos, observer_helio, out), 0);
        expect_bitwise_equal(out, pos);
    }
}

TEST(SunField, AlignmentLimitIsAtOneMinusOneE10) {
    const double observer_helio[3] = {1.0, 0.0, 0.0};
    // |cos e| just inside and just outside the limit 0.9999999999.
    struct Case { double cos_e; bool deflected; };
    for (const Case c : {Case{0.99999999989, true}, Case{0.99999999991, false},
                         Case{-0.99999999989, true}, Case{-0.99999999991, false}}) {
        const double sin_e = std::sqrt(1.0 - c.cos_e * c.cos_e);
        // cos e = -(s . u) with s = +x.
        const double pos[3] = {-c.cos_e * kFloorDistAu, sin_e * kFloorDistAu, 0.0};
        double out[3];
        sun_field(pos, observer_helio, out);
        if (c.deflected) {
            EXPECT_GT(angle(pos, out), 0.0) << c.cos_e;
        } else {
            expect_bitwise_equal(out, pos);
        }
    }
}

TEST(SunField, ZeroPositionOrObserverAtTheSunGivesTheInputBack) {
    const double zero[3] = {0.0, 0.0, 0.0};
    const double observer_helio[3] = {0.3, 0.9, 0.4};
    const double pos[3] = {1.0, -2.0, 0.5};
    double out[3] = {7.0, 7.0, 7.0};
    EXPECT_EQ(sun_field(zero, observer_helio, out), 0);
    expect_bitwise_equal(out, zero);
    EXPECT_EQ(sun_field(pos, zero, out), 0);
    expect_bitwise_equal(out, pos);
}

TEST(SunField, NaNInputsPropagate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double observer_helio[3] = {1.0, 0.0, 0.0};
    const double pos[3] = {nan, 1.0, 0.0};
    double out[3];
    EXPECT_EQ(sun_field(pos, observer_helio, out), 0);
    EXPECT_TRUE(std::isnan(out[0]));
}

constexpr double kBeta = 1e-4;

TEST(Aberration, PerpendicularMotionTurnsByAtanBetaOverGamma) {
    const double pos[3] = {2.5, 0.0, 0.0};
    const double vel[3] = {0.0, kBeta * C, 0.0};
    const double g = std::sqrt(1.0 - kBeta * kBeta);
    double out[3];
    EXPECT_EQ(aberration(pos, vel, 0.0, out), 0);
    EXPECT_NEAR(angle(pos, out), std::atan(kBeta / g), 1e-16);
    EXPECT_NEAR(angle(pos, out) * RAD2SEC, 20.626, 1e-3);
    EXPECT_GT(out[1], 0.0);                      // towards the velocity
    EXPECT_NEAR(norm(out), norm(pos), 1e-15);    // sqrt(g^2 + beta^2) = 1
}

TEST(Aberration, MotionAlongTheLineOfSightKeepsTheDirection) {
    const double pos[3] = {0.0, 0.0, -4.0};
    for (double sign : {-1.0, 1.0}) {
        const double vel[3] = {0.0, 0.0, sign * kBeta * C};
        double out[3];
        aberration(pos, vel, 0.0, out);
        EXPECT_EQ(out[0], 0.0);
        EXPECT_EQ(out[1], 0.0);
        EXPECT_LT(out[2], 0.0);
    }
}

TEST(Aberration, GivenLightTimeIsUsedAsIs) {
    const double pos[3] = {1.0, 2.0, -2.0};  // 3 AU
    const double vel[3] = {0.01, -0.004, 0.012};
    double computed[3], given[3];
    aberration(pos, vel, 0.0, computed);
    aberration(pos, vel, norm(pos) / C, given);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(given[i], computed[i], 1e-15);

    // A light time ten times the vector's own: the observer's displacement
    // during it, and so the turn, grows tenfold (perpendicular motion).
    const double x[3] = {1.0, 0.0, 0.0};
    const double v[3] = {0.0, kBeta * C, 0.0};
    double out[3];
    aberration(x, v, 10.0 / C, out);
    const double g = std::sqrt(1.0 - kBeta * kBeta);
    EXPECT_NEAR(angle(x, out), std::atan(10.0 * kBeta / g), 1e-15);
}

TEST(Aberration, ZeroVelocityOrZeroPositionGivesTheInputBack) {
    const double zero[3] = {0.0, 0.0, 0.0};
    const double pos[3] = {1.0, -2.0, 0.5};
    const double vel[3] = {0.01, 0.0, -0.003};
    double out[3] = {7.0, 7.0, 7.0};
    EXPECT_EQ(aberration(pos, zero, 0.0, out), 0);
    expect_bitwise_equal(out, pos);
    EXPECT_EQ(aberration(pos, zero, 0.02, out), 0);
    expect_bitwise_equal(out, pos);
    EXPECT_EQ(aberration(zero, vel, 0.0, out), 0);
    expect_bitwise_equal(out, zero);
    // A light time does not make a zero vector move.
    EXPECT_EQ(aberration(zero, vel, 0.01, out), 0);
    expect_bitwise_equal(out, zero);
}

}  // namespace
