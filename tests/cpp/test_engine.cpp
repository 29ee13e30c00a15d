// SPDX-License-Identifier: MIT
// The engine against the classical functions on the same inputs: every
// array path equals the single call to well below a microarcsecond with the
// same statuses, one thread and all threads agree bit for bit, and the
// ephemeris objects take their constants from their own files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "real_ephemeris.h"
#include "synthetic_ephemeris.h"
#include "talvex.h"
#include "talvex_engine.h"

namespace {

using talvex::testing::InEphemerisDir;
using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_bytes;
using talvex::testing::write_ephemeris;

constexpr double kMicroArcsecRad = 1e-6 / 206264.80624709636;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Angular separation (radians) of two places given in hours and degrees.
double separation(double ra1_h, double dec1_deg, double ra2_h, double dec2_deg) {
    const double a1 = ra1_h * 15.0 * DEG2RAD, d1 = dec1_deg * DEG2RAD;
    const double a2 = ra2_h * 15.0 * DEG2RAD, d2 = dec2_deg * DEG2RAD;
    const double v1[3] = {std::cos(d1) * std::cos(a1), std::cos(d1) * std::sin(a1), std::sin(d1)};
    const double v2[3] = {std::cos(d2) * std::cos(a2), std::cos(d2) * std::sin(a2), std::sin(d2)};
    const double cx = v1[1] * v2[2] - v1[2] * v2[1], cy = v1[2] * v2[0] - v1[0] * v2[2],
                 cz = v1[0] * v2[1] - v1[1] * v2[0];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz),
                      v1[0] * v2[0] + v1[1] * v2[1] + v1[2] * v2[2]);
}

struct Star {
    const char *name;
    double ra_h, dec_deg, pm_ra_s_cy, pm_dec_arcsec_cy, parallax_arcsec, rv_km_s;
};

// FK5 J2000 entries in catalog units. Sirius, Vega, Polaris and Barnard's
// star from the Hipparcos catalogue (ESA 1997) converted to these units
// (pm RA in seconds of time per century = mas/yr / cos dec / 150); the rest
// are made-up edge cases: the poles, RA 0 and just below 24 h, no and a
// negative parallax, a very fast star.
const Star kStars[] = {
    {"Sirius", 6.7524761, -16.7161083, -3.8471, -120.53, 0.37921, -7.6},
    {"Vega", 18.6156490, 38.7836889, 1.7262, 28.75, 0.12893, -13.9},
    {"Polaris", 2.5303010, 89.2641094, 19.8770, -1.52, 0.00756, -17.4},
    {"Barnard", 17.9634657, 4.6933639, -5.3355, 1032.812, 0.54901, -110.6},
    {"north pole", 0.0, 90.0, 0.0, 0.0, 0.0, 0.0},
    {"south pole", 12.0, -90.0, 0.0, 0.0, 0.01, 0.0},
    {"ra 0", 0.0, 10.0, 0.0, 0.0, 0.0, 0.0},
    {"ra 24-", 23.999999999, -45.0, 1.0, -2.0, 0.2, 30.0},
    {"negative parallax", 3.0, 20.0, 0.1, 0.1, -0.05, 0.0},
    {"fast", 9.0, -60.0, 500.0, 8000.0, 2.0, 300.0},
};

// TT dates across the test file (1960-2060).
const double kDates[] = {2437300.5, 2447892.5, 2451545.0, 2461395.375801, 2473000.25};

const site_info kSites[] = {
    {51.4779, 0.0, 46.0, 10.0, 1010.0},
    {-30.2407, -70.7366, 2722.0, 12.0, 740.0},
};
constexpr double kDeltaT = 69.184;

class Engine : public talvex::testing::RealEphemerisTest {};

cat_entry entry(const Star &s) {
    cat_entry c{};
    c.ra = s.ra_h;
    c.dec = s.dec_deg;
    c.promora = s.pm_ra_s_cy;
    c.promodec = s.pm_dec_arcsec_cy;
    c.parallax = s.parallax_arcsec;
    c.radialvelocity = s.rv_km_s;
    return c;
}

// The classical single call for a kind of place.
short classical_star(int place, double tjd, const cat_entry &c, const site_info &site,
                     double *ra, double *dec) {
    body earth;
    set_body(0, 3, "Earth", &earth);
    switch (place) {
    case TALVEX_ASTROMETRIC: return astro_star(tjd, &earth, &c, ra, dec);
    case TALVEX_VIRTUAL: return virtual_star(tjd, &earth, &c, ra, dec);
    case TALVEX_APPARENT: return app_star(tjd, &earth, &c, ra, dec);
    case TALVEX_LOCAL: return local_star(tjd, &earth, kDeltaT, &c, &site, ra, dec);
    default: return topo_star(tjd, &earth, kDeltaT, &c, &site, ra, dec);
    }
}

short classical_body(int place, double tjd, int number, const site_info &site, double *ra,
                     double *dec, double *dist) {
    body earth, target;
    set_body(0, 3, "Earth", &earth);
    set_body(0, static_cast<short>(number), "body", &target);
    switch (place) {
    case TALVEX_ASTROMETRIC: return astro_planet(tjd, &target, &earth, ra, dec, dist);
    case TALVEX_VIRTUAL: return virtual_planet(tjd, &target, &earth, ra, dec, dist);
    case TALVEX_APPARENT: return app_planet(tjd, &target, &earth, ra, dec, dist);
    case TALVEX_LOCAL:
        return local_planet(tjd, &target, &earth, kDeltaT, &site, ra, dec, dist);
    default: return topo_planet(tjd, &target, &earth, kDeltaT, &site, ra, dec, dist);
    }
}

// Structure-of-arrays copy of the star table, repeated `copies` times.
struct StarArrays {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    explicit StarArrays(int copies) {
        for (int k = 0; k < copies; ++k)
            for (const Star &s : kStars) {
                ra.push_back(s.ra_h);
                dec.push_back(s.dec_deg);
                pm_ra.push_back(s.pm_ra_s_cy);
                pm_dec.push_back(s.pm_dec_arcsec_cy);
                parallax.push_back(s.parallax_arcsec);
                rv.push_back(s.rv_km_s);
            }
    }
    std::size_t size() const { return ra.size(); }
};

