// SPDX-License-Identifier: MIT
// How the star arrays scale over the cores, at the C level (no Python, no
// numpy): 1e6 apparent places at one date on one thread and on all,
// timed as same-run pairs (one thread, then all, alternating which goes
// first) for the classical model and for the IAU 2006 one with the Sun,
// Jupiter and Saturn as deflectors. Each row gives the medians of its
// pairs, the median of the pairs' ratios and the one-minute load average
// when the row started, since other work on the machine moves the ratio;
// then as many calls on all cores back to back (b2b_ns, and b2b_speedup
// against the one-thread median), whose workers have not been idle.
//
//   BM_StarScaling/model/fresh   model 0 classical, 1 IAU 2006 (CIRS);
//                                fresh 1: the outputs are new pages each
//                                call with huge pages asked for (as a new
//                                numpy array's are), 2: new small pages;
//                                their page faults are in the time.
//   BM_StarTraffic/threads       the same bytes read and written per star
//                                (six doubles in, two and a status out)
//                                through the pool with no arithmetic: the
//                                memory's ceiling for the star arrays.
//
// Reads JPLEPH in the directory named by TALVEX_EPHEMERIS_DIR (default
// build/data).
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "talvex_engine.h"
#include "talvex_model.h"
#include "thread_pool.h"

namespace {

constexpr std::size_t kStars = 1000000;
constexpr double kTt = 2461395.375801;

// Uniform on the sphere, motions to 1"/yr, parallaxes to 0.1", in the
// units of talvex_star_places.
struct Stars {
    std::vector<double> ra, dec, pm_ra, pm_dec, parallax, rv;
    explicit Stars(std::size_t n) : ra(n), dec(n), pm_ra(n), pm_dec(n), parallax(n), rv(n) {
        std::mt19937_64 gen(77);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t k = 0; k < n; ++k) {
            ra[k] = 24.0 * u(gen);
            dec[k] = std::asin(2.0 * u(gen) - 1.0) * 57.29577951308232;
            pm_dec[k] = 100.0 * (u(gen) - 0.5);
            pm_ra[k] = pm_dec[k] / 15.0;
            parallax[k] = 0.1 * u(gen);
            rv[k] = 100.0 * (u(gen) - 0.5);
        }
    }
};

// Output arrays: kept (touched once, then reused) or new anonymous pages
// on every call, as numpy's fresh arrays of this size are.
class Outputs {
public:
    // fresh: 0 kept, 1 new pages with huge pages asked for, 2 new small pages.
    Outputs(std::size_t n, int fresh) : n_(n), fresh_(fresh != 0), huge_(fresh == 1) {
        if (!fresh_) map();
        if (!fresh_) std::fill(ra_, ra_ + n_, 0.0), std::fill(dec_, dec_ + n_, 0.0);
    }
    ~Outputs() { unmap(); }
    Outputs(const Outputs &) = delete;
    Outputs &operator=(const Outputs &) = delete;
    // Ready for a call: new untouched pages when fresh.
    void prepare() {
        if (!fresh_) return;
        unmap();
        map();
    }
    double *ra() { return ra_; }
    double *dec() { return dec_; }
    short *status() { return status_; }

private:
    void *page(std::size_t bytes) {
        void *p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                         0);
        if (p == MAP_FAILED) std::abort();
        // numpy asks for huge pages on arrays of 4 MB and more.
        if (huge_ && bytes >= (std::size_t{4} << 20)) ::madvise(p, bytes, MADV_HUGEPAGE);
        return p;
    }
    void map() {
        ra_ = static_cast<double *>(page(n_ * sizeof(double)));
        dec_ = static_cast<double *>(page(n_ * sizeof(double)));
        status_ = static_cast<short *>(page(n_ * sizeof(short)));
    }
    void unmap() {
        if (ra_) ::munmap(ra_, n_ * sizeof(double));
        if (dec_) ::munmap(dec_, n_ * sizeof(double));
        if (status_) ::munmap(status_, n_ * sizeof(short));
        ra_ = dec_ = nullptr;
        status_ = nullptr;
    }
    std::size_t n_;
    bool fresh_, huge_;
    double *ra_ = nullptr, *dec_ = nullptr;
    short *status_ = nullptr;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : 0.5 * (v[h - 1] + v[h]);
}

