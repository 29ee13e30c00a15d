// SPDX-License-Identifier: MIT
// One body-state request of the ephemeris service on a warm DE405 file:
// open, both headers and data record 0, one further record, one to three
// series evaluations. Run in the directory named by TALVEX_EPHEMERIS_DIR
// (default build/data), which must hold JPLEPH.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "talvex.h"
#ifdef TALVEX_HAVE_ERFA
#include <erfa.h>
#endif

namespace {


constexpr double kJ2000 = 2451545.0;

void solarsystem_request(benchmark::State &state, short body) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    double pos[3], vel[3];
    if (solarsystem(kJ2000, body, 0, pos, vel) != 0) {
        state.SkipWithError("solarsystem failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(solarsystem(kJ2000, body, 0, pos, vel));
        benchmark::DoNotOptimize(pos);
        benchmark::DoNotOptimize(vel);
    }
}

void BM_SolarSystem_Earth(benchmark::State &state) { solarsystem_request(state, 3); }
void BM_SolarSystem_Sun(benchmark::State &state) { solarsystem_request(state, 10); }
void BM_SolarSystem_Moon(benchmark::State &state) { solarsystem_request(state, 11); }
BENCHMARK(BM_SolarSystem_Earth);
BENCHMARK(BM_SolarSystem_Sun);
BENCHMARK(BM_SolarSystem_Moon);

// The Earth at dates spread over the file, so the later record varies.
void BM_SolarSystem_EarthSpread(benchmark::State &state) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    double pos[3], vel[3];
    double tdb = 2436913.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solarsystem(tdb, 3, 0, pos, vel));
        benchmark::DoNotOptimize(pos);
        tdb += 12.345;
        if (tdb > 2473488.0) tdb = 2436913.0;
    }
}
BENCHMARK(BM_SolarSystem_EarthSpread);

#ifdef TALVEX_HAVE_ERFA
// ERFA's analytic Earth series, for scale.
void BM_Erfa_Epv00(benchmark::State &state) {
    double pvh[2][3], pvb[2][3];
    for (auto _ : state) {
        benchmark::DoNotOptimize(eraEpv00(kJ2000, 0.0, pvh, pvb));
        benchmark::DoNotOptimize(pvb);
    }
}
BENCHMARK(BM_Erfa_Epv00);
#endif

}  // namespace
