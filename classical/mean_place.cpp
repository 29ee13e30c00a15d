// SPDX-License-Identifier: MIT
// Mean place: the J2000.0 catalog place of a motionless, infinitely distant
// star that shows a given apparent place, found by fixed-point iteration on
// the apparent place.
#include <cmath>
#include <cstring>

#include "angles.h"
#include "talvex.h"

namespace {

constexpr int kMaxTestedPasses = 20;
constexpr double kRaToleranceH = 1.0e-10;   // about 5.4 micro-arcseconds
constexpr double kDecToleranceDeg = 1.0e-9;  // about 3.6 micro-arcseconds

}  // namespace

extern "C" {

short mean_star(double tjd, const body *earth, double ra, double dec, double *mean_ra,
                double *mean_dec) {
    // The apparent right ascension is taken modulo 24 h before the search,
    // so every trial place stays within a day of it and the result lies in
    // [0, 24) whatever multiple of 24 h the input carries.
    const double ra_h = talvex::detail::hours_in_day(ra);

    // Trial star: no proper motion, no parallax (so at the parallax floor),
    // no radial velocity; only its place changes from pass to pass.
    cat_entry trial{};
    std::memcpy(trial.catalog, "CAT", 4);
    std::memcpy(trial.starname, "dummy", 6);

    double a_h = ra_h, d_deg = dec;
    double a_prev, d_prev;
    int n = 0;
    do {
        a_prev = a_h;
        d_prev = d_deg;
        trial.ra = a_h;
        trial.dec = d_deg;
        double app_ra, app_dec;
        const short s = app_star(tjd, earth, &trial, &app_ra, &app_dec);
        if (s != 0) {
            *mean_ra = 0.0;
            *mean_dec = 0.0;
            return static_cast<short>(s + 10);
        }
        // Offset of the apparent place from the trial place, folded across
        // 0 h so that 23.9999 h against 0.0001 h counts as -0.0002 h.
        double da_h = app_ra - a_h;
        if (da_h < -12.0) da_h += 24.0;
        if (da_h > 12.0) da_h -= 24.0;
        const double dd_deg = app_dec - d_deg;
        a_h = ra_h - da_h;
        d_deg = dec - dd_deg;
        if (n >= kMaxTestedPasses) {
            *mean_ra = 0.0;
            *mean_dec = 0.0;
            return 1;
        }
        ++n;
        // The search ends as soon as either coordinate has settled.
    } while (std::fabs(a_h - a_prev) > kRaToleranceH && std::fabs(d_deg - d_prev) > kDecToleranceDeg);

    *mean_ra = talvex::detail::hours_in_day(a_h);
    *mean_dec = d_deg;
    return 0;
}

}  // extern "C"
