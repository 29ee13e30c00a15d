// SPDX-License-Identifier: MIT
// Places of stars and planets: failure paths and the outputs each one
// clears, the light-time pass limit on damaged ephemerides, diurnal
// effects, the observer at the Earth's centre, and the mean place.
// Agreement with an independent reference is checked in the Python tests.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "damaged_ephemeris.h"
#include "real_ephemeris.h"
#include "star_entries.h"
#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::testing::InEphemerisDir;
using talvex::testing::make_star;
using talvex::testing::tdb_of;
using talvex::testing::write_fast_earth_file;
using talvex::testing::write_light_time_settling_on_pass;
using talvex::testing::write_linear_body_file;
using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_ephemeris;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUntouched = -123.25;      // sentinel for an output left alone
constexpr double kFileStartTdb = 2436912.5; // first date of DE405 as built

body make_body(short type, short number) {
    body b{};
    b.type = type;
    b.number = number;
    return b;
}

// Sirius and Polaris as /usr/share/aa/star.cat gives them (FK5, J2000.0).
const cat_entry kSirius = make_star(6 + 45 / 60.0 + 8.871 / 3600.0, -(16 + 42 / 60.0 + 57.99 / 3600.0),
                                    -3.847, -120.53, 0.3751, -7.6);
const cat_entry kPolaris = make_star(2 + 31 / 60.0 + 48.704 / 3600.0, 89 + 15 / 60.0 + 50.72 / 3600.0,
                                     19.877, -1.52, 0.0070, -17.0);

const body kEarth = make_body(0, 3);
const body kMoon = make_body(0, 11);
const site_info kGreenwich{51.4769, -0.0005, 46.0, 10.0, 1010.0};
const site_info kEquator{0.0, 30.0, 0.0, 25.0, 1010.0};

double separation_arcsec(double ra1_h, double dec1_deg, double ra2_h, double dec2_deg) {
    double a[3], b[3];
    radec2vector(ra1_h, dec1_deg, 1.0, a);
    radec2vector(ra2_h, dec2_deg, 1.0, b);
    const double cx = a[1] * b[2] - a[2] * b[1];
    const double cy = a[2] * b[0] - a[0] * b[2];
    const double cz = a[0] * b[1] - a[1] * b[0];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz),
                      a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) *
           RAD2SEC;
}

// ---------------------------------------------------------------------------
// Failure paths. Every place function behind one signature, with the rules
// for its distance output (stars have none).

enum class Dist { none, zero, untouched, true_distance };

struct PlaceFn {
    const char *name;
    bool planet;
    std::function<short(double, const body *, const body *, double *, double *, double *)> call;
    // Distance after: Earth failure, first body read failure, later read failure.
    Dist on_earth, on_first_read, on_later_read;
};

const cat_entry kStarForFailures = make_star(5.0, 20.0, 1.0, 1.0, 0.1, 10.0);

const std::vector<PlaceFn> &place_functions() {
    static const std::vector<PlaceFn> fns = {
        {"astro_star", false,
         [](double t, const body *, const body *e, double *r, double *d, double *) {
             return astro_star(t, e, &kStarForFailures, r, d);
         },
         Dist::none, Dist::none, Dist::none},
        {"virtual_star", false,
         [](double t, const body *, const body *e, double *r, double *d, double *) {
             return virtual_star(t, e, &kStarForFailures, r, d);
         },
         Dist::none, Dist::none, Dist::none},
        {"app_star", false,
         [](double t, const body *, const body *e, double *r, double *d, double *) {
             return app_star(t, e, &kStarForFailures, r, d);
         },
         Dist::none, Dist::none, Dist::none},
        {"local_star", false,
         [](double t, const body *, const body *e, double *r, double *d, double *) {
             return local_star(t, e, 64.0, &kStarForFailures, &kGreenwich, r, d);
         },
         Dist::none, Dist::none, Dist::none},
        {"topo_star", false,
         [](double t, const body *, const body *e, double *r, double *d, double *) {
             return topo_star(t, e, 64.0, &kStarForFailures, &kGreenwich, r, d);
         },
         Dist::none, Dist::none, Dist::none},
        {"astro_planet", true,
         [](double t, const body *p, const body *e, double *r, double *d, double *x) {
             return astro_planet(t, p, e, r, d, x);
         },
         Dist::untouched, Dist::zero, Dist::zero},
        {"virtual_planet", true,
         [](double t, const body *p, const body *e, double *r, double *d, double *x) {
             return virtual_planet(t, p, e, r, d, x);
         },
         Dist::untouched, Dist::untouched, Dist::true_distance},
        {"app_planet", true,
         [](double t, const body *p, const body *e, double *r, double *d, double *x) {
             return app_planet(t, p, e, r, d, x);
         },
         Dist::untouched, Dist::zero, Dist::zero},
        {"local_planet", true,
         [](double t, const body *p, const body *e, double *r, double *d, double *x) {
             return local_planet(t, p, e, 64.0, &kGreenwich, r, d, x);
         },
         Dist::untouched, Dist::zero, Dist::true_distance},
        {"topo_planet", true,
         [](double t, const body *p, const body *e, double *r, double *d, double *x) {
             return topo_planet(t, p, e, 64.0, &kGreenwich, r, d, x);
         },
         Dist::zero, Dist::zero, Dist::zero},
    };
    return fns;
}

