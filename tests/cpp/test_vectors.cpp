// SPDX-License-Identifier: MIT
// Catalog entry -> vectors, space motion, change of origin, and
// rectangular <-> spherical equatorial coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "star_entries.h"
#include "talvex.h"

namespace {

using talvex::testing::make_star;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct RadecCase {
    double v[3];
    short status;
    double ra_h, dec_deg;
};

// Axes, the wrap of a negative right ascension, the poles, the zero vector,
// and a direction a hair below the x axis (which must not come out as 24 h).
const RadecCase kRadecCases[] = {
    {{1.0, 0.0, 0.0}, 0, 0.0, 0.0},
    {{-1.0, 0.0, 0.0}, 0, 12.0, 0.0},
    {{0.0, 1.0, 0.0}, 0, 6.0, 0.0},
    {{0.0, -1.0, 0.0}, 0, 18.0, 0.0},
    {{0.0, 0.0, -2.0}, 2, 0.0, -90.0},
    {{0.0, 0.0, 3.0}, 2, 0.0, 90.0},
    {{0.0, 0.0, 0.0}, 1, 0.0, 0.0},
    {{1.0, -1e-300, 0.0}, 0, 0.0, 0.0},
    {{1.0, 1.0, std::sqrt(2.0)}, 0, 3.0, 45.0},
};

TEST(Vector2Radec, KnownDirections) {
    for (const auto &c : kRadecCases) {
        double ra = kNaN, dec = kNaN;
        const short s = vector2radec(c.v, &ra, &dec);
        EXPECT_EQ(s, c.status) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_NEAR(ra, c.ra_h, 1e-14) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_NEAR(dec, c.dec_deg, 1e-13) << c.v[0] << "," << c.v[1] << "," << c.v[2];
        EXPECT_GE(ra, 0.0);
        EXPECT_LT(ra, 24.0);
    }
    // The x axis is exactly 0 h, not 24 h.
    double ra = -1, dec = -1;
    const double x_axis[3] = {2.5, 0.0, 0.0};
    vector2radec(x_axis, &ra, &dec);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
}

TEST(Vector2Radec, InvertsRadec2VectorForAnyNonPolarDirection) {
    const double ras[] = {-30.0, -1.0, 0.0, 0.001, 5.5, 11.999, 12.0, 23.9999, 24.0, 36.25};
    const double decs[] = {-89.9, -45.0, -0.001, 0.0, 30.0, 89.99};
    const double dists[] = {1e-8, 1.0, 4.2e5, 2.06e12};
    for (double ra_in : ras)
        for (double dec_in : decs)
            for (double dist : dists) {
                double v[3], ra, dec;
                radec2vector(ra_in, dec_in, dist, v);
                EXPECT_NEAR(norm(v), dist, 1e-14 * dist);
                ASSERT_EQ(vector2radec(v, &ra, &dec), 0);
                double want = std::fmod(ra_in, 24.0);
                if (want < 0) want += 24.0;
                // Compare on the circle: 23.99999... and 0 are neighbours.
                double diff = std::fabs(ra - want);
                diff = std::fmin(diff, 24.0 - diff);
                EXPECT_LT(diff, 1e-12) << ra_in << " " << dec_in << " " << dist;
                EXPECT_NEAR(dec, dec_in, 1e-11) << ra_in << " " << dec_in << " " << dist;
            }
}

TEST(Starvectors, ParallaxFloorPlacesTheStarAtTwoTeraAu) {
    double pos0[3], vel0[3], posneg[3], velneg[3];
    const cat_entry zero = make_star(3.0, 20.0, 1.0, 2.0, 0.0, 5.0);
    const cat_entry negative = make_star(3.0, 20.0, 1.0, 2.0, -5.0, 5.0);
    starvectors(&zero, pos0, vel0);
    starvectors(&negative, posneg, velneg);
    // One radian in arcseconds over the 1e-7 arcsecond floor, in AU.
    EXPECT_NEAR(norm(pos0), 206264.80624709636 / 1e-7, 1e-3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pos0[i], posneg[i]);
        EXPECT_EQ(vel0[i], velneg[i]);
    }
}

TEST(Starvectors, NaNParallaxIsNotFloored) {
    const cat_entry e = make_star(3.0, 20.0, 1.0, 2.0, kNaN, 5.0);
    double pos[3], vel[3];
    starvectors(&e, pos, vel);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(pos[i]));
        EXPECT_TRUE(std::isnan(vel[i]));
    }
}

