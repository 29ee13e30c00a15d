// SPDX-License-Identifier: MIT
// Body records, the state of a body from the planetary or minor-planet
// ephemeris, and the Earth's state for a TT date with a one-date cache.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "talvex.h"

namespace {

// Room in body::name for text, the terminator excluded.
constexpr std::size_t kNameBytes = sizeof(body{}.name) - 1;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

// The Earth's state for the last TT date and observer body computed. held
// is false while it holds nothing (initially and after a failed
// computation); date 0 is a date like any other.
struct EarthCache {
    bool held = false;
    short body_number = 0;
    double tjd_last = 0.0;
    double tdb = 0.0;
    double peb[3] = {0.0, 0.0, 0.0};
    double veb[3] = {0.0, 0.0, 0.0};
    double pes[3] = {0.0, 0.0, 0.0};
    double ves[3] = {0.0, 0.0, 0.0};
};
EarthCache earth_cache;

// Two Earth requests closer than this (days, about 0.09 s) share one state.
constexpr double kEarthCacheTolerance = 1.0e-6;

void copy3(const double from[3], double to[3]) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

extern "C" {

short set_body(short type, short number, const char *name, body *cel_obj) {
    cel_obj->type = 0;
    cel_obj->number = 0;
    std::memset(cel_obj->name, 0, sizeof cel_obj->name);
    cel_obj->name[0] = ' ';
    cel_obj->name[1] = ' ';

    if (static_cast<unsigned short>(type) > 1) return 1;
    cel_obj->type = type;
    if (type == 0 && (number < 1 || number > 11)) return 2;
    cel_obj->number = number;

    // Capitalised copy, cut to the record's 99 bytes of text.
    const std::size_t len = name == nullptr ? 0 : strnlen(name, kNameBytes);
    for (std::size_t i = 0; i < len; ++i) {
        const int ch = static_cast<unsigned char>(name[i]);
        cel_obj->name[i] = static_cast<char>(i == 0 ? std::toupper(ch) : std::tolower(ch));
    }
    cel_obj->name[len] = '\0';
    return 0;
}

short ephemeris(double tdb, const body *cel_obj, short origin, double pos[3],
                double vel[3]) {
    if (static_cast<unsigned short>(origin) > 1) return 1;

    if (cel_obj->type == 0) {
        const short s = solarsystem(tdb, cel_obj->number, origin, pos, vel);
        return s == 0 ? 0 : static_cast<short>(s + 10);
    }
    if (cel_obj->type != 1) return 2;

    // Minor planet: the service takes its own copy of the name and hands
    // back a heliocentric state in an array that we release.
    const std::size_t len = strnlen(cel_obj->name, sizeof cel_obj->name);
    Malloced<char> name_copy(static_cast<char *>(std::malloc(len + 1)));
    if (!name_copy) return 3;
    std::memcpy(name_copy.get(), cel_obj->name, len);
    name_copy.get()[len] = '\0';

    int error = 0;
    Malloced<double> state(readeph(cel_obj->number, name_copy.get(), tdb, &error));
    if (error != 0) return static_cast<short>(20 + error);
    if (!state) return 3;

    double p[3], v[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = state.get()[i];
        v[i] = state.get()[i + 3];
    }
    if (origin == 0) {
        double sun_p[3], sun_v[3];
        const short s = solarsystem(tdb, 10, 0, sun_p, sun_v);
        if (s != 0) return static_cast<short>(s + 10);
        for (int i = 0; i < 3; ++i) {
            p[i] += sun_p[i];
            v[i] += sun_v[i];
        }
    }
    copy3(p, pos);
    copy3(v, vel);
    return 0;
}

short get_earth(double tjd, const body *earth, double *tdb,
                double bary_earthp[3], double bary_earthv[3],
                double helio_earthp[3], double helio_earthv[3]) {
    EarthCache &c = earth_cache;
    // Keyed on the observer body and the date; a date that is not finite
    // never matches, and goes to the ephemeris (which refuses it).
    if (!c.held || earth->number != c.body_number ||
        !(std::fabs(tjd - c.tjd_last) <= kEarthCacheTolerance)) {
        double tdt_unused, secdiff;
        tdb2tdt(tjd, &tdt_unused, &secdiff);
        const double tdb_jd = tjd + secdiff / 86400.0;
        double peb[3], veb[3], pes[3], ves[3];
        short s = solarsystem(tdb_jd, earth->number, 0, peb, veb);
        if (s == 0) s = solarsystem(tdb_jd, earth->number, 1, pes, ves);
        if (s != 0) {
            c.held = false;
            return s;
        }
        c.tdb = tdb_jd;
        copy3(peb, c.peb);
        copy3(veb, c.veb);
        copy3(pes, c.pes);
        copy3(ves, c.ves);
        c.tjd_last = tjd;
        c.body_number = earth->number;
        c.held = true;
    }
    *tdb = c.tdb;
    copy3(c.peb, bary_earthp);
    copy3(c.veb, bary_earthv);
    copy3(c.pes, helio_earthp);
    copy3(c.ves, helio_earthv);
    return 0;
}

}  // extern "C"