struct Outputs {
    double ra = kUntouched, dec = kUntouched, dist = kUntouched;
};

Outputs run(const PlaceFn &f, double tjd, const body &planet, const body &earth, short *status) {
    Outputs o;
    *status = f.call(tjd, &planet, &earth, &o.ra, &o.dec, &o.dist);
    return o;
}

void expect_failure(const PlaceFn &f, const Outputs &o, short status, short want_status,
                    Dist want_dist, double true_distance, const char *what) {
    EXPECT_EQ(status, want_status) << f.name << ": " << what;
    EXPECT_EQ(o.ra, 0.0) << f.name << ": " << what;
    EXPECT_EQ(o.dec, 0.0) << f.name << ": " << what;
    switch (want_dist) {
    case Dist::none:
    case Dist::untouched: EXPECT_EQ(o.dist, kUntouched) << f.name << ": " << what; break;
    case Dist::zero: EXPECT_EQ(o.dist, 0.0) << f.name << ": " << what; break;
    case Dist::true_distance:
        EXPECT_NEAR(o.dist, true_distance, 1e-12 * true_distance) << f.name << ": " << what;
        break;
    }
}

TEST(PlaceFailures, EarthBodyWithNumber12) {
    // A bad Earth number fails in get_earth (1); planets add 10. The date
    // is not cached (no other test uses it, and each failure empties the
    // cache anyway).
    InEphemerisDir here;
    const body bad_earth = make_body(0, 12);
    const body mars = make_body(0, 4);
    for (const auto &f : place_functions()) {
        short s;
        const Outputs o = run(f, 2449353.5, mars, bad_earth, &s);
        expect_failure(f, o, s, f.planet ? 11 : 1, f.on_earth, 0.0, "Earth number 12");
    }
}

TEST(PlaceFailures, NoEphemerisFileAndDateOutsideTheFile) {
    const body mars = make_body(0, 4);
    {
        ScratchDir empty;
        for (const auto &f : place_functions()) {
            short s;
            const Outputs o = run(f, 2449718.5, mars, kEarth, &s);
            expect_failure(f, o, s, f.planet ? 12 : 2, f.on_earth, 0.0, "no JPLEPH");
        }
    }
    InEphemerisDir here;
    for (const auto &f : place_functions()) {
        short s;
        const Outputs o = run(f, 2415020.0, mars, kEarth, &s);  // 1900, before the file
        expect_failure(f, o, s, f.planet ? 13 : 3, f.on_earth, 0.0, "date outside the file");
    }
}

TEST(PlaceFailures, BodyFailsOnTheFirstRead) {
    InEphemerisDir here;
    const body minor = make_body(1, 1);  // no minor-planet ephemeris: 29
    const body bad = make_body(0, 12);   // the body service refuses: 1 + 10
    for (const auto &f : place_functions()) {
        if (!f.planet) continue;
        short s;
        Outputs o = run(f, 2450083.5, minor, kEarth, &s);
        expect_failure(f, o, s, 29, f.on_first_read, 0.0, "minor planet");
        o = run(f, 2450083.5, bad, kEarth, &s);
        expect_failure(f, o, s, 11, f.on_first_read, 0.0, "body number 12");
    }
}

