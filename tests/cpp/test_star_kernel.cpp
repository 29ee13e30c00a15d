// SPDX-License-Identifier: MIT
// The engine's star arrays go through the direction chain (unit vectors,
// reciprocals, the deflection in closed form, N P as one matrix), the
// classical functions through the full formulas: on a random catalog and on
// the stars where the formulas are delicate (near the Sun, at the poles,
// very near and very far), both agree to 0.01 microarcsecond for every kind
// of place.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "place_chain.h"
#include "real_ephemeris.h"
#include "talvex.h"
#include "talvex_engine.h"

namespace {

using talvex::testing::InEphemerisDir;

constexpr double kMicroArcsecRad = 1e-6 / 206264.80624709636;
constexpr double kTolerance = 0.01 * kMicroArcsecRad;
constexpr double kDeltaT = 69.184;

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

struct Catalog {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    void add(double a, double d, double pr, double pd, double px, double v) {
        ra.push_back(a);
        dec.push_back(d);
        pm_ra.push_back(pr);
        pm_dec.push_back(pd);
        parallax.push_back(px);
        rv.push_back(v);
    }
    std::size_t size() const { return ra.size(); }
};

// Random stars over the sphere (motions to 10"/yr, parallaxes to 0.8"),
// then stars around the Sun's direction at the date (from just outside its
// disc, and opposite it), the poles, the nearest and a star with no
// parallax. Inside the disc the deflection's 1 - cos^2 e cancels so far
// that the last bit of cos e moves a star by microarcseconds in either
// chain: no two ways of rounding agree there.
Catalog stars_for(double sun_ra_h, double sun_dec_deg) {
    Catalog c;
    std::mt19937_64 gen(20261221);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 0; k < 3000; ++k)
        c.add(24.0 * u(gen), std::asin(2.0 * u(gen) - 1.0) * RAD2DEG, 60.0 * (u(gen) - 0.5),
              1000.0 * (u(gen) - 0.5), 0.8 * u(gen) * u(gen), 200.0 * (u(gen) - 0.5));
    for (double off_deg : {0.3, 0.5, 1.0, 2.0, 5.0}) {
        c.add(sun_ra_h, sun_dec_deg + off_deg, 0.0, 0.0, 0.1, 0.0);
        c.add(sun_ra_h + off_deg / 15.0 / std::cos(sun_dec_deg * DEG2RAD), sun_dec_deg, 0.0, 0.0,
              0.0, 0.0);
        c.add(std::fmod(sun_ra_h + 12.0, 24.0), -sun_dec_deg + off_deg, 0.0, 0.0, 0.2, 0.0);
    }
    c.add(0.0, 90.0, 0.0, 0.0, 0.0, 0.0);
    c.add(12.0, -90.0, 0.0, 0.0, 0.01, 0.0);
    c.add(14.66, -60.84, -49.8, 69.9, 0.747, -22.4);  // about alpha Centauri
    c.add(17.9634657, 4.6933639, -5.3355, 1032.812, 0.54901, -110.6);
    c.add(5.0, 30.0, 0.0, 0.0, -0.02, 0.0);
    return c;
}

class EngineStarKernel : public talvex::testing::RealEphemerisTest {};

short classical(int place, double tjd, const cat_entry &star, const site_info &site, double *ra,
                double *dec) {
    body earth;
    set_body(0, 3, "Earth", &earth);
    switch (place) {
    case TALVEX_ASTROMETRIC: return astro_star(tjd, &earth, &star, ra, dec);
    case TALVEX_VIRTUAL: return virtual_star(tjd, &earth, &star, ra, dec);
    case TALVEX_APPARENT: return app_star(tjd, &earth, &star, ra, dec);
    case TALVEX_LOCAL: return local_star(tjd, &earth, kDeltaT, &star, &site, ra, dec);
    default: return topo_star(tjd, &earth, kDeltaT, &star, &site, ra, dec);
    }
}

const site_info kSite{-30.2407, -70.7366, 2722.0, 12.0, 740.0};
const double kDates[] = {2447892.5, 2461395.375801, 2470000.75};

