// SPDX-License-Identifier: MIT
// Places of stars and planets. app_star per star at one date, with the
// Earth's state and the nutation cached as they are for a catalog reduced
// at one instant, against ERFA's eraAtciq with a prebuilt star-independent
// context (IAU 2006/2000A; a different model, compared for cost only);
// planet places, whose cost is their ephemeris requests (counted and
// reported per call); and the mean place. Run in the directory named by
// TALVEX_EPHEMERIS_DIR (default build/data), which must hold JPLEPH.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ephem_read.h"
#include "bench_support.h"
#include "talvex.h"
#ifdef TALVEX_HAVE_ERFA
#include <erfa.h>
#endif

namespace {


// The 66 FK5 stars of /usr/share/aa/star.cat (J2000.0 entries), in
// cat_entry units; two of them if the file is missing.
const std::vector<cat_entry> &catalog() {
    static const std::vector<cat_entry> stars = [] {
        std::vector<cat_entry> out;
        std::ifstream in("/usr/share/aa/star.cat");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string epoch, dec_d;
            double rh, rm, rs, dm, ds, pmra, pmdec, rv, px;
            if (!(f >> epoch >> rh >> rm >> rs >> dec_d >> dm >> ds >> pmra >> pmdec >> rv >> px) ||
                epoch != "2000")
                continue;
            const double sign = dec_d[0] == '-' ? -1.0 : 1.0;
            cat_entry s{};
            std::memcpy(s.catalog, "FK5", 4);
            s.ra = rh + rm / 60.0 + rs / 3600.0;
            s.dec = sign * (std::fabs(std::stod(dec_d)) + dm / 60.0 + ds / 3600.0);
            s.promora = pmra;
            s.promodec = pmdec;
            s.radialvelocity = rv;
            s.parallax = px;
            out.push_back(s);
        }
        if (out.empty()) {
            out.push_back({"FK5", "Sirius", 0, 6.752464, -16.716108, -3.847, -120.53, 0.3751, -7.6});
            out.push_back({"FK5", "Polaris", 0, 2.530196, 89.264089, 19.877, -1.52, 0.0070, -17.0});
        }
        return out;
    }();
    return stars;
}

constexpr double kTjd = 2458849.5;  // 2020-01-01 TT
const body kEarth = {0, 3, "Earth"};
const site_info kGreenwich = {51.4769, -0.0005, 46.0, 10.0, 1010.0};

// Data-record reads made by one body-state request at the bench date: the
// reader counts its reads, so requests per place call follow from the
// reads the call makes.
double reads_per_request() {
    static const double reads = [] {
        double tdb, peb[3], veb[3], pes[3], ves[3], pos[3], vel[3];
        get_earth(kTjd, &kEarth, &tdb, peb, veb, pes, ves);
        const auto before = talvex::detail::reader_state().record_reads;
        solarsystem(tdb, 4, 0, pos, vel);
        return static_cast<double>(talvex::detail::reader_state().record_reads - before);
    }();
    return reads;
}

void BM_AppStar_EarthCached(benchmark::State &state) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    const auto &stars = catalog();
    double ra, dec;
    if (app_star(kTjd, &kEarth, &stars[0], &ra, &dec) != 0) {  // fills both caches
        state.SkipWithError("app_star failed");
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app_star(kTjd, &kEarth, &stars[i], &ra, &dec));
        benchmark::DoNotOptimize(ra);
        benchmark::DoNotOptimize(dec);
        if (++i == stars.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppStar_EarthCached);

