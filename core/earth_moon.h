// SPDX-License-Identifier: MIT
// DE items and the split of the Earth-Moon barycentre into the Earth and the
// Moon, shared by the classical body service and the ephemeris objects.
#ifndef TALVEX_CORE_EARTH_MOON_H
#define TALVEX_CORE_EARTH_MOON_H

namespace talvex::detail {

// Items of a DE file: 0 Mercury .. 8 Pluto, then these.
inline constexpr int kItemEarthMoonBarycentre = 2;
inline constexpr int kItemMoon = 9;  // geocentric Moon
inline constexpr int kItemSun = 10;
inline constexpr int kItemNutations = 11;
inline constexpr int kItemLibrations = 12;

// The Earth from the Earth-Moon barycentre and the geocentric Moon (km,
// km/s, six values each): Earth = EMB - Moon * M_moon / (M_earth + M_moon)
// = EMB - Moon / (1 + EMRAT).
inline void earth_from_barycentre(const double emb[6], const double moon_geo[6],
                                  double emrat_plus_one, double earth[6]) {
    for (int k = 0; k < 6; ++k) earth[k] = emb[k] - moon_geo[k] / emrat_plus_one;
}

}  // namespace talvex::detail

#endif
