// SPDX-License-Identifier: MIT
#include "universal_kepler.h"

#include <cmath>
#include <limits>

namespace talvex::detail {

namespace {

// 1/(2j+2)! and 1/(2j+3)!, j = 0 .. kTerms - 1: the coefficients of the
// Stumpff series c2 and c3.
constexpr int kTerms = 11;
struct SeriesCoefficients {
    double c2[kTerms], c3[kTerms];
};
constexpr SeriesCoefficients series_coefficients() {
    SeriesCoefficients t{};
    double f = 2.0;  // 2!
    for (int j = 0; j < kTerms; ++j) {
        t.c2[j] = 1.0 / f;
        f *= 2 * j + 3;
        t.c3[j] = 1.0 / f;
        f *= 2 * j + 4;
    }
    return t;
}
constexpr SeriesCoefficients kSeries = series_coefficients();

// Past this the hyperbolic functions of sqrt(-z) overflow a double.
constexpr double kMaxHyperbolicArg = 700.0;

// Iterations of Laguerre's method allowed; it settles in a handful.
constexpr int kMaxIterations = 60;

// Relative change of chi that ends the iteration.
constexpr double kTolerance = 4.0e-16;
// Below this relative step, a step no smaller than the one before ends it
// too: the iteration has reached the rounding of Kepler's equation.
constexpr double kNoiseFloor = 1.0e-13;

// The real root of e chi^3 / 6 + q chi = s: the parabola's Kepler equation
// (Barker's), exact for e = 1 and a start for the conics near it.
double cubic_start(double q, double e, double s) {
    if (e == 0.0) return s / q;
    const double p = 6.0 * q / e, big_q = 6.0 * s / e;
    const double w = std::cbrt(0.5 * std::fabs(big_q) +
                               std::sqrt(0.25 * big_q * big_q + p * p * p / 27.0));
    const double chi = w - p / (3.0 * w);
    return big_q < 0.0 ? -chi : chi;
}

double start(const Conic &c, double dt_days) {
    const double s = c.sqrt_gm * dt_days;
    if (c.alpha > 0.0) {
        // Eccentric anomaly E = chi sqrt(alpha); mean anomaly M = n dt.
        const double root_alpha = std::sqrt(c.alpha);
        const double m = c.sqrt_gm * c.alpha * root_alpha * dt_days;
        // Danby's start E = M + 0.85 e sign(sin M), M within one half period;
        // near a parabola and near perihelion the cubic's is the closer.
        double big_e = m + 0.85 * c.e * (m < 0.0 ? -1.0 : 1.0);
        if (c.e > 0.9) {
            const double e_cubic = cubic_start(c.q_au, c.e, s) * root_alpha;
            if (std::fabs(e_cubic) < 1.0) big_e = e_cubic;
        }
        return big_e / root_alpha;
    }
    const double cubic = cubic_start(c.q_au, c.e, s);
    if (c.alpha < 0.0) {
        // Hyperbolic anomaly H = chi sqrt(-alpha), M = e sinh H - H; the
        // cubic's root is larger than the true one, which bounds the start.
        const double root = std::sqrt(-c.alpha);
        const double m = c.sqrt_gm * (-c.alpha) * root * dt_days;
        const double h = std::log(2.0 * std::fabs(m) / c.e + 1.8);
        const double chi = std::fmin(h / root, std::fabs(cubic));
        return dt_days < 0.0 ? -chi : chi;
    }
    return cubic;
}

}  // namespace

Stumpff stumpff(double z) {
    Stumpff st;
    if (std::fabs(z) <= 1.0) {
        // The series, summed from the smallest term: c2 = sum (-z)^j/(2j+2)!,
        // c3 = sum (-z)^j/(2j+3)!.
        double c2 = 0.0, c3 = 0.0;
        for (int j = kTerms - 1; j >= 0; --j) {
            c2 = c2 * -z + kSeries.c2[j];
            c3 = c3 * -z + kSeries.c3[j];
        }
        st.c2 = c2;
        st.c3 = c3;
        st.c0 = 1.0 - z * c2;
        st.c1 = 1.0 - z * c3;
        return st;
    }
    if (z > 0.0) {
        const double s = std::sqrt(z);
        st.c0 = std::cos(s);
        st.c1 = std::sin(s) / s;
    } else {
        const double s = std::sqrt(-z);
        st.c0 = std::cosh(s);
        st.c1 = std::sinh(s) / s;
    }
    st.c2 = (1.0 - st.c0) / z;
    st.c3 = (1.0 - st.c1) / z;
    return st;
}

namespace {

// The Stumpff functions at chi_new from those (st) at a chi close to it,
// without the circular or hyperbolic functions: with s = sqrt(|alpha|) chi,
// c0 = cos s (cosh s) and s c1 = sin s (sinh s), and these follow from the
// addition theorems with d = sqrt(|alpha|) (chi_new - chi) small enough
// that short series give cos d - 1 and sin d (cosh d - 1, sinh d) to the
// last bit (|d| <= 1e-3: the first term left out is below 1e-20). Either
// side within |z| <= 1, or a larger d, takes the functions afresh.
Stumpff stumpff_moved(const Stumpff &st, double alpha, double root_alpha, double chi,
                      double chi_new) {
    const double z = alpha * chi * chi, z_new = alpha * chi_new * chi_new;
    const double d = root_alpha * (chi_new - chi);
    if (std::fabs(z) <= 1.0 || std::fabs(z_new) <= 1.0 || !(std::fabs(d) <= 1.0e-3))
        return stumpff(z_new);
    const double s = root_alpha * chi, s_new = root_alpha * chi_new;
    const double d2 = d * d;
    const double sign = alpha > 0.0 ? -1.0 : 1.0;  // circular or hyperbolic
    // cos d - 1 (cosh d - 1) and sin d (sinh d) to the d^7 term.
    const double cm1 = sign * 0.5 * d2 * (1.0 + sign * d2 / 12.0 * (1.0 + sign * d2 / 30.0));
    const double sd =
        d * (1.0 + sign * d2 / 6.0 * (1.0 + sign * d2 / 20.0 * (1.0 + sign * d2 / 42.0)));
    const double cs = st.c0, sn = st.c1 * s;
    Stumpff out;
    // cos(s + d) = cos s + (cos s (cos d - 1) - sin s sin d), and so on.
    out.c0 = cs + (cs * cm1 + sign * sn * sd);
    const double sn_new = sn + (sn * cm1 + cs * sd);
    out.c1 = sn_new / s_new;
    out.c2 = (1.0 - out.c0) / z_new;
    out.c3 = (1.0 - out.c1) / z_new;
    return out;
}

}  // namespace

double fold_period(const Conic &c, double dt_days) {
    if (!(c.period_days > 0.0)) return dt_days;
    return dt_days - c.period_days * std::nearbyint(dt_days / c.period_days);
}

namespace {

bool laguerre_conway(const Conic &c, double dt_days, double chi_hint, double *chi_out,
                     Stumpff *at_solution) {
    const double s = c.sqrt_gm * dt_days;
    double chi = std::isfinite(chi_hint) ? chi_hint : start(c, dt_days);
    // The largest |chi| whose hyperbolic functions stay finite.
    const double chi_max =
        c.alpha < 0.0 ? kMaxHyperbolicArg / std::sqrt(-c.alpha) : INFINITY;
    if (!std::isfinite(chi) || !std::isfinite(s)) return false;
    double last_step = INFINITY;
    for (int it = 0; it < kMaxIterations; ++it) {
        if (std::fabs(chi) > chi_max) chi = chi < 0.0 ? -chi_max : chi_max;
        const double chi2 = chi * chi;
        const Stumpff st = stumpff(c.alpha * chi2);
        const double f = c.q_au * chi + c.e * chi2 * chi * st.c3 - s;
        const double f1 = c.q_au + c.e * chi2 * st.c2;  // dF/dchi = r > 0
        const double f2 = c.e * chi * st.c1;
        // Laguerre's method with n = 5 (Conway 1986): it converges from any
        // start on the elliptic equation and quickly on the others.
        const double disc = std::sqrt(std::fabs(16.0 * f1 * f1 - 20.0 * f * f2));
        const double delta = 5.0 * f / (f1 + (f1 < 0.0 ? -disc : disc));
        // Terms past the doubles (a hyperbola beyond any real date) would
        // make the step vanish as if converged.
        if (!std::isfinite(delta) || !std::isfinite(disc) || !std::isfinite(f)) return false;
        const double before = chi;
        chi -= delta;
        // Settled: the step is below the last bits of chi, or, near them,
        // no longer shrinks (the rounding of F, of order 1e-16 of its
        // largest term, then sets the steps: a long arc of a distant body).
        const double step = std::fabs(delta);
        const bool floor = step <= kNoiseFloor * std::fabs(chi) && step >= last_step;
        last_step = step;
        if (step <= kTolerance * std::fabs(chi) || delta == 0.0 || floor) {
            if (std::fabs(chi) > chi_max) return false;
            *chi_out = chi;
            // The functions at the last step's chi: the step changed chi by
            // less than its last bits, and so them.
            if (at_solution) *at_solution = st;
            return true;
        }
        // Settled too when the step just taken leaves a root the next one
        // could not move by half the tolerance: from chi the residual of
        // Kepler's equation after a step delta is at most that of Newton's
        // step, F'' delta^2 / 2 + F''' |delta|^3 / 6 (F''' = e c0, bounded
        // by e |c0| + e near the step), and the next step that over F' = r.
        // A start within about 1e-8 of the root (a light-time pass seeded
        // with the last pass's solution) then costs one evaluation of the
        // Stumpff functions instead of two; these follow to the new chi by
        // the addition theorems.
        const double bound = 0.5 * std::fabs(f2) * step * step +
                             c.e * (std::fabs(st.c0) + 1.0) * step * step * step / 6.0;
        if (bound <= 0.5 * kTolerance * std::fabs(chi) * f1 && f1 > 0.0) {
            if (std::fabs(chi) > chi_max) return false;
            *chi_out = chi;
            if (at_solution)
                *at_solution =
                    stumpff_moved(st, c.alpha, std::sqrt(std::fabs(c.alpha)), before, chi);
            return true;
        }
    }
    return false;
}

}  // namespace

bool solve_universal(const Conic &c, double dt_days, double chi_hint, double *chi_out,
                     Stumpff *at_solution) {
    if (laguerre_conway(c, dt_days, chi_hint, chi_out, at_solution)) return true;
    // A hint far from the root (a stale one, or 0 half a revolution along
    // a near-parabola) can keep the iteration from settling where the
    // conic's own start does: try that before giving up.
    return std::isfinite(chi_hint) &&
           laguerre_conway(c, dt_days, std::numeric_limits<double>::quiet_NaN(), chi_out,
                           at_solution);
}

namespace {

// The state in the orbit's plane (x toward perihelion) at the solution chi
// with the Stumpff functions there.
struct PlaneState {
    double x, y, vx, vy, r;
};
PlaneState plane_state(const Conic &c, double chi, const Stumpff &st) {
    const double chi2 = chi * chi;
    const double h = std::sqrt((1.0 + c.e) * c.q_au);  // angular momentum / sqrt(GM)
    PlaneState ps;
    ps.r = c.q_au + c.e * chi2 * st.c2;
    ps.x = c.q_au - chi2 * st.c2;
    ps.y = h * chi * st.c1;
    ps.vx = -c.sqrt_gm * chi * st.c1 / ps.r;
    ps.vy = c.sqrt_gm * h * st.c0 / ps.r;
    return ps;
}

// The plane's (x, y) in the frame of p and qv.
void to_frame(const Conic &c, double x, double y, double out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = x * c.p[i] + y * c.qv[i];
}

}  // namespace

bool conic_state(const Conic &c, double dt_days, double *chi, double pos[3], double vel[3]) {
    const double dt = fold_period(c, dt_days);
    double x_chi;
    Stumpff st;
    if (!solve_universal(c, dt, *chi, &x_chi, &st)) return false;
    const PlaneState ps = plane_state(c, x_chi, st);
    to_frame(c, ps.x, ps.y, pos);
    to_frame(c, ps.vx, ps.vy, vel);
    *chi = x_chi;
    return true;
}

bool conic_state(const Conic &c, double dt_days, KeplerTrack *track, double pos[3],
                 double vel[3]) {
    const double dt = fold_period(c, dt_days);
    if (vel == nullptr) {
        // The position h days from the last solution by the f and g series
        // (Danby 1988, section 6.9): x = f x0 + g v0 with u = GM / r0^3,
        // p = x0.v0 / r0^2, q = v0.v0 / r0^2 - u,
        //   f = 1 - u h^2/2 + u p h^3/2 + u (u + 3q - 15p^2) h^4/24
        //       + u p (7p^2 - 3q - u) h^5/8,
        //   g = h - u h^3/6 + u p h^4/4 + u (u + 9q - 45p^2) h^5/120,
        // the terms left out of order (w h^2)^3 with w = u + p^2 + |q|:
        // below 1e-20 of r where w h^2 <= 2e-7 (a light-time pass of a
        // main-belt asteroid: 3e-9). Elsewhere Kepler's equation is solved.
        const double h = dt - track->dt, h2 = h * h;
        if (track->w * h2 <= 2.0e-7) {
            const double u = track->u, p = track->p, f4 = track->f4, f5 = track->f5;
            const double f = 1.0 + u * h2 * (-0.5 + h * (0.5 * p + h * (f4 + h * f5)));
            const double g = h * (1.0 + u * h2 * (-1.0 / 6.0 + h * (0.25 * p + h * track->g5)));
            to_frame(c, f * track->x + g * track->vx, f * track->y + g * track->vy, pos);
            return true;
        }
    }
    double hint = track->chi;
    // The last solution carried to this time along dchi/dt = sqrt(GM) / r
    // (Newton's step from it, with no Stumpff function to evaluate): a
    // light-time pass moves the time by hours at most, which leaves the
    // start within about 1e-9 of the root. A move of more than a hundredth
    // of sqrt(chi^2 + q) (another revolution of the fold, a distant time)
    // starts from the conic, as a first solution does.
    const double move = c.sqrt_gm * (dt - track->dt) / track->r;
    hint = std::isfinite(move) && move * move <= 1.0e-4 * (hint * hint + c.q_au)
               ? hint + move
               : std::numeric_limits<double>::quiet_NaN();
    double x_chi;
    Stumpff st;
    if (!solve_universal(c, dt, hint, &x_chi, &st)) return false;
    const PlaneState ps = plane_state(c, x_chi, st);
    to_frame(c, ps.x, ps.y, pos);
    if (vel) to_frame(c, ps.vx, ps.vy, vel);
    track->chi = x_chi;
    track->dt = dt;
    track->r = ps.r;
    track->x = ps.x;
    track->y = ps.y;
    track->vx = ps.vx;
    track->vy = ps.vy;
    // The series' coefficients about this solution.
    const double inv_r = 1.0 / ps.r, inv_r2 = inv_r * inv_r;
    const double u = c.sqrt_gm * c.sqrt_gm * inv_r2 * inv_r;
    const double p = (ps.x * ps.vx + ps.y * ps.vy) * inv_r2;
    const double q = (ps.vx * ps.vx + ps.vy * ps.vy) * inv_r2 - u;
    const double pp = p * p;
    track->u = u;
    track->p = p;
    track->w = u + pp + std::fabs(q);
    track->f4 = (u + 3.0 * q - 15.0 * pp) / 24.0;
    track->f5 = p * (7.0 * pp - 3.0 * q - u) / 8.0;
    track->g5 = (u + 9.0 * q - 45.0 * pp) / 120.0;
    return true;
}

}  // namespace talvex::detail
