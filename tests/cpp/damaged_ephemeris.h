// SPDX-License-Identifier: MIT
// Damaged synthetic ephemerides for the failure paths that a sound file
// never reaches: a body moving at a chosen fraction of the speed of light
// (the light-time iteration's pass limit) and an Earth moving at 0.9 c (the
// mean place's 20-pass search). Each writes JPLEPH in the current directory.
#ifndef TALVEX_TESTS_DAMAGED_EPHEMERIS_H
#define TALVEX_TESTS_DAMAGED_EPHEMERIS_H

#include <cmath>
#include <functional>

#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace talvex::testing {

inline constexpr double kServiceAuKm = 149597870.691;  // the body service's AU
inline constexpr int kLinearItem = 3;                  // Mars, one granule per record

// TDB date of a TT date, as the place functions form it.
inline double tdb_of(double tjd) {
    double tdt, secdiff;
    tdb2tdt(tjd, &tdt, &secdiff);
    return tjd + secdiff / 86400.0;
}

// A file whose item 3 (Mars) follows x(t) = x_of_t(t) AU, linear within each
// record (value and rate at the record's middle); every other body, so the
// Earth and the Sun, stays at the barycentre.
inline void write_linear_body_file(double start, int records,
                                   const std::function<double(double)> &x_of_t,
                                   const std::function<double(double)> &rate_of_t) {
    SyntheticEphemeris e;
    e.start_jd = start;
    e.span_days = 32.0;
    e.records = records;
    e.coefficient = [=](int rec, int item, int, int comp, int deg) -> double {
        if (item != kLinearItem || comp != 0) return 0.0;
        const double mid = start + 32.0 * rec + 16.0;
        if (deg == 0) return x_of_t(mid) * kServiceAuKm;
        if (deg == 1) return rate_of_t(mid) * 16.0 * kServiceAuKm;
        return 0.0;
    };
    write_ephemeris("JPLEPH", e);
}

// Mars receding at 0.85 c from the Earth's centre: successive retarded
// times differ by (x/c) 0.85^n on pass n, so the iteration settles on the
// first pass with (x/c) 0.85^n <= 1e-8 day. With x/c = 1e-8 / 0.85^(N - 0.5)
// that is pass N, half a pass clear of the tolerance on either side.
// The file starts at JD 1000 and covers four records.
inline void write_light_time_settling_on_pass(int pass, double tjd) {
    constexpr double q = 0.85;
    const double tdb = tdb_of(tjd);
    const double x_tdb = C * 1e-8 / std::pow(q, pass - 0.5);
    write_linear_body_file(
        1000.0, 4, [=](double t) { return x_tdb + q * C * (t - tdb); },
        [=](double) { return q * C; });
}

// The Earth (the Earth-Moon barycentre, the Moon staying at the Earth) moving
// at 0.9 c along (1, 1, 1) through 1 AU from the Sun at the TT date tjd; the
// file covers two records from tjd - 24 days. Apparent places crowd towards
// the apex so strongly that the mean-place search cannot settle.
inline void write_fast_earth_file(double tjd) {
    const double tdb = tdb_of(tjd);
    const double start = tjd - 24.0;
    constexpr double v = 0.9 / 1.7320508075688772;  // per axis, in c
    SyntheticEphemeris e;
    e.start_jd = start;
    e.records = 2;
    e.coefficient = [=](int rec, int item, int g, int comp, int deg) -> double {
        if (item != 2) return 0.0;  // two granules per record
        const double mid = start + 32.0 * rec + 16.0 * g + 8.0;
        const double x0 = comp == 0 ? 1.0 : 0.0;
        if (deg == 0) return (x0 + v * C * (mid - tdb)) * kServiceAuKm;
        if (deg == 1) return v * C * 8.0 * kServiceAuKm;
        return 0.0;
    };
    write_ephemeris("JPLEPH", e);
}

}  // namespace talvex::testing

#endif
