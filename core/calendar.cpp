// SPDX-License-Identifier: MIT
// Calendar dates <-> Julian dates (proleptic Gregorian), and TDB - TT.
#include <cmath>
#include <cstdint>
#include <limits>

#include "angles.h"
#include "constants.h"
#include "talvex.h"

extern "C" {

// Integer day-number algorithm; every integer division truncates toward
// zero, as C++ division does. The widest intermediate, 1461 * (year + 4800
// + q) for a 16-bit year, stays far inside 32 bits.
double julian_date(short year, short month, short day, double hour) {
    const int32_t y = year, m = month, d = day;
    const int32_t q = (m - 14) / 12;
    const int32_t n = d - 32075 + 1461 * (y + 4800 + q) / 4 +
                      367 * (m - 2 - 12 * q) / 12 -
                      3 * ((y + 4900 + q) / 100) / 4;
    const double day_fraction = hour / 24.0;
    return (static_cast<double>(n) - 0.5) + day_fraction;
}

void cal_date(double tjd, short *year, short *month, short *day,
              double *hour) {
    const double d = tjd + 0.5;
    // The day number j must fit 32 bits with room for the arithmetic below
    // (146097 * n and 4000 * (l + 1) stay in range for |j| < 2^29 - 68569).
    constexpr double j_limit = 536000000.0;
    if (!(std::fabs(d) < j_limit)) {
        *year = *month = *day = 0;
        *hour = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const int32_t j = static_cast<int32_t>(d);  // truncates toward zero
    const double h = std::fmod(d, 1.0) * 24.0;

    int32_t l = j + 68569;
    const int32_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    const int32_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const int32_t m = 80 * l / 2447;
    const int32_t dd = l - 2447 * m / 80;
    const int32_t k = m / 11;
    const int32_t mm = m + 2 - 12 * k;
    const int32_t yy = 100 * (n - 49) + i + k;

    if (yy < std::numeric_limits<short>::min() ||
        yy > std::numeric_limits<short>::max()) {
        *year = *month = *day = 0;
        *hour = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    *year = static_cast<short>(yy);
    *month = static_cast<short>(mm);
    *day = static_cast<short>(dd);
    *hour = h;
}

// Mean angle in degrees -> arcseconds reduced into one circle (the
// reduction itself is exact) -> radians.
static double reduced_radians(double degrees) {
    namespace k = talvex::detail;
    return k::reduce_into(degrees * 3600.0, 1296000.0) / k::kArcsecPerRad;
}

void tdb2tdt(double tdb, double *tdtjd, double *secdiff) {
    const double d = tdb - talvex::detail::kT0;
    const double g = reduced_radians(357.51716 + 0.985599987 * d);    // Earth's mean anomaly
    const double sun_l = reduced_radians(280.46435 + 0.9856091 * d);  // Sun's mean longitude
    const double jup_l = reduced_radians(34.40438 + 0.083086762 * d); // Jupiter's mean longitude
    // Eccentric anomaly to second order in e = 0.01671022.
    const double e_anom = g + 0.01671022 * std::sin(g) +
                          0.00013961572622420002 * std::sin(g + g);
    *secdiff = 0.001658 * std::sin(e_anom) + 0.00002073 * std::sin(sun_l - jup_l);
    *tdtjd = tdb - *secdiff / 86400.0;
}

}  // extern "C"
