// SPDX-License-Identifier: MIT
// Gravitational deflection of light by the Sun, for an object at a finite
// or infinite distance from an observer anywhere in the solar system.
#include <cmath>

#include "place_kernels.h"
#include "talvex.h"

extern "C" {

short sun_field(const double pos[3], const double observer_helio[3],
                double pos2[3]) {
    talvex::detail::deflect_by_sun(pos, observer_helio, pos2);
    return 0;
}

}  // extern "C"
