// SPDX-License-Identifier: MIT
// The array trigonometry the engine's star blocks use, per element, on
// blocks of 256 (the blocks' size): the baseline x86-64's own two-lane
// routines against the C library one element at a time (what the baseline
// used before), and the routine the process chose (TALVEX_ISA), on the
// arguments the star chain gives them: right ascensions and declinations
// in radians, and directions' components.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "vector_math.h"

namespace {

constexpr std::size_t kBlock = 256;

struct Arguments {
    std::vector<double> angle, y, x, s, c;
    Arguments() : angle(kBlock), y(kBlock), x(kBlock), s(kBlock), c(kBlock) {
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> ra(0.0, 2.0 * M_PI), unit(-1.0, 1.0);
        for (std::size_t k = 0; k < kBlock; ++k) {
            angle[k] = ra(gen);
            y[k] = unit(gen);
            x[k] = unit(gen);
        }
    }
};

void per_element(benchmark::State &state) {
    state.counters["ns_per_element"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(kBlock),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SinCosBaseline(benchmark::State &state) {
    Arguments a;
    for (auto _ : state) {
        talvex::detail::sin_cos_baseline(a.angle.data(), a.s.data(), a.c.data(), kBlock);
        benchmark::DoNotOptimize(a.s.data());
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_SinCosBaseline);

void BM_SinCosChosen(benchmark::State &state) {
    Arguments a;
    for (auto _ : state) {
        talvex::detail::sin_cos_array(a.angle.data(), a.s.data(), a.c.data(), kBlock);
        benchmark::DoNotOptimize(a.s.data());
        benchmark::ClobberMemory();
    }
    per_element(state);
    state.SetLabel(talvex::detail::vector_math_kind());
}
BENCHMARK(BM_SinCosChosen);

void BM_SinCosCLibrary(benchmark::State &state) {
    Arguments a;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k) ::sincos(a.angle[k], &a.s[k], &a.c[k]);
        benchmark::DoNotOptimize(a.s.data());
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_SinCosCLibrary);

void BM_Atan2Baseline(benchmark::State &state) {
    Arguments a;
    for (auto _ : state) {
        talvex::detail::atan2_baseline(a.y.data(), a.x.data(), a.s.data(), kBlock);
        benchmark::DoNotOptimize(a.s.data());
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_Atan2Baseline);

void BM_Atan2Chosen(benchmark::State &state) {
    Arguments a;
    for (auto _ : state) {
        talvex::detail::atan2_array(a.y.data(), a.x.data(), a.s.data(), kBlock);
        benchmark::DoNotOptimize(a.s.data());
        benchmark::ClobberMemory();
    }
    per_element(state);
    state.SetLabel(talvex::detail::vector_math_kind());
}
BENCHMARK(BM_Atan2Chosen);

void BM_Atan2CLibrary(benchmark::State &state) {
    Arguments a;
    for (auto _ : state) {
        for (std::size_t k = 0; k < kBlock; ++k) a.s[k] = std::atan2(a.y[k], a.x[k]);
        benchmark::DoNotOptimize(a.s.data());
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_Atan2CLibrary);

}  // namespace
