// SPDX-License-Identifier: MIT
// The body service: body numbers and origins, the Earth and the Moon split
// out of the Earth-Moon barycentre, units, argument checks, and the
// minor-planet stub.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_ephemeris;

constexpr double kKmPerAu = 149597870.691;
constexpr double kEarthMoonMassRatio = 81.30056;  // M_earth / M_moon
constexpr double kSentinel = -12345.678;
constexpr double kStart = 2451536.5;
constexpr double kDate = kStart + 40.0;  // inside data record 1

// Item k, component i: a constant position of (k + 1) 1e6 + (i + 1) 1e3 km.
double marker_km(int item, int component) { return (item + 1) * 1e6 + (component + 1) * 1e3; }

SyntheticEphemeris constant_positions() {
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int, int i, int j) {
        return item <= 10 && j == 0 ? marker_km(item, i) : 0.0;
    };
    return e;
}

class BodyService : public ::testing::Test {
protected:
    ScratchDir dir;
};

// Body numbers 1..11 and the DE item each reads; 3 (Earth) and 11 (Moon)
// are formed from two items and checked by their own test.
struct BodyCase {
    short body;
    int item;
};
constexpr BodyCase kBodies[] = {{1, 0}, {2, 1}, {4, 3}, {5, 4},  {6, 5},
                                {7, 6}, {8, 7}, {9, 8}, {10, 10}};

TEST_F(BodyService, BodyNumbersAndOrigins) {
    write_ephemeris("JPLEPH", constant_positions());
    for (const auto &c : kBodies) {
        double pos[3], vel[3];
        ASSERT_EQ(solarsystem(kDate, c.body, 0, pos, vel), 0) << "body " << c.body;
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(pos[i], marker_km(c.item, i) / kKmPerAu) << "body " << c.body;
            EXPECT_EQ(vel[i], 0.0);
        }
        ASSERT_EQ(solarsystem(kDate, c.body, 1, pos, vel), 0) << "body " << c.body;
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(pos[i], (marker_km(c.item, i) - marker_km(10, i)) / kKmPerAu)
                << "body " << c.body;
    }
}

TEST_F(BodyService, SunFromTheSunIsZero) {
    SyntheticEphemeris e = constant_positions();
    e.coefficient = [](int, int, int g, int i, int j) { return 1e5 * (g + 1) + i * 7.0 + j; };
    write_ephemeris("JPLEPH", e);
    double pos[3] = {kSentinel, kSentinel, kSentinel};
    double vel[3] = {kSentinel, kSentinel, kSentinel};
    ASSERT_EQ(solarsystem(kDate, 10, 1, pos, vel), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pos[i], 0.0);
        EXPECT_EQ(vel[i], 0.0);
    }
}

TEST_F(BodyService, KilometresBecomeAstronomicalUnits) {
    // The Sun (2 granules per 32-day record): x = 1 AU exactly; y moves at
    // 1 km/s (coefficient of T_1 = 86400 s/day * 32 days / (2 * 2)).
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int, int i, int j) {
        if (item != 10) return 0.0;
        if (i == 0 && j == 0) return kKmPerAu;
        return i == 1 && j == 1 ? 86400.0 * 32.0 / 4.0 : 0.0;
    };
    write_ephemeris("JPLEPH", e);
    double pos[3], vel[3];
    ASSERT_EQ(solarsystem(kDate, 10, 0, pos, vel), 0);
    EXPECT_EQ(pos[0], 1.0);
    EXPECT_DOUBLE_EQ(vel[1], 86400.0 / 149597870.691);
    EXPECT_EQ(vel[0], 0.0);
    EXPECT_EQ(vel[2], 0.0);
}

