// SPDX-License-Identifier: MIT
// Filling catalog entries, changes of epoch and of equator and equinox, and
// Hipparcos data to J2000.0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "talvex.h"

namespace {

// Polaris-like and Barnard's-star-like entries (FK5 units), a southern star
// at right ascension 18 h (negative y) and one without parallax.
cat_entry entry(double ra, double dec, double pmra, double pmdec, double par,
                double rv) {
    cat_entry e;
    std::memset(&e, 0x55, sizeof e);
    make_cat_entry("FK5", "test star", 42, ra, dec, pmra, pmdec, par, rv, &e);
    return e;
}

const cat_entry kStars[] = {
    entry(2.5301955556, 89.2640888889, 19.8770, -1.520, 0.0070, -17.0),
    entry(17.9634527778, 4.6933888889, -7.98, 1030.0, 0.549, -110.6),
    entry(18.0, -45.0, 0.5, -3.0, 0.05, 20.0),
    entry(6.75, -16.7, -3.847, -120.0, 0.0, -7.6),
};

void expect_same_star(const cat_entry &got, const cat_entry &want, double tol) {
    EXPECT_NEAR(got.ra, want.ra, tol * 24.0 / 360.0);
    EXPECT_NEAR(got.dec, want.dec, tol);
    EXPECT_NEAR(got.promora, want.promora, 1e-9 * (1.0 + std::fabs(want.promora)));
    EXPECT_NEAR(got.promodec, want.promodec, 1e-9 * (1.0 + std::fabs(want.promodec)));
    EXPECT_NEAR(got.parallax, want.parallax, 1e-12);
    EXPECT_NEAR(got.radialvelocity, want.radialvelocity,
                1e-8 * (1.0 + std::fabs(want.radialvelocity)));
    EXPECT_STREQ(got.starname, want.starname);
    EXPECT_EQ(got.starnumber, want.starnumber);
}

// Field by field: bytes after a text's terminator and padding are not part
// of an entry.
void expect_identical(const cat_entry &a, const cat_entry &b) {
    EXPECT_STREQ(a.catalog, b.catalog);
    EXPECT_STREQ(a.starname, b.starname);
    EXPECT_EQ(a.starnumber, b.starnumber);
    EXPECT_EQ(a.ra, b.ra);
    EXPECT_EQ(a.dec, b.dec);
    EXPECT_EQ(a.promora, b.promora);
    EXPECT_EQ(a.promodec, b.promodec);
    EXPECT_EQ(a.parallax, b.parallax);
    EXPECT_EQ(a.radialvelocity, b.radialvelocity);
}

TEST(MakeCatEntry, StoresTheFieldsAndCutsLongTexts) {
    cat_entry e;
    std::memset(&e, 'x', sizeof e);
    const std::string long_name(60, 'n');
    make_cat_entry("ABCD", long_name.c_str(), -7, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, &e);
    EXPECT_STREQ(e.catalog, "ABC");
    EXPECT_EQ(std::string(e.starname), std::string(50, 'n'));
    EXPECT_EQ(e.starnumber, -7);
    EXPECT_EQ(e.ra, 1.0);
    EXPECT_EQ(e.dec, 2.0);
    EXPECT_EQ(e.promora, 3.0);
    EXPECT_EQ(e.promodec, 4.0);
    EXPECT_EQ(e.parallax, 5.0);
    EXPECT_EQ(e.radialvelocity, 6.0);

    // Short texts: terminated after their last byte, the rest left alone.
    std::memset(&e, 'x', sizeof e);
    make_cat_entry("AB", "Vega", 1, 0, 0, 0, 0, 0, 0, &e);
    EXPECT_STREQ(e.catalog, "AB");
    EXPECT_EQ(e.catalog[3], 'x');
    EXPECT_STREQ(e.starname, "Vega");
    EXPECT_EQ(e.starname[5], 'x');
}

TEST(TransformCat, OptionsThatMoveNothingReturnTheEntry) {
    for (const auto &star : kStars) {
        for (short option : {0, 1, 2, 5, -1}) {
            cat_entry out;
            std::memset(&out, 0, sizeof out);
            transform_cat(option, 2451545.0, &star, 2451545.0, "XYZ", &out);
            SCOPED_TRACE(::testing::Message() << star.ra << " option " << option);
            if (star.parallax > 0.0) {
                expect_same_star(out, star, 1e-11);
            } else {
                expect_same_star(out, [&] {
                    cat_entry w = star;
                    w.parallax = 0.0;
                    return w;
                }(), 1e-11);
            }
            EXPECT_STREQ(out.catalog, "XYZ");
        }
    }
    // Other options only recompute, so the dates do not matter.
    cat_entry out;
    transform_cat(0, 1900.0, &kStars[1], 2100.0, "XYZ", &out);
    expect_same_star(out, kStars[1], 1e-11);
}

TEST(TransformCat, RightAscensionComesBackBetweenZeroAndTwentyFourHours) {
    const cat_entry west = entry(-6.0, 10.0, 0.0, 0.0, 0.1, 0.0);
    cat_entry out;
    transform_cat(0, 2000.0, &west, 2000.0, "XYZ", &out);
    EXPECT_NEAR(out.ra, 18.0, 1e-12);
    transform_cat(0, 2000.0, &kStars[2], 2000.0, "XYZ", &out);
    EXPECT_NEAR(out.ra, 18.0, 1e-12);
}

TEST(TransformCat, RoundTripsForEachOption) {
    const double d1 = 2433282.5, d2 = 2469807.5;  // 1950 and 2050
    for (const auto &star : kStars) {
        for (short option : {1, 2, 3}) {
            // A star without parallax comes back from a change of epoch at
            // the substitute distance again, not at the distance its motion
            // took it to, so its rates change slightly: only precession
            // inverts exactly for it.
            if (!(star.parallax > 0.0) && option != 2) continue;
            cat_entry there, back;
            transform_cat(option, d1, &star, d2, "TMP", &there);
            // Motion then precession is undone by motion then precession
            // the other way: both steps are linear.
            transform_cat(option, d2, &there, d1, "BAK", &back);
            SCOPED_TRACE(::testing::Message() << star.ra << " option " << option);
            cat_entry want = star;
            if (!(star.parallax > 0.0)) want.parallax = 0.0;
            expect_same_star(back, want, 1e-9);
            EXPECT_STREQ(back.catalog, "BAK");
        }
    }
}

TEST(TransformCat, JulianEpochsAndJulianDatesAgree) {
    cat_entry by_epoch, by_date;
    for (short option : {1, 2, 3}) {
        transform_cat(option, 1991.25, &kStars[1], 2000.0, "A", &by_epoch);
        transform_cat(option, 2448349.0625, &kStars[1], 2451545.0, "A", &by_date);
        SCOPED_TRACE(::testing::Message() << "option " << option);
        expect_identical(by_epoch, by_date);
    }
}

TEST(TransformCat, StarWithoutParallaxKeepsItsRadialVelocityAndMotion) {
    // Straight motion at the substitute distance: 100 arcsec per century in
    // declination from (0 h, 0 deg) reaches atan(100 / RAD2SEC) in a century.
    const double pars[] = {0.0, -0.3, 5e-8};
    for (double par : pars) {
        const cat_entry star = entry(0.0, 0.0, 0.0, 100.0, par, 35.5);
        cat_entry out;
        transform_cat(1, 2000.0, &star, 2100.0, "NEW", &out);
        EXPECT_EQ(out.parallax, 0.0) << par;
        EXPECT_EQ(out.radialvelocity, 35.5) << par;
        EXPECT_NEAR(out.dec, std::atan(100.0 / RAD2SEC) / DEG2RAD, 1e-10) << par;
        EXPECT_NEAR(out.promodec, 100.0, 1e-4) << par;
        EXPECT_NEAR(out.ra, 0.0, 1e-12) << par;
    }
}

TEST(TransformCat, BarnardsStarMovesByItsProperMotion) {
    // 10.3 arcsec per year in declination: over 10 years about 103 arcsec,
    // plus a little perspective acceleration from its approach.
    const cat_entry &star = kStars[1];
    cat_entry out;
    transform_cat(1, 2000.0, &star, 2010.0, "NEW", &out);
    const double ddec_arcsec = (out.dec - star.dec) * 3600.0;
    EXPECT_NEAR(ddec_arcsec, 103.0, 0.1);
    // Approaching at 110.6 km/s: the parallax grows.
    EXPECT_GT(out.parallax, star.parallax);
    EXPECT_NEAR(out.parallax - star.parallax,
                star.parallax * 110.6 * 86400.0 * 3652.5 /
                    (KMAU * RAD2SEC / star.parallax),
                1e-6);
}

TEST(TransformCat, OutputMayBeTheInputRecord) {
    for (short option : {0, 1, 2, 3}) {
        cat_entry separate, same = kStars[3];
        transform_cat(option, 2000.0, &kStars[3], 2050.0, "ABCDEF", &separate);
        transform_cat(option, 2000.0, &same, 2050.0, "ABCDEF", &same);
        SCOPED_TRACE(::testing::Message() << "option " << option);
        expect_identical(same, separate);
        EXPECT_STREQ(same.catalog, "ABC");
        EXPECT_STREQ(same.starname, "test star");
        EXPECT_EQ(same.starnumber, 42);
        EXPECT_EQ(same.radialvelocity, -7.6);  // no parallax: input value
    }
}

TEST(TransformCat, NotANumberFieldsDoNotStopIt) {
    const cat_entry star = entry(std::nan(""), 10.0, 0.0, 0.0, std::nan(""), 1.0);
    cat_entry out;
    transform_cat(3, std::nan(""), &star, 2050.0, "NAN", &out);
    EXPECT_TRUE(std::isnan(out.ra));
    EXPECT_TRUE(std::isnan(out.parallax));
    EXPECT_STREQ(out.catalog, "NAN");
    EXPECT_EQ(out.starnumber, 42);
}

TEST(TransformHip, ExampleEntry) {
    cat_entry hip, fk5;
    std::memset(&fk5, 0, sizeof fk5);
    make_cat_entry("HIP", "example", 12345, 180.0, 0.0, 0.0, 0.0, 1000.0, 0.0, &hip);
    transform_hip(&hip, &fk5);
    EXPECT_NEAR(fk5.ra, 12.0, 1e-12);
    EXPECT_NEAR(fk5.dec, 0.0, 1e-12);
    EXPECT_NEAR(fk5.parallax, 1.0, 1e-12);
    EXPECT_NEAR(fk5.promora, 0.0, 1e-12);
    EXPECT_NEAR(fk5.promodec, 0.0, 1e-12);
    EXPECT_NEAR(fk5.radialvelocity, 0.0, 1e-12);
    EXPECT_STREQ(fk5.catalog, "FK5");
    EXPECT_STREQ(fk5.starname, "example");
    EXPECT_EQ(fk5.starnumber, 12345);
}

TEST(TransformHip, ConvertsUnitsAndMovesToJ2000) {
    // 100 mas/yr along the great circle at declination 60 is
    // 100 / (cos 60 * 150) = 1.3333 s of time per century; -50 mas/yr is
    // -5 arcsec per century. A distant star (1 mas) moves by these rates
    // over the 8.75 years; the rates themselves change by ~1e-5 of their
    // value because a great circle is not a parallel of declination.
    cat_entry hip, fk5;
    make_cat_entry("HIP", "distant", 1, 90.0, 60.0, 100.0, -50.0, 1.0, 0.0, &hip);
    transform_hip(&hip, &fk5);
    EXPECT_NEAR(fk5.promora, 100.0 / (0.5 * 150.0), 2e-5);
    EXPECT_NEAR(fk5.promodec, -5.0, 1e-4);
    const double years = (2451545.0 - 2448349.0625) / 365.25;
    EXPECT_NEAR((fk5.dec - 60.0) * 3600.0, -0.050 * years, 1e-5);
    EXPECT_NEAR((fk5.ra - 6.0) * 3600.0 * 15.0 * 0.5, 0.100 * years, 1e-5);
    EXPECT_NEAR(fk5.parallax, 0.001, 1e-12);
}

}  // namespace
