// SPDX-License-Identifier: MIT
// The engine's array paths: apparent places of N stars at one date on one
// thread and on all (against ERFA's eraAtciq per star with a prebuilt
// context, the same chain in the IAU 2006/2000A models: a cost anchor, not
// a model comparison), one planet at many dates, the cost of a new date's
// frame and of one body state from an open ephemeris object. Reads the file
// JPLEPH in the directory named by TALVEX_EPHEMERIS_DIR (default
// build/data). TALVEX_ISA=baseline|avx2|avx512 forces the instruction-set
// variant of the star arrays (the label of each star row names the one in
// use), so that each can be measured against eraAtciq in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "talvex.h"
#include "talvex_engine.h"
#include "vector_math.h"
#ifdef TALVEX_HAVE_ERFA
#include <erfa.h>
#endif

namespace {

// A random catalog (uniform on the sphere, proper motions to 1"/yr,
// parallaxes to 0.1"), in catalog units, as a structure of arrays.
struct Catalog {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    explicit Catalog(std::size_t n) : ra(n), dec(n), pm_ra(n), pm_dec(n), parallax(n), rv(n) {
        std::mt19937_64 gen(1234);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t k = 0; k < n; ++k) {
            ra[k] = 24.0 * u(gen);
            dec[k] = std::asin(2.0 * u(gen) - 1.0) * RAD2DEG;
            pm_dec[k] = 100.0 * (u(gen) - 0.5);
            pm_ra[k] = pm_dec[k] / 15.0;
            parallax[k] = 0.1 * u(gen);
            rv[k] = 100.0 * (u(gen) - 0.5);
        }
    }
};

constexpr double kTt = 2461395.375801;