TEST(PlaceFailures, BodyFailsInsideTheLightTimeLoop) {
    // Just after the file's first date Saturn's light left it before the
    // file begins: the first read (at the TDB date) succeeds, the first
    // retarded one fails with 13.
    InEphemerisDir here;
    const double tjd = kFileStartTdb + 0.01;
    const body saturn = make_body(0, 6);
    for (const auto &f : place_functions()) {
        if (!f.planet) continue;
        short s;
        const Outputs o = run(f, tjd, saturn, kEarth, &s);
        // The true distance the function wrote: from the Earth's centre, or
        // from the site for the local place; both about 9 AU here.
        double tdb, peb[3], veb[3], pes[3], ves[3], pos[3], vel[3];
        ASSERT_EQ(get_earth(tjd, &kEarth, &tdb, peb, veb, pes, ves), 0);
        ASSERT_EQ(ephemeris(tdb, &saturn, 0, pos, vel), 0);
        const double geo = std::hypot(pos[0] - peb[0], pos[1] - peb[1], pos[2] - peb[2]);
        ASSERT_GT(geo / C, 0.02);
        if (f.on_later_read == Dist::true_distance) {
            EXPECT_EQ(s, 13) << f.name;
            EXPECT_NEAR(o.dist, geo, 5e-5) << f.name;  // the site is within 4.3e-5 AU
            EXPECT_EQ(o.ra, 0.0) << f.name;
            EXPECT_EQ(o.dec, 0.0) << f.name;
        } else {
            expect_failure(f, o, s, 13, f.on_later_read, geo, "retarded date before the file");
        }
    }
}

// ---------------------------------------------------------------------------
// The Earth observed from the Earth.

TEST(Places, EarthSeenFromItsCentreGivesZerosNotNaN) {
    InEphemerisDir here;
    const double tjd = 2451910.5;
    double ra = kNaN, dec = kNaN, dist = kNaN;
    EXPECT_EQ(astro_planet(tjd, &kEarth, &kEarth, &ra, &dec, &dist), 0);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
    EXPECT_EQ(dist, 0.0);
    ra = dec = dist = kNaN;
    EXPECT_EQ(virtual_planet(tjd, &kEarth, &kEarth, &ra, &dec, &dist), 0);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
    EXPECT_EQ(dist, 0.0);
    ra = dec = dist = kNaN;
    EXPECT_EQ(app_planet(tjd, &kEarth, &kEarth, &ra, &dec, &dist), 0);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
    EXPECT_EQ(dist, 0.0);
}

TEST(Places, EarthSeenFromASiteIsTheNadir) {
    // From a site on the equator the Earth's centre lies one Earth radius
    // straight down: declination 0 (the site is on the equator of date) and
    // right ascension 12 h from the site's local sidereal time.
    InEphemerisDir here;
    const double tjd = 2451911.5, delta_t = 64.0;
    double ra, dec, dist;
    ASSERT_EQ(topo_planet(tjd, &kEarth, &kEarth, delta_t, &kEquator, &ra, &dec, &dist), 0);
    EXPECT_NEAR(dist, EARTHRAD / KMAU, 1e-15);
    // Diurnal aberration (0.32") is all that moves it off the nadir.
    double tdb = tjd + 0.0, tdt, secdiff, mobl, tobl, eqeq, dpsi, deps, gast;
    tdb2tdt(tjd, &tdt, &secdiff);
    tdb += secdiff / 86400.0;
    earthtilt(tdb, &mobl, &tobl, &eqeq, &dpsi, &deps);
    sidereal_time(tjd - delta_t / 86400.0, 0.0, eqeq, &gast);
    double nadir_ra = std::fmod(gast + kEquator.longitude / 15.0 + 12.0, 24.0);
    EXPECT_LT(separation_arcsec(ra, dec, nadir_ra, 0.0), 0.33);
}

// ---------------------------------------------------------------------------
// The observer at the Earth's centre: a site on the equator at a height of
// minus one equatorial radius has geocentric vectors that vanish exactly,
// so the topocentric path must reproduce the geocentric one bit for bit.

TEST(Places, ObserverAtTheEarthsCentreReproducesApparentAndVirtualPlaces) {
    const site_info centre{0.0, 37.0, -EARTHRAD * 1000.0, 10.0, 1010.0};
    double site_pos[3], site_vel[3];
    terra(&centre, 7.25, site_pos, site_vel);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(site_pos[i], 0.0);
        ASSERT_EQ(site_vel[i], 0.0);
    }
    InEphemerisDir here;
    const double tjd = 2453371.5;
    for (const cat_entry &star : {kSirius, kPolaris}) {
        double ra1, dec1, ra2, dec2;
        ASSERT_EQ(app_star(tjd, &kEarth, &star, &ra1, &dec1), 0);
        ASSERT_EQ(topo_star(tjd, &kEarth, 64.0, &star, &centre, &ra2, &dec2), 0);
        EXPECT_EQ(ra2, ra1);
        EXPECT_EQ(dec2, dec1);
        ASSERT_EQ(virtual_star(tjd, &kEarth, &star, &ra1, &dec1), 0);
        ASSERT_EQ(local_star(tjd, &kEarth, 64.0, &star, &centre, &ra2, &dec2), 0);
        EXPECT_EQ(ra2, ra1);
        EXPECT_EQ(dec2, dec1);
    }
    for (short number : {2, 5, 10, 11}) {
        const body b = make_body(0, number);
        double ra1, dec1, d1, ra2, dec2, d2;
        ASSERT_EQ(app_planet(tjd, &b, &kEarth, &ra1, &dec1, &d1), 0);
        ASSERT_EQ(topo_planet(tjd, &b, &kEarth, 64.0, &centre, &ra2, &dec2, &d2), 0);
        EXPECT_EQ(ra2, ra1) << number;
        EXPECT_EQ(dec2, dec1) << number;
        EXPECT_EQ(d2, d1) << number;
        ASSERT_EQ(virtual_planet(tjd, &b, &kEarth, &ra1, &dec1, &d1), 0);
        ASSERT_EQ(local_planet(tjd, &b, &kEarth, 64.0, &centre, &ra2, &dec2, &d2), 0);
        EXPECT_EQ(ra2, ra1) << number;
        EXPECT_EQ(dec2, dec1) << number;
        EXPECT_EQ(d2, d1) << number;
    }
    // The Earth itself from there: nothing to see, and no NaN.
    double ra = kNaN, dec = kNaN, dist = kNaN;
    EXPECT_EQ(topo_planet(tjd, &kEarth, &kEarth, 64.0, &centre, &ra, &dec, &dist), 0);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
    EXPECT_EQ(dist, 0.0);
}

