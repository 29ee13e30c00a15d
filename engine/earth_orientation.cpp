// SPDX-License-Identifier: MIT
// The engine's C face of the IAU 2006/2000A Earth orientation.
#include "iau2006.h"
#include "talvex_earth_orientation.h"

namespace d = talvex::detail;

extern "C" {

void talvex_nutation_2006a(double tt1, double tt2, double *dpsi, double *deps) {
    d::nutation_2006a(d::centuries_tt(tt1, tt2), dpsi, deps);
}

void talvex_precession_angles_2006(double tt1, double tt2, double *gamb, double *phib,
                                   double *psib, double *epsa) {
    // These are the same angles fill_iau2006 turns into its precession matrix, and into its npb
    // matrix after adding dpsi to psib and deps to epsa.
    d::fw_angles_2006(d::centuries_tt(tt1, tt2), gamb, phib, psib, epsa);
}

void talvex_bias_2006(double m[3][3]) { d::bias_matrix_2006(m); }

void talvex_bias_precession_2006(double tt1, double tt2, double m[3][3]) {
    d::bias_precession_matrix_2006(tt1, tt2, m);
}

void talvex_npb_2006a(double tt1, double tt2, double m[3][3]) {
    d::npb_matrix_2006a(tt1, tt2, m);
}

void talvex_cirs_matrix_2006a(double tt1, double tt2, double m[3][3]) {
    double npb[3][3];
    d::npb_matrix_2006a(tt1, tt2, npb);
    // The bottom row of npb holds the x and y of the celestial pole. The locator s must be worked
    // out from that same pair and date before cirs_matrix can join the three, so these calls
    // cannot be reordered.
    const double s = d::cio_locator_2006(tt1, tt2, npb[2][0], npb[2][1]);
    d::cirs_matrix(npb[2][0], npb[2][1], s, m);
}

double talvex_cio_locator_2006(double tt1, double tt2, double x, double y) {
    return d::cio_locator_2006(tt1, tt2, x, y);
}

double talvex_tio_locator(double tt1, double tt2) { return d::tio_locator(tt1, tt2); }

double talvex_earth_rotation_angle(double ut1_1, double ut1_2) {
    return d::earth_rotation_angle(ut1_1, ut1_2);
}

// Here s must belong to the same date and matrix as npb. fill_iau2006 subtracts the result from
// the Earth rotation angle to get apparent sidereal time.
double talvex_equation_of_origins(const double npb[3][3], double s) {
    return d::equation_of_origins(npb, s);
}

double talvex_gast_2006a(double ut1_1, double ut1_2, double tt1, double tt2) {
    return d::gast_2006a(ut1_1, ut1_2, tt1, tt2);
}

}  // extern "C"
