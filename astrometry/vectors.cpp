// SPDX-License-Identifier: MIT
// Vector and catalog-motion utilities: catalog entry -> position and space
// velocity, uniform space motion, change of origin with light time, and
// rectangular <-> spherical equatorial coordinates.
#include <cmath>

#include "talvex.h"

namespace {

// Parallax used for a star without a measured one (arcseconds): it puts the
// star at about 2.06e12 AU, where the observer's offset from the barycentre
// no longer turns its direction measurably.
constexpr double kParallaxFloorArcsec = 1.0e-7;

}  // namespace

extern "C" {

void starvectors(const cat_entry *star, double pos[3], double vel[3]) {
    // "Not greater than zero" rather than "less or equal": a NaN parallax
    // goes on into the formulas and makes the vectors NaN.
    double parallax_arcsec = star->parallax;
    if (!(parallax_arcsec > 0.0) && !std::isnan(parallax_arcsec))
        parallax_arcsec = kParallaxFloorArcsec;

    const double dist_au = RAD2SEC / parallax_arcsec;
    const double ra_rad = star->ra * 15.0 * DEG2RAD;
    const double dec_rad = star->dec * DEG2RAD;
    const double cra = std::cos(ra_rad), sra = std::sin(ra_rad);
    const double cdc = std::cos(dec_rad), sdc = std::sin(dec_rad);

    pos[0] = dist_au * cdc * cra;
    pos[1] = dist_au * cdc * sra;
    pos[2] = dist_au * sdc;

    // Space velocity in the local east / north / radial directions, AU/day.
    // Both transverse terms scale with the distance (1 / parallax), so the
    // angular motion on the sky does not depend on the parallax.
    const double v_east = star->promora * 15.0 * cdc / (parallax_arcsec * 36525.0);
    const double v_north = star->promodec / (parallax_arcsec * 36525.0);
    const double v_radial = star->radialvelocity * 86400.0 / KMAU;

    vel[0] = -v_east * sra - v_north * sdc * cra + v_radial * cdc * cra;
    vel[1] = v_east * cra - v_north * sdc * sra + v_radial * cdc * sra;
    vel[2] = v_north * cdc + v_radial * sdc;
}

void proper_motion(double tjd1, const double pos[3], const double vel[3],
                   double tjd2, double pos2[3]) {
    const double dt_days = tjd2 - tjd1;
    for (int i = 0; i < 3; ++i) pos2[i] = pos[i] + dt_days * vel[i];
}

void bary_to_geo(const double pos[3], const double earth_vector[3],
                 double pos2[3], double *light_time) {
    for (int i = 0; i < 3; ++i) pos2[i] = pos[i] - earth_vector[i];
    *light_time = std::sqrt(pos2[0] * pos2[0] + pos2[1] * pos2[1] + pos2[2] * pos2[2]) / C;
}

short vector2radec(const double pos[3], double *ra, double *dec) {
    const double rho = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1]);
    if (rho == 0.0 && pos[2] == 0.0) {
        *ra = 0.0;
        *dec = 0.0;
        return 1;
    }
    if (rho == 0.0) {
        *ra = 0.0;
        *dec = pos[2] < 0.0 ? -90.0 : 90.0;
        return 2;
    }
    double ra_h = std::atan2(pos[1], pos[0]) * RAD2SEC / 54000.0;
    if (ra_h < 0.0) ra_h += 24.0;
    // A direction a hair below the x axis gives -tiny + 24, which rounds to
    // 24 exactly; it is the same direction as 0 h.
    if (ra_h >= 24.0) ra_h = 0.0;
    *ra = ra_h;
    *dec = std::atan2(pos[2], rho) * RAD2SEC / 3600.0;
    return 0;
}

void radec2vector(double ra, double dec, double dist, double vector[3]) {
    const double ra_rad = ra * DEG2RAD * 15.0;
    const double dec_rad = dec * DEG2RAD;
    vector[0] = dist * std::cos(dec_rad) * std::cos(ra_rad);
    vector[1] = dist * std::cos(dec_rad) * std::sin(ra_rad);
    vector[2] = dist * std::sin(dec_rad);
}

}  // extern "C"
