// SPDX-License-Identifier: MIT
// Relativistic aberration: the direction of an object seen by an observer
// moving with a given barycentric velocity.
#include <cmath>

#include "place_kernels.h"
#include "talvex.h"

extern "C" {

short aberration(const double pos[3], const double observer_vel[3],
                 double light_time, double pos2[3]) {
    talvex::detail::aberrate(pos, observer_vel, light_time, pos2);
    return 0;
}

}  // extern "C"
