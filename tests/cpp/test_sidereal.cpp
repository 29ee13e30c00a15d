// SPDX-License-Identifier: MIT
// Sidereal time, the observer's geocentric vectors, polar motion, Earth
// rotation and the Earth-fixed to J2000.0 chain.
#include <gtest/gtest.h>

#include <cmath>

#include "talvex.h"

namespace {

double gst_of(double high, double low, double ee) {
    double gst = -1.0;
    sidereal_time(high, low, ee, &gst);
    return gst;
}

double norm(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Expected values from pyerfa 2.0's gmst82 (the same IAU 1982 expression,
// Aoki et al. 1982), converted to hours: 18.697374558333337 at JD
// 2451545.0 UT1 and 6.730229470542882 at JD 2451545.5.
TEST(SiderealTime, AtJ2000AndHalfADayLater) {
    // At T0 only the constant term remains: 67310.54841 s.
    EXPECT_NEAR(gst_of(T0, 0.0, 0.0), 67310.54841 / 3600.0, 1e-12);
    EXPECT_NEAR(gst_of(T0, 0.0, 0.0), 18.697374558333337, 1e-11);
    EXPECT_NEAR(gst_of(T0 + 0.5, 0.0, 0.0), 6.730229470542882, 1e-11);
}

TEST(SiderealTime, EquationOfTheEquinoxesIsAddedInSeconds) {
    const double mean = gst_of(2458000.5, 0.0, 0.0);
    const double apparent = gst_of(2458000.5, 0.0, -0.9);
    EXPECT_NEAR(apparent - mean, -0.9 / 3600.0, 1e-10);
}

TEST(SiderealTime, SplittingTheDateChangesOnlyTheLastDigits) {
    // Splits whose parts add up exactly to the same date. The sum of
    // seconds reaches ~7.7e8 s here; its last bit is 1.2e-7 s (3e-11 h).
    const double whole = gst_of(2460310.625, 0.0, 0.0);
    EXPECT_NEAR(gst_of(2460310.5, 0.125, 0.0), whole, 1e-10);
    EXPECT_NEAR(gst_of(2460310.0, 0.625, 0.0), whole, 1e-10);
    EXPECT_NEAR(gst_of(2460000.5, 310.125, 0.0), whole, 1e-10);
    EXPECT_NEAR(gst_of(T0, 2460310.625 - T0, 0.0), whole, 1e-10);
}

TEST(SiderealTime, AlwaysWithinOneDay) {
    struct Case { double high, low, ee; };
    const Case cases[] = {
        {T0, 0.0, -1.0e6},   {T0, 0.0, 1.0e6},      {0.0, 0.0, 0.0},
        {-1.0e6, 0.0, 0.0},  {2300000.5, 0.0, 0.0}, {T0, -0.5, -67310.54841},
        {T0, 0.0, -67310.54841}, {2.0e7, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        const double g = gst_of(c.high, c.low, c.ee);
        EXPECT_GE(g, 0.0) << c.high << " " << c.low << " " << c.ee;
        EXPECT_LT(g, 24.0) << c.high << " " << c.low << " " << c.ee;
    }
    // At T0 an equation of the equinoxes of -67310.54841 s cancels the
    // constant term exactly.
    EXPECT_EQ(gst_of(T0, 0.0, -67310.54841), 0.0);
    EXPECT_TRUE(std::isnan(gst_of(std::nan(""), 0.0, 0.0)));
    EXPECT_TRUE(std::isnan(gst_of(HUGE_VAL, 0.0, 0.0)));
}

TEST(Terra, OnTheEquator) {
    const double sts[] = {0.0, 3.0, 7.25, 18.0};
    for (double st : sts) {
        const site_info site = {0.0, 12.5, 0.0, 10.0, 1010.0};
        double pos[3], vel[3];
        terra(&site, st, pos, vel);
        const double theta = (15.0 * st + 12.5) * DEG2RAD;
        EXPECT_NEAR(pos[0], EARTHRAD * std::cos(theta) / KMAU, 1e-18);
        EXPECT_NEAR(pos[1], EARTHRAD * std::sin(theta) / KMAU, 1e-18);
        EXPECT_EQ(pos[2], 0.0);
        EXPECT_EQ(vel[2], 0.0);
        EXPECT_NEAR(norm(vel), OMEGA * EARTHRAD * 86400.0 / KMAU, 1e-18);
        // 465.1 m/s: omega a = 7.292115e-5 rad/s x 6378.14 km (IAU 1976
        // radius, GRS 80 rate), in AU/day.
        EXPECT_NEAR(norm(vel), 0.000268618, 1e-9);
        // Eastward motion: velocity perpendicular to position, along +theta.
        EXPECT_NEAR(pos[0] * vel[0] + pos[1] * vel[1], 0.0, 1e-22);
        EXPECT_GT(pos[0] * vel[1] - pos[1] * vel[0], 0.0);
    }
}

TEST(Terra, AtThePolesAndAboveTheSpheroid) {
    const site_info north = {90.0, 0.0, 0.0, 0.0, 0.0};
    const site_info south = {-90.0, 40.0, 0.0, 0.0, 0.0};
    double pos[3], vel[3];
    terra(&north, 5.0, pos, vel);
    EXPECT_NEAR(pos[2], EARTHRAD * (1.0 - F) / KMAU, 1e-18);
    // The IAU 1976 polar radius, a (1 - f) = 6378.140 km x (1 - 1/298.257).
    EXPECT_NEAR(pos[2] * KMAU, 6356.755, 1e-3);
    EXPECT_NEAR(pos[0], 0.0, 1e-20);
    EXPECT_NEAR(pos[1], 0.0, 1e-20);
    EXPECT_NEAR(norm(vel), 0.0, 1e-19);  // cos 90 degrees is 6e-17
    EXPECT_EQ(vel[2], 0.0);
    terra(&south, 5.0, pos, vel);
    EXPECT_NEAR(pos[2], -EARTHRAD * (1.0 - F) / KMAU, 1e-18);

    // Height adds along the ellipsoid normal at the site: 1000 m at 45
    // degrees moves the point by 1 km.
    const site_info low = {45.0, -70.0, 0.0, 0.0, 0.0};
    const site_info high = {45.0, -70.0, 1000.0, 0.0, 0.0};
    double p0[3], p1[3];
    terra(&low, 2.0, p0, vel);
    terra(&high, 2.0, p1, vel);
    const double d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    EXPECT_NEAR(norm(d) * KMAU, 1.0, 1e-9);
    EXPECT_NEAR(d[2] / norm(d), std::sin(45.0 * DEG2RAD), 1e-9);
}

TEST(Spin, QuarterTurnsAndAFullDay) {
    const double x[3] = {1.0, 0.0, 0.0}, v[3] = {0.3, -0.5, 0.7};
    double out[3];
    spin(6.0, x, out);  // 90 degrees: x axis onto y axis
    EXPECT_NEAR(out[0], 0.0, 1e-16);
    EXPECT_NEAR(out[1], 1.0, 1e-16);
    EXPECT_EQ(out[2], 0.0);
    spin(24.0, v, out);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], v[j], 1e-15);
    spin(0.0, v, out);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], v[j]);
}

