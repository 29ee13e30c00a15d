// SPDX-License-Identifier: MIT
// The ephemeris reader and interpolation on arbitrary files. The input's
// first bytes choose the requests; the rest is written as JPLEPH in a scratch
// directory. Property: no crash, no sanitizer report, and a request reports
// success only when a complete data record of the file covers its date.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "talvex.h"
#include "talvex_engine.h"

namespace {

constexpr size_t kRecordBytes = 1018 * 8;

// True when some complete data record k (after the two headers) has
// start <= tdb <= end.
bool covered(const uint8_t *file, size_t size, double tdb) {
    if (size < 3 * kRecordBytes) return false;
    for (size_t off = 2 * kRecordBytes; off + kRecordBytes <= size; off += kRecordBytes) {
        double start, end;
        std::memcpy(&start, file + off, 8);
        std::memcpy(&end, file + off + 8, 8);
        if (start <= tdb && tdb <= end) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char dir[] = "/tmp/talvex-fuzz-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    // The reader prints its diagnostics to standard output; keep them out of
    // the fuzzer's log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const double base = in.take<double>();
    const double step = in.take<double>();
    const short body_number = in.take<short>();
    const short origin = in.take<short>();
    const size_t header = 8 + 8 + 2 + 2;
    const uint8_t *file = size > header ? data + header : data;
    const size_t file_size = size > header ? size - header : 0;

    FILE *f = std::fopen("JPLEPH", "wb");
    if (f == nullptr) std::abort();
    if (file_size > 0 && std::fwrite(file, 1, file_size, f) != file_size) std::abort();
    std::fclose(f);

    for (int i = 0; i < 3; ++i) {
        const double tdb = base + i * step;
        double pos[3] = {7, 7, 7}, vel[3] = {7, 7, 7};
        const short status = solarsystem(tdb, body_number, origin, pos, vel);
        if (status == 0 && !covered(file, file_size, tdb)) std::abort();
        if (status != 0 && (pos[0] != 7 || vel[2] != 7)) std::abort();  // outputs untouched
        double pv[6], nut[2], lib[3];
        Interpolate_State(tdb, i * 5, pv);
        Interpolate_Nutation(tdb, 11, nut);
        Interpolate_Libration(tdb, 12, lib);
    }

    // The same bytes as an ephemeris object: refused with a message, or
    // opened and asked for states that are finite or carry a status.
    talvex_ephemeris *eph = nullptr;
    char message[200];
    if (talvex_ephemeris_open("JPLEPH", &eph, message, sizeof message) == 0) {
        talvex_ephemeris_info info;
        talvex_ephemeris_describe(eph, &info);
        if (!(info.start_jd < info.end_jd && info.record_count >= 1)) std::abort();
        for (int i = 0; i < 3; ++i) {
            double pos[3], vel[3];
            const short status =
                talvex_state(eph, base, i * step, body_number % 14, origin % 14, pos, vel);
            if (status == 0 && !(std::isfinite(pos[0]) && std::isfinite(vel[2]))) std::abort();
        }
        talvex_ephemeris_close(eph);
    } else if (eph != nullptr || message[0] == '\0') {
        std::abort();
    }
    return 0;
}
