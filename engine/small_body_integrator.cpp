// SPDX-License-Identifier: MIT
// Perturbed motion of a small body: its barycentric state integrated under
// the attraction of the Sun, the planets, the Earth and the Moon, read from
// the ephemeris file itself at every step, as the DE integrations model
// them: point masses in the parametrized post-Newtonian n-body equations
// (Einstein-Infeld-Hoffmann; T. D. Moyer, Formulation for Observed and
// Computed Values of Deep Space Network Data Types, JPL, 2003, eq. 4-61;
// E. M. Standish and J. G. Williams in the Explanatory Supplement to the
// Astronomical Almanac, 3rd ed., 2013, eq. 8.1), the Sun's J2 and the
// Sun's loss of mass where the file gives them. The integrator is Gragg's modified midpoint rule extrapolated to
// zero step by Bulirsch and Stoer (W. H. Press et al., Numerical Recipes,
// 3rd ed., section 17.3; E. Hairer, S. P. Norsett, G. Wanner, Solving
// Ordinary Differential Equations I, section II.9), with the step chosen
// from the extrapolation's own error estimate.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "small_body_integrator.h"

#include "ephemeris_object.h"
#include "thread_pool.h"
#include "universal_kepler.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The most bodies of the file that pull (the Sun, eight planetary systems
// less the Earth-Moon one, the Earth and the Moon).
constexpr int kMaxBodies = 12;

}  // namespace

namespace talvex::detail {

Forces forces_of(const talvex_ephemeris *eph, int exclude, const talvex_perturbers *extra) {
    Forces f;
    auto constant = [eph](const char *name, double *v) {
        return talvex_ephemeris_constant(eph, name, v) == 0 && std::isfinite(*v) && *v > 0.0;
    };
    double gms, gmb, emrat, clight;
    static const char *const planet[] = {"GM1", "GM2", nullptr, "GM4", "GM5",
                                         "GM6", "GM7", "GM8", "GM9"};
    if (!constant("GMS", &gms) || !constant("GMB", &gmb) || !constant("EMRAT", &emrat) ||
        !constant("CLIGHT", &clight))
        return f;
    f.gm_sun = gms;
    const double c_au_day = clight * 86400.0 / eph->au_km;
    f.c2 = c_au_day * c_au_day;
    if (exclude != 10) f.bodies.push_back({10, gms});
    if (exclude == 10) f.self_gm = gms;
    for (int b = 1; b <= 9; ++b) {
        if (b == 3) continue;
        double gm;
        if (!constant(planet[b - 1], &gm)) return f;
        if (b == exclude)
            f.self_gm = gm;
        else
            f.bodies.push_back({b, gm});
    }
    // The Earth and the Moon apart, from the Earth-Moon barycentre's GM.
    const double gm_earth = gmb * emrat / (1.0 + emrat), gm_moon = gmb / (1.0 + emrat);
    if (exclude != 3) f.bodies.push_back({3, gm_earth});
    if (exclude != 11) f.bodies.push_back({11, gm_moon});
    if (exclude == 3) f.self_gm = gm_earth;
    if (exclude == 11) f.self_gm = gm_moon;
    // The PPN parameters of the integration (general relativity, 1, where
    // the file does not say).
    double v;
    if (talvex_ephemeris_constant(eph, "BETA", &v) == 0 && std::isfinite(v)) f.beta = v;
    if (talvex_ephemeris_constant(eph, "GAMMA", &v) == 0 && std::isfinite(v)) f.gamma = v;
    // The Sun's J2 about its pole (right ascension 286.13 deg, declination
    // 63.87 deg in the ICRF: B. A. Archinal et al., Celest. Mech. Dyn. Astr.
    // 130:22, 2018), when the file gives J2SUN and the radius ASUN (km).
    double j2, asun;
    if (constant("J2SUN", &j2) && constant("ASUN", &asun)) {
        f.j2_sun = j2;
        f.sun_radius = asun / eph->au_km;
        const double ra = 286.13 * kDegree, dec = 63.87 * kDegree;
        f.sun_pole[0] = std::cos(dec) * std::cos(ra);
        f.sun_pole[1] = std::cos(dec) * std::sin(ra);
        f.sun_pole[2] = std::sin(dec);
    }
    // The Sun's mass loss, GMSDOT (relative, per Julian year) from the
    // epoch of the constants JDEPOC (DE440: -9e-14 per year).
    double rate, epoch;
    if (talvex_ephemeris_constant(eph, "GMSDOT", &rate) == 0 && std::isfinite(rate) &&
        rate != 0.0 && constant("JDEPOC", &epoch)) {
        f.gm_sun_rate = rate / 365.25;
        f.gm_sun_epoch = epoch;
    }
    f.conic_scale = TALVEX_ELEMENTS_AU_KM / eph->au_km;
    if (extra != nullptr && extra->n > 0) {
        if (extra->orbits == nullptr || extra->gm == nullptr) return f;
        for (std::size_t k = 0; k < extra->n; ++k) {
            const talvex_orbit &o = extra->orbits[k];
            const double gm = extra->gm[k];
            if (o.status != 0 || !(std::isfinite(gm) && gm > 0.0)) return f;
            const Conic c{o.q_au, o.e, o.alpha, o.sqrt_gm, o.period_days,
                          {o.p[0], o.p[1], o.p[2]}, {o.qv[0], o.qv[1], o.qv[2]}};
            f.conics.push_back({c, o.tp1, o.tp2, gm, &o, kNaN});
        }
    }
    f.ok = true;
    return f;
}

namespace {

// Two records of one orbit: the same conic, perihelion date and orientation.
bool same_orbit(const talvex_orbit &a, const talvex_orbit &b) {
    if (a.q_au != b.q_au || a.e != b.e || a.alpha != b.alpha || a.tp1 != b.tp1 || a.tp2 != b.tp2)
        return false;
    for (int i = 0; i < 3; ++i)
        if (a.p[i] != b.p[i] || a.qv[i] != b.qv[i]) return false;
    return true;
}

}  // namespace

Forces forces_on(const Forces &f, const talvex_orbit &o) {
    Forces out = f;
    out.conics.clear();
    for (const ConicPerturber &c : f.conics)
        if (!same_orbit(*c.orbit, o)) out.conics.push_back(c);
    return out;
}

}  // namespace talvex::detail

