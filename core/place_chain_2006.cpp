// SPDX-License-Identifier: MIT
#include "place_chain_2006.h"

#include <cmath>
#include <limits>

#include "constants.h"
#include "isa_variants.h"
#include "place_chain.h"
#include "place_kernels.h"
#include "vector_math.h"

namespace talvex::detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDaysPerYear = 365.25;
constexpr double kRadPerArcsec = 1.0 / 206264.80624709636;
constexpr double kLightKmPerS = 299792.458;

double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double a[3], const double b[3], double out[3]) {
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
// v / |v| into u, and |v|; a null vector stays null.
double unit(const double v[3], double u[3]) {
    const double r = std::sqrt(dot(v, v));
    for (int i = 0; i < 3; ++i) u[i] = r > 0.0 ? v[i] / r : 0.0;
    return r;
}

// What the chain needs of the observer: barycentric position (AU),
// heliocentric direction and distance, barycentric velocity in units of c
// and sqrt(1 - v^2), and how many of the frame's bodies deflect its light.
struct Observer {
    double eb[3], eh[3], em, v[3], bm1;
    int deflectors;
};

Observer observer_of(const talvex_frame &f, int place) {
    const Viewpoint vp = viewpoint(f, place);
    Observer o;
    double v2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        o.eb[i] = vp.bary_pos[i];
        o.v[i] = vp.bary_vel[i] / f.c_au_day;
        v2 += o.v[i] * o.v[i];
    }
    o.em = unit(vp.helio_pos, o.eh);
    o.bm1 = std::sqrt(1.0 - v2);
    // The Earth (the last body) deflects the light reaching a site only.
    const bool at_site = place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC;
    o.deflectors = f.deflector_count - (at_site ? 0 : (f.deflector_count > 3 ? 1 : 0));
    return o;
}

// The deflections of the direction p (unit, from the observer) of a source
// at infinity (q_of returns nothing) or at bary (the source's barycentric
// position) by the frame's first `count` bodies, skipping body `skip`. Each
// body is taken where it was when the light passed it.
void deflect_all(const talvex_frame &f, const Observer &o, const double *bary, int skip,
                 double p[3]) {
    const double days_per_au = 1.0 / f.c_au_day;
    for (int b = 0; b < o.deflectors; ++b) {
        if (f.deflector_body[b] == skip) continue;
        double v[3], ev[3], e[3], q[3];
        for (int i = 0; i < 3; ++i) v[i] = o.eb[i] - f.deflector_pos[b][i];
        // Minus the time since the light passed the body (days); none when
        // the observer is nearer the body than the light's closest point.
        double dt = dot(p, v) * days_per_au;
        dt = dt < 0.0 ? dt : 0.0;
        for (int i = 0; i < 3; ++i) ev[i] = v[i] - dt * f.deflector_vel[b][i];
        const double em = unit(ev, e);
        if (bary != nullptr) {
            double from_body[3];
            for (int i = 0; i < 3; ++i)
                from_body[i] = bary[i] - (f.deflector_pos[b][i] + dt * f.deflector_vel[b][i]);
            unit(from_body, q);
        } else {
            for (int i = 0; i < 3; ++i) q[i] = p[i];
        }
        deflect(f.deflector_mass[b], f.srs_au, q, e, em, f.deflector_limit[b], p);
    }
}

void to_equator(const talvex_frame &f, int place, double p[3]) {
    if (place != TALVEX_APPARENT && place != TALVEX_TOPOCENTRIC) return;
    rotate(f.equator == TALVEX_EQUATOR_TETE ? f.npb : f.gcrs_to_cirs, p, p);
}

}  // namespace

void deflect(double bm, double srs, const double q[3], const double e[3], double em,
             double limit, double p[3]) {
    double qpe[3], eq[3], peq[3];
    for (int i = 0; i < 3; ++i) qpe[i] = q[i] + e[i];
    const double qdqpe = dot(q, qpe);
    const double w = bm * srs / em / (qdqpe > limit ? qdqpe : limit);
    cross(e, q, eq);
    cross(p, eq, peq);
    for (int i = 0; i < 3; ++i) p[i] = p[i] + w * peq[i];
}

void aberrate_2006(const double p[3], const double v[3], double em, double bm1, double srs,
                   double out[3]) {
    const double pdv = dot(p, v);
    const double w1 = 1.0 + pdv / (1.0 + bm1);
    const double w2 = srs / em;
    double q[3], r2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        q[i] = p[i] * bm1 + w1 * v[i] + w2 * (v[i] - pdv * p[i]);
        r2 += q[i] * q[i];
    }
    const double r = std::sqrt(r2);
    for (int i = 0; i < 3; ++i) out[i] = q[i] / r;
}

