// SPDX-License-Identifier: MIT
// The obliquity of the ecliptic, the equation of the equinoxes and the
// rotation between the mean and true equator and equinox of date, as pure
// functions of the date and the nutation angles.  The IAU 1980 series itself
// (fund_args, nutation_angles) is in nutation_series.cpp; the classical
// functions' Earth-tilt cache is classical/earth_tilt.cpp.
#include <cmath>

#include "constants.h"
#include "orientation.h"
#include "place_kernels.h"
#include "talvex.h"

namespace talvex::detail {

void tilt(double t, double dpsi_arcsec, double deps_arcsec, double *mean_obl_deg,
          double *true_obl_deg, double *eqeq_s) {
    // IAU 1980 mean obliquity, arcseconds.
    const double t2 = t * t;
    const double t3 = t * t * t;
    const double eps0_arcsec = 84381.448 - 46.815 * t - 0.00059 * t2 + 0.001813 * t3;
    const double mean_deg = eps0_arcsec / 3600.0;
    *mean_obl_deg = mean_deg;
    *true_obl_deg = (eps0_arcsec + deps_arcsec) / 3600.0;

    // Equation of the equinoxes with the IAU 1994 terms in Omega, seconds
    // of time (arcseconds / 15).
    double a[5];
    fund_args(t, a);
    const double om = a[4];
    *eqeq_s = (dpsi_arcsec * std::cos(mean_deg * kRadPerDeg) +
               (0.00264 * std::sin(om) + 0.000063 * std::sin(om + om))) /
              15.0;
}

void nutation_matrix(double mean_obl_deg, double true_obl_deg, double dpsi_arcsec,
                     double m[3][3]) {
    const double mobl = mean_obl_deg * kRadPerDeg;
    const double tobl = true_obl_deg * kRadPerDeg;
    const double psi = dpsi_arcsec / kArcsecPerRad;
    const double cm = std::cos(mobl), sm = std::sin(mobl);
    const double ct = std::cos(tobl), st = std::sin(tobl);
    const double cp = std::cos(psi), sp = std::sin(psi);

    m[0][0] = cp;
    m[0][1] = -sp * cm;
    m[0][2] = -sp * sm;
    m[1][0] = sp * ct;
    m[1][1] = cp * cm * ct + sm * st;
    m[1][2] = cp * sm * ct - cm * st;
    m[2][0] = sp * st;
    m[2][1] = cp * cm * st - sm * ct;
    m[2][2] = cp * sm * st + cm * ct;
}

}  // namespace talvex::detail

