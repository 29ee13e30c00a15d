// SPDX-License-Identifier: MIT
// Two-body motion in universal variables against the classical forms of
// Kepler's equation (elliptic, hyperbolic, Barker's parabola) solved here by
// bisection, and against the invariants of the motion across e = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "universal_kepler.h"

namespace {

using talvex::detail::Conic;

constexpr double kGm = 2.959122082855911e-4;  // AU^3/day^2

Conic planar(double q, double e) {
    Conic c{};
    c.q_au = q;
    c.e = e;
    c.alpha = (1.0 - e) / q;
    c.sqrt_gm = std::sqrt(kGm);
    c.period_days = c.alpha > 0.0 ? 2.0 * M_PI / (c.sqrt_gm * std::pow(c.alpha, 1.5)) : 0.0;
    c.p[0] = 1.0;
    c.qv[1] = 1.0;
    return c;
}

// Root of f on [lo, hi] (f increasing) to the last bit.
template <class F>
double bisect(F f, double lo, double hi) {
    for (int i = 0; i < 2000; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        (f(mid) < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Position in the orbit's plane from the classical anomalies.
void classical(double q, double e, double dt, double pos[2]) {
    if (e < 1.0) {
        const double a = q / (1.0 - e);
        const double n = std::sqrt(kGm / (a * a * a));
        double m = std::remainder(n * dt, 2.0 * M_PI);
        const double ea = bisect([&](double x) { return x - e * std::sin(x) - m; }, -4.0, 4.0);
        pos[0] = a * (std::cos(ea) - e);
        pos[1] = a * std::sqrt(1.0 - e * e) * std::sin(ea);
    } else if (e > 1.0) {
        const double a = q / (e - 1.0);
        const double n = std::sqrt(kGm / (a * a * a));
        const double m = n * dt;
        const double h = bisect([&](double x) { return e * std::sinh(x) - x - m; }, -50.0, 50.0);
        pos[0] = a * (e - std::cosh(h));
        pos[1] = a * std::sqrt(e * e - 1.0) * std::sinh(h);
    } else {
        // Barker: tan(v/2) + tan^3(v/2)/3 = sqrt(GM / (2 q^3)) dt.
        const double w = std::sqrt(kGm / (2.0 * q * q * q)) * dt;
        const double d = bisect([&](double x) { return x + x * x * x / 3.0 - w; }, -1e4, 1e4);
        pos[0] = q * (1.0 - d * d);
        pos[1] = 2.0 * q * d;
    }
}

struct ClassicalCase {
    double q, e, dt;
};

class AgainstClassical : public ::testing::TestWithParam<ClassicalCase> {};

TEST_P(AgainstClassical, PositionMatches) {
    const ClassicalCase k = GetParam();
    const Conic c = planar(k.q, k.e);
    double chi = std::numeric_limits<double>::quiet_NaN(), pos[3], vel[3];
    ASSERT_TRUE(talvex::detail::conic_state(c, k.dt, &chi, pos, vel));
    double want[2];
    classical(k.q, k.e, k.dt, want);
    const double r = std::hypot(want[0], want[1]);
    // Both sides round the phase n dt (radians) to a double, which grows
    // with the revolutions; the classical forms lose digits as e nears 1
    // (a = q / (1 - e) grows): allow for both, 1e-13 of r otherwise.
    const double a = k.q / std::fabs(1.0 - k.e);
    const double phase = std::sqrt(kGm / (a * a * a)) * std::fabs(k.dt);
    const double tol = r * (1e-13 + 4e-16 * phase +
                            (k.e != 1.0 ? 1e-15 / std::fabs(1.0 - k.e) : 0.0));
    EXPECT_NEAR(pos[0], want[0], tol) << "q " << k.q << " e " << k.e << " dt " << k.dt;
    EXPECT_NEAR(pos[1], want[1], tol) << "q " << k.q << " e " << k.e << " dt " << k.dt;
    EXPECT_EQ(pos[2], 0.0);
}

std::vector<ClassicalCase> classical_cases() {
    std::vector<ClassicalCase> cases;
    for (double q : {0.05, 1.0, 2.55, 40.0})
        for (double e : {0.0, 0.08, 0.5, 0.9, 0.97, 0.999, 1.0, 1.0001, 1.2, 4.0})
            for (double dt : {-20000.0, -700.0, -10.0, -0.01, 0.0, 0.3, 45.0, 400.0, 3000.0,
                              90000.0})
                cases.push_back({q, e, dt});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Conics, AgainstClassical, ::testing::ValuesIn(classical_cases()));

// The passes of a light-time iteration: each solution starts the next one
// at a time moved by the light time (a main-belt asteroid's 0.0115 day, a
// distant comet's 0.3), then by its shrinking corrections, then far (a
// half revolution, another fold). Each tracked state is the one a fresh
// solve gives, and the classical forms'; so is each position alone (the
// series about the last solution where it is close).
class TrackedPasses : public ::testing::TestWithParam<ClassicalCase> {};

TEST_P(TrackedPasses, EachPassMatchesAFreshSolve) {
    const ClassicalCase k = GetParam();
    const Conic c = planar(k.q, k.e);
    const double half_turn = c.period_days > 0.0 ? 0.5 * c.period_days : 900.0;
    talvex::detail::KeplerTrack track, position_track;
    double t = k.dt;
    // -2.5e-4 day puts a body 0.05 AU from the Sun near the edge of the
    // series' reach.
    for (double move : {0.0, -0.0115, -1.3e-6, -2e-10, 0.0, -0.3, 1e-7, -2.5e-4, -half_turn,
                        2.0 * half_turn, -1e-9}) {
        t += move;
        double pos[3], vel[3], fresh[3], fresh_v[3], chi = NAN;
        ASSERT_TRUE(talvex::detail::conic_state(c, t, &track, pos, vel)) << t;
        ASSERT_TRUE(talvex::detail::conic_state(c, t, &chi, fresh, fresh_v));
        const double r = std::hypot(fresh[0], fresh[1]);
        const double v = std::hypot(fresh_v[0], fresh_v[1]);
        // Both solutions settle within 4e-16 of chi; the velocity moves by
        // sqrt(GM) / r per unit of chi (at the aphelion of a near-parabola
        // that is much of its small speed).
        const double v_tol = 1e-14 * (v + c.sqrt_gm * std::fabs(chi) / r);
        double alone[3];
        ASSERT_TRUE(talvex::detail::conic_state(c, t, &position_track, alone, nullptr)) << t;
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(pos[i], fresh[i], 1e-14 * r) << "e " << k.e << " dt " << t;
            EXPECT_NEAR(vel[i], fresh_v[i], v_tol) << "e " << k.e << " dt " << t;
            EXPECT_NEAR(alone[i], fresh[i], 1e-14 * r) << "e " << k.e << " dt " << t;
        }
        double want[2];
        classical(k.q, k.e, t, want);
        // As against the classical forms above, with the rounding of the
        // time itself (a sum of moves) through the mean motion.
        const double a = k.q / std::fabs(1.0 - k.e);
        const double n = std::sqrt(kGm / (a * a * a));
        const double phase = n * std::fabs(t) + 4.0 * n * std::fabs(t) * 2.2e-16;
        const double tol = r * (1e-13 + 4e-16 * phase + 2.0 * n * std::fabs(t) * 2.2e-16 +
                                (k.e != 1.0 ? 1e-15 / std::fabs(1.0 - k.e) : 0.0));
        EXPECT_NEAR(pos[0], want[0], tol) << "e " << k.e << " dt " << t;
        EXPECT_NEAR(pos[1], want[1], tol) << "e " << k.e << " dt " << t;
        EXPECT_NEAR(track.r, r, 1e-14 * r);
    }
}

std::vector<ClassicalCase> tracked_cases() {
    std::vector<ClassicalCase> cases;
    for (double q : {0.05, 2.55, 40.0})
        for (double e : {0.0, 0.15, 0.9, 0.9999, 1.0, 1.0001, 1.2, 4.0})
            for (double dt : {-700.0, -0.01, 0.0, 45.0, 3000.0}) cases.push_back({q, e, dt});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Conics, TrackedPasses, ::testing::ValuesIn(tracked_cases()));

// Across e = 1 the positions change smoothly: no case boundary there.
TEST(UniversalKepler, ContinuousThroughTheParabola) {
    for (double dt : {-3000.0, -30.0, 1.0, 200.0, 5000.0}) {
        double ref[3], ref_v[3], chi = NAN;
        ASSERT_TRUE(talvex::detail::conic_state(planar(0.7, 1.0), dt, &chi, ref, ref_v));
        for (double de : {-1e-10, -1e-12, 1e-12, 1e-10}) {
            double pos[3], vel[3];
            chi = NAN;
            ASSERT_TRUE(talvex::detail::conic_state(planar(0.7, 1.0 + de), dt, &chi, pos, vel));
            const double r = std::hypot(ref[0], ref[1]);
            // dx/de is at most of order r (r/q)^2 here: a 1e-10 change moves
            // the body by far less than 1e-6 r.
            EXPECT_NEAR(pos[0], ref[0], 1e-6 * r) << dt << " " << de;
            EXPECT_NEAR(pos[1], ref[1], 1e-6 * r) << dt << " " << de;
        }
    }
}

// Energy and angular momentum are those of the conic, and the velocity is
// the derivative of the position.
TEST(UniversalKepler, VelocityIsTheDerivativeAndInvariantsHold) {
    for (double e : {0.1, 0.9, 0.99999, 1.0, 1.00001, 2.5}) {
        const Conic c = planar(1.3, e);
        for (double dt : {-800.0, -5.0, 0.0, 12.0, 2500.0}) {
            double chi = NAN, pos[3], vel[3];
            ASSERT_TRUE(talvex::detail::conic_state(c, dt, &chi, pos, vel));
            const double r = std::hypot(pos[0], pos[1]);
            const double v2 = vel[0] * vel[0] + vel[1] * vel[1];
            // vis-viva: v^2 = GM (2/r - alpha)
            EXPECT_NEAR(v2, kGm * (2.0 / r - c.alpha), 1e-13 * kGm * 2.0 / r) << e << " " << dt;
            const double h = pos[0] * vel[1] - pos[1] * vel[0];
            EXPECT_NEAR(h, std::sqrt(kGm * c.q_au * (1.0 + e)), 1e-13 * std::fabs(h));
            const double step = 1e-3;
            double p1[3], p2[3], v1[3], v2v[3], chi1 = NAN, chi2 = NAN;
            ASSERT_TRUE(talvex::detail::conic_state(c, dt - step, &chi1, p1, v1));
            ASSERT_TRUE(talvex::detail::conic_state(c, dt + step, &chi2, p2, v2v));
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR((p2[i] - p1[i]) / (2 * step), vel[i], 1e-8 * std::sqrt(v2) + 1e-14);
        }
    }
}

// The series and the closed forms of the Stumpff functions meet at |z| = 1.
TEST(UniversalKepler, StumpffSeriesMeetsClosedForm) {
    for (double z : {1.0, -1.0}) {
        const auto in = talvex::detail::stumpff(z * (1.0 - 1e-15));
        const auto out = talvex::detail::stumpff(z * (1.0 + 1e-15));
        EXPECT_NEAR(in.c0, out.c0, 2e-15);
        EXPECT_NEAR(in.c1, out.c1, 2e-15);
        EXPECT_NEAR(in.c2, out.c2, 2e-15);
        EXPECT_NEAR(in.c3, out.c3, 2e-15);
    }
    const auto s = talvex::detail::stumpff(2.25);  // sqrt z = 1.5
    EXPECT_NEAR(s.c0, std::cos(1.5), 1e-16);
    EXPECT_NEAR(s.c3, (1.5 - std::sin(1.5)) / (1.5 * 1.5 * 1.5), 1e-16);
}

// A start far from the root (a stale hint) still converges; a hyperbola
// absurdly far out is refused instead of overflowing.
TEST(UniversalKepler, BadHintsAndOverflow) {
    const Conic c = planar(1.0, 0.6);
    double want[3], v[3], chi = NAN;
    ASSERT_TRUE(talvex::detail::conic_state(c, 200.0, &chi, want, v));
    for (double hint : {-50.0, 0.0, 1e-9, 80.0}) {
        double pos[3], chi_h = hint;
        ASSERT_TRUE(talvex::detail::conic_state(c, 200.0, &chi_h, pos, v)) << hint;
        EXPECT_NEAR(pos[0], want[0], 1e-13);
        EXPECT_NEAR(pos[1], want[1], 1e-13);
    }
    // Half a revolution of a near-parabola out to 8e5 AU: from a hint of
    // 0 the iteration alone does not settle, the conic's start does.
    const Conic far = planar(40.0, 0.9999);
    double far_want[3], chi_start = NAN;
    ASSERT_TRUE(talvex::detail::conic_state(far, -0.5 * far.period_days, &chi_start, far_want, v));
    for (double hint : {0.0, -1.0, 1e6}) {
        double pos[3], chi_h = hint;
        ASSERT_TRUE(talvex::detail::conic_state(far, -0.5 * far.period_days, &chi_h, pos, v))
            << hint;
        EXPECT_NEAR(pos[0], far_want[0], 1e-13 * std::fabs(far_want[0])) << hint;
    }
    double pos[3], chi_far = NAN;
    EXPECT_FALSE(talvex::detail::conic_state(planar(1.0, 3.0), 1e307, &chi_far, pos, v));
}

}  // namespace
