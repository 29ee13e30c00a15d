// SPDX-License-Identifier: MIT
// Gravitational deflection of light by the Sun, for an object at a finite
// or infinite distance from an observer anywhere in the solar system.
#include <cmath>

#include "talvex.h"

namespace {

// Beyond this |cos e| the object lies within about 2.9 arcseconds of the
// Sun's direction (or of the opposite one), where sin e vanishes and the
// deflection formula would divide by it.
constexpr double kAlignmentLimit = 0.9999999999;

double length(const double v[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void copy3(const double from[3], double to[3]) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

extern "C" {

short sun_field(const double pos[3], const double observer_helio[3],
                double pos2[3]) {
    const double c_m_per_s = C * MAU / 86400.0;

    const double dist_au = length(pos);               // observer -> object
    const double sun_dist_au = length(observer_helio);  // Sun -> observer
    // An object at the observer (the observer's own Earth) or an observer
    // at the Sun's centre has no line of sight to bend.
    if (dist_au == 0.0 || sun_dist_au == 0.0) {
        copy3(pos, pos2);
        return 0;
    }

    double u[3], s[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = pos[i] / dist_au;                // towards the object
        s[i] = observer_helio[i] / sun_dist_au;  // from the Sun to the observer
    }
    // Cosine of the elongation of the object from the Sun, at the observer.
    const double cos_e = -s[0] * u[0] - s[1] * u[1] - s[2] * u[2];
    if (std::fabs(cos_e) > kAlignmentLimit) {
        copy3(pos, pos2);
        return 0;
    }
    const double sin_e = std::sqrt(1.0 - cos_e * cos_e);

    // Impact parameter of the ray (AU, then metres) and the Sun-object
    // distance.
    const double b_au = sun_dist_au * sin_e;
    const double b_m = b_au * MAU;
    const double sun_obj_au = std::sqrt(dist_au * dist_au + sun_dist_au * sun_dist_au -
                                        2.0 * dist_au * sun_dist_au * cos_e);

    // Ends of the light path along the line of sight, from the point of
    // closest approach, in units of b, positive in the direction of travel.
    const double z_obs = sun_dist_au * cos_e / b_au;
    const double z_obj = (sun_dist_au * cos_e - dist_au) / b_au;
    const double w_obs = z_obs / std::sqrt(1.0 + z_obs * z_obs);
    const double w_obj = z_obj / std::sqrt(1.0 + z_obj * z_obj);

    // Deflection (radians) of a ray over that finite path, reduced for an
    // object at a finite distance from the Sun.
    const double alpha = 2.0 * GS / (b_m * c_m_per_s * c_m_per_s) * (w_obs - w_obj);
    const double alpha_finite = alpha / (1.0 + sun_dist_au / sun_obj_au);

    // Displace the object perpendicular to the line of sight, away from the
    // Sun: cos_e u + s is the part of s normal to u, of length sin_e.
    const double k = alpha_finite * dist_au / sin_e;
    for (int i = 0; i < 3; ++i) pos2[i] = pos[i] + k * (cos_e * u[i] + s[i]);
    return 0;
}

}  // extern "C"