// ---------------------------------------------------------------------------
// Diurnal effects over one day, sampled every 20 minutes.

TEST(Places, MoonTopocentricParallaxReachesTheHorizontalParallax) {
    InEphemerisDir here;
    double max_sep = 0.0, horizontal_parallax = 0.0;
    for (int k = 0; k < 72; ++k) {
        const double tjd = 2455563.5 + k / 72.0;
        double ra_a, dec_a, d_a, ra_t, dec_t, d_t;
        ASSERT_EQ(app_planet(tjd, &kMoon, &kEarth, &ra_a, &dec_a, &d_a), 0);
        ASSERT_EQ(topo_planet(tjd, &kMoon, &kEarth, 64.0, &kEquator, &ra_t, &dec_t, &d_t), 0);
        // Seen from the site the Moon shifts by asin((R/d) sin z) <= asin(R/d).
        const double hp = std::asin(EARTHRAD / KMAU / d_a) * RAD2SEC;
        const double sep = separation_arcsec(ra_a, dec_a, ra_t, dec_t);
        EXPECT_LE(sep, hp + 0.5) << tjd;  // + diurnal aberration and light time
        EXPECT_LE(std::fabs(d_t - d_a), EARTHRAD / KMAU * (1.0 + 1e-9)) << tjd;
        if (sep > max_sep) {
            max_sep = sep;
            horizontal_parallax = hp;
        }
    }
    // On the equator the Moon rises and sets, so the shift nearly reaches
    // the full horizontal parallax (0.90 to 1.03 degrees over the month).
    EXPECT_GT(max_sep, 0.98 * horizontal_parallax);
    EXPECT_LT(max_sep / 3600.0, 1.03);
    EXPECT_GT(max_sep / 3600.0, 0.88);
}

TEST(Places, StarTopocentricShiftIsTheDiurnalAberration) {
    // The site's rotation speed OMEGA * EARTHRAD = 0.465 km/s turns a star
    // by at most v/c = 0.32 arcsec; diurnal parallax of Sirius is 1.6e-5".
    InEphemerisDir here;
    const double bound = OMEGA * EARTHRAD / 299792.458 * RAD2SEC;
    EXPECT_NEAR(bound, 0.32, 0.001);
    const cat_entry equatorial = make_star(14.0, 0.0);
    for (const cat_entry &star : {kSirius, equatorial}) {
        double max_sep = 0.0;
        for (int k = 0; k < 72; ++k) {
            const double tjd = 2455927.5 + k / 72.0;
            double ra_a, dec_a, ra_t, dec_t;
            ASSERT_EQ(app_star(tjd, &kEarth, &star, &ra_a, &dec_a), 0);
            ASSERT_EQ(topo_star(tjd, &kEarth, 64.0, &star, &kEquator, &ra_t, &dec_t), 0);
            const double sep = separation_arcsec(ra_a, dec_a, ra_t, dec_t);
            EXPECT_LE(sep, bound * (1.0 + 1e-4)) << tjd;
            max_sep = std::fmax(max_sep, sep);
        }
        // The site's velocity is perpendicular to the star twice a day.
        EXPECT_GT(max_sep, 0.97 * bound * std::cos(star.dec * DEG2RAD));
    }
}

