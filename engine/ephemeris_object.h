// SPDX-License-Identifier: MIT
// An ephemeris file mapped into memory read-only, its headers and end
// records checked at opening and every other record on its first use: the
// engine's talvex_ephemeris.
#ifndef TALVEX_ENGINE_EPHEMERIS_OBJECT_H
#define TALVEX_ENGINE_EPHEMERIS_OBJECT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "de_layout.h"
#include "talvex_engine.h"

struct talvex_ephemeris {
    // The mapping (read-only, shared with every process that maps the
    // file): header 1, header 2, then record_count data records.
    const double *records = nullptr;  // first data record
    void *map = nullptr;
    std::size_t map_bytes = 0;
    // The open file and what it was at opening: a size or modification time
    // seen to differ later means the file was cut or written in place.
    int fd = -1;
    std::int64_t file_bytes = 0;
    std::timespec file_mtime = {};

    // Per data record: 0 not yet checked, 1 checked and sound, 2 damaged.
    // A record is checked (dates, every coefficient finite) the first time a
    // date inside it is asked for; a damaged one is never interpolated.
    std::unique_ptr<std::atomic<std::uint8_t>[]> record_state;
    // Per checked record: the bits of the next record's first value, read
    // again at every use (see ephemeris_object.cpp).
    std::unique_ptr<std::atomic<std::uint64_t>[]> next_start;
    // Set once the file is seen changed under the object: every state asked
    // for afterwards fails with status 2.
    mutable std::atomic<bool> changed{false};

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
    // components, radians). Returns 0, 3 when the date is outside the file
    // or not finite, or 2 when the record holding the date is damaged or the
    // file was cut or changed under the object (outputs untouched).
    short item_state(int item, double tdb1, double tdb2, double pos[3], double vel[3]) const;

    // Checks data record k (once: the result is kept) and gives its
    // record_state value, 1 or 2.
    std::uint8_t checked_record(std::int64_t k) const;
    // Whether the open file still has its size and modification time.
    bool file_unchanged() const;

    // State of body number target relative to centre (TALVEX_SSB, 1-11,
    // TALVEX_EMB), AU and AU/day; talvex_state's statuses.
    short state(double tdb1, double tdb2, int target, int centre, double pos[3],
                double vel[3]) const;
};

#endif
