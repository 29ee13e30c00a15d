/* SPDX-License-Identifier: MIT */
/*
 * talvex engine: the Earth's orientation after the IAU 2006/2000A model
 * (IERS Conventions 2010, ch. 5), as plain functions of the date.
 *
 * Dates are two-part Julian dates (d1 + d2, days): "tt" dates Terrestrial
 * Time, "ut1" dates UT1. Angles are in radians. Matrices are 3 x 3, rows
 * first, and carry column vectors: v'[i] = sum_j m[i][j] v[j].
 *
 * The series are valid for some centuries around J2000.0; these functions
 * evaluate them at any finite date (a frame made for the model refuses the
 * dates outside TALVEX_IAU2006_YEARS). Thread safety: any thread.
 */
#ifndef TALVEX_EARTH_ORIENTATION_H
#define TALVEX_EARTH_ORIENTATION_H

#include "talvex.h" /* TALVEX_API */

#ifdef __cplusplus
extern "C" {
#endif

/* Nutation in longitude and obliquity, IAU 2000A with the IAU 2006
   adjustments (radians). */
TALVEX_API void talvex_nutation_2006a(double tt1, double tt2, double *dpsi, double *deps);

/* Fukushima-Williams angles of the IAU 2006 precession with the frame bias
   (gamma_bar, phi_bar, psi_bar) and the IAU 2006 mean obliquity eps_A. */
TALVEX_API void talvex_precession_angles_2006(double tt1, double tt2, double *gamb,
                                              double *phib, double *psib, double *epsa);

/* Frame bias (GCRS -> mean J2000.0), bias-precession (GCRS -> mean equator
   and equinox of date) and bias-precession-nutation (GCRS -> true equator
   and equinox of date) matrices. */
TALVEX_API void talvex_bias_2006(double m[3][3]);
TALVEX_API void talvex_bias_precession_2006(double tt1, double tt2, double m[3][3]);
TALVEX_API void talvex_npb_2006a(double tt1, double tt2, double m[3][3]);

/* GCRS -> CIRS matrix of the IAU 2006/2000A model. */
TALVEX_API void talvex_cirs_matrix_2006a(double tt1, double tt2, double m[3][3]);

/* The CIO locator s for the CIP at x, y (the npb matrix's [2][0], [2][1]),
   and the TIO locator s'. */
TALVEX_API double talvex_cio_locator_2006(double tt1, double tt2, double x, double y);
TALVEX_API double talvex_tio_locator(double tt1, double tt2);

/* Earth rotation angle, [0, 2 pi). */
TALVEX_API double talvex_earth_rotation_angle(double ut1_1, double ut1_2);

/* Equation of the origins (ERA - GAST) from an npb matrix and s. */
TALVEX_API double talvex_equation_of_origins(const double npb[3][3], double s);

/* Greenwich apparent sidereal time, IAU 2006/2000A, [0, 2 pi). */
TALVEX_API double talvex_gast_2006a(double ut1_1, double ut1_2, double tt1, double tt2);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_EARTH_ORIENTATION_H */