TEST(Places, DeltaTOnlyTurnsTheSiteAboutTheAxis) {
    // One hour less of UT1 turns the Earth back by 15.04106864 degrees of
    // sidereal angle (the sidereal rate 1.00273790935), exactly as moving
    // the site that far west does.
    InEphemerisDir here;
    const double tjd = 2456293.5 + 0.3;
    const site_info west{kGreenwich.latitude, kGreenwich.longitude - 15.0 * 1.00273790935,
                         kGreenwich.height, 0.0, 0.0};
    double ra1, dec1, d1, ra2, dec2, d2;
    ASSERT_EQ(topo_planet(tjd, &kMoon, &kEarth, 64.0 + 3600.0, &kGreenwich, &ra1, &dec1, &d1), 0);
    ASSERT_EQ(topo_planet(tjd, &kMoon, &kEarth, 64.0, &west, &ra2, &dec2, &d2), 0);
    EXPECT_LT(separation_arcsec(ra1, dec1, ra2, dec2), 1e-5);
    EXPECT_NEAR(d1, d2, 1e-13);
    // And it does move the Moon: an hour of rotation shifts its parallax.
    ASSERT_EQ(topo_planet(tjd, &kMoon, &kEarth, 64.0, &kGreenwich, &ra2, &dec2, &d2), 0);
    EXPECT_GT(separation_arcsec(ra1, dec1, ra2, dec2), 300.0);
}

// ---------------------------------------------------------------------------
// Relations inside the family.

// Rotates a J2000.0 place to the true equator and equinox of the TDB date.
void to_true_of_date(double tdb, double ra_h, double dec_deg, double *ra_out, double *dec_out) {
    double v[3], mean[3], tru[3];
    radec2vector(ra_h, dec_deg, 1.0, v);
    precession(T0, v, tdb, mean);
    nutate(tdb, FN0, mean, tru);
    vector2radec(tru, ra_out, dec_out);
}

TEST(Places, VirtualAndLocalPlacesRotateIntoApparentAndTopocentric) {
    InEphemerisDir here;
    const double tjd = 2458849.5;
    double tdb, peb[3], veb[3], pes[3], ves[3];
    ASSERT_EQ(get_earth(tjd, &kEarth, &tdb, peb, veb, pes, ves), 0);
    double ra_v, dec_v, ra_a, dec_a, ra_r, dec_r, d;
    for (const cat_entry &star : {kSirius, kPolaris}) {
        ASSERT_EQ(virtual_star(tjd, &kEarth, &star, &ra_v, &dec_v), 0);
        ASSERT_EQ(app_star(tjd, &kEarth, &star, &ra_a, &dec_a), 0);
        to_true_of_date(tdb, ra_v, dec_v, &ra_r, &dec_r);
        EXPECT_LT(separation_arcsec(ra_a, dec_a, ra_r, dec_r), 1e-9);
        ASSERT_EQ(local_star(tjd, &kEarth, 64.0, &star, &kGreenwich, &ra_v, &dec_v), 0);
        ASSERT_EQ(topo_star(tjd, &kEarth, 64.0, &star, &kGreenwich, &ra_a, &dec_a), 0);
        to_true_of_date(tdb, ra_v, dec_v, &ra_r, &dec_r);
        EXPECT_LT(separation_arcsec(ra_a, dec_a, ra_r, dec_r), 1e-9);
    }
    const body mars = make_body(0, 4);
    ASSERT_EQ(virtual_planet(tjd, &mars, &kEarth, &ra_v, &dec_v, &d), 0);
    ASSERT_EQ(app_planet(tjd, &mars, &kEarth, &ra_a, &dec_a, &d), 0);
    to_true_of_date(tdb, ra_v, dec_v, &ra_r, &dec_r);
    EXPECT_LT(separation_arcsec(ra_a, dec_a, ra_r, dec_r), 1e-9);
    ASSERT_EQ(local_planet(tjd, &kMoon, &kEarth, 64.0, &kGreenwich, &ra_v, &dec_v, &d), 0);
    ASSERT_EQ(topo_planet(tjd, &kMoon, &kEarth, 64.0, &kGreenwich, &ra_a, &dec_a, &d), 0);
    to_true_of_date(tdb, ra_v, dec_v, &ra_r, &dec_r);
    EXPECT_LT(separation_arcsec(ra_a, dec_a, ra_r, dec_r), 1e-9);
}

