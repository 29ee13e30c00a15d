// SPDX-License-Identifier: MIT
// The baseline's own sine, cosine and arc tangent (vector_trig.h) against
// the C library's: within an ulp or two over the ranges the engine's arrays
// use and beyond, the C library's special values exactly, and each element
// the same wherever it lies in an array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "vector_math.h"

namespace {

using talvex::detail::atan2_baseline;
using talvex::detail::sin_cos_baseline;

// |got - want| in units of the last place of want (an ulp of the smallest
// normal for results below it).
double ulps(double got, double want) {
    if (got == want) return 0.0;
    const double mag = std::fmax(std::fabs(want), std::numeric_limits<double>::min());
    const double ulp = std::nextafter(mag, INFINITY) - mag;
    return std::fabs(got - want) / ulp;
}

bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    std::uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof a);
    std::memcpy(&ub, &b, sizeof b);
    return ua == ub;
}

struct SinCosRange {
    const char *name;
    double low, high;  // uniform over [low, high]
    double max_ulps;
};

class BaselineSinCos : public ::testing::TestWithParam<SinCosRange> {};

TEST_P(BaselineSinCos, WithinItsUlpsOfTheCLibrary) {
    const SinCosRange &r = GetParam();
    std::mt19937_64 gen(20261221);
    std::uniform_real_distribution<double> pick(r.low, r.high);
    const std::size_t n = 200001;  // odd: the last group is partial
    std::vector<double> x(n), s(n), c(n);
    for (double &v : x) v = pick(gen);
    sin_cos_baseline(x.data(), s.data(), c.data(), n);
    double worst_s = 0.0, worst_c = 0.0;
    std::size_t at_s = 0, at_c = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double es = ulps(s[k], std::sin(x[k])), ec = ulps(c[k], std::cos(x[k]));
        if (es > worst_s) worst_s = es, at_s = k;
        if (ec > worst_c) worst_c = ec, at_c = k;
    }
    EXPECT_LE(worst_s, r.max_ulps) << r.name << ": sin(" << x[at_s] << ")";
    EXPECT_LE(worst_c, r.max_ulps) << r.name << ": cos(" << x[at_c] << ")";
}

// The reduction's own interval, the engine's right ascensions and
// declinations in radians (either sign), and on to where the reduction
// stops (|x| = 1e6).
INSTANTIATE_TEST_SUITE_P(
    Ranges, BaselineSinCos,
    ::testing::Values(SinCosRange{"quarter", -0.7853981633974483, 0.7853981633974483, 1.0},
                      SinCosRange{"turn", -6.283185307179586, 6.283185307179586, 1.0},
                      SinCosRange{"hundred", -100.0, 100.0, 2.0},
                      SinCosRange{"million", -1.0e6, 1.0e6, 2.0}),
    [](const auto &info) { return std::string(info.param.name); });

struct Atan2Range {
    const char *name;
    double low_exp, high_exp;  // magnitudes 10^[low_exp, high_exp], either sign
    double max_ulps;
};

class BaselineAtan2 : public ::testing::TestWithParam<Atan2Range> {};

TEST_P(BaselineAtan2, WithinItsUlpsOfTheCLibrary) {
    const Atan2Range &r = GetParam();
    std::mt19937_64 gen(1221);
    std::uniform_real_distribution<double> expo(r.low_exp, r.high_exp), unit(0.0, 1.0);
    const std::size_t n = 200001;
    std::vector<double> y(n), x(n), out(n);
    for (std::size_t k = 0; k < n; ++k) {
        y[k] = std::pow(10.0, expo(gen)) * (unit(gen) < 0.5 ? -1.0 : 1.0);
        x[k] = std::pow(10.0, expo(gen)) * (unit(gen) < 0.5 ? -1.0 : 1.0);
    }
    atan2_baseline(y.data(), x.data(), out.data(), n);
    double worst = 0.0;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double e = ulps(out[k], std::atan2(y[k], x[k]));
        if (e > worst) worst = e, at = k;
    }
    EXPECT_LE(worst, r.max_ulps) << r.name << ": atan2(" << y[at] << ", " << x[at] << ")";
}