TEST(Wobble, ZeroIsTheIdentityAndSmallAnglesTiltThePole) {
    const double v[3] = {0.3, -0.5, 0.7}, pole[3] = {0.0, 0.0, 1.0};
    double out[3];
    wobble(0.0, 0.0, v, out);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], v[j]);
    // The terrestrial pole moves by -x towards Greenwich and +y towards
    // 90 degrees west... expressed in the rotating frame: (-xp, +yp, 1).
    wobble(0.2, 0.35, pole, out);
    EXPECT_NEAR(out[0], -0.2 / RAD2SEC, 1e-20);
    EXPECT_NEAR(out[1], 0.35 / RAD2SEC, 1e-20);
    EXPECT_EQ(out[2], 1.0);
}

TEST(Pnsw, ZeroDateTimeAndPolarMotionCopyTheInput) {
    const double v[3] = {0.3, -0.5, 0.7};
    double out[3];
    pnsw(0.0, 0.0, 0.0, 0.0, v, out);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], v[j]);
}

TEST(Pnsw, IsRotationThenNutationThenPrecession) {
    const double v[3] = {0.3, -0.5, 0.7};
    const double tjd = 2456000.5, gast = 13.37, x = 0.1, y = 0.3;
    double w[3], s[3], n[3], p[3], out[3];
    wobble(x, y, v, w);
    spin(gast, w, s);
    double tdt, secdiff;
    tdb2tdt(tjd, &tdt, &secdiff);
    const double tdb = tjd + secdiff / 86400.0;
    nutate(tdb, FN1, s, n);
    precession(tdb, n, T0, p);
    pnsw(tjd, gast, x, y, v, out);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], p[j]);
    // Date 0 stops after the rotation.
    pnsw(0.0, gast, x, y, v, out);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(out[j], s[j]);
}

}  // namespace