TEST_F(Engine, StarArraysEqualTheClassicalPlaces) {
    InEphemerisDir here;
    const StarArrays stars(1);
    const std::size_t n = stars.size();
    for (double tjd : kDates) {
        for (const site_info &site : kSites) {
            talvex_frame f;
            ASSERT_EQ(talvex_frame_init(eph_, tjd, 0.0, kDeltaT, &site, &f), 0);
            for (int place = TALVEX_ASTROMETRIC; place <= TALVEX_TOPOCENTRIC; ++place) {
                std::vector<double> ra(n), dec(n);
                std::vector<short> status(n);
                talvex_star_places(&f, place, n, stars.ra.data(), stars.dec.data(),
                                   stars.pm_ra.data(), stars.pm_dec.data(),
                                   stars.parallax.data(), stars.rv.data(), ra.data(), dec.data(),
                                   status.data(), 1);
                for (std::size_t k = 0; k < n; ++k) {
                    double ra1, dec1;
                    const short s1 = classical_star(place, tjd, entry(kStars[k]), site, &ra1, &dec1);
                    EXPECT_EQ(status[k], s1) << kStars[k].name;
                    EXPECT_LE(separation(ra[k], dec[k], ra1, dec1), kMicroArcsecRad)
                        << kStars[k].name << " place " << place << " at " << tjd << ": " << ra[k]
                        << " " << dec[k] << " vs " << ra1 << " " << dec1;
                }
            }
        }
    }
}