// Operands of one size (all eight octants, every ratio near 1, the
// reduction's switch at tan(pi/8)), then ratios from 1e-12 to 1e12 (results
// near the axes) and the range's ends.
INSTANTIATE_TEST_SUITE_P(Ranges, BaselineAtan2,
                         ::testing::Values(Atan2Range{"comparable", -0.5, 0.5, 2.0},
                                           Atan2Range{"wide", -6.0, 6.0, 2.0},
                                           Atan2Range{"extreme", -300.0, 300.0, 2.0}),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the method hands over to the C library, or must give its special
// values itself: the very same bits (NaN for NaN).
TEST(BaselineTrig, SpecialValuesAreTheCLibrarys) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<double> v = {0.0,     -0.0,    1e-300,  -1e-300, tiny,    -tiny,
                                   1e-20,   -1e-20,  0x1p-26, -0x1p-26, 1.0e6,  -1.0e6,
                                   1.000001e6, 1e22, -1e22,  1e300,   inf,     -inf,
                                   nan,     1.0,     -1.0,    0x1p-1000, 0x1p1000, 3e-309};
    std::vector<double> s(v.size()), c(v.size());
    sin_cos_baseline(v.data(), s.data(), c.data(), v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (std::isfinite(v[k]) && std::fabs(v[k]) <= 1.0e6) continue;  // the sweeps' business
        EXPECT_TRUE(same_bits(s[k], std::sin(v[k]))) << "sin(" << v[k] << ") = " << s[k];
        EXPECT_TRUE(same_bits(c[k], std::cos(v[k]))) << "cos(" << v[k] << ") = " << c[k];
    }
    // Zeros and the smallest arguments: sin x is x itself, with its sign.
    for (double x : {0.0, -0.0, tiny, -tiny, 1e-300, -1e-20}) {
        double sx, cx;
        sin_cos_baseline(&x, &sx, &cx, 1);
        EXPECT_TRUE(same_bits(sx, x)) << x;
        EXPECT_EQ(cx, 1.0) << x;
    }
    // Every pair of these operands through atan2.
    std::vector<double> ys, xs;
    for (double a : v)
        for (double b : v) {
            ys.push_back(a);
            xs.push_back(b);
        }
    std::vector<double> out(ys.size());
    atan2_baseline(ys.data(), xs.data(), out.data(), ys.size());
    for (std::size_t k = 0; k < ys.size(); ++k) {
        const double want = std::atan2(ys[k], xs[k]);
        if (std::isnan(want) || want == 0.0 || std::fabs(want) == M_PI || std::isinf(ys[k]) ||
            std::isinf(xs[k]) || ys[k] == 0.0 || xs[k] == 0.0)
            EXPECT_TRUE(same_bits(out[k], want))
                << "atan2(" << ys[k] << ", " << xs[k] << ") = " << out[k] << ", not " << want;
        else
            EXPECT_LE(ulps(out[k], want), 2.0) << "atan2(" << ys[k] << ", " << xs[k] << ")";
    }
}

// An element's result is the same at every place in arrays of every length
// (the engine splits its arrays between threads at arbitrary places).
TEST(BaselineTrig, AnElementsResultDoesNotDependOnItsPlace) {
    const double probe = 2.718281828459045, probe_x = -0.3;
    double s0, c0, a0;
    sin_cos_baseline(&probe, &s0, &c0, 1);
    atan2_baseline(&probe, &probe_x, &a0, 1);
    for (std::size_t n = 1; n <= 7; ++n)
        for (std::size_t at = 0; at < n; ++at) {
            std::vector<double> x(n, 0.5 + static_cast<double>(n)), y(n, -1.5), s(n), c(n),
                out(n);
            x[at] = probe;
            y[at] = probe;
            std::vector<double> xx(n, 1e308);  // neighbours outside the method's range
            xx[at] = probe_x;
            sin_cos_baseline(x.data(), s.data(), c.data(), n);
            atan2_baseline(y.data(), xx.data(), out.data(), n);
            EXPECT_TRUE(same_bits(s[at], s0) && same_bits(c[at], c0)) << n << " " << at;
            EXPECT_TRUE(same_bits(out[at], a0)) << n << " " << at;
        }
}

}  // namespace
