// SPDX-License-Identifier: MIT
// Body-numbered states of the Sun, the Moon and the major planets from the
// planetary ephemeris.
#include "talvex.h"

extern "C" short solarsystem(double tdb, short body, short origin, double pos[3],
                             double vel[3]) {
    // Compared as unsigned 16-bit numbers, so negative values fail as well.
    if (static_cast<unsigned short>(body - 1) > 10 || static_cast<unsigned short>(origin) > 1)
        return 1;
    // Body numbers 1..9 are DE items 0..8 (item 2 giving the Earth); the Sun
    // is item 10 and the Moon target 9.
    const int target = body == 10 ? 10 : body == 11 ? 9 : body - 1;
    // Origin 0 is the solar-system barycentre (centre 11), 1 the Sun (10).
    const int centre = origin == 0 ? 11 : 10;
    return static_cast<short>(jpleph(tdb, target, centre, pos, vel));
}