void BM_EngineStars(benchmark::State &state) {
    const talvex_ephemeris *eph = bench_ephemeris();
    if (!eph) {
        state.SkipWithError("no ephemeris file");
        return;
    }
    const auto n = static_cast<std::size_t>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const Catalog c(n);
    std::vector<double> ra(n), dec(n);
    std::vector<short> status(n);
    talvex_frame f;
    talvex_frame_init(eph, kTt, 0.0, 69.184, nullptr, &f);
    for (auto _ : state) {
        talvex_star_places(&f, TALVEX_APPARENT, n, c.ra.data(), c.dec.data(), c.pm_ra.data(),
                           c.pm_dec.data(), c.parallax.data(), c.rv.data(), ra.data(), dec.data(),
                           status.data(), threads);
        benchmark::DoNotOptimize(ra.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(n));
    state.SetLabel(talvex::detail::vector_math_kind());
    state.counters["ns_per_star"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(n),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineStars)
    ->ArgsProduct({{1000, 100000, 1000000, 10000000}, {1}})
    ->ArgsProduct({{1000000}, {2, 4, 8, 0}})
    ->ArgsProduct({{10000000}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same catalog as a survey stores it: degrees, mas/yr (pm RA with cos
// dec), mas, at J2016.0, through the one-pass conversion, move to J2000.0
// and places.
struct ModernCatalog {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    explicit ModernCatalog(const Catalog &c)
        : ra(c.ra.size()), dec(c.dec), pm_ra(c.ra.size()), pm_dec(c.ra.size()),
          parallax(c.ra.size()), rv(c.rv) {
        for (std::size_t k = 0; k < ra.size(); ++k) {
            ra[k] = c.ra[k] * 15.0;
            pm_ra[k] = c.pm_ra[k] * std::cos(c.dec[k] * DEG2RAD) * 150.0;
            pm_dec[k] = c.pm_dec[k] * 10.0;
            parallax[k] = c.parallax[k] * 1000.0;
        }
    }
};

constexpr double kJ2016 = 2457389.0;

void BM_EngineCatalogAsStored(benchmark::State &state) {
    const talvex_ephemeris *eph = bench_ephemeris();
    if (!eph) {
        state.SkipWithError("no ephemeris file");
        return;
    }
    const auto n = static_cast<std::size_t>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const ModernCatalog c{Catalog(n)};
    std::vector<double> ra(n), dec(n);
    std::vector<short> status(n);
    talvex_frame f;
    talvex_frame_init(eph, kTt, 0.0, 69.184, nullptr, &f);
    for (auto _ : state) {
        talvex_catalog_places(&f, TALVEX_APPARENT, n, TALVEX_MODERN_UNITS, TALVEX_NAN_IS_ZERO, kJ2016,
                              c.ra.data(),
                              c.dec.data(), c.pm_ra.data(), c.pm_dec.data(), c.parallax.data(),
                              c.rv.data(), ra.data(), dec.data(), status.data(), threads);
        benchmark::DoNotOptimize(ra.data());
    }
    state.counters["ns_per_star"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(n),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineCatalogAsStored)
    ->ArgsProduct({{1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef TALVEX_HAVE_ERFA
// ERFA's way with such a catalog: eraPmsafe from J2016.0 to J2000.0, then
// eraAtciq with a prebuilt context, per star.
void BM_EraPmsafeAtciqPerStar(benchmark::State &state) {
    const std::size_t n = 100000;
    const ModernCatalog c{Catalog(n)};
    eraASTROM astrom;
    double eo;
    eraApci13(2461395.5, -0.124199, &astrom, &eo);
    const double mas = DEG2RAD / 3.6e6;
    std::size_t k = 0;
    for (auto _ : state) {
        const double dec = c.dec[k] * DEG2RAD;
        double ra2, dec2, pmr2, pmd2, px2, rv2, ri, di;
        eraPmsafe(c.ra[k] * DEG2RAD, dec, c.pm_ra[k] * mas / std::cos(dec), c.pm_dec[k] * mas,
                  c.parallax[k] * 1e-3, c.rv[k], 2400000.5, 57388.5, 2451545.0, 0.0, &ra2, &dec2,
                  &pmr2, &pmd2, &px2, &rv2);
        eraAtciq(ra2, dec2, pmr2, pmd2, px2, rv2, &astrom, &ri, &di);
        benchmark::DoNotOptimize(ri);
        benchmark::DoNotOptimize(di);
        k = k + 1 == n ? 0 : k + 1;
    }
    state.counters["ns_per_star"] = benchmark::Counter(
        static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EraPmsafeAtciqPerStar);

void BM_EraAtciqPerStar(benchmark::State &state) {
    const std::size_t n = 100000;
    const Catalog c(n);
    eraASTROM astrom;
    double eo;
    eraApci13(2461395.5, -0.124199, &astrom, &eo);
    std::size_t k = 0;
    for (auto _ : state) {
        double ri, di;
        const double pr = c.pm_ra[k] * 15.0 / 36525.0 / RAD2SEC;  // rad/yr-ish, cost only
        eraAtciq(c.ra[k] * 15.0 * DEG2RAD, c.dec[k] * DEG2RAD, pr, pr, c.parallax[k], c.rv[k],
                 &astrom, &ri, &di);
        benchmark::DoNotOptimize(ri);
        benchmark::DoNotOptimize(di);
        k = k + 1 == n ? 0 : k + 1;
    }
    state.counters["ns_per_star"] = benchmark::Counter(
        static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EraAtciqPerStar);

void BM_EraApci13NewDate(benchmark::State &state) {
    double t = 0.0;
    for (auto _ : state) {
        eraASTROM astrom;
        double eo;
        eraApci13(2461395.5, t, &astrom, &eo);
        benchmark::DoNotOptimize(astrom.eb[0]);
        t += 1e-3;
    }
}
BENCHMARK(BM_EraApci13NewDate);
#endif

void BM_EngineBodyDates(benchmark::State &state) {
    const talvex_ephemeris *eph = bench_ephemeris();
    if (!eph) {
        state.SkipWithError("no ephemeris file");
        return;
    }
    const int number = static_cast<int>(state.range(0));
    const int place = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const std::size_t m = 100000;
    std::vector<double> tt1(m), tt2(m, 0.25), ra(m), dec(m), dist(m);
    std::vector<short> status(m);
    for (std::size_t k = 0; k < m; ++k) tt1[k] = 2440000.5 + 0.3 * static_cast<double>(k);
    const site_info site{51.4779, 0.0, 46.0, 10.0, 1010.0};
    for (auto _ : state) {
        talvex_body_places(eph, number, place, m, tt1.data(), tt2.data(), nullptr, &site,
                           ra.data(), dec.data(), dist.data(), status.data(), threads);
        benchmark::DoNotOptimize(ra.data());
    }
    state.counters["us_per_date"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(m) * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EngineBodyDates)
    ->Args({4, TALVEX_APPARENT, 1})
    ->Args({4, TALVEX_APPARENT, 0})
    ->Args({11, TALVEX_TOPOCENTRIC, 1})
    ->Args({11, TALVEX_TOPOCENTRIC, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EngineFrameNewDate(benchmark::State &state) {
    const talvex_ephemeris *eph = bench_ephemeris();
    if (!eph) {
        state.SkipWithError("no ephemeris file");
        return;
    }
    double t = 0.0;
    const site_info site{51.4779, 0.0, 46.0, 10.0, 1010.0};
    for (auto _ : state) {
        talvex_frame f;
        talvex_frame_init(eph, kTt, t, 69.184, state.range(0) ? &site : nullptr, &f);
        benchmark::DoNotOptimize(f.nutation[0][0]);
        t += 1e-3;
    }
}
BENCHMARK(BM_EngineFrameNewDate)->Arg(0)->Arg(1);

void BM_EngineOneState(benchmark::State &state) {
    const talvex_ephemeris *eph = bench_ephemeris();
    if (!eph) {
        state.SkipWithError("no ephemeris file");
        return;
    }
    double t = 0.0;
    for (auto _ : state) {
        double p[3], v[3];
        talvex_state(eph, kTt, t, static_cast<int>(state.range(0)), TALVEX_SSB, p, v);
        benchmark::DoNotOptimize(p[0]);
        t += 1e-3;
    }
}
BENCHMARK(BM_EngineOneState)->Arg(4)->Arg(3)->Arg(11);

}  // namespace
