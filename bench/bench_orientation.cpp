// SPDX-License-Identifier: MIT
// Earth orientation, sidereal time, horizon coordinates and catalog
// transformations; the ERFA functions of the same models alongside, for
// ratios measured in one run.
#include <benchmark/benchmark.h>

#include "talvex.h"

#ifdef TALVEX_HAVE_ERFA
#include <erfa.h>
#endif

namespace {

// Dates spread over a century, so no call sees the previous one's date.
constexpr int kDates = 1024;
// Index 0 gives 2433282.5 and index 1023 gives 2469813.83, so one pass of kDates covers about
// 36531 days.
double date_at(int i) { return 2433282.5 + 35.71 * i; }

void BM_nutation_angles(benchmark::State &state) {
    int i = 0;
    double dpsi, deps;
    for (auto _ : state) {
        // The argument is Julian centuries from T0, not a date: index 0 gives -18262.5 / 36525 =
        // -0.5, and the last index about +0.5.
        nutation_angles((date_at(i) - T0) / 36525.0, &dpsi, &deps);
        benchmark::DoNotOptimize(dpsi);
        benchmark::DoNotOptimize(deps);
        // After 1023 the index returns to 0, so even at the wrap two successive calls get
        // different dates.
        i = (i + 1) % kDates;
    }
}
BENCHMARK(BM_nutation_angles);

void BM_earthtilt_uncached(benchmark::State &state) {
    int i = 0;
    double mobl, tobl, ee, dpsi, deps;
    for (auto _ : state) {
        earthtilt(date_at(i), &mobl, &tobl, &ee, &dpsi, &deps);
        benchmark::DoNotOptimize(ee);
        i = (i + 1) % kDates;
    }
}
BENCHMARK(BM_earthtilt_uncached);

void BM_earthtilt_cached(benchmark::State &state) {
    double mobl, tobl, ee, dpsi, deps;
    // This untimed call uses the loop's own date, so the first timed call already repeats the date
    // before it, like the later ones.
    earthtilt(2456789.5, &mobl, &tobl, &ee, &dpsi, &deps);
    for (auto _ : state) {
        earthtilt(2456789.5, &mobl, &tobl, &ee, &dpsi, &deps);
        benchmark::DoNotOptimize(ee);
    }
}
BENCHMARK(BM_earthtilt_cached);

void BM_sidereal_time(benchmark::State &state) {
    int i = 0;
    double gst;
    for (auto _ : state) {
        sidereal_time(date_at(i), 0.0, 0.0, &gst);
        benchmark::DoNotOptimize(gst);
        i = (i + 1) % kDates;
    }
}
BENCHMARK(BM_sidereal_time);

void BM_equ2hor_refraction(benchmark::State &state) {
    const site_info site = {38.9, -77.0, 125.0, 12.0, 1005.0};
    int i = 0;
    double zd, az = 0.0, rar, decr;
    for (auto _ : state) {
        // The sixth argument cycles from 5.5 to 6.13 in steps of 0.01 while the date advances. 64
        // divides kDates, so both restart together.
        equ2hor(date_at(i), 69.2, 0.1, 0.3, &site, 5.5 + 0.01 * (i % 64), 20.0, 2,
                &zd, &az, &rar, &decr);
        benchmark::DoNotOptimize(zd);
        benchmark::DoNotOptimize(decr);
        i = (i + 1) % kDates;
    }
}
BENCHMARK(BM_equ2hor_refraction);

void BM_transform_cat(benchmark::State &state) {
    cat_entry star, out;
    make_cat_entry("HIP", "Barnard", 87937, 17.9634527778, 4.6933888889, -7.98,
                   1030.0, 0.549, -110.6, &star);
    for (auto _ : state) {
        // The result goes to a separate entry, so each pass converts the same 1991.25 input and no
        // motion accumulates across iterations.
        transform_cat(3, 1991.25, &star, 2000.0, "FK5", &out);
        benchmark::DoNotOptimize(out.ra);
    }
}
BENCHMARK(BM_transform_cat);

#ifdef TALVEX_HAVE_ERFA
void BM_eraNut80(benchmark::State &state) {
    int i = 0;
    double dpsi, deps;
    for (auto _ : state) {
        // ERFA takes a Julian date in two parts that it adds. The whole date goes in the first,
        // giving the same dates as BM_nutation_angles.
        eraNut80(date_at(i), 0.0, &dpsi, &deps);
        benchmark::DoNotOptimize(dpsi);
        benchmark::DoNotOptimize(deps);
        i = (i + 1) % kDates;
    }
}
BENCHMARK(BM_eraNut80);

void BM_eraGmst82(benchmark::State &state) {
    int i = 0;
    for (auto _ : state) {
        // The angle is the return value, so it is passed straight to DoNotOptimize to keep the
        // call alive.
        benchmark::DoNotOptimize(eraGmst82(date_at(i), 0.0));
        i = (i + 1) % kDates;
    }
}
BENCHMARK(BM_eraGmst82);
#endif

}  // namespace
