// SPDX-License-Identifier: MIT
// The minor-planet service. This library has no minor-planet ephemeris, so
// every request reports that there is no result.
#include <cstdlib>

#include "talvex.h"

extern "C" double *readeph(int mp, const char *name, double tdb, int *error) {
    (void)mp;
    (void)name;
    (void)tdb;
    auto *state = static_cast<double *>(std::malloc(6 * sizeof(double)));
    if (state == nullptr) {
        if (error) *error = 8;
        return nullptr;
    }
    for (int k = 0; k < 6; ++k) state[k] = 0.0;
    if (error) *error = 9;
    return state;
}
