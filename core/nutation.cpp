// SPDX-License-Identifier: MIT
// The obliquity of the ecliptic, the equation of the equinoxes, the
// Earth-tilt cache with the celestial-pole offsets, and the rotation between
// the mean and true equator and equinox of date.  The IAU 1980 series itself
// (fund_args, nutation_angles) is in nutation_series.cpp.
#include <cmath>
#include <limits>

#include "orientation.h"
#include "place_kernels.h"
#include "talvex.h"

namespace {

// Process-wide Earth-tilt state: the celestial-pole offsets (arcseconds)
// and the one-entry cache of the series result, which holds nothing until
// the first call (date 0 is a date like any other).
double psi_cor = 0.0;   // added to the nutation in longitude
double eps_cor = 0.0;   // added to the nutation in obliquity
bool series_held = false;
double tjd_last = 0.0;  // TDB Julian date of the series held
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
    *eqeq_s = (dpsi_arcsec * std::cos(mean_deg * DEG2RAD) +
               (0.00264 * std::sin(om) + 0.000063 * std::sin(om + om))) /
              15.0;
}

void nutation_matrix(double mean_obl_deg, double true_obl_deg, double dpsi_arcsec,
                     double m[3][3]) {
    const double mobl = mean_obl_deg * DEG2RAD;
    const double tobl = true_obl_deg * DEG2RAD;
    const double psi = dpsi_arcsec / RAD2SEC;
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

extern "C" {

void earthtilt(double tjd, double *mobl, double *tobl, double *eqeq,
               double *dpsi, double *deps) {
    const double t = (tjd - T0) / 36525.0;

    // The series is the expensive part and a place computation asks for the
    // same date several times: reuse it within 1e-6 day of the date held.
    // Written as "not within" so that a NaN date never uses the cache.
    if (!series_held || !(std::fabs(tjd - tjd_last) <= 1.0e-6)) {
        nutation_angles(t, &dp_last, &de_last);
        series_held = true;
    }

    // Pole offsets go on after the cache, so they act on cached dates too.
    const double dpsi_arcsec = dp_last + psi_cor;
    const double deps_arcsec = de_last + eps_cor;

    // The obliquities and the equation of the equinoxes depend only on t and
    // the two nutation angles: a call that repeats all three (every call of
    // one place computation after the first) takes them from the last one.
    if (!(t == tilt_memo.t && dpsi_arcsec == tilt_memo.dpsi && deps_arcsec == tilt_memo.deps)) {
        double mean_obl_deg, true_obl_deg, ee_sec;
        talvex::detail::tilt(t, dpsi_arcsec, deps_arcsec, &mean_obl_deg, &true_obl_deg,
                             &ee_sec);
        tilt_memo = {t, dpsi_arcsec, deps_arcsec, mean_obl_deg, true_obl_deg, ee_sec};
    }

    tjd_last = tjd;

    *mobl = tilt_memo.mean_obl_deg;
    *tobl = tilt_memo.true_obl_deg;
    *eqeq = tilt_memo.ee_sec;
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
    double m[3][3];
    talvex::detail::nutation_matrix(mobl_deg, tobl_deg, dpsi_arcsec, m);
    // fn 0: mean to true; otherwise true to mean (the transpose).
    if (fn == 0)
        talvex::detail::rotate(m, pos, pos2);
    else
        talvex::detail::rotate_back(m, pos, pos2);
    return 0;
}

}  // extern "C"
