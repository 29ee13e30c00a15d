// SPDX-License-Identifier: MIT
// State of a DE item relative to the Sun or the solar-system barycentre, in
// AU and AU per day, with the Earth and the Moon split out of the Earth-Moon
// barycentre.
#include <cmath>

#include "earth_moon.h"
#include "ephem_read.h"
#include "talvex.h"

namespace {

// Fixed by this library rather than taken from the file's header.
constexpr double kKmPerAu = 149597870.691;
constexpr double kEarthMoonMassRatioPlusOne = 82.30056;  // 1 + M_earth / M_moon
constexpr double kSecondsPerDay = 86400.0;

constexpr int kEarthMoonBarycentre = talvex::detail::kItemEarthMoonBarycentre;
constexpr int kMoon = talvex::detail::kItemMoon;  // the file holds it relative to the Earth
constexpr int kSun = talvex::detail::kItemSun;
constexpr int kBarycentre = 11;

}  // namespace

extern "C" int jpleph(double tdb, int target, int centre, double position[3],
                      double velocity[3]) {
    using talvex::detail::record_covers;
    // Every request starts from the file as it is now, at data record 0.
    Initialize_Ephemeris("JPLEPH");
    if (!talvex::detail::ephemeris_open()) return 2;
    // Targets are the bodies 0-10 (Mercury .. Sun); centres the Sun (10) or
    // the barycentre (11). Anything else has no state to give.
    if (target < 0 || target > 10 || (centre != kSun && centre != kBarycentre)) return 1;

    // Position (km) and velocity (km/s) per item, as the interpolation gives
    // them; only the entries this request needs are filled.
    double state[talvex::detail::kItems][6] = {};

    if (centre != kBarycentre) {
        Interpolate_State(tdb, kSun, state[kSun]);
        if (!record_covers(tdb)) return 3;
    }
    if (target == kMoon) {
        Interpolate_State(tdb, kEarthMoonBarycentre, state[kEarthMoonBarycentre]);
        if (!record_covers(tdb)) return 3;
    } else if (target == kEarthMoonBarycentre) {
        Interpolate_State(tdb, kMoon, state[kMoon]);
        if (!record_covers(tdb)) return 3;
    }
    Interpolate_State(tdb, target, state[target]);
    if (!record_covers(tdb)) return 3;

    if (target == kEarthMoonBarycentre || target == kMoon) {
        talvex::detail::earth_from_barycentre(state[kEarthMoonBarycentre], state[kMoon],
                                              kEarthMoonMassRatioPlusOne,
                                              state[kEarthMoonBarycentre]);
    }
    if (target == kMoon) {
        // Moon relative to the barycentre = Earth + geocentric Moon.
        for (int k = 0; k < 6; ++k) state[kMoon][k] = state[kMoon][k] + state[kEarthMoonBarycentre][k];
    }
    double p[3], v[3];
    bool finite = true;
    for (int i = 0; i < 3; ++i) {
        p[i] = (state[target][i] - state[centre][i]) / kKmPerAu;
        v[i] = (state[target][i + 3] - state[centre][i + 3]) * kSecondsPerDay / kKmPerAu;
        finite = finite && std::isfinite(p[i]) && std::isfinite(v[i]);
    }
    // Coefficients that are not finite (a damaged record) make the file
    // unusable for this request, not a state.
    if (!finite) return 2;
    for (int i = 0; i < 3; ++i) {
        position[i] = p[i];
        velocity[i] = v[i];
    }
    return 0;
}
