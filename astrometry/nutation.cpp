// SPDX-License-Identifier: MIT
// The obliquity of the ecliptic, the equation of the equinoxes, the
// Earth-tilt cache with the celestial-pole offsets, and the rotation between
// the mean and true equator and equinox of date.  The IAU 1980 series itself
// (fund_args, nutation_angles) is in nutation_series.cpp.
#include <cmath>
#include <limits>

#include "talvex.h"

namespace {

// Process-wide Earth-tilt state: the celestial-pole offsets (arcseconds)
// and the one-entry cache of the series result.
double psi_cor = 0.0;   // added to the nutation in longitude
double eps_cor = 0.0;   // added to the nutation in obliquity
double tjd_last = 0.0;  // TDB Julian date of the previous earthtilt call
double t_last = 0.0;    // its Julian centuries from J2000.0
double dp_last = 0.0;   // series nutation in longitude, arcseconds
double de_last = 0.0;   // series nutation in obliquity, arcseconds

// The quantities earthtilt derives from t and the nutation angles, for the
// last (t, dpsi, deps) it saw; a NaN t never matches.
struct TiltMemo {
    double t, dpsi, deps;
    double mean_obl_deg, true_obl_deg, ee_sec;
};
TiltMemo tilt_memo = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0, 0.0, 0.0};

}  // namespace

extern "C" {

void earthtilt(double tjd, double *mobl, double *tobl, double *eqeq,
               double *dpsi, double *deps) {
    const double t = (tjd - T0) / 36525.0;
    t_last = t;

    // The series is the expensive part and a place computation asks for the
    // same date several times: reuse it within 1e-6 day of the last call.
    // Written as "not within" so that a NaN date does not freeze the cache.
    if (!(std::fabs(tjd - tjd_last) <= 1.0e-6)) {
        nutation_angles(t, &dp_last, &de_last);
    }

    // Pole offsets go on after the cache, so they act on cached dates too.
    const double dpsi_arcsec = dp_last + psi_cor;
    const double deps_arcsec = de_last + eps_cor;

    // The obliquities and the equation of the equinoxes depend only on t and
    // the two nutation angles: a call that repeats all three (every call of
    // one place computation after the first) takes them from the last one.
    if (!(t == tilt_memo.t && dpsi_arcsec == tilt_memo.dpsi && deps_arcsec == tilt_memo.deps)) {
        // IAU 1980 mean obliquity, arcseconds.
        const double t2 = t * t;
        const double t3 = t * t * t;
        const double eps0_arcsec = 84381.448 - 46.815 * t - 0.00059 * t2 + 0.001813 * t3;
        const double mean_obl_deg = eps0_arcsec / 3600.0;
        const double true_obl_deg = (eps0_arcsec + deps_arcsec) / 3600.0;

        // Equation of the equinoxes with the IAU 1994 terms in Omega, seconds
        // of time (arcseconds / 15).
        double a[5];
        fund_args(t, a);
        const double om = a[4];
        const double ee_sec =
            (dpsi_arcsec * std::cos(mean_obl_deg * DEG2RAD) +
             (0.00264 * std::sin(om) + 0.000063 * std::sin(om + om))) / 15.0;
        tilt_memo = {t, dpsi_arcsec, deps_arcsec, mean_obl_deg, true_obl_deg, ee_sec};
    }
    const double mean_obl_deg = tilt_memo.mean_obl_deg;
    const double true_obl_deg = tilt_memo.true_obl_deg;
    const double ee_sec = tilt_memo.ee_sec;

    tjd_last = tjd;

    *mobl = mean_obl_deg;
    *tobl = true_obl_deg;
    *eqeq = ee_sec;
    *dpsi = dpsi_arcsec;
    *deps = deps_arcsec;
}

void cel_pole(double del_dpsi, double del_deps) {
    psi_cor = del_dpsi;
    eps_cor = del_deps;
}

short nutate(double tjd, short fn, const double pos[3], double pos2[3]) {
    double mobl_deg, tobl_deg, ee_sec, dpsi_arcsec, deps_arcsec;
    earthtilt(tjd, &mobl_deg, &tobl_deg, &ee_sec, &dpsi_arcsec, &deps_arcsec);

    const double mobl = mobl_deg * DEG2RAD;
    const double tobl = tobl_deg * DEG2RAD;
    const double psi = dpsi_arcsec / RAD2SEC;
    const double cm = std::cos(mobl), sm = std::sin(mobl);
    const double ct = std::cos(tobl), st = std::sin(tobl);
    const double cp = std::cos(psi), sp = std::sin(psi);

    // R1(-true obliquity) . R3(-dpsi) . R1(mean obliquity).
    const double xx = cp;
    const double yx = -sp * cm;
    const double zx = -sp * sm;
    const double xy = sp * ct;
    const double yy = cp * cm * ct + sm * st;
    const double zy = cp * sm * ct - cm * st;
    const double xz = sp * st;
    const double yz = cp * cm * st - sm * ct;
    const double zz = cp * sm * st + cm * ct;

    const double p0 = pos[0], p1 = pos[1], p2 = pos[2];
    if (fn == 0) {
        // Mean to true.
        pos2[0] = xx * p0 + yx * p1 + zx * p2;
        pos2[1] = xy * p0 + yy * p1 + zy * p2;
        pos2[2] = xz * p0 + yz * p1 + zz * p2;
    } else {
        // True to mean: the transpose.
        pos2[0] = xx * p0 + xy * p1 + xz * p2;
        pos2[1] = yx * p0 + yy * p1 + yz * p2;
        pos2[2] = zx * p0 + zy * p1 + zz * p2;
    }
    return 0;
}

}  // extern "C"
