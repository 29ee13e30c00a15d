// SPDX-License-Identifier: MIT
// An ephemeris file mapped into memory, checked whole at opening and
// read-only afterwards: the engine's talvex_ephemeris.
#ifndef TALVEX_EPHEMERIS_EPHEMERIS_OBJECT_H
#define TALVEX_EPHEMERIS_EPHEMERIS_OBJECT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ephem_read.h"
#include "talvex_engine.h"

struct talvex_ephemeris {
    // The mapping: header 1, header 2, then record_count data records.
    const double *records = nullptr;  // first data record
    void *map = nullptr;
    std::size_t map_bytes = 0;

    std::int32_t denum = 0;
    double start_jd = 0.0;   // TDB, first record's start
    double end_jd = 0.0;     // TDB, last record's end
    double span_days = 0.0;  // every record's length
    std::int64_t record_count = 0;
    double au_km = 0.0;
    double emrat = 0.0;
    talvex::detail::ItemRow items[talvex::detail::kItems] = {};
    std::vector<std::string> constant_names;
    std::vector<double> constant_values;

    // Position (km) and, when vel is not null, velocity (km/s) of DE item
    // 0-11 at TDB date tdb1 + tdb2 (item 11: the nutation angles, two
    // components, radians). Returns 0, or 3 when the date is outside the
    // file or not finite (outputs untouched).
    short item_state(int item, double tdb1, double tdb2, double pos[3], double vel[3]) const;

    // State of body number target relative to centre (TALVEX_SSB, 1-11,
    // TALVEX_EMB), AU and AU/day; talvex_state's statuses.
    short state(double tdb1, double tdb2, int target, int centre, double pos[3],
                double vel[3]) const;
};

#endif