namespace {

constexpr std::size_t kBlock = 256;

// One block of at most kBlock stars, each step a loop over the block on
// arrays of coordinates, so that the compiler can run the stars side by
// side in vector registers.
[[gnu::always_inline]] inline void star_block_2006_part(
    const talvex_frame &f, const Observer &o, int place, std::size_t m, double years,
    double au_light_years, double km_s_in_au_yr, const double *__restrict sa,
    const double *__restrict ca, const double *__restrict sd, const double *__restrict cd,
    const double *__restrict pm_ra, const double *__restrict pm_dec,
    const double *__restrict parallax, const double *__restrict rv, double *__restrict x,
    double *__restrict y, double *__restrict z) {
    const double eb0 = o.eb[0], eb1 = o.eb[1], eb2 = o.eb[2];
    for (std::size_t k = 0; k < m; ++k) {
        // Rates of right ascension and declination in radians per year,
        // parallax in radians (none for a star without a positive one).
        const double pr = pm_ra[k] * (15.0 / 100.0) * kRadPerArcsec;
        const double pd = pm_dec[k] * (1.0 / 100.0) * kRadPerArcsec;
        const double px_in = parallax[k];
        const double px = px_in > 0.0 ? px_in * kRadPerArcsec : px_in != px_in ? px_in : 0.0;
        const double vr = rv[k];
        const double p0 = ca[k] * cd[k], p1 = sa[k] * cd[k], p2 = sd[k];
        // Space motion to the date the light reaching the observer left
        // the star (the Roemer delay across the observer's offset from the
        // barycentre), and parallax.
        const double dt = years + (p0 * eb0 + p1 * eb1 + p2 * eb2) * au_light_years;
        const double w = km_s_in_au_yr * vr * px;
        const double pdz = pd * p2;
        const double q0 = p0 + dt * (-pr * p1 - pdz * ca[k] + w * p0) - px * eb0;
        const double q1 = p1 + dt * (pr * p0 - pdz * sa[k] + w * p1) - px * eb1;
        const double q2 = p2 + dt * (pd * cd[k] + w * p2) - px * eb2;
        // One division per star: the unit vector by the reciprocal of its
        // length (a rounding apart from three divisions, 1e-16 rad).
        const double inv = 1.0 / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2);
        x[k] = q0 * inv;
        y[k] = q1 * inv;
        z[k] = q2 * inv;
    }
    if (place == TALVEX_ASTROMETRIC) return;
    const double days_per_au = 1.0 / f.c_au_day;
    for (int b = 0; b < o.deflectors; ++b) {
        const double v0 = eb0 - f.deflector_pos[b][0], v1 = eb1 - f.deflector_pos[b][1],
                     v2 = eb2 - f.deflector_pos[b][2];
        const double u0 = f.deflector_vel[b][0], u1 = f.deflector_vel[b][1],
                     u2 = f.deflector_vel[b][2];
        const double gm = f.deflector_mass[b] * f.srs_au, limit = f.deflector_limit[b];
        for (std::size_t k = 0; k < m; ++k) {
            const double p0 = x[k], p1 = y[k], p2 = z[k];
            // The body where it was when the light passed it (never
            // later than now).
            double dt = (p0 * v0 + p1 * v1 + p2 * v2) * days_per_au;
            dt = dt < 0.0 ? dt : 0.0;
            const double e0r = v0 - dt * u0, e1r = v1 - dt * u1, e2r = v2 - dt * u2;
            const double inv_em = 1.0 / std::sqrt(e0r * e0r + e1r * e1r + e2r * e2r);
            const double e0 = e0r * inv_em, e1 = e1r * inv_em, e2 = e2r * inv_em;
            const double qdqpe = p0 * (p0 + e0) + p1 * (p1 + e1) + p2 * (p2 + e2);
            const double wd = gm * inv_em / (qdqpe > limit ? qdqpe : limit);
            // p x (e x p).
            const double c0 = e1 * p2 - e2 * p1, c1 = e2 * p0 - e0 * p2, c2 = e0 * p1 - e1 * p0;
            x[k] = p0 + wd * (p1 * c2 - p2 * c1);
            y[k] = p1 + wd * (p2 * c0 - p0 * c2);
            z[k] = p2 + wd * (p0 * c1 - p1 * c0);
        }
    }
    // Aberration, then the rotation of date.
    const double bv0 = o.v[0], bv1 = o.v[1], bv2 = o.v[2], bm1 = o.bm1, w2 = f.srs_au / o.em;
    const double inv_1_bm1 = 1.0 / (1.0 + bm1);
    const bool rotated = place == TALVEX_APPARENT || place == TALVEX_TOPOCENTRIC;
    double rm[3][3];
    const double(&src)[3][3] = f.equator == TALVEX_EQUATOR_TETE ? f.npb : f.gcrs_to_cirs;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rm[i][j] = rotated ? src[i][j] : (i == j ? 1.0 : 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const double p0 = x[k], p1 = y[k], p2 = z[k];
        const double pdv = p0 * bv0 + p1 * bv1 + p2 * bv2;
        const double w1 = 1.0 + pdv * inv_1_bm1;
        const double a0 = p0 * bm1 + w1 * bv0 + w2 * (bv0 - pdv * p0);
        const double a1 = p1 * bm1 + w1 * bv1 + w2 * (bv1 - pdv * p1);
        const double a2 = p2 * bm1 + w1 * bv2 + w2 * (bv2 - pdv * p2);
        const double inv = 1.0 / std::sqrt(a0 * a0 + a1 * a1 + a2 * a2);
        const double n0 = a0 * inv, n1 = a1 * inv, n2 = a2 * inv;
        x[k] = rm[0][0] * n0 + rm[0][1] * n1 + rm[0][2] * n2;
        y[k] = rm[1][0] * n0 + rm[1][1] * n1 + rm[1][2] * n2;
        z[k] = rm[2][0] * n0 + rm[2][1] * n1 + rm[2][2] * n2;
    }
}

