// SPDX-License-Identifier: MIT
// What the native benchmarks share: the directory of the real DE405 file.
#ifndef TALVEX_BENCH_SUPPORT_H
#define TALVEX_BENCH_SUPPORT_H

#include <unistd.h>

#include <cstdlib>
#include <string>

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

#endif