TEST_F(Engine, OneThreadAndAllThreadsAgreeBitForBit) {
    const StarArrays stars(8000);  // 80000 stars: enough to use the pool
    const std::size_t n = stars.size();
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2461395.0, 0.375801, kDeltaT, &kSites[0], &f), 0);
    for (int place : {TALVEX_APPARENT, TALVEX_TOPOCENTRIC}) {
        std::vector<double> ra1(n), dec1(n), ra_all(n), dec_all(n);
        std::vector<short> s1(n), s_all(n);
        talvex_star_places(&f, place, n, stars.ra.data(), stars.dec.data(), stars.pm_ra.data(),
                           stars.pm_dec.data(), stars.parallax.data(), stars.rv.data(),
                           ra1.data(), dec1.data(), s1.data(), 1);
        talvex_star_places(&f, place, n, stars.ra.data(), stars.dec.data(), stars.pm_ra.data(),
                           stars.pm_dec.data(), stars.parallax.data(), stars.rv.data(),
                           ra_all.data(), dec_all.data(), s_all.data(), 0);
        EXPECT_EQ(std::memcmp(ra1.data(), ra_all.data(), n * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(dec1.data(), dec_all.data(), n * sizeof(double)), 0);
        EXPECT_EQ(s1, s_all);
        // Every copy of a star gives the same place wherever it lies in the
        // array (blocks, vector lanes, threads).
        const std::size_t m = std::size(kStars);
        for (std::size_t k = m; k < n; ++k) {
            ASSERT_EQ(ra_all[k], ra_all[k % m]) << k;
            ASSERT_EQ(dec_all[k], dec_all[k % m]) << k;
        }
    }
    // Bodies at many dates, one thread and all.
    const std::size_t dates = 2000;
    std::vector<double> tt1(dates), tt2(dates);
    for (std::size_t k = 0; k < dates; ++k) {
        tt1[k] = 2440000.5 + 10.0 * static_cast<double>(k);
        tt2[k] = 0.123456789;
    }
    std::vector<double> ra1(dates), dec1(dates), d1(dates), ra2(dates), dec2(dates), d2(dates);
    std::vector<short> s1(dates), s2(dates);
    talvex_body_places(eph_, 11, TALVEX_TOPOCENTRIC, dates, tt1.data(), tt2.data(), nullptr,
                       &kSites[1], ra1.data(), dec1.data(), d1.data(), s1.data(), 1);
    talvex_body_places(eph_, 11, TALVEX_TOPOCENTRIC, dates, tt1.data(), tt2.data(), nullptr,
                       &kSites[1], ra2.data(), dec2.data(), d2.data(), s2.data(), 0);
    EXPECT_EQ(std::memcmp(ra1.data(), ra2.data(), dates * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(d1.data(), d2.data(), dates * sizeof(double)), 0);
    EXPECT_EQ(s1, s2);
}

// Star k at date k: equal, bit for bit, to the star alone at its date's
// frame, whatever the thread count; a date outside the file fails its stars
// only.
TEST_F(Engine, StarsPairedWithDatesEqualEachStarAtItsFrame) {
    const StarArrays stars(300);  // 3000 stars
    const std::size_t n = stars.size();
    std::vector<double> tt1(n), tt2(n, 0.25), dt(n, kDeltaT);
    for (std::size_t k = 0; k < n; ++k) tt1[k] = 2451545.0 + static_cast<double>(k / 7);  // runs of 7
    tt1[100] = 2415020.5;  // outside the file
    for (int place : {TALVEX_APPARENT, TALVEX_TOPOCENTRIC}) {
        std::vector<double> ra1(n), dec1(n), ra_all(n), dec_all(n);
        std::vector<short> s1(n), s_all(n);
        for (auto [ra, dec, st, threads] : {std::tuple{&ra1, &dec1, &s1, 1},
                                            std::tuple{&ra_all, &dec_all, &s_all, 0}})
            talvex_star_places_pairs(eph_, place, n, tt1.data(), tt2.data(), dt.data(),
                                     &kSites[1], stars.ra.data(), stars.dec.data(),
                                     stars.pm_ra.data(), stars.pm_dec.data(),
                                     stars.parallax.data(), stars.rv.data(), ra->data(),
                                     dec->data(), st->data(), threads);
        EXPECT_EQ(std::memcmp(ra1.data(), ra_all.data(), n * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(dec1.data(), dec_all.data(), n * sizeof(double)), 0);
        EXPECT_EQ(s1, s_all);
        for (std::size_t k = 0; k < n; k += 37) {
            talvex_frame f;
            talvex_frame_init(eph_, tt1[k], tt2[k], dt[k], &kSites[1], &f);
            double ra, dec;
            short st;
            talvex_star_places(&f, place, 1, &stars.ra[k], &stars.dec[k], &stars.pm_ra[k],
                               &stars.pm_dec[k], &stars.parallax[k], &stars.rv[k], &ra, &dec, &st,
                               1);
            EXPECT_EQ(s1[k], st) << k;
            EXPECT_EQ(ra1[k], ra) << k;
            EXPECT_EQ(dec1[k], dec) << k;
        }
        EXPECT_EQ(s1[100], 3);
        EXPECT_TRUE(std::isnan(ra1[100]));
        EXPECT_EQ(s1[99], 0);
        EXPECT_EQ(s1[101], 0);
    }
}

TEST_F(Engine, OneStarAtManyDatesEqualsTheClassicalPlaces) {
    InEphemerisDir here;
    const std::size_t m = std::size(kDates);
    std::vector<double> tt1(kDates, kDates + m), dt(m, kDeltaT);
    for (const Star &s : kStars) {
        for (int place = TALVEX_ASTROMETRIC; place <= TALVEX_TOPOCENTRIC; ++place) {
            std::vector<double> ra(m), dec(m);
            std::vector<short> status(m);
            talvex_star_places_at(eph_, place, m, tt1.data(), nullptr, dt.data(), &kSites[1],
                                  s.ra_h, s.dec_deg, s.pm_ra_s_cy, s.pm_dec_arcsec_cy,
                                  s.parallax_arcsec, s.rv_km_s, ra.data(), dec.data(),
                                  status.data(), 0);
            for (std::size_t k = 0; k < m; ++k) {
                double ra1, dec1;
                const short s1 = classical_star(place, kDates[k], entry(s), kSites[1], &ra1, &dec1);
                EXPECT_EQ(status[k], s1);
                EXPECT_LE(separation(ra[k], dec[k], ra1, dec1), kMicroArcsecRad)
                    << s.name << " place " << place << " at " << kDates[k];
            }
        }
    }
}

// The classical functions carry their TDB dates and retarded times as single
// doubles, rounded to 2^-31 day (40 us) near JD 2.45e6, while the engine
// keeps two parts; the body at the retarded time and the observer then move
// by up to (|v_body| + |v_observer|) times two such roundings. That bound,
// plus 1 uas, is the tolerance for bodies; it is about 1 uas for the
// planets and reaches milliarcseconds only for the Moon and for the Earth
// seen from a site (stars have no retarded time and agree to 1 uas).
double date_rounding_bound(const talvex_ephemeris *eph, double tdb, int number, double dist_au) {
    double p[3], vb[3], ve[3];
    talvex_state(eph, tdb, 0.0, number, TALVEX_SSB, p, vb);
    talvex_state(eph, tdb, 0.0, 3, TALVEX_SSB, p, ve);
    const double speed = std::hypot(vb[0], vb[1], vb[2]) + std::hypot(ve[0], ve[1], ve[2]);
    return kMicroArcsecRad + speed * 2.0 * std::ldexp(1.0, -31) / dist_au;
}

TEST_F(Engine, BodyPlacesEqualTheClassicalPlaces) {
    InEphemerisDir here;
    const std::size_t m = std::size(kDates);
    std::vector<double> tt1(kDates, kDates + m), dt(m, kDeltaT);
    for (int number = 1; number <= 11; ++number) {
        for (int place = TALVEX_ASTROMETRIC; place <= TALVEX_TOPOCENTRIC; ++place) {
            // The Earth seen from its own centre has no direction.
            if (number == 3 && place < TALVEX_LOCAL) continue;
            std::vector<double> ra(m), dec(m), dist(m);
            std::vector<short> status(m);
            talvex_body_places(eph_, number, place, m, tt1.data(), nullptr, dt.data(),
                               &kSites[0], ra.data(), dec.data(), dist.data(), status.data(), 0);
            for (std::size_t k = 0; k < m; ++k) {
                double ra1, dec1, dist1;
                const short s1 =
                    classical_body(place, kDates[k], number, kSites[0], &ra1, &dec1, &dist1);
                ASSERT_EQ(status[k], s1) << "body " << number;
                EXPECT_LE(separation(ra[k], dec[k], ra1, dec1),
                          date_rounding_bound(eph_, kDates[k], number, dist1))
                    << "body " << number << " place " << place << " at " << kDates[k];
                // The distance moves with the same date rounding.
                EXPECT_NEAR(dist[k], dist1,
                            1e-13 * dist1 + date_rounding_bound(eph_, kDates[k], number, 1.0))
                    << "body " << number;
            }
        }
    }
}

// The split of a two-part date does not move a place: the same instant as
// (whole day, fraction) and as (date, 0) gives the same Moon to 1 uas.
TEST_F(Engine, TheSplitOfADateDoesNotMoveAPlace) {
    const double tt1[] = {2461395.0, 2461395.375}, tt2[] = {0.375, 0.0};
    for (int place : {TALVEX_APPARENT, TALVEX_TOPOCENTRIC}) {
        double ra[2], dec[2], dist[2];
        short status[2];
        talvex_body_places(eph_, 11, place, 2, tt1, tt2, nullptr, &kSites[0], ra, dec, dist,
                           status, 1);
        ASSERT_EQ(status[0], 0);
        ASSERT_EQ(status[1], 0);
        EXPECT_LE(separation(ra[0], dec[0], ra[1], dec[1]), kMicroArcsecRad);
        EXPECT_NEAR(dist[0], dist[1], 1e-14);
    }
}

TEST_F(Engine, HorizonEqualsEqu2hor) {
    const double ra[] = {0.0, 5.5, 12.25, 18.0, 23.9};
    const double dec[] = {89.0, 20.0, -10.0, -60.0, 0.0};
    const std::size_t n = std::size(ra);
    const double xp[] = {0.1, -0.2, 0.0, 0.3, 0.05}, yp[] = {0.35, 0.1, 0.0, -0.2, 0.4};
    // TT - UT1 of exactly 2^-11 day, so that equ2hor's single-double UT1
    // (TT - delta_t / 86400) is exact and only the models are compared.
    constexpr double kExactDeltaT = 42.1875;
    std::vector<double> tt1(n), dt(n, kExactDeltaT);
    for (std::size_t k = 0; k < n; ++k) tt1[k] = kDates[k];
    for (int refraction = 0; refraction <= 2; ++refraction) {
        for (std::size_t m : {std::size_t{1}, n}) {
            std::vector<double> zd(n), az(n), rar(n), decr(n);
            std::vector<short> status(n);
            talvex_horizon(n, ra, dec, m, tt1.data(), nullptr, dt.data(), xp, yp, &kSites[0],
                           refraction, zd.data(), az.data(), rar.data(), decr.data(),
                           status.data(), 0);
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t j = m == 1 ? 0 : k;
                double zd1, az1 = 0.0, rar1, decr1;
                equ2hor(tt1[j], kExactDeltaT, xp[j], yp[j], &kSites[0], ra[k], dec[k],
                        static_cast<short>(refraction), &zd1, &az1, &rar1, &decr1);
                EXPECT_EQ(status[k], 0);
                EXPECT_NEAR(zd[k], zd1, 1e-9 / 3600.0) << k;
                EXPECT_NEAR(az[k], az1, 1e-9 / 3600.0) << k;
                // The refracted place comes from sqrt(rr^2 + 1 - 2 rr cos r), which
                // cancels to a part in 1e5: last-bit differences of the sidereal
                // time grow to a few microarcseconds there.
                EXPECT_LE(separation(rar[k], decr[k], rar1, decr1), 10 * kMicroArcsecRad) << k;
            }
        }
    }
}

TEST_F(Engine, StatesEqualTheBodyService) {
    InEphemerisDir here;
    for (double tdb : kDates) {
        for (short number = 1; number <= 11; ++number) {
            for (short origin = 0; origin <= 1; ++origin) {
                double p1[3], v1[3], p2[3], v2[3];
                ASSERT_EQ(solarsystem(tdb, number, origin, p1, v1), 0);
                ASSERT_EQ(talvex_state(eph_, tdb, 0.0, number, origin == 0 ? TALVEX_SSB : 10, p2,
                                       v2),
                          0);
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(p2[i], p1[i], 1e-13) << number;   // AU: 1.5 cm
                    EXPECT_NEAR(v2[i], v1[i], 1e-15) << number;   // AU/day
                }
            }
        }
    }
}

