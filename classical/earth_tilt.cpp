// SPDX-License-Identifier: MIT
// The Earth tilt of the classical functions: the one-date cache of the IAU
// 1980 series with the celestial-pole offsets, and the functions that read
// it (nutation between the mean and true equator of date, the Earth-fixed
// to J2000.0 chain, horizon coordinates).
#include <cmath>
#include <limits>

#include "constants.h"
#include "orientation.h"
#include "place_kernels.h"
#include "talvex.h"

namespace k = talvex::detail;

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

extern "C" {

void earthtilt(double tjd, double *mobl, double *tobl, double *eqeq,
               double *dpsi, double *deps) {
    const double t = (tjd - k::kT0) / 36525.0;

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


void pnsw(double tjd, double gast, double x, double y, const double vece[3],
          double vecs[3]) {
    double tdb = 0.0;
    if (tjd != 0.0) {
        double tdt, secdiff;
        tdb2tdt(tjd, &tdt, &secdiff);
        tdb = tjd + secdiff / 86400.0;
    }

    double v2[3];
    talvex::detail::earth_fixed_to_true(gast, x, y, vece, v2);

    if (tjd == 0.0) {
        vecs[0] = v2[0]; vecs[1] = v2[1]; vecs[2] = v2[2];
        return;
    }
    double v3[3];
    nutate(tdb, k::kTrueToMean, v2, v3);
    precession(tdb, v3, k::kT0, vecs);
}

void equ2hor(double tjd, double delta_t, double x, double y,
             const site_info *location, double ra, double dec,
             short ref_option, double *zd, double *az, double *rar,
             double *decr) {
    const double ujd = tjd - delta_t / 86400.0;

    double tdt, secdiff;
    tdb2tdt(tjd, &tdt, &secdiff);
    const double tdb = tjd + secdiff / 86400.0;

    double mobl, tobl, ee_sec, dpsi, deps;
    earthtilt(tdb, &mobl, &tobl, &ee_sec, &dpsi, &deps);

    double gast_h;
    sidereal_time(ujd, 0.0, ee_sec, &gast_h);
    talvex::detail::horizon_at(gast_h, x, y, location, ra, dec, ref_option, zd, az, rar, decr);
}

}  // extern "C"