TEST(Starvectors, NoMotionGivesZeroVelocityAndAFixedStar) {
    const cat_entry e = make_star(17.9, -29.0, 0.0, 0.0, 0.3, 0.0);
    double pos[3], vel[3], moved[3];
    starvectors(&e, pos, vel);
    for (double v : vel) EXPECT_EQ(v, 0.0);
    proper_motion(T0, pos, vel, T0 + 1e6, moved);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(moved[i], pos[i]);
}

TEST(Starvectors, RadialVelocityAlongTheLineOfSight) {
    const cat_entry e = make_star(7.3, 41.0, 0.0, 0.0, 0.2, 1.0);
    double pos[3], vel[3];
    starvectors(&e, pos, vel);
    EXPECT_NEAR(norm(vel), 86400.0 / 149597870.0, 1e-18);
    const double cos_angle =
        (pos[0] * vel[0] + pos[1] * vel[1] + pos[2] * vel[2]) / (norm(pos) * norm(vel));
    EXPECT_NEAR(cos_angle, 1.0, 1e-15);
}

// A century of proper motion moves the star across the sky by the catalog's
// figures, whatever the parallax (angular motion does not depend on it).
TEST(Starvectors, ProperMotionOverACenturyMatchesTheCatalogRates) {
    for (double parallax : {0.0, 0.05, 0.77}) {
        // 100 arcsec/century in declination at the equator.
        const cat_entry north = make_star(6.0, 0.0, 0.0, 100.0, parallax, 0.0);
        double pos[3], vel[3], moved[3], ra, dec;
        starvectors(&north, pos, vel);
        proper_motion(T0, pos, vel, T0 + 36525.0, moved);
        vector2radec(moved, &ra, &dec);
        // Straight-line motion: the angle is atan of the displacement.
        EXPECT_NEAR(dec, std::atan(100.0 / RAD2SEC) / DEG2RAD, 1e-13) << parallax;
        EXPECT_NEAR(ra, 6.0, 1e-13) << parallax;

        // 10 s of time per century in right ascension at declination 60.
        const cat_entry east = make_star(2.0, 60.0, 10.0, 0.0, parallax, 0.0);
        starvectors(&east, pos, vel);
        proper_motion(T0, pos, vel, T0 + 36525.0, moved);
        vector2radec(moved, &ra, &dec);
        const double east_rad = 10.0 * 15.0 / RAD2SEC;  // along the parallel, in units of cos dec
        EXPECT_NEAR(ra, 2.0 + std::atan(east_rad) / DEG2RAD / 15.0, 1e-12) << parallax;
        // The straight line leaves the parallel: dec drops by the second-order term.
        EXPECT_NEAR(dec, std::atan(std::tan(60.0 * DEG2RAD) * std::cos(std::atan(east_rad))) / DEG2RAD,
                    1e-12)
            << parallax;
    }
}

TEST(ProperMotion, UniformStraightMotion) {
    const double pos[3] = {1.0, -2.0, 3.0};
    const double vel[3] = {0.5, 0.25, -1.0};
    double out[3];
    proper_motion(2451000.0, pos, vel, 2451004.0, out);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], -1.0);
    EXPECT_EQ(out[2], -1.0);
    proper_motion(2451000.0, pos, vel, 2450998.0, out);  // backwards in time
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], -2.5);
    EXPECT_EQ(out[2], 5.0);
}

TEST(BaryToGeo, DifferenceAndLightTime) {
    const double pos[3] = {4.0, 6.0, -1.0};
    double out[3], tau = -1.0;
    bary_to_geo(pos, pos, out, &tau);
    for (double v : out) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(tau, 0.0);

    const double earth[3] = {1.0, 2.0, -1.0};
    bary_to_geo(pos, earth, out, &tau);
    EXPECT_EQ(out[0], 3.0);
    EXPECT_EQ(out[1], 4.0);
    EXPECT_EQ(out[2], 0.0);
    // Light crosses one AU (KMAU km) at 299792.458 km/s in 499.0047815 s.
    EXPECT_NEAR(tau / 5.0 * 86400.0, KMAU / 299792.458, 1e-6);
}

}  // namespace
