// SPDX-License-Identifier: MIT
// Body records, the body-state dispatcher and the Earth-state cache.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "real_ephemeris.h"
#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::testing::InEphemerisDir;
using talvex::testing::ScratchDir;

struct SetBodyCase {
    short type, number;
    const char *name;
    short status;
    short want_type, want_number;
    const char *want_name;
};

const SetBodyCase kSetBodyCases[] = {
    {0, 3, "EARTH", 0, 0, 3, "Earth"},
    {1, 1, "ceres", 0, 1, 1, "Ceres"},
    {0, 11, "mOON", 0, 0, 11, "Moon"},
    {1, -7, "", 0, 1, -7, ""},           // any number for a minor planet
    {2, 3, "Earth", 1, 0, 0, "  "},      // type not 0 or 1
    {-1, 3, "Earth", 1, 0, 0, "  "},     // negative types fail as well
    {0, 12, "Pluto", 2, 0, 0, "  "},     // body number outside 1..11
    {0, 0, "Pluto", 2, 0, 0, "  "},
};

TEST(SetBody, CapitalisesAndValidates) {
    for (const auto &c : kSetBodyCases) {
        body b;
        std::memset(&b, 0x5a, sizeof b);
        EXPECT_EQ(set_body(c.type, c.number, c.name, &b), c.status) << c.name;
        EXPECT_EQ(b.type, c.want_type) << c.name;
        EXPECT_EQ(b.number, c.want_number) << c.name;
        EXPECT_STREQ(b.name, c.want_name) << c.name;
    }
}

TEST(SetBody, CutsALongNameTo99Bytes) {
    const std::string long_name = "X" + std::string(149, 'Y');
    body b;
    std::memset(&b, 0x5a, sizeof b);
    ASSERT_EQ(set_body(1, 433, long_name.c_str(), &b), 0);
    EXPECT_EQ(std::strlen(b.name), 99u);
    EXPECT_EQ(std::string(b.name), "X" + std::string(98, 'y'));
    // A name of exactly 99 bytes fits whole.
    const std::string fits(99, 'a');
    ASSERT_EQ(set_body(1, 433, fits.c_str(), &b), 0);
    EXPECT_EQ(std::string(b.name), "A" + std::string(98, 'a'));
}

// Sentinels that show an output was left untouched.
constexpr double kUntouched = -123.25;

struct EphemerisFailure {
    short type, number, origin;
    short status;
};

// Failures that need no ephemeris file.
const EphemerisFailure kEphemerisFailures[] = {
    {0, 3, 2, 1},   // origin 2
    {0, 3, -1, 1},  // a negative origin, as an unsigned number
    {1, 1, 2, 1},   // the origin is checked first, whatever the record holds
    {0, 12, 0, 11}, // solarsystem's bad body number, + 10
    {0, 0, 1, 11},
    {2, 3, 0, 2},   // record type not 0 or 1
    {-1, 3, 0, 2},
    {1, 1, 0, 29},  // minor planet: no minor-planet ephemeris, 20 + 9
    {1, 1, 1, 29},
};

TEST(Ephemeris, FailuresLeaveTheOutputsUntouched) {
    ScratchDir empty;  // nothing here needs (or finds) a file
    for (const auto &c : kEphemerisFailures) {
        body b{};
        b.type = c.type;
        b.number = c.number;
        std::strcpy(b.name, "Ceres");
        double pos[3] = {kUntouched, kUntouched, kUntouched};
        double vel[3] = {kUntouched, kUntouched, kUntouched};
        EXPECT_EQ(ephemeris(2451545.0, &b, c.origin, pos, vel), c.status)
            << c.type << " " << c.number << " " << c.origin;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pos[i], kUntouched);
            EXPECT_EQ(vel[i], kUntouched);
        }
    }
}

TEST(Ephemeris, MajorBodiesComeFromTheBodyService) {
    InEphemerisDir here;
    for (short number = 1; number <= 11; ++number)
        for (short origin = 0; origin <= 1; ++origin) {
            body b{};
            b.number = number;
            double pos[3], vel[3], want_pos[3], want_vel[3];
            ASSERT_EQ(ephemeris(2455197.5 + number, &b, origin, pos, vel), 0);
            ASSERT_EQ(solarsystem(2455197.5 + number, number, origin, want_pos, want_vel), 0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(pos[i], want_pos[i]);
                EXPECT_EQ(vel[i], want_vel[i]);
            }
        }
}

TEST(Ephemeris, FileFailuresAreOffsetByTen) {
    body mars{};
    mars.number = 4;
    double pos[3] = {kUntouched, kUntouched, kUntouched}, vel[3];
    {
        ScratchDir empty;  // no JPLEPH in the current directory
        EXPECT_EQ(ephemeris(2451545.0, &mars, 0, pos, vel), 12);
    }
    {
        InEphemerisDir here;  // DE405 as built covers 1960-2060
        EXPECT_EQ(ephemeris(2415020.5, &mars, 0, pos, vel), 13);
        EXPECT_EQ(ephemeris(2488070.5, &mars, 1, pos, vel), 13);
    }
    EXPECT_EQ(pos[0], kUntouched);
}

struct EarthOut {
    double tdb = kUntouched;
    double peb[3] = {kUntouched, kUntouched, kUntouched};
    double veb[3] = {kUntouched, kUntouched, kUntouched};
    double pes[3] = {kUntouched, kUntouched, kUntouched};
    double ves[3] = {kUntouched, kUntouched, kUntouched};
};

short earth_at(double tjd, short number, EarthOut &out) {
    body earth{};
    earth.number = number;
    return get_earth(tjd, &earth, &out.tdb, out.peb, out.veb, out.pes, out.ves);
}