// A batch with bad elements: each keeps its status and NaN, the others are
// what they would be alone.
TEST_F(Engine, BadElementsKeepTheirStatusAndSpareTheOthers) {
    const double tt1[] = {2451545.0, kNaN, 2415020.5, 2461395.5, HUGE_VAL, 2488070.5};
    const short star_status[] = {0, 3, 3, 0, 3, 3};
    const std::size_t m = std::size(tt1);
    std::vector<double> ra(m), dec(m), dist(m);
    std::vector<short> status(m);
    talvex_body_places(eph_, 4, TALVEX_APPARENT, m, tt1, nullptr, nullptr, nullptr, ra.data(),
                       dec.data(), dist.data(), status.data(), 0);
    for (std::size_t k = 0; k < m; ++k) {
        EXPECT_EQ(status[k], star_status[k] == 0 ? 0 : 13) << k;
        if (status[k] != 0) {
            EXPECT_TRUE(std::isnan(ra[k]) && std::isnan(dec[k]) && std::isnan(dist[k]));
            continue;
        }
        double ra1, dec1, d1;
        short s1;
        talvex_body_places(eph_, 4, TALVEX_APPARENT, 1, &tt1[k], nullptr, nullptr, nullptr, &ra1,
                           &dec1, &d1, &s1, 1);
        EXPECT_EQ(ra[k], ra1);
        EXPECT_EQ(dec[k], dec1);
    }
    const Star &sirius = kStars[0];
    talvex_star_places_at(eph_, TALVEX_APPARENT, m, tt1, nullptr, nullptr, nullptr, sirius.ra_h,
                          sirius.dec_deg, sirius.pm_ra_s_cy, sirius.pm_dec_arcsec_cy,
                          sirius.parallax_arcsec, sirius.rv_km_s, ra.data(), dec.data(),
                          status.data(), 0);
    for (std::size_t k = 0; k < m; ++k) EXPECT_EQ(status[k], star_status[k]) << k;

    // Not a body of the ephemeris.
    talvex_body_places(eph_, 12, TALVEX_APPARENT, m, tt1, nullptr, nullptr, nullptr, ra.data(),
                       dec.data(), dist.data(), status.data(), 0);
    for (std::size_t k = 0; k < m; ++k) EXPECT_EQ(status[k], 11);

    // Stars with non-finite fields in a batch.
    const double sra[] = {6.75, kNaN, 6.75, 6.75, 6.75};
    const double sdec[] = {-16.7, -16.7, HUGE_VAL, -16.7, 95.0};
    const double spx[] = {0.379, 0.379, 0.379, kNaN, 0.379};
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2451545.0, 0.0, 0.0, nullptr, &f), 0);
    std::vector<double> r4(5), d4(5);
    std::vector<short> st4(5);
    talvex_star_places(&f, TALVEX_APPARENT, 5, sra, sdec, nullptr, nullptr, spx, nullptr,
                       r4.data(), d4.data(), st4.data(), 0);
    EXPECT_EQ(st4, (std::vector<short>{0, TALVEX_BAD_INPUT, TALVEX_BAD_INPUT, TALVEX_BAD_INPUT,
                                       TALVEX_BAD_INPUT}));
    EXPECT_TRUE(std::isfinite(r4[0]) && std::isnan(r4[1]) && std::isnan(d4[3]));
    // A failed frame made with a site gives its own status to topocentric
    // places too.
    talvex_frame failed;
    EXPECT_EQ(talvex_frame_init(eph_, kNaN, 0.0, 0.0, &kSites[0], &failed), 3);
    talvex_star_places(&failed, TALVEX_TOPOCENTRIC, 5, sra, sdec, nullptr, nullptr, spx, nullptr,
                       r4.data(), d4.data(), st4.data(), 0);
    EXPECT_EQ(st4, (std::vector<short>{3, 3, 3, 3, 3}));
    // A topocentric place asked of a frame without a site.
    talvex_star_places(&f, TALVEX_TOPOCENTRIC, 5, sra, sdec, nullptr, nullptr, spx, nullptr,
                       r4.data(), d4.data(), st4.data(), 0);
    EXPECT_EQ(st4[0], TALVEX_BAD_ARGUMENT);
}

// ---------------------------------------------------------------------------
// Catalogs as stored: modern units, another epoch.
// ---------------------------------------------------------------------------

constexpr double kJ1991_25 = 2448349.0625;  // Hipparcos' epoch, TDB JD
constexpr double kJ2016 = 2457389.0;        // Gaia DR3's

