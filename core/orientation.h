// SPDX-License-Identifier: MIT
// The Earth's orientation as pure functions of the date: precession and
// nutation matrices and the Earth tilt, shared by the classical functions
// (which add their caches and pole offsets) and the engine's frames.
#ifndef TALVEX_CORE_ORIENTATION_H
#define TALVEX_CORE_ORIENTATION_H

#include "talvex.h"

namespace talvex::detail {

// IAU 1976 precession from the mean equator and equinox of TDB date tjd1
// to that of tjd2, as the matrix m (v2[i] = sum_j m[i][j] v1[j]).
// Lieske et al. 1977, A&A 58, 1; Explanatory Supplement (1992) 3.211.
void precession_matrix(double tjd1, double tjd2, double m[3][3]);

// Mean obliquity (IAU 1980, degrees), true obliquity (degrees) and the
// equation of the equinoxes with the IAU 1994 terms in Omega (seconds of
// time), at t Julian centuries of TDB from J2000.0, for the nutation
// angles dpsi and deps (arcseconds). Explanatory Supplement (1992) 3.222;
// IERS Conventions 1996, ch. 5.
void tilt(double t, double dpsi_arcsec, double deps_arcsec, double *mean_obl_deg,
          double *true_obl_deg, double *eqeq_s);

// Nutation from the mean to the true equator and equinox of date,
// R1(-true obliquity) R3(-dpsi) R1(mean obliquity), as the matrix m.
void nutation_matrix(double mean_obl_deg, double true_obl_deg, double dpsi_arcsec,
                     double m[3][3]);

// A vector of the Earth-fixed frame carried by polar motion x, y
// (arcseconds; wobble, left out when both are 0) and the Earth's rotation
// by apparent sidereal time gast (hours; spin, left out at 0) onto the true
// equator and equinox of date: pnsw without its nutation and precession.
// vecs may be vece.
void earth_fixed_to_true(double gast, double x, double y, const double vece[3], double vecs[3]);

// Zenith distance, azimuth and refracted place of a place of date (ra
// hours, dec degrees) for the site, at apparent sidereal time gast_h
// (hours) with polar motion x, y (arcseconds): equ2hor after its sidereal
// time. *az is left as it was at the zenith and nadir.
void horizon_at(double gast_h, double x, double y, const site_info *location, double ra,
                double dec, short ref_option, double *zd, double *az, double *rar,
                double *decr);

}  // namespace talvex::detail

#endif
