// SPDX-License-Identifier: MIT
// Two-body motion about one attracting centre in universal variables: one
// formulation for elliptic, parabolic and hyperbolic conics alike, so that a
// comet whose eccentricity is 0.9999 or 1.0001 needs no special case.
//
// The orbit is carried from its perihelion. With the universal anomaly chi
// (AU^1/2), alpha = 1/a = (1 - e)/q (1/AU; 0 for a parabola, negative for a
// hyperbola) and z = alpha chi^2, Kepler's equation reads
//     sqrt(GM) (t - tp) = q chi + e chi^3 c3(z),
// and the position in the orbit's plane (x toward perihelion)
//     x = q - chi^2 c2(z),   y = sqrt((1 + e) q) chi c1(z),
//     r = q + e chi^2 c2(z),
// with the Stumpff functions c_k(z) = sum_j (-z)^j / (2j + k)!. References:
// J. M. A. Danby, Fundamentals of Celestial Mechanics, 2nd ed. (1988),
// sections 6.9-6.10 (the c-functions, the universal Kepler equation and the
// Laguerre-Conway iteration); D. A. Vallado, Fundamentals of Astrodynamics
// and Applications (2013), algorithm 8 (universal variables).
#ifndef TALVEX_CORE_UNIVERSAL_KEPLER_H
#define TALVEX_CORE_UNIVERSAL_KEPLER_H

#include <limits>

namespace talvex::detail {

// Stumpff functions c0(z) .. c3(z).
struct Stumpff {
    double c0, c1, c2, c3;
};
Stumpff stumpff(double z);

// One conic about the centre, ready to be evaluated at any time.
struct Conic {
    double q_au;        // perihelion distance
    double e;           // eccentricity
    double alpha;       // 1 / a, 1/AU
    double sqrt_gm;     // sqrt(GM), AU^1.5 / day
    double period_days; // orbital period (elliptic), else 0
    double p[3], qv[3]; // unit vectors toward perihelion and 90 degrees ahead
};

// Solves Kepler's equation for chi at dt_days from perihelion. chi_hint is
// a starting value (NaN for none: a start is made from the conic). Returns
// true, chi and (when at_solution is not NULL) the Stumpff functions at the
// solution when the iteration settled, false when it did not (or chi would
// overflow the hyperbolic functions).
bool solve_universal(const Conic &c, double dt_days, double chi_hint, double *chi,
                     Stumpff *at_solution = nullptr);

// Position (AU) and velocity (AU/day) of the conic in the frame of p and qv
// dt_days from perihelion; the universal anomaly used (in, out: the hint and
// the solution). Returns false, with the outputs untouched, when Kepler's
// equation was not solved.
bool conic_state(const Conic &c, double dt_days, double *chi, double pos[3], double vel[3]);

// What a solution leaves for the next one on the same conic a moment
// later (the passes of a light-time iteration): its universal anomaly, its
// (folded) days from perihelion, its distance from the centre and its state
// in the orbit's plane (x toward perihelion; AU, AU/day), and the
// coefficients of the series of the motion about it. NaN: no solution yet.
struct KeplerTrack {
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double chi = kNone, dt = kNone, r = kNone;
    double x = kNone, y = kNone, vx = kNone, vy = kNone;
    double u = kNone, p = kNone, w = kNone, f4 = kNone, f5 = kNone, g5 = kNone;
};

// conic_state from the solution in *track: for the position alone (vel
// NULL) close enough to it, by the series of the motion about it; else
// Kepler's equation solved from that solution carried to dt_days (which
// then replaces it), or from the conic when there is none.
bool conic_state(const Conic &c, double dt_days, KeplerTrack *track, double pos[3],
                 double vel[3]);

// The time from perihelion folded into one period around it for an
// elliptic orbit (so a start near the solution exists and chi stays small),
// unchanged for the others.
double fold_period(const Conic &c, double dt_days);

}  // namespace talvex::detail

#endif