namespace {

using talvex::detail::ConicPerturber;
using talvex::detail::Forces;
using talvex::detail::Perturber;

// A status of derivative: a perturber's conic could not be solved (not a
// state read's, which are below 10).
constexpr short kConicFailed = -1;

// Whether the pull of file body a on b (and b on a) enters the others'
// accelerations and potentials in the post-Newtonian terms: the Sun with
// every body, and the Earth with the Moon. The planets' pulls on one
// another are at most 0.4 % of the Sun's on them (Jupiter on Saturn), and
// leaving them out of terms that are 1e-8 of the Newtonian pull moves
// DE440's planets by 0.03 m (Jupiter) to 7 m (Mercury) in ten years, the
// integration's own noise (a tolerance of 1e-15 instead of 1e-14 moves
// Mercury by 3 m), for a fifth of the pairs.
bool pair_counts(int a, int b) {
    return a == 10 || b == 10 || (a == 3 && b == 11) || (a == 11 && b == 3);
}

// The heliocentric state of a perturber at TDB t0 + s: position, velocity
// and acceleration (the conic's own, -GM r / r^3), elements' AU and days.
bool conic_at(ConicPerturber &c, double t0, double s, double out[9]) {
    if (!talvex::detail::conic_state(c.conic, (t0 - c.tp1) + (s - c.tp2), &c.chi, out, out + 3))
        return false;
    const double r2 = out[0] * out[0] + out[1] * out[1] + out[2] * out[2];
    const double k = -(c.conic.sqrt_gm * c.conic.sqrt_gm) / (r2 * std::sqrt(r2));
    for (int i = 0; i < 3; ++i) out[6 + i] = k * out[i];
    return true;
}

// Readies each perturber for a step from s to s + h: its states at the two
// ends (the end of the step before reused), and whether the polynomial
// holds over the step: the body turns by at most half a radian about the
// Sun within it (the polynomial's relative error is then below 1e-6, a
// millionth of the body's pull; a main-belt asteroid turns by 0.04 radian
// in ten days). Returns false when a conic could not be solved.
bool prepare_conics(Forces &f, double t0, double s, double h) {
    const double end = s + h;
    for (ConicPerturber &c : f.conics) {
        if (c.base != t0) {  // states kept from an integration about another date
            c.at[0] = c.at[1] = NAN;
            c.base = t0;
        }
        if (c.at[0] != s) {
            if (c.at[1] == s) {
                std::copy(c.state[1], c.state[1] + 9, c.state[0]);
            } else if (!conic_at(c, t0, s, c.state[0])) {
                return false;
            }
            c.at[0] = s;
        }
        if (c.at[1] != end) {
            if (!conic_at(c, t0, end, c.state[1])) return false;
            c.at[1] = end;
        }
        double turn = 0.0;
        for (const double *y : {c.state[0], c.state[1]}) {
            const double r = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
            const double v = std::sqrt(y[3] * y[3] + y[4] * y[4] + y[5] * y[5]);
            turn = std::max(turn, v * std::fabs(h) / r);
        }
        c.exact = !(turn <= 0.5) || end == s;
    }
    return true;
}

// The weights of the quintic Hermite polynomial at t0 + s within a step
// from at0 to at1 (the same for every perturber: prepare_conics readies
// them all for one step): of the position, velocity and acceleration at
// the start, then at the end.
struct HermiteWeights {
    double p0, v0, a0, p1, v1, a1;
};

HermiteWeights hermite_weights(double at0, double at1, double s) {
    const double h = at1 - at0;
    const double u = (s - at0) / h;
    const double u2 = u * u, u3 = u2 * u, u4 = u3 * u, u5 = u4 * u;
    return {1.0 - 10.0 * u3 + 15.0 * u4 - 6.0 * u5,
            (u - 6.0 * u3 + 8.0 * u4 - 3.0 * u5) * h,
            0.5 * (u2 - 3.0 * u3 + 3.0 * u4 - u5) * h * h,
            10.0 * u3 - 15.0 * u4 + 6.0 * u5,
            (-4.0 * u3 + 7.0 * u4 - 3.0 * u5) * h,
            0.5 * (u3 - 2.0 * u4 + u5) * h * h};
}

// The perturber's heliocentric position within the step readied by
// prepare_conics, from the polynomial's weights there.
void hermite(const ConicPerturber &c, const HermiteWeights &w, double pos[3]) {
    const double *a = c.state[0], *b = c.state[1];
    for (int i = 0; i < 3; ++i)
        pos[i] = w.p0 * a[i] + w.v0 * a[3 + i] + w.a0 * a[6 + i] + w.p1 * b[i] +
                 w.v1 * b[3 + i] + w.a1 * b[6 + i];
}

// d(state)/dt at TDB t0 + s (days): y = (position, velocity), barycentric,
// AU and AU/day. Returns the first failing state's status, kConicFailed, or
// 0.
short derivative(const talvex_ephemeris *eph, Forces &f, double t0, double s, const double y[6],
                 double dy[6]) {
    double acc[3] = {0.0, 0.0, 0.0};
    double sun[3] = {0.0, 0.0, 0.0};
    bool have_sun = false;
    // The file's bodies: barycentric states and GMs.
    const int nb = static_cast<int>(f.bodies.size());
    double bp[kMaxBodies][3], bv[kMaxBodies][3], mu[kMaxBodies];
    for (int j = 0; j < nb; ++j) {
        const Perturber &p = f.bodies[static_cast<std::size_t>(j)];
        const short st = eph->state(t0, s, p.body, TALVEX_SSB, bp[j], bv[j]);
        if (st != 0) return st;
        mu[j] = p.gm;
        if (p.body == 10) {
            if (f.gm_sun_rate != 0.0)
                mu[j] = p.gm * (1.0 + f.gm_sun_rate * ((t0 - f.gm_sun_epoch) + s));
            for (int i = 0; i < 3; ++i) sun[i] = bp[j][i];
            have_sun = true;
        }
    }
    // The Newtonian accelerations of the file's bodies and the potential at
    // each (GM/r of the others, the integrated body's own mass included),
    // which the post-Newtonian terms take. (Kept through a step instead of
    // made at every evaluation, they move DE440's planets by 2-18 m in ten
    // years: the Sun's acceleration turns with Mercury and Venus within a
    // long step.)
    double aj[kMaxBodies][3] = {}, uj[kMaxBodies] = {}, rij[kMaxBodies], dij[kMaxBodies][3];
    for (int j = 0; j < nb; ++j) {
        for (int i = 0; i < 3; ++i) dij[j][i] = bp[j][i] - y[i];  // r_j - r_i
        const double r2 = dij[j][0] * dij[j][0] + dij[j][1] * dij[j][1] + dij[j][2] * dij[j][2];
        rij[j] = std::sqrt(r2);
    }
    for (int j = 0; j < nb; ++j) {
        if (f.self_gm != 0.0) {
            const double r2 = rij[j] * rij[j];
            const double k = f.self_gm / (r2 * rij[j]);
            for (int i = 0; i < 3; ++i) aj[j][i] -= k * dij[j][i];
            uj[j] += f.self_gm / rij[j];
        }
        for (int k = j + 1; k < nb; ++k) {
            if (!pair_counts(f.bodies[static_cast<std::size_t>(j)].body,
                             f.bodies[static_cast<std::size_t>(k)].body))
                continue;
            double d[3];
            for (int i = 0; i < 3; ++i) d[i] = bp[k][i] - bp[j][i];
            const double q2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double q = std::sqrt(q2), inv3 = 1.0 / (q2 * q);
            for (int i = 0; i < 3; ++i) {
                aj[j][i] += mu[k] * inv3 * d[i];
                aj[k][i] -= mu[j] * inv3 * d[i];
            }
            uj[j] += mu[k] / q;
            uj[k] += mu[j] / q;
        }
    }
    // The PPN n-body acceleration of the body at r_i with velocity v_i:
    //   sum_j mu_j (r_j - r_i) / r_ij^3 {1 - 2(beta + gamma)/c^2 sum_k mu_k/r_ik
    //     - (2 beta - 1)/c^2 sum_(k != j) mu_k/r_jk + gamma v_i^2/c^2
    //     + (1 + gamma) v_j^2/c^2 - 2(1 + gamma)/c^2 v_i.v_j
    //     - 3/(2c^2) [(r_i - r_j).v_j / r_ij]^2 + 1/(2c^2) (r_j - r_i).a_j}
    //   + 1/c^2 sum_j mu_j / r_ij^3 {(r_i - r_j).[(2 + 2 gamma) v_i - (1 + 2 gamma) v_j]} (v_i - v_j)
    //   + (3 + 4 gamma)/(2c^2) sum_j mu_j a_j / r_ij
    const double *vi = y + 3;
    const double vi2 = vi[0] * vi[0] + vi[1] * vi[1] + vi[2] * vi[2];
    double ui = 0.0;
    for (int j = 0; j < nb; ++j) ui += mu[j] / rij[j];
    const double bg = f.beta, gm = f.gamma, inv_c2 = 1.0 / f.c2;
    for (int j = 0; j < nb; ++j) {
        const double *d = dij[j], *vj = bv[j], *a = aj[j];
        const double r = rij[j], k = mu[j] / (r * r * r);
        const double vj2 = vj[0] * vj[0] + vj[1] * vj[1] + vj[2] * vj[2];
        const double vivj = vi[0] * vj[0] + vi[1] * vj[1] + vi[2] * vj[2];
        const double rv = -(d[0] * vj[0] + d[1] * vj[1] + d[2] * vj[2]) / r;
        const double ra = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
        const double pn = (-2.0 * (bg + gm) * ui - (2.0 * bg - 1.0) * uj[j] + gm * vi2 +
                           (1.0 + gm) * vj2 - 2.0 * (1.0 + gm) * vivj - 1.5 * rv * rv + 0.5 * ra) *
                          inv_c2;
        double rw = 0.0;
        for (int i = 0; i < 3; ++i)
            rw -= d[i] * ((2.0 + 2.0 * gm) * vi[i] - (1.0 + 2.0 * gm) * vj[i]);
        for (int i = 0; i < 3; ++i)
            acc[i] += k * d[i] * (1.0 + pn) + k * inv_c2 * rw * (vi[i] - vj[i]) +
                      (1.5 + 2.0 * gm) * inv_c2 * mu[j] * a[i] / r;
    }
    // The Sun's J2: -3/2 J2 GM R^2 / r^5 [(1 - 5 z^2/r^2) r + 2 z k], r from
    // the Sun, z = r.k along its pole k.
    if (f.j2_sun != 0.0 && have_sun) {
        const double r[3] = {y[0] - sun[0], y[1] - sun[1], y[2] - sun[2]};
        const double *k = f.sun_pole;
        const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        const double z = r[0] * k[0] + r[1] * k[1] + r[2] * k[2];
        const double c = -1.5 * f.j2_sun * f.gm_sun * f.sun_radius * f.sun_radius /
                         (r2 * r2 * std::sqrt(r2));
        for (int i = 0; i < 3; ++i) acc[i] += c * ((1.0 - 5.0 * z * z / r2) * r[i] + 2.0 * z * k[i]);
    }
    if (!f.conics.empty()) {
        // The added bodies about the Sun (read here when it is left out of
        // the forces).
        if (!have_sun) {
            double vel[3];
            if (const short st = eph->state(t0, s, 10, TALVEX_SSB, sun, vel); st != 0) return st;
        }
        const ConicPerturber &first = f.conics.front();
        const HermiteWeights w = hermite_weights(first.at[0], first.at[1], s);
        for (ConicPerturber &c : f.conics) {
            double hp[3];
            if (c.exact) {
                double hv[3];
                if (!talvex::detail::conic_state(c.conic, (t0 - c.tp1) + (s - c.tp2), &c.chi, hp,
                                                 hv))
                    return kConicFailed;
            } else {
                hermite(c, w, hp);
            }
            const double pos[3] = {sun[0] + f.conic_scale * hp[0], sun[1] + f.conic_scale * hp[1],
                                   sun[2] + f.conic_scale * hp[2]};
            double d[3];
            for (int i = 0; i < 3; ++i) d[i] = pos[i] - y[i];
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const double k = c.gm / (r2 * std::sqrt(r2));
            for (int i = 0; i < 3; ++i) acc[i] += k * d[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        dy[i] = y[3 + i];
        dy[3 + i] = acc[i];
    }
    return 0;
}

// Substep counts of the extrapolation (the even sequence 2, 4, 6, ...).
constexpr int kLevels = 9;
constexpr int kSubsteps[kLevels] = {2, 4, 6, 8, 10, 12, 14, 16, 18};

// One Bulirsch-Stoer step of size h from (t0 + s, y): the extrapolated state
// in y_out, and the level at which its error estimate (relative to tol,
// weighted by the state's scale) fell below 1; 0 when it never did.
// status: a failing state read.
int bs_step(const talvex_ephemeris *eph, Forces &f, double t0, double s, const double y[6],
            double h, double tol, double y_out[6], double *err_out, short *status) {
    double table[kLevels][kLevels][6];  // table[k][j]: level k, j extrapolations
    double scale[6];
    const double rscale = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    const double vscale = std::sqrt(y[3] * y[3] + y[4] * y[4] + y[5] * y[5]);
    for (int i = 0; i < 3; ++i) {
        scale[i] = rscale;
        scale[3 + i] = vscale;
    }
    if (!prepare_conics(f, t0, s, h)) {
        *status = kConicFailed;
        return 0;
    }
    double dy0[6];
    *status = derivative(eph, f, t0, s, y, dy0);
    if (*status != 0) return 0;
    double err = INFINITY;
    for (int k = 0; k < kLevels; ++k) {
        // Modified midpoint rule with n substeps.
        const int n = kSubsteps[k];
        const double sub = h / n;
        double zm[6], z[6], dz[6];
        for (int i = 0; i < 6; ++i) {
            zm[i] = y[i];
            z[i] = y[i] + sub * dy0[i];
        }
        for (int j = 1; j < n; ++j) {
            *status = derivative(eph, f, t0, s + j * sub, z, dz);
            if (*status != 0) return 0;
            for (int i = 0; i < 6; ++i) {
                const double next = zm[i] + 2.0 * sub * dz[i];
                zm[i] = z[i];
                z[i] = next;
            }
        }
        *status = derivative(eph, f, t0, s + h, z, dz);
        if (*status != 0) return 0;
        for (int i = 0; i < 6; ++i) table[k][0][i] = 0.5 * (zm[i] + z[i] + sub * dz[i]);
        // Aitken-Neville extrapolation in (h/n)^2 to zero.
        for (int j = 1; j <= k; ++j) {
            const double ratio = static_cast<double>(kSubsteps[k]) / kSubsteps[k - j];
            const double denom = ratio * ratio - 1.0;
            for (int i = 0; i < 6; ++i)
                table[k][j][i] =
                    table[k][j - 1][i] + (table[k][j - 1][i] - table[k - 1][j - 1][i]) / denom;
        }
        if (k > 0) {
            // The last two extrapolations differ by about the error of the
            // one before the last.
            err = 0.0;
            for (int i = 0; i < 6; ++i) {
                const double e =
                    std::fabs(table[k][k][i] - table[k][k - 1][i]) / (tol * scale[i]);
                err = e > err ? e : err;
            }
            if (err <= 1.0 && k >= 3) {
                for (int i = 0; i < 6; ++i) y_out[i] = table[k][k][i];
                *err_out = err;
                return k;
            }
        }
    }
    *err_out = err;
    return 0;
}

}  // namespace

namespace talvex::detail {

short integrate_to(const talvex_ephemeris *eph, Forces &f, double t0, double *s, double s_end,
                   double y[6], double *h, double tol) {
    const double direction = s_end >= *s ? 1.0 : -1.0;
    int steps = 0;
    while ((s_end - *s) * direction > 0.0) {
        if (++steps > 200000) return TALVEX_ORBIT_NOT_CONVERGED;
        double step = std::fabs(*h) * direction;
        if ((*s + step - s_end) * direction > 0.0) step = s_end - *s;
        double y_new[6], err;
        short status = 0;
        const int level = bs_step(eph, f, t0, *s, y, step, tol, y_new, &err, &status);
        if (status == kConicFailed) return TALVEX_ORBIT_NOT_CONVERGED;
        if (status != 0) return static_cast<short>(status + 10);
        if (level == 0) {
            *h = 0.5 * step;
            if (std::fabs(*h) < 1e-6) return TALVEX_ORBIT_NOT_CONVERGED;
            continue;
        }
        for (int i = 0; i < 6; ++i) y[i] = y_new[i];
        *s += step;
        // Fewer levels than needed: a longer step next time; many: shorter.
        const double grow = level <= 4 ? 1.6 : level >= 7 ? 0.7 : 1.0;
        if (std::fabs(step) >= 0.999 * std::fabs(*h)) *h = std::fabs(step) * grow;
    }
    return 0;
}

void integrate_dates(const talvex_ephemeris *eph, Forces &f, double ep1, double ep2,
                     const double y0[6], std::size_t m, const double *tdb1, const double *tdb2,
                     double tol, double *pos, double *vel, short *status) {
    auto fail = [&](std::size_t j, short code) {
        for (int i = 0; i < 3; ++i) pos[3 * j + i] = vel[3 * j + i] = kNaN;
        status[j] = code;
    };
    // Each date from the epoch, forward and backward apart, in order of
    // distance from it, so that one pass covers them all.
    auto offset = [&](std::size_t j) {
        return (tdb1[j] - ep1) + ((tdb2 ? tdb2[j] : 0.0) - ep2);
    };
    for (int side = 0; side < 2; ++side) {
        std::vector<std::size_t> these;
        for (std::size_t j = 0; j < m; ++j) {
            const double d = offset(j);
            if (!std::isfinite(d)) {
                if (side == 0) fail(j, TALVEX_BAD_INPUT);
                continue;
            }
            if ((side == 0) == (d >= 0.0)) these.push_back(j);
        }
        std::sort(these.begin(), these.end(), [&](std::size_t a, std::size_t b) {
            return std::fabs(offset(a)) < std::fabs(offset(b));
        });
        double y[6] = {y0[0], y0[1], y0[2], y0[3], y0[4], y0[5]};
        double s = 0.0, h = 8.0;
        short failed = 0;
        for (std::size_t j : these) {
            if (failed == 0) failed = integrate_to(eph, f, ep1 + ep2, &s, offset(j), y, &h, tol);
            if (failed != 0) {
                fail(j, failed);
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                pos[3 * j + i] = y[i];
                vel[3 * j + i] = y[3 + i];
            }
            status[j] = 0;
        }
    }
}

short epoch_state(const talvex_ephemeris *eph, const talvex_orbit &o, double pos[3],
                  double vel[3]) {
    if (o.status != 0) return o.status;
    const Conic c{o.q_au, o.e, o.alpha, o.sqrt_gm, o.period_days,
                  {o.p[0], o.p[1], o.p[2]}, {o.qv[0], o.qv[1], o.qv[2]}};
    double chi = kNaN, hp[3], hv[3], sp[3], sv[3];
    if (!conic_state(c, (o.epoch_tdb - o.tp1) - o.tp2, &chi, hp, hv))
        return TALVEX_ORBIT_NOT_CONVERGED;
    if (eph->state(o.epoch_tdb, 0.0, 10, TALVEX_SSB, sp, sv) != 0)
        return TALVEX_ORBIT_EPOCH_OUTSIDE;
    // The elements' AU in the file's.
    const double scale = TALVEX_ELEMENTS_AU_KM / eph->au_km;
    for (int i = 0; i < 3; ++i) {
        pos[i] = sp[i] + hp[i] * scale;
        vel[i] = sv[i] + hv[i] * scale;
    }
    return 0;
}

}  // namespace talvex::detail

namespace {

using talvex::detail::forces_of;
using talvex::detail::integrate_dates;
using talvex::detail::kDefaultTolerance;

}  // namespace

extern "C" {

void talvex_integrate_state(const talvex_ephemeris *eph, double ep1, double ep2,
                            const double pos0[3], const double vel0[3], int exclude,
                            const talvex_perturbers *extra, size_t m, const double *tdb1,
                            const double *tdb2, double tolerance, double *pos, double *vel,
                            short *status) {
    Forces f = forces_of(eph, exclude, extra);
    if (!f.ok) {
        for (size_t j = 0; j < m; ++j) {
            for (int i = 0; i < 3; ++i) pos[3 * j + i] = vel[3 * j + i] = kNaN;
            status[j] = TALVEX_BAD_ARGUMENT;
        }
        return;
    }
    const double y0[6] = {pos0[0], pos0[1], pos0[2], vel0[0], vel0[1], vel0[2]};
    integrate_dates(eph, f, ep1, ep2, y0, m, tdb1, tdb2,
                    tolerance > 0.0 ? tolerance : kDefaultTolerance, pos, vel, status);
}

void talvex_orbits_integrate(const talvex_ephemeris *eph, size_t n, const talvex_orbit *orbits,
                             const talvex_perturbers *extra, size_t m, const double *tdb1,
                             const double *tdb2, double *pos_au, double *vel_au_day,
                             short *status, int threads) {
    const double scale = TALVEX_ELEMENTS_AU_KM / eph->au_km;
    const Forces forces = forces_of(eph, 0, extra);
    talvex::detail::parallel_for(n, 1, 2, threads, [&](size_t begin, size_t end) {
        std::vector<double> p(3 * m), v(3 * m);
        std::vector<short> st(m);
        for (size_t k = begin; k < end; ++k) {
            const talvex_orbit &o = orbits[k];
            double y0[6];
            short s0 = forces.ok ? talvex::detail::epoch_state(eph, o, y0, y0 + 3)
                                 : static_cast<short>(TALVEX_BAD_ARGUMENT);
            if (s0 == 0) {
                Forces own = talvex::detail::forces_on(forces, o);
                integrate_dates(eph, own, o.epoch_tdb, 0.0, y0, m, tdb1, tdb2, kDefaultTolerance,
                                p.data(), v.data(), st.data());
            }
            for (size_t j = 0; j < m; ++j) {
                const size_t i = j * n + k;
                short sj = s0 != 0 ? s0 : st[j];
                double sun_p[3], sun_v[3];
                if (sj == 0) {
                    const short es = eph->state(tdb1[j], tdb2 ? tdb2[j] : 0.0, 10, TALVEX_SSB,
                                                sun_p, sun_v);
                    if (es != 0) sj = es;
                }
                for (int c = 0; c < 3; ++c) {
                    // Heliocentric again, in the elements' AU.
                    pos_au[3 * i + c] = sj == 0 ? (p[3 * j + c] - sun_p[c]) / scale : kNaN;
                    vel_au_day[3 * i + c] = sj == 0 ? (v[3 * j + c] - sun_v[c]) / scale : kNaN;
                }
                status[i] = sj;
            }
        }
    });
}

}  // extern "C"