// The star table in modern units (the inverse of transform_hip's conversion).
struct ModernArrays {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    explicit ModernArrays(int copies) {
        for (int k = 0; k < copies; ++k)
            for (const Star &s : kStars) {
                ra.push_back(s.ra_h * 15.0);
                dec.push_back(s.dec_deg);
                pm_ra.push_back(s.pm_ra_s_cy * std::cos(s.dec_deg * DEG2RAD) * 150.0);
                pm_dec.push_back(s.pm_dec_arcsec_cy * 10.0);
                parallax.push_back(s.parallax_arcsec * 1000.0);
                rv.push_back(s.rv_km_s);
            }
    }
    std::size_t size() const { return ra.size(); }
};

struct Fields {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    std::vector<short> status;
    explicit Fields(std::size_t n)
        : ra(n), dec(n), pm_ra(n), pm_dec(n), parallax(n), rv(n), status(n) {}
};

template <class In>
Fields to_j2000(const In &in, int units, double epoch, int threads,
                int missing = TALVEX_NAN_FAILS) {
    Fields out(in.size());
    talvex_catalog_to_j2000(in.size(), units, missing, epoch, in.ra.data(), in.dec.data(),
                            in.pm_ra.data(), in.pm_dec.data(), in.parallax.data(), in.rv.data(),
                            out.ra.data(), out.dec.data(), out.pm_ra.data(), out.pm_dec.data(),
                            out.parallax.data(), out.rv.data(), out.status.data(), threads);
    return out;
}

// The fields at J2000.0 against transform_cat (catalog units) and
// transform_hip (modern units at J1991.25): the same formulas with the C
// library's trigonometry, so equal to a few units in the last place.
TEST_F(Engine, CatalogFieldsAtJ2000EqualTransformCatAndHip) {
    const StarArrays stars(1);
    const ModernArrays modern(1);
    auto close = [](double got, double want, double scale) {
        return std::fabs(got - want) <= 1e-13 * (std::fabs(want) + scale);
    };
    for (double epoch : {kJ1991_25, kJ2016, 2451545.0, 2433282.4235}) {
        const Fields got = to_j2000(stars, TALVEX_CATALOG_UNITS, epoch, 1);
        for (std::size_t k = 0; k < stars.size(); ++k) {
            const cat_entry in = entry(kStars[k]);
            cat_entry want;
            transform_cat(1, epoch, &in, 2451545.0, "J2K", &want);
            const std::string what = std::string(kStars[k].name) + " from " +
                                     std::to_string(epoch);
            EXPECT_EQ(got.status[k], 0) << what;
            if (epoch == 2451545.0) {  // nothing to move: the fields as given
                EXPECT_EQ(got.ra[k], in.ra);
                EXPECT_EQ(got.dec[k], in.dec);
                EXPECT_EQ(got.pm_ra[k], in.promora);
                EXPECT_EQ(got.pm_dec[k], in.promodec);
                EXPECT_EQ(got.parallax[k], in.parallax);
                EXPECT_EQ(got.rv[k], in.radialvelocity);
                continue;
            }
            EXPECT_LE(separation(got.ra[k], got.dec[k], want.ra, want.dec), kMicroArcsecRad * 1e-3)
                << what;
            EXPECT_TRUE(close(got.pm_dec[k], want.promodec, 1e-9)) << what;
            EXPECT_TRUE(close(got.parallax[k], want.parallax, 1e-12)) << what;
            EXPECT_TRUE(close(got.rv[k], want.radialvelocity, 1e-9)) << what;
            // pm in RA is a rate of the angle: near a pole it is large and
            // carries the pole's cosine.
            EXPECT_TRUE(close(got.pm_ra[k] * std::cos(got.dec[k] * DEG2RAD),
                              want.promora * std::cos(want.dec * DEG2RAD), 1e-9))
                << what << ": " << got.pm_ra[k] << " vs " << want.promora;
        }
    }
    const Fields got = to_j2000(modern, TALVEX_MODERN_UNITS, kJ1991_25, 1);
    for (std::size_t k = 0; k < modern.size(); ++k) {
        cat_entry hip{}, want;
        hip.ra = modern.ra[k];
        hip.dec = modern.dec[k];
        hip.promora = modern.pm_ra[k];
        hip.promodec = modern.pm_dec[k];
        hip.parallax = modern.parallax[k];
        hip.radialvelocity = modern.rv[k];
        transform_hip(&hip, &want);
        EXPECT_LE(separation(got.ra[k], got.dec[k], want.ra, want.dec), kMicroArcsecRad * 1e-3)
            << kStars[k].name;
        EXPECT_TRUE(close(got.pm_dec[k], want.promodec, 1e-9)) << kStars[k].name;
        EXPECT_TRUE(close(got.parallax[k], want.parallax, 1e-12)) << kStars[k].name;
    }
    // At J2000.0 modern units are only converted, each field one IEEE
    // operation (the cosine the C library's, as in transform_hip).
    const Fields at2000 = to_j2000(modern, TALVEX_MODERN_UNITS, 2451545.0, 1);
    for (std::size_t k = 0; k < modern.size(); ++k) {
        EXPECT_EQ(at2000.ra[k], modern.ra[k] / 15.0);
        EXPECT_EQ(at2000.dec[k], modern.dec[k]);
        EXPECT_EQ(at2000.pm_ra[k],
                  modern.pm_ra[k] / (std::cos(modern.dec[k] * DEG2RAD) * 150.0));
        EXPECT_EQ(at2000.pm_dec[k], modern.pm_dec[k] / 10.0);
        EXPECT_EQ(at2000.parallax[k], modern.parallax[k] / 1000.0);
        EXPECT_EQ(at2000.rv[k], modern.rv[k]);
    }
}

