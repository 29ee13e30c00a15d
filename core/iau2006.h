// SPDX-License-Identifier: MIT
// The Earth's orientation after the IAU 2006/2000A model (IERS Conventions
// 2010, ch. 5): frame bias, IAU 2006 precession as Fukushima-Williams
// angles, IAU 2000A nutation with the IAU 2006 adjustments, the Earth
// rotation angle, the CIO and TIO locators, the equation of the origins and
// Greenwich apparent sidereal time. Pure functions of the date.
//
// Dates are two-part Julian dates (d1 + d2, days). t is Julian centuries of
// TT from J2000.0. Angles are in radians unless stated. Matrices act on
// column vectors, rows first: v'[i] = sum_j m[i][j] v[j].
#ifndef TALVEX_CORE_IAU2006_H
#define TALVEX_CORE_IAU2006_H

namespace talvex::detail {

// Julian centuries of TT from J2000.0 of the date d1 + d2.
double centuries_tt(double d1, double d2);

// Fukushima-Williams angles of the IAU 2006 precession with the frame bias
// (Hilton et al. 2006, Celest. Mech. 94, 351; IERS Conventions 2010, eq.
// 5.40): gamma_bar, phi_bar, psi_bar, and the mean obliquity of date eps_A
// (eq. 5.12), radians.
void fw_angles_2006(double t, double *gamb, double *phib, double *psib, double *epsa);

// Mean obliquity of the ecliptic of date, IAU 2006 (radians).
double mean_obliquity_2006(double t);

// The rotation R1(-eps) R3(-psi) R1(phib) R3(gamb) of four
// Fukushima-Williams angles: with psi = psib + dpsi and eps = epsa + deps
// it carries the GCRS to the true equator and equinox of date.
void fw_matrix(double gamb, double phib, double psi, double eps, double m[3][3]);

// IAU 2000A nutation (luni-solar and planetary series) with the IAU 2006
// adjustments for the J2 rate and the precession's obliquity (Capitaine et
// al. 2005; IERS Conventions 2010 eq. 5.39): dpsi, deps, radians.
void nutation_2006a(double t, double *dpsi, double *deps);

// The IAU 2000A series alone, without the 2006 adjustments (radians).
void nutation_2000a(double t, double *dpsi, double *deps);

// Frame bias alone (GCRS -> mean J2000.0), bias-precession (GCRS -> mean of
// date) and bias-precession-nutation (GCRS -> true equator and equinox of
// date) at the TT date tt1 + tt2.
void bias_matrix_2006(double m[3][3]);
void bias_precession_matrix_2006(double tt1, double tt2, double m[3][3]);
void npb_matrix_2006a(double tt1, double tt2, double m[3][3]);

// The CIO locator s (radians) at the TT date for the CIP at X, Y (the
// matrix's third row): the series of IERS Conventions 2010 table 5.2d for
// s + XY/2, less XY/2.
double cio_locator_2006(double tt1, double tt2, double x, double y);

// The TIO locator s' (radians): -47 microarcseconds per century of TT
// (Lambert & Bizouard 2002; IERS Conventions 2010 eq. 5.13).
double tio_locator(double tt1, double tt2);

// Earth rotation angle (radians, [0, 2 pi)) at the UT1 date ut1_1 + ut1_2
// (IERS Conventions 2010 eq. 5.15).
double earth_rotation_angle(double ut1_1, double ut1_2);

// Rate of the Earth rotation angle, radians per second of UT1.
inline constexpr double kEarthRotationRate = 1.00273781191135448 * 6.283185307179586 / 86400.0;

// The equation of the origins (radians): ERA - GAST, from the
// bias-precession-nutation matrix and s (Wallace & Capitaine 2006, A&A
// 459, 981).
double equation_of_origins(const double npb[3][3], double s);

// The GCRS -> CIRS matrix of the CIP at X, Y with the CIO locator s
// (IERS Conventions 2010 eq. 5.10).
void cirs_matrix(double x, double y, double s, double m[3][3]);

// The polar motion matrix W^-1 carrying the TIRS to the ITRS, for the pole
// at xp, yp (radians) and the TIO locator s' (eq. 5.3):
// R1(-yp) R2(-xp) R3(s').
void polar_motion_matrix(double xp, double yp, double sp, double m[3][3]);

// Greenwich apparent sidereal time IAU 2006 (radians, [0, 2 pi)) at UT1 and
// TT: ERA less the equation of the origins of the IAU 2006/2000A matrix.
double gast_2006a(double ut1_1, double ut1_2, double tt1, double tt2);

// Rotations about the axes applied to m in place: m = R(angle) m, with
// R1, R2, R3 the usual rotations of the coordinate axes.
void rotate_x(double angle, double m[3][3]);
void rotate_y(double angle, double m[3][3]);
void rotate_z(double angle, double m[3][3]);

}  // namespace talvex::detail

#endif
