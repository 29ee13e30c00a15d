// SPDX-License-Identifier: MIT
// Fundamental arguments, the IAU 1980 nutation series, the Earth's tilt with
// its one-date cache and pole offsets, and the mean/true rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "talvex.h"

namespace {

struct Tilt {
    double mobl, tobl, eqeq, dpsi, deps;
};

Tilt tilt_at(double tdb) {
    Tilt r;
    earthtilt(tdb, &r.mobl, &r.tobl, &r.eqeq, &r.dpsi, &r.deps);
    return r;
}

// Every test leaves the pole offsets at zero and starts from a date far
// from the ones it uses, so the cache holds nothing it relies on.
class EarthTilt : public ::testing::Test {
protected:
    void SetUp() override {
        cel_pole(0.0, 0.0);
        tilt_at(2400000.5);
    }
    void TearDown() override { cel_pole(0.0, 0.0); }
};

// The constant terms as the Explanatory Supplement to the Astronomical
// Almanac (1992), 3.222 prints them, in degrees, minutes and seconds
// of arc: l 134 57 46.733, l' 357 31 39.804, F 93 16 18.877, D 297 51 01.307,
// Omega 125 02 40.280.  At t = 0 the arguments are these angles.
TEST(FundArgs, AtJ2000AreThePublishedConstantTerms) {
    struct Dms {
        double deg, min, sec;
    };
    const Dms published[5] = {{134, 57, 46.733}, {357, 31, 39.804}, {93, 16, 18.877},
                              {297, 51, 1.307},  {125, 2, 40.280}};
    double a[5];
    fund_args(0.0, a);
    for (int k = 0; k < 5; ++k) {
        const Dms &p = published[k];
        const double want_rad = (p.deg + p.min / 60.0 + p.sec / 3600.0) * DEG2RAD;
        // A few units in the last place of an angle near 2 pi.
        EXPECT_NEAR(a[k], want_rad, 4e-15) << "argument " << k;
    }
}

// One Julian century on, each argument has advanced by its published rate
// (whole turns dropped) plus the t^2 and t^3 terms, all in arcseconds:
// same source as above.
TEST(FundArgs, AfterOneCenturyFollowThePublishedRates) {
    const double c0[5] = {485866.733, 1287099.804, 335778.877, 1072261.307, 450160.280};
    const double rate[5] = {715922.633, 1292581.224, 295263.137, 1105601.328, -482890.539};
    const double t2[5] = {31.310, -0.577, -13.257, -6.891, 7.455};
    const double t3[5] = {0.064, -0.012, 0.011, 0.019, 0.008};
    double a[5];
    fund_args(1.0, a);
    for (int k = 0; k < 5; ++k) {
        double want_arcsec = std::fmod(c0[k] + rate[k] + t2[k] + t3[k], 1296000.0);
        if (want_arcsec < 0.0) want_arcsec += 1296000.0;
        // The cubic is summed in radians up to 8434 rad before the
        // reduction, whose last place is 1.8e-12 rad (3.7e-7 arcsec); 1e-6
        // arcsec is still a thousandth of the table's last digit (0.001").
        EXPECT_NEAR(a[k] * RAD2SEC, want_arcsec, 1e-6) << "argument " << k;
    }
}

TEST(FundArgs, AreReducedIntoOneCircle) {
    const double ts[] = {-50.0, -1.0, -1e-9, 0.01, 0.24, 1.0, 3.7, 100.0, 1e6};
    for (double t : ts) {
        double a[5];
        fund_args(t, a);
        for (int k = 0; k < 5; ++k) {
            EXPECT_GE(a[k], 0.0) << "t " << t << " argument " << k;
            EXPECT_LT(a[k], TWOPI) << "t " << t << " argument " << k;
        }
    }
    // Not-a-number and infinite times give not-a-number, nothing worse.
    double a[5];
    fund_args(HUGE_VAL, a);
    for (double v : a) EXPECT_TRUE(std::isnan(v));
}

TEST(NutationAngles, AlwaysReturnZeroAndStayWithinTheirAmplitude) {
    // |dpsi| <= sum of |S| + |S'| t and |deps| likewise: about 19.3 and
    // 10.3 arcseconds within a few centuries.
    const double ts[] = {-2.0, -0.5, 0.0, 0.123, 1.0, 2.0};
    for (double t : ts) {
        double dpsi = 99.0, deps = 99.0;
        EXPECT_EQ(nutation_angles(t, &dpsi, &deps), 0);
        EXPECT_LT(std::fabs(dpsi), 19.5) << t;
        EXPECT_LT(std::fabs(deps), 10.5) << t;
    }
    double dpsi, deps;
    EXPECT_EQ(nutation_angles(std::nan(""), &dpsi, &deps), 0);
    EXPECT_TRUE(std::isnan(dpsi));
    EXPECT_TRUE(std::isnan(deps));
}

// Expected values at J2000.0 from pyerfa 2.0 (ERFA's obl80, nut80 and
// eqeq94, the same IAU 1980 / 1994 models): mean obliquity 23.439291111111
// deg, true obliquity 23.43768727548 deg, dpsi -13.9233851695 arcsec, deps
// -5.7738082638 arcsec, equation of the equinoxes -0.85149026575 s.
TEST_F(EarthTilt, AtJ2000) {
    const Tilt r = tilt_at(T0);
    EXPECT_NEAR(r.mobl, 84381.448 / 3600.0, 1e-14);
    EXPECT_NEAR(r.mobl, 23.439291111111, 1e-12);
    EXPECT_NEAR(r.tobl, 23.4376873, 5e-8);
    EXPECT_NEAR(r.dpsi, -13.92339, 5e-6);
    EXPECT_NEAR(r.deps, -5.77381, 5e-6);
    EXPECT_NEAR(r.eqeq, -0.85149, 5e-6);
    EXPECT_NEAR(r.dpsi, -13.9233851695, 1e-9);
    EXPECT_NEAR(r.deps, -5.7738082638, 1e-9);
    EXPECT_NEAR(r.eqeq, -0.85149026575, 1e-10);
    // The pieces fit together: true = mean + nutation in obliquity.
    EXPECT_NEAR(r.tobl, r.mobl + r.deps / 3600.0, 1e-13);
    double dpsi, deps;
    nutation_angles(0.0, &dpsi, &deps);
    EXPECT_EQ(r.dpsi, dpsi);
    EXPECT_EQ(r.deps, deps);
}

TEST_F(EarthTilt, NearbyDateReusesTheSeriesButNotTheObliquity) {
    const double d = 2455197.5;
    const Tilt first = tilt_at(d);
    const Tilt cached = tilt_at(d + 0.5e-6);
    tilt_at(d - 10.0);
    const Tilt fresh = tilt_at(d + 0.5e-6);

    // The series result is the first date's...
    EXPECT_EQ(cached.dpsi, first.dpsi);
    EXPECT_EQ(cached.deps, first.deps);
    // ...which differs measurably from the series at the second date
    // (short-period terms move it by ~1e-7 arcsec in 0.5e-6 day).
    EXPECT_NE(cached.dpsi, fresh.dpsi);
    // The obliquity is recomputed from the second date.
    EXPECT_EQ(cached.mobl, fresh.mobl);
    EXPECT_NE(cached.mobl, first.mobl);
    EXPECT_NEAR(cached.tobl, fresh.tobl + (cached.deps - fresh.deps) / 3600.0, 1e-14);
    // The equation of the equinoxes uses the reused nutation.
    EXPECT_NEAR(cached.eqeq - fresh.eqeq,
                (cached.dpsi - fresh.dpsi) * std::cos(fresh.mobl * DEG2RAD) / 15.0,
                1e-15);
}

TEST_F(EarthTilt, CacheKeyMovesWithEveryCall) {
    // Each date lies within 1e-6 day of the previous call, the last one
    // 1.8e-6 day from the first: the first series result is kept throughout.
    const double d = 2458849.5;
    const Tilt first = tilt_at(d);
    tilt_at(d + 0.6e-6);
    tilt_at(d + 1.2e-6);
    const Tilt last = tilt_at(d + 1.8e-6);
    EXPECT_EQ(last.dpsi, first.dpsi);
    EXPECT_EQ(last.deps, first.deps);
    // A jump beyond the tolerance recomputes.
    const Tilt jumped = tilt_at(d + 4.0e-6);
    EXPECT_NE(jumped.dpsi, first.dpsi);
}

TEST_F(EarthTilt, NotANumberDateDoesNotFreezeTheCache) {
    const double d = 2451900.5;
    const Tilt nan_tilt = tilt_at(std::nan(""));
    EXPECT_TRUE(std::isnan(nan_tilt.dpsi));
    EXPECT_TRUE(std::isnan(nan_tilt.mobl));
    const Tilt after = tilt_at(d);
    tilt_at(d + 100.0);
    const Tilt again = tilt_at(d);
    EXPECT_TRUE(std::isfinite(after.dpsi));
    EXPECT_EQ(after.dpsi, again.dpsi);
    EXPECT_EQ(after.eqeq, again.eqeq);
}

TEST_F(EarthTilt, PoleOffsetsApplyEvenToACachedDate) {
    const double d = 2453005.5;
    const Tilt before = tilt_at(d);
    const double a = 0.0123, b = -0.0456;
    cel_pole(a, b);
    const Tilt after = tilt_at(d);  // same date: series from the cache
    EXPECT_EQ(after.dpsi, before.dpsi + a);
    EXPECT_EQ(after.deps, before.deps + b);
    EXPECT_EQ(after.mobl, before.mobl);
    EXPECT_NEAR(after.tobl - before.tobl, b / 3600.0, 1e-14);
    EXPECT_NEAR(after.eqeq - before.eqeq, a * std::cos(before.mobl * DEG2RAD) / 15.0,
                1e-15);
    // And to a freshly computed date as well.
    const Tilt far = tilt_at(d + 30.0);
    cel_pole(0.0, 0.0);
    tilt_at(d);
    const Tilt far_plain = tilt_at(d + 30.0);
    EXPECT_NEAR(far.dpsi - far_plain.dpsi, a, 1e-15);
}

// The cache starts at date 0 with zero nutation, so a first call within
// 1e-6 day of date 0 gets zero nutation plus the offsets. That needs a
// process whose cache has never been touched: the threadsafe death-test
// style re-executes this test binary and runs the statement there.
// Date 0 is a date like any other: the first call near it computes the
// series there (plus the pole offsets) instead of answering from an empty
// cache. Needs a fresh process.
TEST(EarthTiltFreshProcess, FirstCallNearDateZeroComputesTheSeries) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cel_pole(0.25, -0.125);
            const Tilt r = tilt_at(0.5e-6);
            double dpsi = 0.0;
            double deps = 0.0;
            nutation_angles((0.5e-6 - T0) / 36525.0, &dpsi, &deps);
            std::exit(r.dpsi == dpsi + 0.25 && r.deps == deps - 0.125 && dpsi != 0.0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Nutate, ForwardThenBackReturnsTheVector) {
    const double dates[] = {2415020.5, 2444239.5, 2451545.0, 2460310.25, 2488069.5};
    const double vectors[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.36, 0.48, 0.8},
                                 {3.0e4, -1.0e4, 2.0e4}};
    for (double d : dates) {
        for (const auto &v : vectors) {
            const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            double t[3], back[3];
            EXPECT_EQ(nutate(d, FN0, v, t), 0);
            EXPECT_EQ(nutate(d, FN1, t, back), 0);
            EXPECT_NEAR(std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]), len,
                        4e-16 * len);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(back[j], v[j], 1e-15 * len) << d;
        }
    }
}

TEST(Nutate, AnyNonzeroFlagMeansTrueToMean) {
    const double v[3] = {0.2, -0.7, 0.3};
    double with_fn1[3], with_7[3], with_neg[3];
    nutate(T0 + 1234.5, FN1, v, with_fn1);
    nutate(T0 + 1234.5, 7, v, with_7);
    nutate(T0 + 1234.5, -1, v, with_neg);
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(with_7[j], with_fn1[j]);
        EXPECT_EQ(with_neg[j], with_fn1[j]);
    }
}

TEST(Nutate, MovesTheEquinoxByTheNutationInLongitude) {
    // The mean equinox seen on the true equator and equinox of date lies at
    // right ascension -dpsi cos(true obliquity) to first order.
    const double d = 2457023.5;
    double mobl, tobl, ee, dpsi, deps;
    earthtilt(d, &mobl, &tobl, &ee, &dpsi, &deps);
    const double x[3] = {1, 0, 0};
    double t[3];
    nutate(d, FN0, x, t);
    const double ra_arcsec = std::atan2(t[1], t[0]) * RAD2SEC;
    EXPECT_NEAR(ra_arcsec, dpsi * std::cos(tobl * DEG2RAD), 1e-6);
}

}  // namespace