// Places of a catalog as stored, in one pass, equal bit for bit the fields
// moved to J2000.0 and then placed, whatever the thread count; bad rows fail
// alone.
TEST_F(Engine, CatalogPlacesEqualTheTwoStepsBitForBit) {
    ModernArrays modern(8000);  // 80000 stars: the pool is used
    const std::size_t n = modern.size();
    // Bad rows: NaN and infinite fields, a declination beyond the pole.
    const std::size_t bad[] = {3, 4007, 25001, 50002, 79999};
    modern.ra[bad[0]] = kNaN;
    modern.pm_ra[bad[1]] = HUGE_VAL;
    modern.dec[bad[2]] = 90.5;
    modern.parallax[bad[3]] = kNaN;
    modern.rv[bad[4]] = -HUGE_VAL;
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2461395.0, 0.375801, kDeltaT, &kSites[1], &f), 0);
    for (double epoch : {kJ2016, 2451545.0}) {
        const Fields j2000 = to_j2000(modern, TALVEX_MODERN_UNITS, epoch, 0);
        for (std::size_t k : bad) {
            EXPECT_EQ(j2000.status[k], TALVEX_BAD_INPUT) << k;
            EXPECT_TRUE(std::isnan(j2000.ra[k]) && std::isnan(j2000.rv[k])) << k;
        }
        EXPECT_EQ(std::count(j2000.status.begin(), j2000.status.end(), 0),
                  static_cast<std::ptrdiff_t>(n - std::size(bad)));
        for (int place : {TALVEX_ASTROMETRIC, TALVEX_APPARENT, TALVEX_TOPOCENTRIC}) {
            std::vector<double> ra2(n), dec2(n);
            std::vector<short> s2(n);
            talvex_star_places(&f, place, n, j2000.ra.data(), j2000.dec.data(),
                               j2000.pm_ra.data(), j2000.pm_dec.data(), j2000.parallax.data(),
                               j2000.rv.data(), ra2.data(), dec2.data(), s2.data(), 1);
            for (int threads : {1, 0}) {
                std::vector<double> ra(n), dec(n);
                std::vector<short> s(n);
                talvex_catalog_places(&f, place, n, TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS,
                                      epoch, modern.ra.data(), modern.dec.data(), modern.pm_ra.data(),
                                      modern.pm_dec.data(), modern.parallax.data(),
                                      modern.rv.data(), ra.data(), dec.data(), s.data(),
                                      threads);
                EXPECT_EQ(s, s2);
                for (std::size_t k = 0; k < n; ++k) {
                    const bool same = (ra[k] == ra2[k] || (std::isnan(ra[k]) && std::isnan(ra2[k]))) &&
                                      (dec[k] == dec2[k] || (std::isnan(dec[k]) && std::isnan(dec2[k])));
                    ASSERT_TRUE(same) << "star " << k << " place " << place << " epoch " << epoch
                                      << " threads " << threads;
                }
            }
            for (std::size_t k : bad) EXPECT_EQ(s2[k], TALVEX_BAD_INPUT);
        }
    }
    // Catalog units at J2000.0 are the star places themselves.
    const StarArrays stars(1000);
    const std::size_t m = stars.size();
    std::vector<double> ra1(m), dec1(m), ra2(m), dec2(m);
    std::vector<short> s1(m), s2(m);
    talvex_star_places(&f, TALVEX_APPARENT, m, stars.ra.data(), stars.dec.data(),
                       stars.pm_ra.data(), stars.pm_dec.data(), stars.parallax.data(),
                       stars.rv.data(), ra1.data(), dec1.data(), s1.data(), 1);
    talvex_catalog_places(&f, TALVEX_APPARENT, m, TALVEX_CATALOG_UNITS, TALVEX_NAN_FAILS,
                          2451545.0, stars.ra.data(), stars.dec.data(), stars.pm_ra.data(),
                          stars.pm_dec.data(), stars.parallax.data(), stars.rv.data(),
                          ra2.data(), dec2.data(), s2.data(), 1);
    EXPECT_EQ(std::memcmp(ra1.data(), ra2.data(), m * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(dec1.data(), dec2.data(), m * sizeof(double)), 0);
    EXPECT_EQ(s1, s2);
}

// A survey's missing motions, parallaxes and radial velocities (NaN) count
// as 0 when so asked, exactly as zeros given, in both calls; infinities and
// a missing position still fail; without the option a NaN fails the star.
TEST_F(Engine, NaNAsZeroIsAZeroGiven) {
    ModernArrays missing(2), zeros(2);
    const std::size_t n = missing.size();
    std::vector<double> *fields[] = {&missing.pm_ra, &missing.pm_dec, &missing.parallax,
                                     &missing.rv};
    std::vector<double> *zeroed[] = {&zeros.pm_ra, &zeros.pm_dec, &zeros.parallax, &zeros.rv};
    for (std::size_t k = 0; k < n; ++k) {  // one field missing per star, in turn
        (*fields[k % 4])[k] = kNaN;
        (*zeroed[k % 4])[k] = 0.0;
    }
    missing.rv[1] = HUGE_VAL;  // an infinity is never "not measured"
    zeros.rv[1] = HUGE_VAL;
    missing.dec[6] = kNaN;  // nor is a position
    zeros.dec[6] = kNaN;
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2461395.0, 0.375801, kDeltaT, nullptr, &f), 0);
    for (double epoch : {kJ2016, 2451545.0}) {
        const Fields a = to_j2000(missing, TALVEX_MODERN_UNITS, epoch, 1, TALVEX_NAN_IS_ZERO);
        const Fields b = to_j2000(zeros, TALVEX_MODERN_UNITS, epoch, 1, TALVEX_NAN_FAILS);
        const Fields strict = to_j2000(missing, TALVEX_MODERN_UNITS, epoch, 1, TALVEX_NAN_FAILS);
        EXPECT_EQ(a.status, b.status);
        for (std::size_t k = 0; k < n; ++k) {
            const bool bad = k == 1 || k == 6;
            EXPECT_EQ(a.status[k], bad ? TALVEX_BAD_INPUT : 0) << k;
            EXPECT_EQ(strict.status[k], TALVEX_BAD_INPUT) << k;  // every star lacks a field
            if (bad) continue;
            EXPECT_EQ(a.ra[k], b.ra[k]) << k;
            EXPECT_EQ(a.pm_ra[k], b.pm_ra[k]) << k;
            EXPECT_EQ(a.parallax[k], b.parallax[k]) << k;
            EXPECT_EQ(a.rv[k], b.rv[k]) << k;
        }
        std::vector<double> ra1(n), dec1(n), ra2(n), dec2(n);
        std::vector<short> s1(n), s2(n);
        talvex_catalog_places(&f, TALVEX_APPARENT, n, TALVEX_MODERN_UNITS, TALVEX_NAN_IS_ZERO,
                              epoch, missing.ra.data(), missing.dec.data(), missing.pm_ra.data(),
                              missing.pm_dec.data(), missing.parallax.data(), missing.rv.data(),
                              ra1.data(), dec1.data(), s1.data(), 1);
        talvex_catalog_places(&f, TALVEX_APPARENT, n, TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS, epoch,
                              zeros.ra.data(), zeros.dec.data(), zeros.pm_ra.data(),
                              zeros.pm_dec.data(), zeros.parallax.data(), zeros.rv.data(),
                              ra2.data(), dec2.data(), s2.data(), 1);
        EXPECT_EQ(s1, s2);
        for (std::size_t k = 0; k < n; ++k)
            if (s1[k] == 0) {
                EXPECT_EQ(ra1[k], ra2[k]) << k;
                EXPECT_EQ(dec1[k], dec2[k]) << k;
            }
    }
}