// The rotation to the true equator of date is kept per date; it must still
// follow the nutation that earthtilt gives at the time of the call (pole
// offsets included) and come back unchanged after other dates.
TEST(Places, ApparentPlaceFollowsPoleOffsetsAndInterleavedDates) {
    struct PoleOffsetsReset {
        ~PoleOffsetsReset() { cel_pole(0.0, 0.0); }
    } reset;
    InEphemerisDir here;
    const double tjd_a = 2460000.5, tjd_b = 2460100.5;
    double tdb, peb[3], veb[3], pes[3], ves[3];
    double ra0, dec0, ra, dec, ra_v, dec_v, ra_r, dec_r;
    ASSERT_EQ(app_star(tjd_a, &kEarth, &kSirius, &ra0, &dec0), 0);

    cel_pole(0.2, -0.1);  // arcseconds in longitude and obliquity
    ASSERT_EQ(app_star(tjd_a, &kEarth, &kSirius, &ra, &dec), 0);
    EXPECT_GT(separation_arcsec(ra, dec, ra0, dec0), 0.05);
    ASSERT_EQ(virtual_star(tjd_a, &kEarth, &kSirius, &ra_v, &dec_v), 0);
    ASSERT_EQ(get_earth(tjd_a, &kEarth, &tdb, peb, veb, pes, ves), 0);
    to_true_of_date(tdb, ra_v, dec_v, &ra_r, &dec_r);  // nutate sees the offsets
    EXPECT_LT(separation_arcsec(ra, dec, ra_r, dec_r), 1e-9);

    cel_pole(0.0, 0.0);
    ASSERT_EQ(app_star(tjd_b, &kEarth, &kSirius, &ra, &dec), 0);
    ASSERT_EQ(app_star(tjd_a, &kEarth, &kSirius, &ra, &dec), 0);
    EXPECT_EQ(ra, ra0);
    EXPECT_EQ(dec, dec0);
}

TEST(Places, MotionlessStarAtTheFloorKeepsItsCatalogPlace) {
    // At 2.06e12 AU the Earth's 1 AU offset turns the star by 1e-7".
    InEphemerisDir here;
    const cat_entry star = make_star(23.99999, -0.5);
    for (double tjd : {2437000.5, 2451545.0, 2472000.5}) {
        double ra, dec;
        ASSERT_EQ(astro_star(tjd, &kEarth, &star, &ra, &dec), 0);
        EXPECT_LT(separation_arcsec(ra, dec, star.ra, star.dec), 1.05e-7) << tjd;
    }
}

TEST(Places, AstrometricDistanceIsTheGeometricOneAtTheDate) {
    InEphemerisDir here;
    const double tjd = 2459215.5;
    double tdb, peb[3], veb[3], pes[3], ves[3];
    ASSERT_EQ(get_earth(tjd, &kEarth, &tdb, peb, veb, pes, ves), 0);
    for (short number = 1; number <= 11; ++number) {
        if (number == 3) continue;
        const body b = make_body(0, number);
        double ra, dec, dist, pos[3], vel[3], geo[3];
        ASSERT_EQ(astro_planet(tjd, &b, &kEarth, &ra, &dec, &dist), 0);
        ASSERT_EQ(ephemeris(tdb, &b, 0, pos, vel), 0);
        for (int i = 0; i < 3; ++i) geo[i] = pos[i] - peb[i];
        EXPECT_NEAR(dist, std::hypot(geo[0], geo[1], geo[2]), 1e-15 * dist) << number;
        // The light-time-corrected direction is not the geometric one: the
        // body has moved (and the Earth with the barycentre's frame) by
        // v * tau: at least 0.5 arcsec for the planets and the Moon, and
        // about 0.01 arcsec for the Sun's slow barycentric motion.
        double ra_g, dec_g;
        vector2radec(geo, &ra_g, &dec_g);
        EXPECT_GT(separation_arcsec(ra, dec, ra_g, dec_g), number == 10 ? 0.003 : 0.5) << number;
    }
}

TEST(Places, NaNAndInfiniteInputsGiveNaNPlacesNotFaults) {
    // Under the sanitizer build these paths must stay free of undefined
    // behaviour; the values just propagate.
    InEphemerisDir here;
    const double tjd = 2461041.5;
    const double inf = std::numeric_limits<double>::infinity();
    const cat_entry bad_stars[] = {make_star(kNaN, 10.0), make_star(5.0, kNaN),
                                   make_star(5.0, 10.0, kNaN), make_star(5.0, 10.0, 0.0, 0.0, kNaN),
                                   make_star(inf, 10.0), make_star(5.0, 10.0, 0.0, 0.0, 0.1, inf)};
    for (const cat_entry &star : bad_stars) {
        double ra, dec;
        EXPECT_EQ(app_star(tjd, &kEarth, &star, &ra, &dec), 0);
        EXPECT_TRUE(std::isnan(ra) || std::isnan(dec)) << star.ra << " " << star.dec;
        EXPECT_EQ(topo_star(tjd, &kEarth, 64.0, &star, &kGreenwich, &ra, &dec), 0);
        EXPECT_TRUE(std::isnan(ra) || std::isnan(dec));
    }
    const site_info nan_site{kNaN, 0.0, 0.0, 10.0, 1010.0};
    double ra, dec, dist;
    EXPECT_EQ(topo_star(tjd, &kEarth, 64.0, &kSirius, &nan_site, &ra, &dec), 0);
    EXPECT_TRUE(std::isnan(ra) || std::isnan(dec));
    EXPECT_EQ(topo_star(tjd, &kEarth, kNaN, &kSirius, &kGreenwich, &ra, &dec), 0);
    EXPECT_TRUE(std::isnan(ra) || std::isnan(dec));
    // A NaN observer makes every retarded time NaN, which no record of the
    // file covers: the light-time iteration stops with the ephemeris status.
    const short s = topo_planet(tjd, &kMoon, &kEarth, 64.0, &nan_site, &ra, &dec, &dist);
    EXPECT_EQ(s, 13);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dist, 0.0);
}

