// SPDX-License-Identifier: MIT
// IAU (1976) precession between the mean equators and equinoxes of two
// epochs.
#include <cmath>

#include "constants.h"
#include "orientation.h"
#include "place_kernels.h"
#include "talvex.h"

namespace talvex::detail {

// The starting epoch enters the angles through T (centuries from J2000.0),
// so one expression serves every pair of epochs in either direction.
void precession_matrix(double tjd1, double tjd2, double m[3][3]) {
    const double t_from_j2000 = (tjd1 - kT0) / 36525.0;
    const double t = (tjd2 - tjd1) / 36525.0;
    const double tt = t_from_j2000;
    const double t2 = t * t;
    const double t3 = t2 * t;

    // Precession angles, arcseconds -> radians.
    const double zeta_rad =
        ((2306.2181 + 1.39656 * tt - 0.000139 * tt * tt) * t +
         (0.30188 - 0.000344 * tt) * t2 + 0.017998 * t3) /
        kArcsecPerRad;
    const double z_rad =
        ((2306.2181 + 1.39656 * tt - 0.000139 * tt * tt) * t +
         (1.09468 + 0.000066 * tt) * t2 + 0.018203 * t3) /
        kArcsecPerRad;
    const double theta_rad =
        ((2004.3109 - 0.8533 * tt - 0.000217 * tt * tt) * t +
         (-0.42665 - 0.000217 * tt) * t2 - 0.041833 * t3) /
        kArcsecPerRad;

    const double czeta = std::cos(zeta_rad), szeta = std::sin(zeta_rad);
    const double cz = std::cos(z_rad), sz = std::sin(z_rad);
    const double ctheta = std::cos(theta_rad), stheta = std::sin(theta_rad);

    // R3(-z) . R2(theta) . R3(-zeta).
    const double xx = czeta * ctheta * cz - szeta * sz;
    const double yx = -szeta * ctheta * cz - czeta * sz;
    const double zx = -stheta * cz;
    const double xy = czeta * ctheta * sz + szeta * cz;
    const double yy = -szeta * ctheta * sz + czeta * cz;
    const double zy = -stheta * sz;
    const double xz = czeta * stheta;
    const double yz = -szeta * stheta;
    const double zz = ctheta;

    m[0][0] = xx;
    m[0][1] = yx;
    m[0][2] = zx;
    m[1][0] = xy;
    m[1][1] = yy;
    m[1][2] = zy;
    m[2][0] = xz;
    m[2][1] = yz;
    m[2][2] = zz;
}

}  // namespace talvex::detail

extern "C" {

void precession(double tjd1, const double pos[3], double tjd2, double pos2[3]) {
    double m[3][3];
    talvex::detail::precession_matrix(tjd1, tjd2, m);
    talvex::detail::rotate(m, pos, pos2);  // the output may alias the input
}

}  // extern "C"