// Arguments the catalog functions refuse: every element fails alike.
TEST_F(Engine, CatalogFunctionsRefuseBadArguments) {
    const ModernArrays modern(1);
    const std::size_t n = modern.size();
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2451545.0, 0.0, 0.0, nullptr, &f), 0);
    struct Case {
        const char *what;
        int units, missing, place;
        double epoch;
        short status;
    } cases[] = {
        {"unknown units", 2, TALVEX_NAN_FAILS, TALVEX_APPARENT, kJ2016, TALVEX_BAD_ARGUMENT},
        {"negative units", -1, TALVEX_NAN_FAILS, TALVEX_APPARENT, kJ2016, TALVEX_BAD_ARGUMENT},
        {"unknown missing", TALVEX_MODERN_UNITS, 2, TALVEX_APPARENT, kJ2016,
         TALVEX_BAD_ARGUMENT},
        {"topocentric without a site", TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS, TALVEX_TOPOCENTRIC,
         kJ2016, TALVEX_BAD_ARGUMENT},
        {"NaN epoch", TALVEX_MODERN_UNITS, TALVEX_NAN_IS_ZERO, TALVEX_APPARENT, kNaN,
         TALVEX_BAD_INPUT},
        {"infinite epoch", TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS, TALVEX_APPARENT, HUGE_VAL,
         TALVEX_BAD_INPUT},
    };
    for (const Case &c : cases) {
        std::vector<double> ra(n), dec(n);
        std::vector<short> s(n);
        talvex_catalog_places(&f, c.place, n, c.units, c.missing, c.epoch, modern.ra.data(),
                              modern.dec.data(), modern.pm_ra.data(), modern.pm_dec.data(),
                              modern.parallax.data(), modern.rv.data(), ra.data(), dec.data(),
                              s.data(), 0);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(s[k], c.status) << c.what;
            EXPECT_TRUE(std::isnan(ra[k]) && std::isnan(dec[k])) << c.what;
        }
        if (c.place != TALVEX_APPARENT) continue;
        const Fields got = to_j2000(modern, c.units, c.epoch, 0, c.missing);
        for (std::size_t k = 0; k < n; ++k) {
            EXPECT_EQ(got.status[k], c.status) << c.what;
            EXPECT_TRUE(std::isnan(got.ra[k]) && std::isnan(got.parallax[k])) << c.what;
        }
    }
    // A star carried beyond the largest double (a finite but absurd radial
    // velocity over a million days) fails, rather than coming back with the
    // finite-looking angles of an infinite position.
    const double ra = 10.0, dec = 20.0, rv = 1e307;
    double out[6];
    short status = 0;
    talvex_catalog_to_j2000(1, TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS, 2451545.0 - 1e6, &ra, &dec,
                            nullptr, nullptr,
                            nullptr, &rv, &out[0], &out[1], &out[2], &out[3], &out[4], &out[5],
                            &status, 1);
    EXPECT_EQ(status, TALVEX_BAD_INPUT);
    EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[5]));
}

// ---------------------------------------------------------------------------
// Synthetic files: the object's own constants, refusals, two files at once.
// ---------------------------------------------------------------------------