void expect_same(const EarthOut &a, const EarthOut &b) {
    EXPECT_EQ(a.tdb, b.tdb);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.peb[i], b.peb[i]);
        EXPECT_EQ(a.veb[i], b.veb[i]);
        EXPECT_EQ(a.pes[i], b.pes[i]);
        EXPECT_EQ(a.ves[i], b.ves[i]);
    }
}

void expect_untouched(const EarthOut &a) {
    EXPECT_EQ(a.tdb, kUntouched);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.peb[i], kUntouched);
        EXPECT_EQ(a.veb[i], kUntouched);
        EXPECT_EQ(a.pes[i], kUntouched);
        EXPECT_EQ(a.ves[i], kUntouched);
    }
}

TEST(GetEarth, StateOfTheEarthAtTheTdbDate) {
    InEphemerisDir here;
    const double tjd = 2457023.5;  // 2015-01-01 TT
    EarthOut e;
    ASSERT_EQ(earth_at(tjd, 3, e), 0);
    double tdt, secdiff;
    tdb2tdt(tjd, &tdt, &secdiff);
    EXPECT_EQ(e.tdb, tjd + secdiff / 86400.0);

    double pos[3], vel[3];
    ASSERT_EQ(solarsystem(e.tdb, 3, 0, pos, vel), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.peb[i], pos[i]);
        EXPECT_EQ(e.veb[i], vel[i]);
    }
    ASSERT_EQ(solarsystem(e.tdb, 3, 1, pos, vel), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.pes[i], pos[i]);
        EXPECT_EQ(e.ves[i], vel[i]);
    }
    // Early January: the Earth near perihelion, 0.9833 AU from the Sun,
    // moving at about 30.3 km/s.
    EXPECT_NEAR(std::hypot(e.pes[0], e.pes[1], e.pes[2]), 0.98330, 2e-5);
    EXPECT_NEAR(std::hypot(e.ves[0], e.ves[1], e.ves[2]) * KMAU / 86400.0, 30.29, 0.02);
}

// Without a file in the current directory any computation fails, so a
// success there can only come from the cache.
TEST(GetEarth, CacheReusesWithinOneMicrodayAndFailureEmptiesIt) {
    const double tjd = 2444240.5;  // a date no other test uses
    EarthOut primed;
    {
        InEphemerisDir here;
        ASSERT_EQ(earth_at(tjd, 3, primed), 0);
    }
    ScratchDir empty;
    EarthOut reused;
    EXPECT_EQ(earth_at(tjd + 5e-7, 3, reused), 0);
    expect_same(reused, primed);
    // The observer body takes part in the key: another body number is not
    // answered from the Earth's state (12 is no body at all).
    EarthOut other_record;
    EXPECT_EQ(earth_at(tjd - 5e-7, 12, other_record), 1);
    expect_untouched(other_record);
    EarthOut primed_again;
    {
        InEphemerisDir here;
        ASSERT_EQ(earth_at(tjd, 3, primed_again), 0);
    }
    expect_same(primed_again, primed);

    EarthOut beyond;
    EXPECT_EQ(earth_at(tjd + 2e-6, 3, beyond), 2);  // recomputes: file missing
    expect_untouched(beyond);
    EarthOut again;
    EXPECT_EQ(earth_at(tjd, 3, again), 2);  // the failure emptied the cache
    expect_untouched(again);
}

TEST(GetEarth, RecomputesBeyondTheToleranceWithTheFile) {
    InEphemerisDir here;
    const double tjd = 2446431.5;
    EarthOut a, b, c;
    ASSERT_EQ(earth_at(tjd, 3, a), 0);
    ASSERT_EQ(earth_at(tjd + 2e-6, 3, b), 0);
    EXPECT_NE(b.tdb, a.tdb);
    EXPECT_NE(b.peb[0], a.peb[0]);  // moved by ~3.4e-8 AU in 2e-6 day
    // Back at the first date: the same state as computed the first time.
    ASSERT_EQ(earth_at(tjd, 3, c), 0);
    expect_same(c, a);
}

TEST(GetEarth, FailuresGiveTheBodyServiceStatus) {
    InEphemerisDir here;
    EarthOut e;
    EXPECT_EQ(earth_at(2447892.5, 12, e), 1);   // body number outside 1..11
    expect_untouched(e);
    EXPECT_EQ(earth_at(2415020.5, 3, e), 3);    // before the file
    expect_untouched(e);
    EXPECT_EQ(earth_at(2488070.5, 3, e), 3);    // after it
    expect_untouched(e);
    ScratchDir empty;
    EXPECT_EQ(earth_at(2447893.5, 3, e), 2);    // no file at all
    expect_untouched(e);
}

// The cache starts empty, and date 0 is a date like any other: the first
// request near 0.0 goes to the ephemeris (missing here: status 2) instead of
// returning zeros. Needs a fresh process.
TEST(GetEarthDeathTest, FirstCallNearDateZeroAsksTheEphemeris) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ScratchDir empty;
            EarthOut e;
            const short s = earth_at(4e-7, 3, e);
            bool untouched = e.tdb == kUntouched;
            for (int i = 0; i < 3; ++i)
                untouched = untouched && e.peb[i] == kUntouched && e.pes[i] == kUntouched;
            std::exit(s == 2 && untouched ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// A date that is not finite never matches the cache: after a good state at
// a date, NaN and infinite dates fail as outside the file.
TEST(GetEarth, NonFiniteDatesFailAfterAGoodOne) {
    InEphemerisDir here;
    EarthOut good;
    ASSERT_EQ(earth_at(2451545.0, 3, good), 0);
    for (double tjd : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EarthOut e;
        EXPECT_EQ(earth_at(tjd, 3, e), 3) << tjd;
        expect_untouched(e);
    }
}

}  // namespace
