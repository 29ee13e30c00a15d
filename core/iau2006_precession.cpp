// SPDX-License-Identifier: MIT
// IAU 2006 precession with the frame bias, as Fukushima-Williams angles, and
// the matrices built from them.
#include <cmath>

#include "constants.h"
#include "iau2006.h"

namespace talvex::detail {

namespace {

constexpr double kRadPerArcsec = 1.0 / kArcsecPerRad;

void identity(double m[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}

}  // namespace

// The epoch comes off d1 before d2 is added, so a small day fraction in d2 is not rounded away
// against a large Julian date. With d1 equal to kT0 and d2 = 36525 the result is 1.
double centuries_tt(double d1, double d2) { return ((d1 - kT0) + d2) / 36525.0; }

void rotate_x(double angle, double m[3][3]) {
    const double s = std::sin(angle), c = std::cos(angle);
    for (int j = 0; j < 3; ++j) {
        // Both old values are copied first, because row 1 is overwritten before row 2 is computed
        // from it.
        const double a = m[1][j], b = m[2][j];
        m[1][j] = c * a + s * b;
        m[2][j] = -s * a + c * b;
    }
}

void rotate_y(double angle, double m[3][3]) {
    const double s = std::sin(angle), c = std::cos(angle);
    for (int j = 0; j < 3; ++j) {
        const double a = m[0][j], b = m[2][j];
        // The sine signs are the reverse of those in rotate_x and rotate_z, which keeps the same
        // sense of rotation about the y axis.
        m[0][j] = c * a - s * b;
        m[2][j] = s * a + c * b;
    }
}

// Turning the identity by a quarter turn gives rows (0, 1, 0) and (-1, 0, 0), so a vector along y
// comes out along x.
void rotate_z(double angle, double m[3][3]) {
    const double s = std::sin(angle), c = std::cos(angle);
    for (int j = 0; j < 3; ++j) {
        const double a = m[0][j], b = m[1][j];
        m[0][j] = c * a + s * b;
        m[1][j] = -s * a + c * b;
    }
}

// Polynomials in arcseconds, t in Julian centuries of TT (Hilton et al.
// 2006, table 1; IERS Conventions 2010, eqs. 5.12 and 5.40).
double mean_obliquity_2006(double t) {
    return (84381.406 +
            (-46.836769 +
             (-0.0001831 + (0.00200340 + (-0.000000576 + (-0.0000000434) * t) * t) * t) * t) *
                t) *
           kRadPerArcsec;
}

// The constant terms hold the frame bias, so the angles do not reduce to plain precession at t =
// 0: there phib exceeds epsa by 0.006819 arcseconds.
void fw_angles_2006(double t, double *gamb, double *phib, double *psib, double *epsa) {
    *gamb = (-0.052928 +
             (10.556378 +
              (0.4932044 + (-0.00031238 + (-0.000002788 + (0.0000000260) * t) * t) * t) * t) *
                 t) *
            kRadPerArcsec;
    *phib = (84381.412819 +
             (-46.811016 +
              (0.0511268 + (0.00053289 + (-0.000000440 + (-0.0000000176) * t) * t) * t) * t) *
                 t) *
            kRadPerArcsec;
    *psib = (-0.041775 +
             (5038.481484 +
              (1.5584175 + (-0.00018522 + (-0.000026452 + (-0.0000000148) * t) * t) * t) * t) *
                 t) *
            kRadPerArcsec;
    *epsa = mean_obliquity_2006(t);
}

void fw_matrix(double gamb, double phib, double psi, double eps, double m[3][3]) {
    // The rotations update m in place, so it must start as the identity; the caller's contents are
    // discarded.
    identity(m);
    // Each call multiplies from the left, so the calls run in the reverse of the written product.
    // Rotations do not commute, and reordering them changes the matrix.
    rotate_z(gamb, m);
    rotate_x(phib, m);
    rotate_z(-psi, m);
    rotate_x(-eps, m);
}

void bias_matrix_2006(double m[3][3]) {
    double gamb, phib, psib, epsa;
    // At t = 0 the precession terms vanish and only the constants remain.
    fw_angles_2006(0.0, &gamb, &phib, &psib, &epsa);
    fw_matrix(gamb, phib, psib, epsa, m);
}

void bias_precession_matrix_2006(double tt1, double tt2, double m[3][3]) {
    double gamb, phib, psib, epsa;
    fw_angles_2006(centuries_tt(tt1, tt2), &gamb, &phib, &psib, &epsa);
    fw_matrix(gamb, phib, psib, epsa, m);
}

void npb_matrix_2006a(double tt1, double tt2, double m[3][3]) {
    const double t = centuries_tt(tt1, tt2);
    double gamb, phib, psib, epsa, dpsi, deps;
    fw_angles_2006(t, &gamb, &phib, &psib, &epsa);
    nutation_2006a(t, &dpsi, &deps);
    // Nutation enters only through psi and eps. With both corrections zero this equals
    // bias_precession_matrix_2006.
    fw_matrix(gamb, phib, psib + dpsi, epsa + deps, m);
}

}  // namespace talvex::detail
