// SPDX-License-Identifier: MIT
// The chain of a place, written once for the classical functions and the
// engine: a frame (the observer and the Earth's orientation at one instant)
// is filled either from the classical caches or from an ephemeris object,
// and stars and bodies are carried through the same steps from there.
#ifndef TALVEX_CORE_PLACE_CHAIN_H
#define TALVEX_CORE_PLACE_CHAIN_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "constants.h"
#include "place_kernels.h"
#include "talvex.h"
#include "talvex_frame.h"

namespace talvex::detail {

// The orientation part of a frame from the Earth tilt of its TDB date:
// precession from J2000.0 to the date and nutation to the true equator and
// equinox.
void set_orientation(talvex_frame &f, double mean_obl_deg, double true_obl_deg, double eqeq_s,
                     double dpsi_arcsec, double deps_arcsec);

// The site part of a frame: sidereal time at the frame's UT1 and the
// site's geocentric vectors carried from the true equator and equinox of
// date back to J2000.0 and added to the Earth's.
void set_site(talvex_frame &f, const site_info *site);

// The observer's three vectors for a kind of place.
struct Viewpoint {
    const double *bary_pos, *bary_vel, *helio_pos;
};
inline Viewpoint viewpoint(const talvex_frame &f, int place) {
    if (place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC)
        return {f.site_bary_pos, f.site_bary_vel, f.site_helio_pos};
    return {f.earth_bary_pos, f.earth_bary_vel, f.earth_helio_pos};
}

// Deflection and aberration (all kinds but astrometric) and the rotation to
// the true equator and equinox of date (apparent and topocentric) of a
// direction pos (AU, J2000.0, from the observer) with light time lt (days).
inline void correct(const talvex_frame &f, int place, const Viewpoint &v, const double pos[3],
                    double light_time, double out[3]) {
    if (place == TALVEX_ASTROMETRIC) {
        for (int i = 0; i < 3; ++i) out[i] = pos[i];
        return;
    }
    double bent[3];
    deflect_by_sun(pos, v.helio_pos, bent);
    aberrate(bent, v.bary_vel, light_time, out);
    if (place == TALVEX_APPARENT || place == TALVEX_TOPOCENTRIC) {
        rotate(f.precession, out, out);
        rotate(f.nutation, out, out);
    }
}

// How the trigonometry of a block of stars is computed: one element at a
// time with the C library (the classical functions), or many at once with
// the vector library (the engine's arrays).
enum class Trig { scalar, vector };

// Directions of n stars at the frame (J2000.0 or true of date by kind), as
// right ascension and declination; the classical functions call it with
// n = 1. Catalog arrays are as talvex_star_places takes them (NULL for
// zeros). When status is not NULL, each star's status is set: 0, or
// TALVEX_BAD_INPUT (with NaN outputs) for a star with a non-finite field or
// a declination beyond +-90 degrees.
void star_block(const talvex_frame &f, int place, std::size_t n, const double *ra_h,
                const double *dec_deg, const double *pm_ra, const double *pm_dec,
                const double *parallax, const double *rv, double *ra_out, double *dec_out,
                short *status, Trig trig);

// The six catalog fields of n stars as arrays (NULL for zeros, except the
// position), and where converted ones go.
struct StarFields {
    const double *ra, *dec, *pm_ra, *pm_dec, *parallax, *rv;
    // The fields from star k on (absent ones stay absent).
    StarFields from(std::size_t k) const {
        auto at = [k](const double *p) { return p ? p + k : nullptr; };
        return {at(ra), at(dec), at(pm_ra), at(pm_dec), at(parallax), at(rv)};
    }
};
struct StarFieldsOut {
    double *ra_h, *dec_deg, *pm_ra_s_cy, *pm_dec_arcsec_cy, *parallax_arcsec, *rv_km_s;
};

// Catalog entries at J2000.0, in catalog units, of n stars whose fields are
// given in units (TALVEX_CATALOG_UNITS or TALVEX_MODERN_UNITS) at the TDB
// date epoch_jd (a NaN motion, parallax or radial velocity read as 0 when
// missing is TALVEX_NAN_IS_ZERO): converted to catalog units, then, unless the epoch is
// J2000.0 itself, carried along their space motion to J2000.0 and read
// back (transform_cat's change of epoch). A star with a non-finite field or
// a declination beyond +-90 degrees, or whose moved fields are not finite,
// gets NaN fields and, when status is not NULL, TALVEX_BAD_INPUT (else 0).
void catalog_to_j2000(std::size_t n, int units, int missing, double epoch_jd, const StarFields &in,
                      const StarFieldsOut &out, short *status, Trig trig);

// Where the light-time iteration of a body stopped, when it did not
// succeed.
enum class LightTimeFailure { none, first_read, later_read, diverged };

struct LightTime {
    short status = 0;
    LightTimeFailure failure = LightTimeFailure::none;
    double pos[3] = {0.0, 0.0, 0.0};  // body at the retarded time, from the observer
    double tau_days = 0.0;           // light time of the last pass
};

// Successive retarded times closer than this (days, 0.864 ms) end the
// iteration.
inline constexpr double kLightTimeTolerance = 1.0e-8;
// The IAU 2006 chain's: the retarded time itself settles (days, 86 ns),
// compared on the second part of the date, which keeps its precision.
inline constexpr double kLightTimeConverged = 1.0e-12;

// The body's position at the time its light left it, seen from a fixed
// observer position at the TDB date tdb1 + tdb2. bary(t1, t2, pos, vel)
// gives the body's barycentric state and a status. Writes the true
// (geometric) distance at the date to *distance as soon as the first read
// succeeds. A sound ephemeris settles within a few passes; a damaged one (a
// body faster than light) can keep the retarded time oscillating, hence the
// pass limit.
// The spacing of doubles at x: a second part of the date of decades (a
// date split as a fixed base plus an offset) cannot settle finer.
inline double ulp(double x) {
    return std::nextafter(std::fabs(x), std::numeric_limits<double>::infinity()) - std::fabs(x);
}

template <class Bary>
LightTime light_time(const Bary &bary, double tdb1, double tdb2, const double observer_pos[3],
                     double *distance, double tolerance = kLightTimeTolerance) {
    LightTime lt;
    double bary_pos[3], bary_vel[3];
    auto geo = [&] { bary_to_geo(bary_pos, observer_pos, lt.pos, &lt.tau_days); };
    lt.status = bary(tdb1, tdb2, bary_pos, bary_vel);
    if (lt.status != 0) {
        lt.failure = LightTimeFailure::first_read;
        return lt;
    }
    geo();
    *distance = lt.tau_days * kLightAuPerDay;

    double t2 = tdb2 - lt.tau_days;
    double t2_prev;
    int passes = 0;
    do {
        if (passes == TALVEX_LIGHT_TIME_PASSES) {
            lt.status = TALVEX_LIGHT_TIME_DIVERGED;
            lt.failure = LightTimeFailure::diverged;
            return lt;
        }
        ++passes;
        t2_prev = t2;
        lt.status = bary(tdb1, t2, bary_pos, bary_vel);
        if (lt.status != 0) {
            lt.failure = LightTimeFailure::later_read;
            return lt;
        }
        geo();
        t2 = tdb2 - lt.tau_days;
    } while (tolerance == kLightTimeTolerance
                 ? std::fabs((tdb1 + t2) - (tdb1 + t2_prev)) > kLightTimeTolerance
                 : std::fabs(t2 - t2_prev) > std::max(tolerance, 4.0 * ulp(t2)));
    return lt;
}

}  // namespace talvex::detail

#endif
