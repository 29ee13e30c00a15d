// SPDX-License-Identifier: MIT
// Zenith distance and azimuth, refraction and the refracted place.
#include <gtest/gtest.h>

#include <cmath>

#include "talvex.h"

namespace {

struct Horizon {
    double zd, az, rar, decr;
};

Horizon horizon(double tjd, const site_info &site, double ra, double dec,
                short option, double az_in = 0.0, double x = 0.0, double y = 0.0) {
    Horizon h{-1.0, az_in, -1.0, -1.0};
    equ2hor(tjd, 69.2, x, y, &site, ra, dec, option, &h.zd, &h.az, &h.rar, &h.decr);
    return h;
}

// Greenwich apparent sidereal time as equ2hor forms it (TT date, delta_t).
double gast_hours(double tjd, double delta_t) {
    double tdt, secdiff;
    tdb2tdt(tjd, &tdt, &secdiff);
    double mobl, tobl, ee, dpsi, deps;
    earthtilt(tjd + secdiff / 86400.0, &mobl, &tobl, &ee, &dpsi, &deps);
    double gst;
    sidereal_time(tjd - delta_t / 86400.0, 0.0, ee, &gst);
    return gst;
}

constexpr double kDate = 2460400.75;  // TT
const site_info kSeaLevel = {40.0, -105.0, 0.0, 10.0, 1010.0};
const site_info kNorthPole = {90.0, 0.0, 0.0, 10.0, 1010.0};

// Expected values: Bennett's formula (1982, J. Navigation 35, 255),
// R = cot(h + 7.31 / (h + 4.4)) arcminutes at altitude h degrees, scaled by
// 0.28 P / (T + 273) for the standard 1010 mbar and 10 C (a factor 0.99929):
// 0.5742 deg on the horizon, 0.016569 deg at 45 deg; zero outside the
// stated 0.1 to 91 degrees of zenith distance.
TEST(Refract, StandardAtmosphereAtSeaLevel) {
    struct Case { double zd, refr, tol; };
    const Case cases[] = {
        {90.0, 0.5742, 5e-5},   {45.0, 0.016569, 5e-7}, {0.1, 6.5e-6, 5e-8},
        {91.0, 0.8297, 5e-5},   {91.0000001, 0.0, 0.0}, {120.0, 0.0, 0.0},
        {0.0999999, 0.0, 0.0},  {-5.0, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        const double r = refract(&kSeaLevel, 1, c.zd);
        if (c.tol == 0.0) {
            EXPECT_EQ(r, 0.0) << c.zd;
        } else {
            EXPECT_NEAR(r, c.refr, c.tol) << c.zd;
        }
    }
}

TEST(Refract, AtmosphereChoice) {
    // Options 1 and 7 are the same standard atmosphere; option 2 reads the
    // site, and the standard atmosphere at sea level is 1010 mbar and 10 C.
    EXPECT_EQ(refract(&kSeaLevel, 7, 60.0), refract(&kSeaLevel, 1, 60.0));
    EXPECT_EQ(refract(&kSeaLevel, 2, 60.0), refract(&kSeaLevel, 1, 60.0));
    const site_info thin = {40.0, -105.0, 0.0, 10.0, 505.0};
    EXPECT_NEAR(refract(&thin, 2, 60.0), 0.5 * refract(&kSeaLevel, 2, 60.0), 1e-18);
    // The site's own atmosphere is ignored by the standard one...
    EXPECT_EQ(refract(&thin, 1, 60.0), refract(&kSeaLevel, 1, 60.0));
    // ...which thins with height (scale height 9100 m).
    const site_info high = {40.0, -105.0, 9100.0, -40.0, 300.0};
    EXPECT_NEAR(refract(&high, 1, 60.0), refract(&kSeaLevel, 1, 60.0) / std::exp(1.0),
                1e-17);
}

TEST(Equ2Hor, OptionZeroReturnsTheInputPlaceExactly) {
    const double places[][2] = {{0.0, 0.0}, {5.5, 33.3}, {23.999, -80.0}, {12.0, 89.9}};
    for (const auto &pl : places) {
        const Horizon h = horizon(kDate, kSeaLevel, pl[0], pl[1], 0);
        EXPECT_EQ(h.rar, pl[0]);
        EXPECT_EQ(h.decr, pl[1]);
        EXPECT_GE(h.zd, 0.0);
        EXPECT_LE(h.zd, 180.0);
        EXPECT_GE(h.az, 0.0);
        EXPECT_LT(h.az, 360.0);
    }
    // At the pole the zenith distance is the codeclination.
    for (double dec : {-30.0, 0.0, 0.5, 45.0}) {
        const Horizon h = horizon(kDate, kNorthPole, 7.0, dec, 0);
        EXPECT_NEAR(h.zd, 90.0 - dec, 1e-12) << dec;
    }
}

TEST(Equ2Hor, AzimuthFromNorthThroughEast) {
    const site_info equator = {0.0, 0.0, 0.0, 10.0, 1010.0};
    const double last = gast_hours(kDate, 69.2);  // longitude 0
    struct Case { double ha_h, dec, zd, az; };
    const Case cases[] = {
        {0.0, 30.0, 30.0, 0.0},     // on the meridian, north of the zenith
        {0.0, -30.0, 30.0, 180.0},  // south of it
        {-6.0, 0.0, 90.0, 90.0},    // rising due east
        {6.0, 0.0, 90.0, 270.0},    // setting due west
    };
    for (const auto &c : cases) {
        const Horizon h = horizon(kDate, equator, std::fmod(last - c.ha_h + 24.0, 24.0),
                                  c.dec, 0);
        EXPECT_NEAR(h.zd, c.zd, 1e-9) << c.ha_h << " " << c.dec;
        const double daz = std::remainder(h.az - c.az, 360.0);
        EXPECT_NEAR(daz, 0.0, 1e-9) << c.ha_h << " " << c.dec;
        EXPECT_LT(h.az, 360.0);
    }
}

TEST(Equ2Hor, AtTheZenithTheAzimuthKeepsItsEntryValueNormalised) {
    // On the equator at longitude 0 the zenith is at right ascension = the
    // Greenwich apparent sidereal time and declination 0; with no polar
    // motion the horizontal projection is exactly zero there.
    const site_info equator = {0.0, 0.0, 0.0, 10.0, 1010.0};
    const double gast = gast_hours(kDate, 69.2);
    struct Case { double entry, kept; };
    // Whole turns of any number come off (1000 = 2 x 360 + 280).
    const Case cases[] = {{123.0, 123.0}, {400.0, 40.0}, {-30.0, 330.0}, {360.0, 0.0},
                          {1000.0, 280.0}, {-1000.0, 80.0}};
    for (const auto &c : cases) {
        const Horizon h = horizon(kDate, equator, gast, 0.0, 1, c.entry);
        EXPECT_EQ(h.az, c.kept) << c.entry;
        EXPECT_EQ(h.zd, 0.0);
        // No refraction at the zenith: the place is returned unchanged.
        EXPECT_EQ(h.rar, gast);
        EXPECT_EQ(h.decr, 0.0);
    }
}

TEST(Equ2Hor, RefractionIterationOnTheHorizon) {
    // From the pole, a star on the celestial equator lies on the horizon.
    const Horizon h = horizon(kDate, kNorthPole, 3.25, 0.0, 1);
    EXPECT_NEAR(h.zd, 89.518, 5e-4);
    const double refr = 90.0 - h.zd;
    EXPECT_NEAR(refr, 0.482, 5e-4);
    // Settled: the refraction at the observed zenith distance accounts for
    // the displacement, to the iteration's tolerance.
    EXPECT_NEAR(refract(&kNorthPole, 1, h.zd), refr, 5e-5);
    // The displaced place: raised straight towards the zenith, which here
    // is the celestial pole.
    EXPECT_NEAR(h.decr, refr, 1e-9);
    EXPECT_NEAR(h.rar, 3.25, 1e-9);
    // Option 7 is the same standard atmosphere.
    const Horizon h7 = horizon(kDate, kNorthPole, 3.25, 0.0, 7);
    EXPECT_EQ(h7.zd, h.zd);
    EXPECT_EQ(h7.decr, h.decr);
}

TEST(Equ2Hor, RefractedPlaceSeenWithoutRefractionGivesTheRefractedZenithDistance) {
    int checked = 0;
    for (double ra = 0.0; ra < 24.0; ra += 1.5) {
        for (double dec : {-40.0, -10.0, 15.0, 60.0}) {
            const Horizon geo = horizon(kDate, kSeaLevel, ra, dec, 0);
            if (!(geo.zd > 1.0 && geo.zd < 90.5)) continue;
            const Horizon ref = horizon(kDate, kSeaLevel, ra, dec, 1);
            EXPECT_LT(ref.zd, geo.zd);
            EXPECT_EQ(ref.az, geo.az);
            EXPECT_GE(ref.rar, 0.0);
            EXPECT_LT(ref.rar, 24.0);
            const Horizon back = horizon(kDate, kSeaLevel, ref.rar, ref.decr, 0);
            EXPECT_NEAR(back.zd, ref.zd, 1e-9) << ra << " " << dec;
            EXPECT_NEAR(std::remainder(back.az - geo.az, 360.0), 0.0, 1e-8)
                << ra << " " << dec;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

TEST(Equ2Hor, PolarMotionTiltsTheSite) {
    // A star at the pole from the pole: 0.5 arcsec of polar motion x moves
    // the zenith by that much.
    const Horizon h = horizon(kDate, kNorthPole, 0.0, 89.9, 0, 0.0, 0.5, 0.0);
    const Horizon h0 = horizon(kDate, kNorthPole, 0.0, 89.9, 0);
    EXPECT_NEAR(std::fabs(h.zd - h0.zd), 0.0, 0.5 / 3600.0 + 1e-12);
    EXPECT_GT(std::fabs(h.zd - h0.zd), 0.0);
}

// Non-physical atmospheres make the iterates alternate without settling;
// the iteration stops after a bounded number of rounds with finite values.
TEST(Equ2Hor, NonPhysicalAtmosphereStillReturns) {
    const site_info cold = {90.0, 0.0, 0.0, -272.0, 1010.0};
    const site_info dense = {90.0, 0.0, 0.0, 10.0, 100000.0};
    for (const site_info *site : {&cold, &dense}) {
        const Horizon h = horizon(kDate, *site, 3.25, 0.5, 2);
        EXPECT_TRUE(std::isfinite(h.zd));
        EXPECT_TRUE(std::isfinite(h.az));
        EXPECT_TRUE(std::isfinite(h.rar));
        EXPECT_TRUE(std::isfinite(h.decr));
        EXPECT_GE(h.zd, -180.0);
        EXPECT_LE(h.zd, 180.0);
        // Not a settled value: the bound, not the tolerance, ended it.
        const double zd0 = 89.5;
        EXPECT_GT(std::fabs(zd0 - refract(site, 2, h.zd) - h.zd), 5.0e-5);
    }
}

TEST(Equ2Hor, NotANumberInputsEndPromptly) {
    const Horizon h = horizon(kDate, kSeaLevel, std::nan(""), 10.0, 2, 370.0);
    EXPECT_TRUE(std::isnan(h.zd));
    EXPECT_EQ(h.az, 10.0);  // no azimuth: entry value, normalised
    const site_info nan_site = {std::nan(""), 0.0, 0.0, 10.0, 1010.0};
    const Horizon g = horizon(kDate, nan_site, 1.0, 10.0, 1);
    EXPECT_TRUE(std::isnan(g.zd));
}

}  // namespace
