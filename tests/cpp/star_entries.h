// SPDX-License-Identifier: MIT
// Catalog entries for tests: the fields set directly (catalog "TST", no
// name, number 0), in cat_entry units.
#ifndef TALVEX_TESTS_STAR_ENTRIES_H
#define TALVEX_TESTS_STAR_ENTRIES_H

#include <cstring>

#include "talvex.h"

namespace talvex::testing {

inline cat_entry make_star(double ra_h, double dec_deg, double promora = 0.0,
                           double promodec = 0.0, double parallax = 0.0, double rv_km_s = 0.0) {
    cat_entry s{};
    std::memcpy(s.catalog, "TST", 4);
    s.ra = ra_h;
    s.dec = dec_deg;
    s.promora = promora;
    s.promodec = promodec;
    s.parallax = parallax;
    s.radialvelocity = rv_km_s;
    return s;
}

}  // namespace talvex::testing

#endif
