// SPDX-License-Identifier: MIT
// Reduction of an angle into one turn, in whatever unit the turn is given
// (2 pi radians, 24 hours, 360 degrees, 1296000 arcseconds).
#ifndef TALVEX_ASTROMETRY_ANGLES_H
#define TALVEX_ASTROMETRY_ANGLES_H

#include <cmath>

#include "constants.h"

namespace talvex::detail {

// x reduced into [0, turn).  fmod keeps the sign of x, so a negative
// remainder moves up by one turn; a tiny negative one rounds up to exactly
// turn there and is taken back to 0.  A NaN or infinite x gives NaN.
inline double reduce_into(double x, double turn) {
    double r = std::fmod(x, turn);
    if (r < 0.0) r += turn;
    if (r >= turn) r -= turn;
    return r;
}

// x modulo 2 pi with the sign of x, the same bits as std::fmod(x, 2 pi)
// without the cost of its general algorithm. With 2 pi = kTwoPiHi +
// kTwoPiLo, kTwoPiHi of 26 significant bits, and an integer quotient q
// below 2^20, q kTwoPiHi and q kTwoPiLo are exact, x - q kTwoPiHi is exact
// (a multiple of ulp(x) below 8), and so is the last difference, the
// remainder itself. A quotient off by one (x within an ulp or so of a
// multiple) leaves a result outside the margins and is reported not
// exact, as are large, infinite and NaN arguments. Free of branches and
// calls, so that a loop of it vectorises.
inline constexpr double kTwoPiHi = 0x1.921fb5p+2;
inline constexpr double kTwoPiLo = kTwoPi - kTwoPiHi;
static_assert(kTwoPiHi + kTwoPiLo == kTwoPi, "2 pi splits exactly");

[[gnu::always_inline]] inline double fmod_two_pi_fast(double x, bool &exact) {
    const double q = std::trunc(x * (1.0 / kTwoPi));
    const double r = (x - q * kTwoPiHi) - q * kTwoPiLo;
    constexpr double margin = 0x1p-40;
    exact = std::fabs(x) < 1048576.0 * kTwoPi &&
            (x >= 0.0 ? (r >= margin && r <= kTwoPi - margin)
                      : (r <= -margin && r >= margin - kTwoPi));
    return r;
}

// std::fmod(x, 2 pi), bit for bit.
inline double fmod_two_pi(double x) {
    bool exact;
    const double r = fmod_two_pi_fast(x, exact);
    return exact ? r : std::fmod(x, kTwoPi);
}

inline double hours_in_day(double hours) { return reduce_into(hours, 24.0); }
inline double degrees_in_circle(double degrees) { return reduce_into(degrees, 360.0); }
inline double radians_in_circle(double radians) { return reduce_into(radians, kTwoPi); }

}  // namespace talvex::detail

#endif