// The Sun's astrometric place at a date (for the stars placed around it).
void sun_at(double tjd, double *ra, double *dec) {
    body sun, earth;
    set_body(0, 10, "Sun", &sun);
    set_body(0, 3, "Earth", &earth);
    double dist;
    ASSERT_EQ(astro_planet(tjd, &sun, &earth, ra, dec, &dist), 0);
}

// The direction chain against the full formulas (those of the classical
// functions, one star at a time with the C library's trigonometry) on the
// same frame, the stars just outside the Sun's disc included, where a small
// error in the deflection's geometry would show most.
TEST_F(EngineStarKernel, DirectionChainEqualsTheFullFormulas) {
    InEphemerisDir here;  // the Sun's place from the classical functions
    for (double tjd : kDates) {
        double sun_ra, sun_dec;
        sun_at(tjd, &sun_ra, &sun_dec);
        const Catalog c = stars_for(sun_ra, sun_dec);
        const std::size_t n = c.size();
        talvex_frame f;
        ASSERT_EQ(talvex_frame_init(eph_, tjd, 0.0, kDeltaT, &kSite, &f), 0);
        for (int place = TALVEX_ASTROMETRIC; place <= TALVEX_TOPOCENTRIC; ++place) {
            std::vector<double> ra(n), dec(n), ra1(n), dec1(n);
            std::vector<short> status(n);
            talvex_star_places(&f, place, n, c.ra.data(), c.dec.data(), c.pm_ra.data(),
                               c.pm_dec.data(), c.parallax.data(), c.rv.data(), ra.data(),
                               dec.data(), status.data(), 1);
            talvex::detail::star_block(f, place, n, c.ra.data(), c.dec.data(), c.pm_ra.data(),
                                       c.pm_dec.data(), c.parallax.data(), c.rv.data(),
                                       ra1.data(), dec1.data(), nullptr,
                                       talvex::detail::Trig::scalar);
            for (std::size_t k = 0; k < n; ++k) {
                ASSERT_EQ(status[k], 0) << k;
                EXPECT_LE(separation(ra[k], dec[k], ra1[k], dec1[k]), kTolerance)
                    << "star " << k << " (" << c.ra[k] << ", " << c.dec[k] << ") place "
                    << place << " at " << tjd;
            }
        }
    }
}

// The arrays against the classical functions themselves, away from the Sun
// (within a degree of it the two frames' Sun directions differ enough to
// move a star at the limb by more than this tolerance, whatever the chain).
TEST_F(EngineStarKernel, ArraysEqualTheClassicalPlacesToAHundredthOfAMicroarcsecond) {
    InEphemerisDir here;
    for (double tjd : kDates) {
        double sun_ra, sun_dec;
        sun_at(tjd, &sun_ra, &sun_dec);
        const Catalog c = stars_for(sun_ra, sun_dec);
        const std::size_t n = c.size();
        talvex_frame f;
        ASSERT_EQ(talvex_frame_init(eph_, tjd, 0.0, kDeltaT, &kSite, &f), 0);
        for (int place = TALVEX_ASTROMETRIC; place <= TALVEX_TOPOCENTRIC; ++place) {
            std::vector<double> ra(n), dec(n);
            std::vector<short> status(n);
            talvex_star_places(&f, place, n, c.ra.data(), c.dec.data(), c.pm_ra.data(),
                               c.pm_dec.data(), c.parallax.data(), c.rv.data(), ra.data(),
                               dec.data(), status.data(), 0);
            for (std::size_t k = 0; k < n; ++k) {
                if (separation(c.ra[k], c.dec[k], sun_ra, sun_dec) < DEG2RAD) continue;
                cat_entry star{};
                star.ra = c.ra[k];
                star.dec = c.dec[k];
                star.promora = c.pm_ra[k];
                star.promodec = c.pm_dec[k];
                star.parallax = c.parallax[k];
                star.radialvelocity = c.rv[k];
                double ra1, dec1;
                ASSERT_EQ(classical(place, tjd, star, kSite, &ra1, &dec1), 0);
                ASSERT_EQ(status[k], 0) << k;
                EXPECT_LE(separation(ra[k], dec[k], ra1, dec1), kTolerance)
                    << "star " << k << " (" << c.ra[k] << ", " << c.dec[k] << ") place "
                    << place << " at " << tjd;
            }
        }
    }
}

}  // namespace