[[gnu::always_inline]] inline void star_block_2006_body(
    const talvex_frame &f, int place, std::size_t n, const double *ra_h, const double *dec_deg,
    const double *pm_ra, const double *pm_dec, const double *parallax, const double *rv,
    double *ra_out, double *dec_out, short *status) {
    const Observer o = observer_of(f, place);
    // Julian years of TDB from J2000.0, the light time for 1 AU in years,
    // and 1 km/s in AU per year (the file's AU, from the speed of light).
    const double years = ((f.tdb1 - kT0) + f.tdb2) / kDaysPerYear;
    const double au_light_years = 1.0 / (f.c_au_day * kDaysPerYear);
    const double km_s_in_au_yr = kDaysPerYear * f.c_au_day / kLightKmPerS;
    double a[kBlock], d[kBlock], sa[kBlock], ca[kBlock], sd[kBlock], cd[kBlock];
    double x[kBlock], y[kBlock], z[kBlock], rho[kBlock], lon[kBlock], lat[kBlock];
    // Absent fields read as zeros.
    static const double zeros[kBlock] = {};
    auto at = [](const double *p, std::size_t k) { return p ? p + k : zeros; };
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        for (std::size_t k = 0; k < m; ++k) {
            a[k] = ra_h[start + k] * 15.0 * kRadPerDeg;
            d[k] = dec_deg[start + k] * kRadPerDeg;
        }
        sin_cos_array(a, sa, ca, m);
        sin_cos_array(d, sd, cd, m);
        star_block_2006_part(f, o, place, m, years, au_light_years, km_s_in_au_yr, sa, ca, sd,
                             cd, at(pm_ra, start), at(pm_dec, start), at(parallax, start),
                             at(rv, start), x, y, z);
        for (std::size_t k = 0; k < m; ++k) rho[k] = std::sqrt(x[k] * x[k] + y[k] * y[k]);
        atan2_array(y, x, lon, m);
        atan2_array(z, rho, lat, m);
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t i = start + k;
            finish_radec(z[k], rho[k], lon[k], lat[k], ra_out + i, dec_out + i);
            const double sum = (ra_h[i] - ra_h[i]) + (dec_deg[i] - dec_deg[i]) +
                               (pm_ra ? pm_ra[i] - pm_ra[i] : 0.0) +
                               (pm_dec ? pm_dec[i] - pm_dec[i] : 0.0) +
                               (parallax ? parallax[i] - parallax[i] : 0.0) +
                               (rv ? rv[i] - rv[i] : 0.0) + (x[k] - x[k]) + (y[k] - y[k]) +
                               (z[k] - z[k]);
            const bool ok = sum == 0.0 && std::fabs(dec_deg[i]) <= 90.0;
            if (status) status[i] = ok ? 0 : TALVEX_BAD_INPUT;
            if (!ok) ra_out[i] = dec_out[i] = kNaN;
        }
    }
}

}  // namespace

void star_block_2006(const talvex_frame &f, int place, std::size_t n, const double *ra_h,
                     const double *dec_deg, const double *pm_ra, const double *pm_dec,
                     const double *parallax, const double *rv, double *ra_out, double *dec_out,
                     short *status) {
    static const auto chosen = Variants<star_block_2006_body>::widest();
    chosen(f, place, n, ra_h, dec_deg, pm_ra, pm_dec, parallax, rv, ra_out, dec_out, status);
}

void body_direction_2006(const talvex_frame &f, int place, const double pos[3],
                         const double bary[3], int skip, double p[3]) {
    unit(pos, p);
    if (place == TALVEX_ASTROMETRIC) return;
    const Observer o = observer_of(f, place);
    deflect_all(f, o, bary, skip, p);
    aberrate_2006(p, o.v, o.em, o.bm1, f.srs_au, p);
    to_equator(f, place, p);
}


}  // namespace talvex::detail