// ---------------------------------------------------------------------------
// The light-time pass limit, shown with damaged synthetic ephemerides in
// which one body moves along x at a speed chosen by the test, with every
// other body (so the Earth and the Sun) at the barycentre.

const body kMars = make_body(0, 4);

short astro_planet_settling_on_pass(int pass, double tjd, double *dist) {
    write_light_time_settling_on_pass(pass, tjd);
    double ra, dec;
    return astro_planet(tjd, &kMars, &kEarth, &ra, &dec, dist);
}

TEST(LightTime, SettlingOnTheLastAllowedPassSucceeds) {
    ScratchDir scratch;
    double dist = kUntouched;
    EXPECT_EQ(astro_planet_settling_on_pass(TALVEX_LIGHT_TIME_PASSES, 1016.0, &dist), 0);
    EXPECT_GT(dist, 0.0);
}

TEST(LightTime, OnePassMoreThanTheLimitDiverges) {
    ScratchDir scratch;
    double dist = kUntouched;
    EXPECT_EQ(astro_planet_settling_on_pass(TALVEX_LIGHT_TIME_PASSES + 1, 1020.0, &dist),
              TALVEX_LIGHT_TIME_DIVERGED);
    EXPECT_EQ(dist, 0.0);
}

TEST(LightTime, BodyFasterThanLightKeepsOscillatingAndEveryPlanetPlaceReportsIt) {
    // Record 0 (the file's first): the body recedes at 1.05 c through its
    // light-time fixed point t*, 32 days before the date; the retarded
    // time swings about t* by a factor 1.05 more on every pass and never
    // settles. Record 1 (holding the date) keeps the body 1e-4 light-day
    // beyond the fixed point's distance at the date but moves it so fast
    // elsewhere that a swing reaching it, or the file's start, is thrown
    // out of the file: without a pass limit the iteration would end (after
    // some 245 passes) with a date outside the file, not with 40.
    ScratchDir scratch;
    const double tjd = 1048.0;
    const double tdb = tdb_of(tjd);
    const double r_star = 32.0 * C, t_star = tdb - 32.0;
    const double v_fast = 1.05 * C, w_wild = 1e4;
    write_linear_body_file(
        1000.0, 2,
        [=](double t) {
            return t < 1032.0 ? r_star + v_fast * (t - t_star)
                              : r_star + 1e-4 * C + w_wild * (t - tdb);
        },
        [=](double t) { return t < 1032.0 ? v_fast : w_wild; });
    for (const auto &f : place_functions()) {
        if (!f.planet) continue;
        short s;
        const Outputs o = run(f, tjd, kMars, kEarth, &s);
        EXPECT_EQ(s, TALVEX_LIGHT_TIME_DIVERGED) << f.name;
        EXPECT_EQ(o.ra, 0.0) << f.name;
        EXPECT_EQ(o.dec, 0.0) << f.name;
        EXPECT_EQ(o.dist, 0.0) << f.name;
    }
}

// ---------------------------------------------------------------------------
// Mean place.

struct MeanCase {
    double ra_h, dec_deg;
};

// Ordinary places, both sides of 0 h (the trial and apparent places then
// straddle it), and far south and north.
const MeanCase kMeanCases[] = {
    {0.00001, 10.0}, {23.99999, -5.0}, {6.75, -16.7}, {12.0, 0.0},
    {18.5, 66.0},    {3.2, -80.0},    {21.1, 80.0},
};

