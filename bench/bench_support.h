// SPDX-License-Identifier: MIT
// What the native benchmarks share: the directory of the real DE405 file and
// the engine's handle on it.
#ifndef TALVEX_BENCH_SUPPORT_H
#define TALVEX_BENCH_SUPPORT_H

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "talvex_engine.h"

// Changes to the directory named by TALVEX_EPHEMERIS_DIR (default
// build/data) once, since the library opens "JPLEPH" in the current
// directory; false when JPLEPH is not there.
inline bool enter_ephemeris_dir() {
    static const bool ok = [] {
        const char *dir = std::getenv("TALVEX_EPHEMERIS_DIR");
        const std::string path = dir && *dir ? dir : "build/data";
        return ::chdir(path.c_str()) == 0 && ::access("JPLEPH", R_OK) == 0;
    }();
    return ok;
}

// The engine's handle on TALVEX_EPHEMERIS_DIR/JPLEPH (default build/data),
// opened once for the process; null when the file cannot be opened.
inline const talvex_ephemeris *bench_ephemeris() {
    static talvex_ephemeris *eph = [] {
        const char *dir = std::getenv("TALVEX_EPHEMERIS_DIR");
        const std::string path = std::string(dir && *dir ? dir : "build/data") + "/JPLEPH";
        talvex_ephemeris *e = nullptr;
        talvex_ephemeris_open(path.c_str(), &e, nullptr, 0);
        return e;
    }();
    return eph;
}

#endif
