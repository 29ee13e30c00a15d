// SPDX-License-Identifier: MIT
// Relativistic aberration: the direction of an object seen by an observer
// moving with a given barycentric velocity.
#include <cmath>

#include "talvex.h"

extern "C" {

short aberration(const double pos[3], const double observer_vel[3],
                 double light_time, double pos2[3]) {
    const double pos_len_au = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
    const double speed_au_day = std::sqrt(observer_vel[0] * observer_vel[0] +
                                          observer_vel[1] * observer_vel[1] +
                                          observer_vel[2] * observer_vel[2]);
    // The light time, when given, fixes the distance (and so the observer's
    // displacement during the light's travel); 0 asks for it from |pos|.
    double tau_days, dist_au;
    if (light_time == 0.0) {
        dist_au = pos_len_au;
        tau_days = dist_au / C;
    } else {
        tau_days = light_time;
        dist_au = tau_days * C;
    }
    // No direction to turn (object at the observer) or no motion to turn it
    // by: the position stands as it is.
    if (pos_len_au == 0.0 || dist_au == 0.0 || speed_au_day == 0.0) {
        for (int i = 0; i < 3; ++i) pos2[i] = pos[i];
        return 0;
    }

    const double beta = speed_au_day / C;
    const double cos_t = (pos[0] * observer_vel[0] + pos[1] * observer_vel[1] +
                          pos[2] * observer_vel[2]) /
                         (dist_au * speed_au_day);
    const double inv_gamma = std::sqrt(1.0 - beta * beta);
    const double a = beta * cos_t;
    const double k = (1.0 + a / (1.0 + inv_gamma)) * tau_days;
    const double den = 1.0 + a;
    for (int i = 0; i < 3; ++i)
        pos2[i] = (inv_gamma * pos[i] + k * observer_vel[i]) / den;
    return 0;
}

}  // extern "C"