#ifdef TALVEX_HAVE_ERFA
// ERFA with its star-independent quantities (Earth, precession-nutation,
// aberration context) computed once for the date, then one star per call.
void BM_EraAtciq_PrebuiltAstrom(benchmark::State &state) {
    const auto &stars = catalog();
    struct Star { double rc, dc, pr, pd, px, rv; };
    std::vector<Star> in;
    for (const auto &s : stars)
        in.push_back({s.ra * 15.0 * DEG2RAD, s.dec * DEG2RAD, s.promora * 15.0 / RAD2SEC / 100.0,
                      s.promodec / RAD2SEC / 100.0, s.parallax, s.radialvelocity});
    eraASTROM astrom;
    double eo;
    eraApci13(kTjd, 0.0, &astrom, &eo);
    std::size_t i = 0;
    double ri, di;
    for (auto _ : state) {
        const Star &s = in[i];
        eraAtciq(s.rc, s.dc, s.pr, s.pd, s.px, s.rv, &astrom, &ri, &di);
        benchmark::DoNotOptimize(ri);
        benchmark::DoNotOptimize(di);
        if (++i == in.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EraAtciq_PrebuiltAstrom);

// ERFA's whole pipeline per call (context rebuilt every time), for scale.
void BM_EraAtci13(benchmark::State &state) {
    double ri, di, eo;
    const cat_entry &s = catalog()[0];
    for (auto _ : state) {
        eraAtci13(s.ra * 15.0 * DEG2RAD, s.dec * DEG2RAD, s.promora * 15.0 / RAD2SEC / 100.0,
                  s.promodec / RAD2SEC / 100.0, s.parallax, s.radialvelocity, kTjd, 0.0, &ri,
                  &di, &eo);
        benchmark::DoNotOptimize(ri);
    }
}
BENCHMARK(BM_EraAtci13);
#endif

// A planet place at one date: the Earth cached, the body read at the date
// and at each retarded time. Counters: body-state requests per call, and
// the time per request that this implies.
void planet_place(benchmark::State &state, short number, bool topocentric) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    const body b = {0, number, ""};
    double ra, dec, dist;
    auto call = [&] {
        return topocentric ? topo_planet(kTjd, &b, &kEarth, 69.0, &kGreenwich, &ra, &dec, &dist)
                           : app_planet(kTjd, &b, &kEarth, &ra, &dec, &dist);
    };
    if (call() != 0) {
        state.SkipWithError("planet place failed");
        return;
    }
    const double per_request = reads_per_request();
    const auto reads_before = talvex::detail::reader_state().record_reads;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call());
        benchmark::DoNotOptimize(ra);
    }
    const double reads = static_cast<double>(talvex::detail::reader_state().record_reads - reads_before);
    const double requests = reads / per_request / static_cast<double>(state.iterations());
    state.counters["requests_per_call"] = requests;
    state.counters["time_per_request"] = benchmark::Counter(
        requests * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                               benchmark::Counter::kInvert);
}

// One body-state request at the bench date, the unit the planet places
// are made of (Mars and the Moon relative to the barycentre).
void request(benchmark::State &state, short number) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    double tdb, peb[3], veb[3], pes[3], ves[3], pos[3], vel[3];
    get_earth(kTjd, &kEarth, &tdb, peb, veb, pes, ves);
    for (auto _ : state) {
        benchmark::DoNotOptimize(solarsystem(tdb - 0.01, number, 0, pos, vel));
        benchmark::DoNotOptimize(pos);
    }
}
void BM_Request_Mars(benchmark::State &state) { request(state, 4); }
void BM_Request_Moon(benchmark::State &state) { request(state, 11); }
BENCHMARK(BM_Request_Mars);
BENCHMARK(BM_Request_Moon);

void BM_AppPlanet_Mars(benchmark::State &state) { planet_place(state, 4, false); }
void BM_AppPlanet_Moon(benchmark::State &state) { planet_place(state, 11, false); }
void BM_AppPlanet_Neptune(benchmark::State &state) { planet_place(state, 8, false); }
void BM_TopoPlanet_Moon(benchmark::State &state) { planet_place(state, 11, true); }
void BM_TopoPlanet_Mars(benchmark::State &state) { planet_place(state, 4, true); }
BENCHMARK(BM_AppPlanet_Mars);
BENCHMARK(BM_AppPlanet_Moon);
BENCHMARK(BM_AppPlanet_Neptune);
BENCHMARK(BM_TopoPlanet_Moon);
BENCHMARK(BM_TopoPlanet_Mars);

// A new date every call: the Earth's two requests and the nutation series
// are paid too.
void BM_AppPlanet_Mars_NewDate(benchmark::State &state) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    const body mars = {0, 4, "Mars"};
    double ra, dec, dist, tjd = kTjd;
    const double per_request = reads_per_request();
    const auto reads_before = talvex::detail::reader_state().record_reads;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app_planet(tjd, &mars, &kEarth, &ra, &dec, &dist));
        tjd += 0.001;  // stays within one 32-day record for ~30000 calls
        if (tjd > kTjd + 20.0) tjd = kTjd;
    }
    const double reads = static_cast<double>(talvex::detail::reader_state().record_reads - reads_before);
    state.counters["requests_per_call"] = reads / per_request / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AppPlanet_Mars_NewDate);

// The mean place at one date: some passes of app_star, all cached.
void BM_MeanStar(benchmark::State &state) {
    if (!enter_ephemeris_dir()) {
        state.SkipWithError("no JPLEPH in TALVEX_EPHEMERIS_DIR (default build/data)");
        return;
    }
    double mra, mdec;
    if (mean_star(kTjd, &kEarth, 6.75, -16.7, &mra, &mdec) != 0) {
        state.SkipWithError("mean_star failed");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(mean_star(kTjd, &kEarth, 6.75, -16.7, &mra, &mdec));
        benchmark::DoNotOptimize(mra);
    }
}
BENCHMARK(BM_MeanStar);

}  // namespace