// The Earth and the Moon from the Earth-Moon barycentre B and the geocentric
// Moon m: the mass-weighted mean of the Earth E and the Moon M is B, and
// M - E is m; positions and velocities alike.
TEST_F(BodyService, EarthAndMoonFromTheBarycentre) {
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int, int i, int j) {
        if (item == 2) return j == 0 ? 1.2e8 + 3e7 * i : j == 1 ? 5e5 * (i + 1) : 0.0;
        if (item == 9) return j == 0 ? 3.8e5 - 1e5 * i : j == 2 ? 2e4 * (i - 1) : 0.0;
        if (item == 10) return j == 0 ? 7e5 * (i + 1) : j == 1 ? 1e3 : 0.0;
        return 0.0;
    };
    write_ephemeris("JPLEPH", e);
    // The items as the interpolation gives them (km, km/s).
    ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    double b[6], m[6], sun[6];
    Interpolate_State(kDate, 2, b);
    Interpolate_State(kDate, 9, m);
    Interpolate_State(kDate, 10, sun);

    double earth[3], earth_v[3], moon[3], moon_v[3];
    ASSERT_EQ(solarsystem(kDate, 3, 0, earth, earth_v), 0);
    ASSERT_EQ(solarsystem(kDate, 11, 0, moon, moon_v), 0);
    const double au = kKmPerAu, au_per_day = kKmPerAu / 86400.0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((kEarthMoonMassRatio * earth[i] + moon[i]) / (kEarthMoonMassRatio + 1.0),
                    b[i] / au, 1e-15);
        EXPECT_NEAR(moon[i] - earth[i], m[i] / au, 1e-15);
        EXPECT_NEAR((kEarthMoonMassRatio * earth_v[i] + moon_v[i]) / (kEarthMoonMassRatio + 1.0),
                    b[i + 3] / au_per_day, 1e-17);
        EXPECT_NEAR(moon_v[i] - earth_v[i], m[i + 3] / au_per_day, 1e-17);
    }
    // The same bodies from the Sun's centre.
    double earth_h[3], earth_hv[3], moon_h[3], moon_hv[3];
    ASSERT_EQ(solarsystem(kDate, 3, 1, earth_h, earth_hv), 0);
    ASSERT_EQ(solarsystem(kDate, 11, 1, moon_h, moon_hv), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(earth_h[i], earth[i] - sun[i] / au, 1e-15);
        EXPECT_NEAR(moon_h[i], moon[i] - sun[i] / au, 1e-15);
        EXPECT_NEAR(earth_hv[i], earth_v[i] - sun[i + 3] / au_per_day, 1e-17);
        EXPECT_NEAR(moon_hv[i], moon_v[i] - sun[i + 3] / au_per_day, 1e-17);
    }
    // jpleph's own numbering: target 2 is the Earth, 9 the barycentric Moon.
    double p[3], v[3];
    ASSERT_EQ(jpleph(kDate, 2, 11, p, v), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], earth[i]);
    ASSERT_EQ(jpleph(kDate, 9, 10, p, v), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], moon_h[i]);
}

// Body numbers outside 1..11 and origins outside 0..1 are refused before
// the file is opened: status 1, no message, outputs untouched.
TEST_F(BodyService, RefusesBadBodiesAndOrigins) {
    write_ephemeris("JPLEPH", constant_positions());
    struct Bad {
        short body, origin;
    } cases[] = {{0, 0}, {12, 0}, {-1, 0}, {32767, 0}, {-32768, 1},
                 {3, 2}, {3, -1}, {10, 32767}, {11, -32768}};
    for (const auto &c : cases) {
        double pos[3] = {kSentinel, kSentinel, kSentinel};
        double vel[3] = {kSentinel, kSentinel, kSentinel};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(solarsystem(kDate, c.body, c.origin, pos, vel), 1)
            << "body " << c.body << " origin " << c.origin;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pos[i], kSentinel);
            EXPECT_EQ(vel[i], kSentinel);
        }
    }
}

TEST_F(BodyService, JplephRefusesEntriesOutsideTheItemTable) {
    write_ephemeris("JPLEPH", constant_positions());
    const int pairs[][2] = {{13, 11}, {-1, 11}, {2, 13}, {2, -5}};
    for (const auto &p : pairs) {
        double pos[3] = {kSentinel, kSentinel, kSentinel};
        double vel[3] = {kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(jpleph(kDate, p[0], p[1], pos, vel), 1) << p[0] << " " << p[1];
        EXPECT_EQ(pos[0], kSentinel);
        EXPECT_EQ(vel[2], kSentinel);
    }
}

TEST(MinorPlanets, NoEphemerisGivesErrorNineAndZeros) {
    struct Request {
        int number;
        const char *name;
        double tdb;
    } requests[] = {{1, "Ceres", 2451545.0}, {0, "", 0.0}, {-7, nullptr, -1e9},
                    {2147483647, "x", std::nan("")}};
    for (const auto &r : requests) {
        int error = -1;
        double *state = readeph(r.number, r.name, r.tdb, &error);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(error, 9);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(state[k], 0.0);
        std::free(state);
    }
}

}  // namespace