TEST(MeanStar, InvertsTheApparentPlace) {
    InEphemerisDir here;
    for (double tjd : {2437300.5, 2453000.5, 2470000.5}) {
        for (const auto &c : kMeanCases) {
            const cat_entry star = make_star(c.ra_h, c.dec_deg);
            double app_ra, app_dec, mean_ra, mean_dec;
            ASSERT_EQ(app_star(tjd, &kEarth, &star, &app_ra, &app_dec), 0);
            ASSERT_EQ(mean_star(tjd, &kEarth, app_ra, app_dec, &mean_ra, &mean_dec), 0);
            double dra = std::fabs(mean_ra - c.ra_h);
            dra = std::fmin(dra, 24.0 - dra);
            EXPECT_LT(dra, 1e-9) << tjd << " " << c.ra_h << " " << c.dec_deg;
            EXPECT_LT(std::fabs(mean_dec - c.dec_deg), 1e-9) << tjd << " " << c.ra_h;
            EXPECT_GE(mean_ra, 0.0);
            EXPECT_LT(mean_ra, 24.0);
        }
    }
}

TEST(MeanStar, RightAscensionIsTakenModulo24Hours) {
    InEphemerisDir here;
    const double tjd = 2455400.5;
    struct Fold { double ra_h, same_as_h; };
    // Inside -24..48 h the fold is part of the search; further out the
    // input is reduced first, so the result is still the meaningful one.
    for (const Fold f : {Fold{25.0, 1.0}, Fold{-1.0, 23.0}, Fold{47.5, 23.5}, Fold{-23.0, 1.0},
                         Fold{24.0 * 1000.0 + 5.0, 5.0}, Fold{-24.0 * 7.0 - 2.0, 22.0}}) {
        double ra1, dec1, ra2, dec2;
        ASSERT_EQ(mean_star(tjd, &kEarth, f.ra_h, 33.0, &ra1, &dec1), 0) << f.ra_h;
        ASSERT_EQ(mean_star(tjd, &kEarth, f.same_as_h, 33.0, &ra2, &dec2), 0) << f.ra_h;
        EXPECT_NEAR(ra1, ra2, 1e-12) << f.ra_h;
        EXPECT_NEAR(dec1, dec2, 1e-12) << f.ra_h;
        EXPECT_GE(ra1, 0.0);
        EXPECT_LT(ra1, 24.0);
    }
}

TEST(MeanStar, NaNInputsGiveNaNOutputs) {
    InEphemerisDir here;
    const double tjd = 2455401.5;
    double ra, dec;
    EXPECT_EQ(mean_star(tjd, &kEarth, kNaN, 10.0, &ra, &dec), 0);
    EXPECT_TRUE(std::isnan(ra));
    EXPECT_EQ(mean_star(tjd, &kEarth, 5.0, kNaN, &ra, &dec), 0);
    EXPECT_TRUE(std::isnan(dec));
    EXPECT_EQ(mean_star(tjd, &kEarth, std::numeric_limits<double>::infinity(), 10.0, &ra, &dec), 0);
    EXPECT_TRUE(std::isnan(ra));
}

TEST(MeanStar, FailedApparentPlaceAddsTen) {
    InEphemerisDir here;
    const body bad_earth = make_body(0, 12);
    double ra = kUntouched, dec = kUntouched;
    EXPECT_EQ(mean_star(2450449.5, &bad_earth, 5.0, 10.0, &ra, &dec), 11);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
    ScratchDir empty;
    ra = dec = kUntouched;
    EXPECT_EQ(mean_star(2450450.5, &kEarth, 5.0, 10.0, &ra, &dec), 12);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
}

TEST(MeanStar, ReadsTheEphemerisOnlyForTheFirstPass) {
    // Once the Earth's state for the date is cached the search goes on
    // without the file: repeated searches at one date read it once.
    const double tjd = 2450814.5;
    double ra, dec;
    {
        InEphemerisDir here;
        ASSERT_EQ(mean_star(tjd, &kEarth, 7.0, 20.0, &ra, &dec), 0);
    }
    ScratchDir empty;
    EXPECT_EQ(mean_star(tjd, &kEarth, 8.0, -20.0, &ra, &dec), 0);
    EXPECT_EQ(mean_star(tjd, &kEarth, 9.0, 45.0, &ra, &dec), 0);
    EXPECT_NEAR(dec, 45.0, 0.1);
}

TEST(MeanStar, SearchThatDoesNotSettleGivesOne) {
    // A damaged ephemeris moving the Earth at 0.9 c bends apparent places
    // so strongly (directions crowd towards the apex) that the fixed-point
    // search cannot settle in 20 passes.
    ScratchDir scratch;
    const double tjd = 1080.0;
    write_fast_earth_file(tjd);
    double ra = kUntouched, dec = kUntouched;
    EXPECT_EQ(mean_star(tjd, &kEarth, 4.0, 20.0, &ra, &dec), 1);
    EXPECT_EQ(ra, 0.0);
    EXPECT_EQ(dec, 0.0);
}

}  // namespace
