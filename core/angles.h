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

inline double hours_in_day(double hours) { return reduce_into(hours, 24.0); }
inline double degrees_in_circle(double degrees) { return reduce_into(degrees, 360.0); }
inline double radians_in_circle(double radians) { return reduce_into(radians, kTwoPi); }

}  // namespace talvex::detail

#endif