template <class T>
void put_at(std::vector<unsigned char> &bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A synthetic file whose Earth-Moon barycentre and geocentric Moon are
// constant vectors (only the degree-0 coefficient set).
SyntheticEphemeris constant_bodies(double emb_x_km, double moon_x_km) {
    SyntheticEphemeris e;
    e.coefficient = [=](int, int item, int, int component, int degree) {
        if (degree != 0 || component != 0) return 0.0;
        return item == 2 ? emb_x_km : item == 9 ? moon_x_km : item == 10 ? 1000.0 : 0.0;
    };
    return e;
}

TEST(EngineFiles, StatesUseTheFilesOwnAuAndMassRatio) {
    ScratchDir dir;
    SyntheticEphemeris e = constant_bodies(1.5e8, 384400.0);
    e.ephemeris_number = 421;
    const double au_km = 149597870.7, emrat = 81.3005690699153;
    e.patch = [&](std::vector<unsigned char> &bytes) {
        put_at(bytes, talvex::testing::kOffsetAu, au_km);
        put_at(bytes, talvex::testing::kOffsetEmrat, emrat);
    };
    write_ephemeris("other.eph", e);
    talvex_ephemeris *eph = nullptr;
    char message[256];
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(talvex_ephemeris_open("other.eph", &eph, message, sizeof message), 0) << message;
    talvex_ephemeris_info info;
    talvex_ephemeris_describe(eph, &info);
    EXPECT_EQ(info.denum, 421);
    EXPECT_EQ(info.au_km, au_km);
    EXPECT_EQ(info.emrat, emrat);
    EXPECT_EQ(info.record_count, 4);
    EXPECT_EQ(info.start_jd, e.start_jd);
    EXPECT_EQ(info.end_jd, e.start_jd + 4 * 32.0);
    double p[3], v[3];
    ASSERT_EQ(talvex_state(eph, e.start_jd + 3.0, 0.25, 3, TALVEX_SSB, p, v), 0);
    EXPECT_DOUBLE_EQ(p[0], (1.5e8 - 384400.0 / (1.0 + emrat)) / au_km);
    ASSERT_EQ(talvex_state(eph, e.start_jd + 3.0, 0.25, 11, 3, p, v), 0);
    EXPECT_DOUBLE_EQ(p[0], 384400.0 / au_km);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // the engine prints nothing
    // Outside, not finite, not a body.
    EXPECT_EQ(talvex_state(eph, e.start_jd - 1.0, 0.0, 3, 0, p, v), 3);
    EXPECT_TRUE(std::isnan(p[0]));
    EXPECT_EQ(talvex_state(eph, kNaN, 0.0, 3, 0, p, v), 3);
    p[0] = 7.0;
    EXPECT_EQ(talvex_state(eph, e.start_jd, 1.0, 13, 0, p, v), 1);
    EXPECT_EQ(p[0], 7.0);
    double value = 0.0;
    EXPECT_EQ(talvex_ephemeris_constant(eph, "NOSUCH", &value), 1);
    talvex_ephemeris_close(eph);
}

TEST(EngineFiles, DamagedFilesAreRefusedWithAReason) {
    ScratchDir dir;
    struct Case {
        const char *what;
        int status;
        std::function<void(SyntheticEphemeris &)> damage;
    };
    const Case cases[] = {
        {"cut inside a record", 2, [](SyntheticEphemeris &e) { e.truncate_bytes = 3 * 8144 + 100; }},
        {"cut to one record", 2, [](SyntheticEphemeris &e) {
             e.truncate_bytes = 3 * 8144;  // the header still announces four
         }},
        {"no granules", 2, [](SyntheticEphemeris &e) { e.items[4] = {342, 8, 0}; }},
        {"no coefficients", 2, [](SyntheticEphemeris &e) { e.items[0] = {3, 0, 4}; }},
        // The first and last records are checked at opening (the others on
        // first use: test_ephemeris_mapping.cpp).
        {"last record out of place", 2, [](SyntheticEphemeris &e) {
             e.patch = [](std::vector<unsigned char> &b) {
                 put_at(b, talvex::testing::data_record_offset(3), 2451536.5 + 97.0);
             };
         }},
        {"NaN coefficient", 2, [](SyntheticEphemeris &e) {
             e.coefficient = [](int r, int item, int, int, int d) {
                 return r == 3 && item == 5 && d == 2 ? kNaN : 1.0;
             };
         }},
        {"infinite coefficient", 2, [](SyntheticEphemeris &e) {
             e.coefficient = [](int r, int, int, int, int) { return r == 0 ? HUGE_VAL : 1.0; };
         }},
        {"zero AU", 2, [](SyntheticEphemeris &e) {
             e.patch = [](std::vector<unsigned char> &b) {
                 put_at(b, talvex::testing::kOffsetAu, 0.0);
             };
         }},
    };
    for (const Case &c : cases) {
        SyntheticEphemeris e;
        e.coefficient = [](int, int, int, int, int) { return 1.0; };
        c.damage(e);
        write_ephemeris("bad.eph", e);
        talvex_ephemeris *eph = reinterpret_cast<talvex_ephemeris *>(&e);
        char message[256] = "unset";
        EXPECT_EQ(talvex_ephemeris_open("bad.eph", &eph, message, sizeof message), c.status)
            << c.what;
        EXPECT_EQ(eph, nullptr) << c.what;
        EXPECT_NE(std::string(message).find("bad.eph"), std::string::npos) << c.what << ": "
                                                                             << message;
    }
    // Not a regular file, or no file: status 1, without blocking on a FIFO.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    ::mkdir("dir", 0700);
    for (const char *path : {"fifo", "dir", "missing"}) {
        talvex_ephemeris *eph = nullptr;
        char message[256];
        EXPECT_EQ(talvex_ephemeris_open(path, &eph, message, sizeof message), 1) << path;
        EXPECT_EQ(eph, nullptr);
        EXPECT_GT(std::strlen(message), 0u);
    }
    // A message buffer of one byte is only ever terminated.
    talvex_ephemeris *eph = nullptr;
    char tiny[1] = {'x'};
    EXPECT_EQ(talvex_ephemeris_open("missing", &eph, tiny, 1), 1);
    EXPECT_EQ(tiny[0], '\0');
}

// Two objects of different files used at the same time from two threads:
// each gives its own file's answers.
TEST(EngineFiles, TwoFilesInTwoThreads) {
    ScratchDir dir;
    write_ephemeris("a.eph", constant_bodies(1.0e8, 384400.0));
    write_ephemeris("b.eph", constant_bodies(2.0e8, 400000.0));
    talvex_ephemeris *a = nullptr, *b = nullptr;
    ASSERT_EQ(talvex_ephemeris_open("a.eph", &a, nullptr, 0), 0);
    ASSERT_EQ(talvex_ephemeris_open("b.eph", &b, nullptr, 0), 0);
    auto run = [](const talvex_ephemeris *eph, double expect_x, bool *ok) {
        *ok = true;
        std::vector<double> t1(3000), pos(9000), vel(9000);
        std::vector<short> status(3000);
        for (std::size_t k = 0; k < t1.size(); ++k) t1[k] = 2451536.5 + 0.04 * k;
        for (int round = 0; round < 20; ++round) {
            talvex_states(eph, TALVEX_EMB, TALVEX_SSB, t1.size(), t1.data(), nullptr, pos.data(),
                          vel.data(), status.data(), 4);
            for (std::size_t k = 0; k < t1.size(); ++k)
                *ok = *ok && status[k] == 0 && pos[3 * k] == expect_x;
        }
    };
    bool ok_a = false, ok_b = false;
    const double au = 149597870.691;
    std::thread ta(run, a, 1.0e8 / au, &ok_a), tb(run, b, 2.0e8 / au, &ok_b);
    ta.join();
    tb.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
    talvex_ephemeris_close(a);
    talvex_ephemeris_close(b);
}

// Many threads computing star places at once, each through the pool or
// beside it, give the one-thread answer.
TEST_F(Engine, ConcurrentCallersGetTheSameAnswers) {
    const StarArrays stars(4000);
    const std::size_t n = stars.size();
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2451545.0, 0.5, 0.0, nullptr, &f), 0);
    std::vector<double> want_ra(n), want_dec(n);
    std::vector<short> want_s(n);
    talvex_star_places(&f, TALVEX_APPARENT, n, stars.ra.data(), stars.dec.data(),
                       stars.pm_ra.data(), stars.pm_dec.data(), stars.parallax.data(),
                       stars.rv.data(), want_ra.data(), want_dec.data(), want_s.data(), 1);
    std::vector<std::thread> threads;
    std::vector<int> ok(6, 0);
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            std::vector<double> ra(n), dec(n);
            std::vector<short> s(n);
            talvex_star_places(&f, TALVEX_APPARENT, n, stars.ra.data(), stars.dec.data(),
                               stars.pm_ra.data(), stars.pm_dec.data(), stars.parallax.data(),
                               stars.rv.data(), ra.data(), dec.data(), s.data(), 0);
            ok[static_cast<std::size_t>(t)] = ra == want_ra && dec == want_dec && s == want_s;
        });
    }
    for (auto &t : threads) t.join();
    for (int t = 0; t < 6; ++t) EXPECT_TRUE(ok[static_cast<std::size_t>(t)]) << t;
}

}  // namespace