double load_average() {
    double load[1] = {-1.0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// Runs one call pair after another and reports their medians.
template <class Prepare, class Call>
void pairs(benchmark::State &state, std::size_t n, Prepare &&prepare, Call &&call) {
    const double load = load_average();
    std::vector<double> one, all, ratio;
    prepare();  // warm: the pool started, the pages of the inputs in place
    // The "all" side: every core, or TALVEX_SCALING_THREADS of them.
    const char *env = std::getenv("TALVEX_SCALING_THREADS");
    const int many = env && *env ? std::atoi(env) : 0;
    call(1);
    prepare();
    call(many);
    for (auto _ : state) {
        double t[2];
        for (int i = 0; i < 2; ++i) {
            const bool alone = (i == 0) == (one.size() % 2 == 0);
            prepare();
            const auto start = std::chrono::steady_clock::now();
            call(alone ? 1 : many);
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            t[alone ? 0 : 1] = s;
        }
        one.push_back(t[0]);
        all.push_back(t[1]);
        ratio.push_back(t[0] / t[1]);
    }
    // The same calls on all cores back to back, the workers not idle in
    // between (after a call on one thread they have been).
    std::vector<double> again;
    for (std::size_t k = 0; k < one.size(); ++k) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        call(many);
        again.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double per = 1e9 / static_cast<double>(n);
    state.counters["b2b_ns"] = median(again) * per;
    state.counters["b2b_speedup"] = median(one) / median(again);
    state.counters["one_ns"] = median(one) * per;
    state.counters["all_ns"] = median(all) * per;
    state.counters["speedup"] = median(ratio);
    state.counters["load"] = load;
    state.counters["threads"] = many > 0 ? many : talvex_thread_count();
}

void BM_StarScaling(benchmark::State &state) {
    const talvex_ephemeris *eph = bench_ephemeris();
    if (!eph) {
        state.SkipWithError("no ephemeris file");
        return;
    }
    const bool modern = state.range(0) == 1;
    const int fresh = static_cast<int>(state.range(1));
    const Stars s(kStars);
    Outputs out(kStars, fresh);
    talvex_model_options o{modern ? TALVEX_MODEL_IAU2006 : TALVEX_MODEL_CLASSICAL,
                           TALVEX_EQUATOR_CIRS, TALVEX_WGS84};
    talvex_frame f;
    if (talvex_frame_init_model(eph, &o, kTt, 0.0, 69.184, 0.1, 0.3, nullptr, &f) != 0) {
        state.SkipWithError("frame failed");
        return;
    }
    pairs(state, kStars, [&] { out.prepare(); }, [&](int threads) {
        talvex_star_places(&f, TALVEX_APPARENT, kStars, s.ra.data(), s.dec.data(),
                           s.pm_ra.data(), s.pm_dec.data(), s.parallax.data(), s.rv.data(),
                           out.ra(), out.dec(), out.status(), threads);
        benchmark::DoNotOptimize(out.ra());
    });
    state.SetLabel(modern ? "IAU 2006, 3 deflectors" : "classical");
}
BENCHMARK(BM_StarScaling)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

void BM_StarTraffic(benchmark::State &state) {
    const Stars s(kStars);
    Outputs out(kStars, false);
    pairs(state, kStars, [] {}, [&](int threads) {
        talvex::detail::parallel_for(
            kStars, 4096, 32768, threads, [&](std::size_t begin, std::size_t end) {
                for (std::size_t k = begin; k < end; ++k) {
                    const double sum = s.ra[k] + s.dec[k] + s.pm_ra[k] + s.pm_dec[k] +
                                       s.parallax[k] + s.rv[k];
                    out.ra()[k] = sum;
                    out.dec()[k] = -sum;
                    out.status()[k] = static_cast<short>(sum > 0.0);
                }
            });
        benchmark::DoNotOptimize(out.ra());
    });
    // Bytes moved per star: 48 read, 18 written (and as many read again
    // for the writes' cache lines).
    state.counters["all_GB_s"] = 84.0 / state.counters["all_ns"];
    state.counters["one_GB_s"] = 84.0 / state.counters["one_ns"];
}
BENCHMARK(BM_StarTraffic)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
