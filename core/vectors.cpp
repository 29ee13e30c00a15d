// SPDX-License-Identifier: MIT
// Vector and catalog-motion utilities: catalog entry -> position and space
// velocity, uniform space motion, change of origin with light time, and
// rectangular <-> spherical equatorial coordinates.
#include <cmath>

#include "constants.h"
#include "place_kernels.h"
#include "talvex.h"

namespace k = talvex::detail;

extern "C" {

// Thin C entry points turn a catalog entry into position and velocity, move it between dates,
// shift its origin and convert vectors to angles and back. Except for radec2vector, which does its
// own trigonometry, they only prepare arguments for kernels in talvex::detail. They hold no state,
// and results leave through the caller's pointers.
void starvectors(const cat_entry *star, double pos[3], double vel[3]) {
    const double ra_rad = star->ra * 15.0 * k::kRadPerDeg;
    const double dec_rad = star->dec * k::kRadPerDeg;
    talvex::detail::star_vectors(std::sin(ra_rad), std::cos(ra_rad), std::sin(dec_rad),
                                 std::cos(dec_rad), star->promora, star->promodec,
                                 star->parallax, star->radialvelocity, pos, vel);
}

// Only the difference of the two dates reaches the kernel, so a tjd2 earlier than tjd1 gives a
// negative interval.
void proper_motion(double tjd1, const double pos[3], const double vel[3],
                   double tjd2, double pos2[3]) {
    talvex::detail::move_uniformly(pos, vel, tjd2 - tjd1, pos2);
}

void bary_to_geo(const double pos[3], const double earth_vector[3],
                 double pos2[3], double *light_time) {
    talvex::detail::from_origin(pos, earth_vector, pos2, light_time);
}

short vector2radec(const double pos[3], double *ra, double *dec) {
    const double rho = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1]);
    return talvex::detail::finish_radec(pos[2], rho, std::atan2(pos[1], pos[0]),
                                        std::atan2(pos[2], rho), ra, dec);
}

// Takes hours and degrees: ra 6, dec 0, dist 2 becomes 90 degrees and so about (0, 2, 0).
void radec2vector(double ra, double dec, double dist, double vector[3]) {
    const double ra_rad = ra * k::kRadPerDeg * 15.0;
    const double dec_rad = dec * k::kRadPerDeg;
    vector[0] = dist * std::cos(dec_rad) * std::cos(ra_rad);
    vector[1] = dist * std::cos(dec_rad) * std::sin(ra_rad);
    vector[2] = dist * std::sin(dec_rad);
}

}  // extern "C"
