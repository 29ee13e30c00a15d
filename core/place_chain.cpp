// SPDX-License-Identifier: MIT
#include "place_chain.h"

#include <limits>

#include "constants.h"
#include "isa_variants.h"
#include "orientation.h"
#include "place_chain_2006.h"
#include "vector_math.h"

namespace talvex::detail {

void set_orientation(talvex_frame &f, double mean_obl_deg, double true_obl_deg, double eqeq_s,
                     double dpsi_arcsec, double deps_arcsec) {
    f.mean_obliquity_deg = mean_obl_deg;
    f.true_obliquity_deg = true_obl_deg;
    f.eqeq_s = eqeq_s;
    f.dpsi_arcsec = dpsi_arcsec;
    f.deps_arcsec = deps_arcsec;
    precession_matrix(kT0, f.tdb1 + f.tdb2, f.precession);
    nutation_matrix(mean_obl_deg, true_obl_deg, dpsi_arcsec, f.nutation);
}

void set_site(talvex_frame &f, const site_info *site) {
    sidereal_time(f.ut1_1, f.ut1_2, f.eqeq_s, &f.gast_h);
    f.site = *site;
    f.has_site = 1;
    double pos[3], vel[3];
    terra(site, f.gast_h, pos, vel);
    // True equator and equinox of date -> mean of date -> J2000.0.
    rotate_back(f.nutation, pos, pos);
    rotate_back(f.precession, pos, pos);
    rotate_back(f.nutation, vel, vel);
    rotate_back(f.precession, vel, vel);
    for (int i = 0; i < 3; ++i) {
        f.site_bary_pos[i] = f.earth_bary_pos[i] + pos[i];
        f.site_bary_vel[i] = f.earth_bary_vel[i] + vel[i];
        f.site_helio_pos[i] = f.earth_helio_pos[i] + pos[i];
    }
}

namespace {

// Stars are carried through the chain in blocks of this many, so that the
// vector functions see whole arrays and the temporaries stay in cache.
constexpr std::size_t kBlock = 256;

const double kZeros[kBlock] = {};

const double *or_zeros(const double *p, std::size_t start) { return p ? p + start : kZeros; }

// s = sin x, c = cos x for n elements: the vector library's, or the C
// library's one at a time.
[[gnu::always_inline]] inline void sin_cos(Trig trig, const double *x, double *s, double *c,
                                           std::size_t n) {
    if (trig == Trig::vector) {
        sin_cos_array(x, s, c, n);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        s[k] = std::sin(x[k]);
        c[k] = std::cos(x[k]);
    }
}

// lon = atan2(y, x) and lat = atan2(z, rho) for n directions, likewise.
[[gnu::always_inline]] inline void lon_lat(Trig trig, const double *x, const double *y,
                                           const double *z, const double *rho, double *lon,
                                           double *lat, std::size_t n) {
    if (trig == Trig::vector) {
        atan2_array(y, x, lon, n);
        atan2_array(z, rho, lat, n);
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        lon[k] = std::atan2(y[k], x[k]);
        lat[k] = std::atan2(z[k], rho[k]);
    }
}

// The per-star arithmetic of one block, for one kind of place known when
// compiled, so that the loop carries no test of the kind.
// What the frame gives is copied to locals first, so that nothing the loop
// reads can alias what it writes.
template <int Place>
[[gnu::always_inline]] inline void chain(const talvex_frame &frame, const Viewpoint &view, std::size_t m, double dt_days,
           const double *__restrict sa, const double *__restrict ca,
           const double *__restrict sd, const double *__restrict cd,
           const double *__restrict pm_ra, const double *__restrict pm_dec,
           const double *__restrict parallax, const double *__restrict rv,
           double *__restrict x, double *__restrict y, double *__restrict z,
           double *__restrict rho) {
    talvex_frame f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            f.precession[i][j] = frame.precession[i][j];
            f.nutation[i][j] = frame.nutation[i][j];
        }
    double bary_pos[3], bary_vel[3], helio_pos[3];
    for (int i = 0; i < 3; ++i) {
        bary_pos[i] = view.bary_pos[i];
        bary_vel[i] = view.bary_vel[i];
        helio_pos[i] = view.helio_pos[i];
    }
    const Viewpoint v{bary_pos, bary_vel, helio_pos};
    for (std::size_t k = 0; k < m; ++k) {
        double pos[3], vel[3], bary[3], geo[3], out[3], light_time;
        star_vectors(sa[k], ca[k], sd[k], cd[k], pm_ra[k], pm_dec[k], parallax[k], rv[k], pos,
                     vel);
        // Uniform space motion to the date; the star's position is not
        // retarded.
        move_uniformly(pos, vel, dt_days, bary);
        from_origin(bary, v.bary_pos, geo, &light_time);
        correct(f, Place, v, geo, light_time, out);
        x[k] = out[0];
        y[k] = out[1];
        z[k] = out[2];
        rho[k] = std::sqrt(out[0] * out[0] + out[1] * out[1]);
    }
}

// The same block for the engine's arrays, through the direction chain of
// place_kernels.h: the outputs are directions of about unit length (the
// astrometric one excepted), and a star whose offset from the observer
// overflows when squared gets NaN components.
template <int Place>
[[gnu::always_inline]] inline void direction_chain(
    const talvex_frame &frame, const Viewpoint &view, std::size_t m, double dt_days,
    const double *__restrict sa, const double *__restrict ca, const double *__restrict sd,
    const double *__restrict cd, const double *__restrict pm_ra,
    const double *__restrict pm_dec, const double *__restrict parallax,
    const double *__restrict rv, double *__restrict x, double *__restrict y,
    double *__restrict z, double *__restrict rho) {
    const DirectionConstants k = direction_constants(view.bary_pos, view.bary_vel,
                                                     view.helio_pos);
    // Precession then nutation as one matrix: N P.
    double np[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            np[i][j] = frame.nutation[i][0] * frame.precession[0][j] +
                       frame.nutation[i][1] * frame.precession[1][j] +
                       frame.nutation[i][2] * frame.precession[2][j];
    for (std::size_t s = 0; s < m; ++s) {
        double off[3], out[3];
        const double per_dist = star_offset_direct(sa[s], ca[s], sd[s], cd[s], pm_ra[s],
                                                   pm_dec[s], parallax[s], rv[s], dt_days,
                                                   k.obs, off);
        const double d2 = off[0] * off[0] + off[1] * off[1] + off[2] * off[2];
        const double d = std::sqrt(d2);
        // 0, or NaN for an offset that the full chain could not square: NaN
        // or infinite components, or more than kLargestOffsetAu away.
        const double guard = d * kArcsecPerRad <= kLargestOffsetAu * usable_parallax(parallax[s])
                                 ? d2 - d2
                                 : std::numeric_limits<double>::quiet_NaN();
        if (Place == TALVEX_ASTROMETRIC) {
            for (int i = 0; i < 3; ++i) out[i] = off[i] + guard;
        } else {
            const double inv_d = 1.0 / d;
            double u[3], bent[3];
            for (int i = 0; i < 3; ++i) u[i] = off[i] * inv_d;
            deflect_direction(u, k.sun_dist * per_dist * inv_d, k, bent);
            aberrate_direction(bent, k, out);
            for (int i = 0; i < 3; ++i) out[i] += guard;
            if (Place == TALVEX_APPARENT) rotate(np, out, out);
        }
        x[s] = out[0];
        y[s] = out[1];
        z[s] = out[2];
        rho[s] = std::sqrt(out[0] * out[0] + out[1] * out[1]);
    }
}

// The block's directions by kind of place: the full chain one star at a
// time (the classical functions), the direction chain for the arrays.
[[gnu::always_inline]] inline void block_directions(
    const talvex_frame &f, const Viewpoint &v, int place, Trig trig, std::size_t m,
    double dt_days, const double *sa, const double *ca, const double *sd, const double *cd,
    const double *pr, const double *pd, const double *px, const double *vr, double *x,
    double *y, double *z, double *rho) {
    const int kind = place == TALVEX_ASTROMETRIC                              ? TALVEX_ASTROMETRIC
                     : place == TALVEX_VIRTUAL || place == TALVEX_LOCAL ? TALVEX_VIRTUAL
                                                                        : TALVEX_APPARENT;
    if (trig == Trig::vector) {
        switch (kind) {
        case TALVEX_ASTROMETRIC:
            direction_chain<TALVEX_ASTROMETRIC>(f, v, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr,
                                                x, y, z, rho);
            return;
        case TALVEX_VIRTUAL:
            direction_chain<TALVEX_VIRTUAL>(f, v, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr, x,
                                            y, z, rho);
            return;
        default:
            direction_chain<TALVEX_APPARENT>(f, v, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr, x,
                                             y, z, rho);
            return;
        }
    }
    switch (kind) {
    case TALVEX_ASTROMETRIC:
        chain<TALVEX_ASTROMETRIC>(f, v, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr, x, y, z, rho);
        return;
    case TALVEX_VIRTUAL:
        chain<TALVEX_VIRTUAL>(f, v, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr, x, y, z, rho);
        return;
    default:
        chain<TALVEX_APPARENT>(f, v, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr, x, y, z, rho);
        return;
    }
}

}  // namespace

namespace {

// Statuses of a block: 0, or TALVEX_BAD_INPUT with NaN outputs for a star
// with a non-finite field or a declination beyond the poles, one so far
// away or so fast that its vectors overflow when squared (a parallax below
// about 1.5e-149", a motion of 1e200: its direction is no longer
// resolved), and any whose place came out non-finite. x - x is 0 exactly
// when x is finite (NaN for NaN and infinities); selects only, so that the
// loops vectorise.
[[gnu::always_inline]] inline void mark_failures(
    std::size_t m, const double *__restrict ra_in, const double *__restrict dec_in,
    const double *__restrict pr, const double *__restrict pd, const double *__restrict px,
    const double *__restrict vr, const double *__restrict z, const double *__restrict rho,
    double *__restrict ra_o, double *__restrict dec_o, short *__restrict st) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double flag[kBlock];  // 0 for a star computed, NaN for one that fails
    for (std::size_t k = 0; k < m; ++k) {
        const double r2 = rho[k] * rho[k] + z[k] * z[k];
        const double ra = ra_o[k], dec = dec_o[k];
        const double sum = (ra_in[k] - ra_in[k]) + (dec_in[k] - dec_in[k]) + (pr[k] - pr[k]) +
                           (pd[k] - pd[k]) + (px[k] - px[k]) + (vr[k] - vr[k]) + (r2 - r2) +
                           (ra - ra) + (dec - dec);
        flag[k] = std::fabs(dec_in[k]) <= 90.0 ? sum : nan;
    }
    // The places in a loop of their own, as sums with -0 (x + -0 is x for
    // every x) rather than selects of the values already stored, which the
    // compiler makes conditional stores: SSE2 has none, and the loop would
    // not vectorise on the baseline x86-64.
    for (std::size_t k = 0; k < m; ++k) {
        const double keep = flag[k] == 0.0 ? -0.0 : nan;
        ra_o[k] = ra_o[k] + keep;
        dec_o[k] = dec_o[k] + keep;
    }
    // The statuses in a loop of their own: one that mixes them with the
    // doubles does not vectorise.
    for (std::size_t k = 0; k < m; ++k) st[k] = flag[k] == 0.0 ? 0 : TALVEX_BAD_INPUT;
}

[[gnu::always_inline]] inline void star_block_body(
    const talvex_frame &f, int place, std::size_t n, const double *ra_h, const double *dec_deg,
    const double *pm_ra, const double *pm_dec, const double *parallax, const double *rv,
    double *ra_out, double *dec_out, short *status, Trig trig) {
    const Viewpoint v = viewpoint(f, place);
    // Days of TDB from the catalog epoch J2000.0.
    const double dt_days = (f.tdb1 - kT0) + f.tdb2;

    double a[kBlock], d[kBlock], sa[kBlock], ca[kBlock], sd[kBlock], cd[kBlock];
    double x[kBlock], y[kBlock], z[kBlock], rho[kBlock], lon[kBlock], lat[kBlock];
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        for (std::size_t k = 0; k < m; ++k) {
            a[k] = ra_h[start + k] * 15.0 * kRadPerDeg;
            d[k] = dec_deg[start + k] * kRadPerDeg;
        }
        sin_cos(trig, a, sa, ca, m);
        sin_cos(trig, d, sd, cd, m);
        const double *pr = or_zeros(pm_ra, start), *pd = or_zeros(pm_dec, start);
        const double *px = or_zeros(parallax, start), *vr = or_zeros(rv, start);
        block_directions(f, v, place, trig, m, dt_days, sa, ca, sd, cd, pr, pd, px, vr, x, y, z,
                         rho);
        lon_lat(trig, x, y, z, rho, lon, lat, m);
        for (std::size_t k = 0; k < m; ++k)
            finish_radec(z[k], rho[k], lon[k], lat[k], ra_out + start + k, dec_out + start + k);
        if (status == nullptr) continue;
        mark_failures(m, ra_h + start, dec_deg + start, pr, pd, px, vr, z, rho, ra_out + start,
                      dec_out + start, status + start);
    }
}


}  // namespace

void star_block(const talvex_frame &f, int place, std::size_t n, const double *ra_h,
                const double *dec_deg, const double *pm_ra, const double *pm_dec,
                const double *parallax, const double *rv, double *ra_out, double *dec_out,
                short *status, Trig trig) {
    if (f.model == TALVEX_MODEL_IAU2006) {
        star_block_2006(f, place, n, ra_h, dec_deg, pm_ra, pm_dec, parallax, rv, ra_out, dec_out,
                        status);
        return;
    }
    static const auto chosen = Variants<star_block_body>::widest();
    chosen(f, place, n, ra_h, dec_deg, pm_ra, pm_dec, parallax, rv, ra_out, dec_out, status,
           trig);
}

namespace {

// One block of at most kBlock stars of catalog_to_j2000. Every input is read
// into locals before any output is written, so outputs may be the inputs.
[[gnu::always_inline]] inline void to_j2000_block(std::size_t m, bool modern, bool nan_is_zero,
                                                  bool move, double dt_days, const StarFields &in,
                                                  std::size_t start, const StarFieldsOut &out,
                                                  short *status, Trig trig) {
    double ra[kBlock], dec[kBlock], pmr[kBlock], pmd[kBlock], par[kBlock], rv[kBlock];
    double d[kBlock], sd[kBlock], cd[kBlock], a[kBlock], sa[kBlock], ca[kBlock];
    const double *pr_in = or_zeros(in.pm_ra, start), *pd_in = or_zeros(in.pm_dec, start);
    const double *px_in = or_zeros(in.parallax, start), *rv_in = or_zeros(in.rv, start);
    double bad[kBlock];  // 0 for a usable star, NaN otherwise
    for (std::size_t k = 0; k < m; ++k) {
        ra[k] = in.ra[start + k];
        dec[k] = in.dec[start + k];
        // x != x only for NaN: a field not measured, when so asked.
        pmr[k] = nan_is_zero && pr_in[k] != pr_in[k] ? 0.0 : pr_in[k];
        pmd[k] = nan_is_zero && pd_in[k] != pd_in[k] ? 0.0 : pd_in[k];
        par[k] = nan_is_zero && px_in[k] != px_in[k] ? 0.0 : px_in[k];
        rv[k] = nan_is_zero && rv_in[k] != rv_in[k] ? 0.0 : rv_in[k];
        // x - x is 0 exactly when x is finite (NaN for NaN and infinities).
        const double sum = (ra[k] - ra[k]) + (dec[k] - dec[k]) + (pmr[k] - pmr[k]) +
                           (pmd[k] - pmd[k]) + (par[k] - par[k]) + (rv[k] - rv[k]);
        bad[k] = sum == 0.0 && std::fabs(dec[k]) <= 90.0 ? 0.0
                                                         : std::numeric_limits<double>::quiet_NaN();
        d[k] = dec[k] * kRadPerDeg;
    }
    if (move) sin_cos(trig, d, sd, cd, m);
    // The cosine of the conversion is the C library's, so that a star's
    // catalog fields are those of transform_hip to the last bit.
    if (modern)
        for (std::size_t k = 0; k < m; ++k)
            modern_to_catalog(ra[k], std::cos(d[k]), pmr[k], pmd[k], par[k], &ra[k], &pmr[k],
                              &pmd[k], &par[k]);
    if (move) {
        double x[kBlock], y[kBlock], z[kBlock], rho[kBlock], vx[kBlock], vy[kBlock], vz[kBlock];
        double lon[kBlock], lat[kBlock];
        for (std::size_t k = 0; k < m; ++k) a[k] = ra[k] * 15.0 * kRadPerDeg;
        sin_cos(trig, a, sa, ca, m);
        for (std::size_t k = 0; k < m; ++k) {
            double pos[3], vel[3], moved[3];
            star_vectors(sa[k], ca[k], sd[k], cd[k], pmr[k], pmd[k], par[k], rv[k], pos, vel);
            move_uniformly(pos, vel, dt_days, moved);
            x[k] = moved[0];
            y[k] = moved[1];
            z[k] = moved[2];
            rho[k] = std::sqrt(moved[0] * moved[0] + moved[1] * moved[1]);
            // A position moved beyond the doubles, or so far that its square
            // is (an absurd epoch or velocity), gives finite-looking angles:
            // it fails instead.
            const double r2 = moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2];
            bad[k] += (r2 - r2);
            vx[k] = vel[0];
            vy[k] = vel[1];
            vz[k] = vel[2];
        }
        lon_lat(trig, x, y, z, rho, lon, lat, m);
        for (std::size_t k = 0; k < m; ++k) {
            finish_radec(z[k], rho[k], lon[k], lat[k], &ra[k], &dec[k]);
            a[k] = ra[k] * 15.0 * kRadPerDeg;
            d[k] = dec[k] * kRadPerDeg;
        }
        sin_cos(trig, a, sa, ca, m);
        sin_cos(trig, d, sd, cd, m);
        for (std::size_t k = 0; k < m; ++k) {
            const double pos[3] = {x[k], y[k], z[k]}, vel[3] = {vx[k], vy[k], vz[k]};
            catalog_motion(pos, vel, sa[k], ca[k], sd[k], cd[k], rv[k], &pmr[k], &pmd[k],
                           &par[k], &rv[k]);
        }
    }
    for (std::size_t k = 0; k < m; ++k) {
        // A star whose fields overflowed on the way fails as a bad one does.
        const double sum = (ra[k] - ra[k]) + (dec[k] - dec[k]) + (pmr[k] - pmr[k]) +
                           (pmd[k] - pmd[k]) + (par[k] - par[k]) + (rv[k] - rv[k]) + bad[k];
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const bool ok = sum == 0.0;
        out.ra_h[start + k] = ok ? ra[k] : nan;
        out.dec_deg[start + k] = ok ? dec[k] : nan;
        out.pm_ra_s_cy[start + k] = ok ? pmr[k] : nan;
        out.pm_dec_arcsec_cy[start + k] = ok ? pmd[k] : nan;
        out.parallax_arcsec[start + k] = ok ? par[k] : nan;
        out.rv_km_s[start + k] = ok ? rv[k] : nan;
        if (status) status[start + k] = ok ? 0 : TALVEX_BAD_INPUT;
    }
}

[[gnu::always_inline]] inline void to_j2000_body(std::size_t n, int units, int missing,
                                                 double epoch_jd, const StarFields &in,
                                                 const StarFieldsOut &out, short *status,
                                                 Trig trig) {
    const bool modern = units == TALVEX_MODERN_UNITS;
    const bool nan_is_zero = missing == TALVEX_NAN_IS_ZERO;
    // Days of TDB from the catalog's epoch to J2000.0; none at J2000.0, where
    // the fields stand as given (converted only).
    const bool move = epoch_jd != kT0;
    const double dt_days = kT0 - epoch_jd;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        to_j2000_block(m, modern, nan_is_zero, move, dt_days, in, start, out, status, trig);
    }
}

}  // namespace

void catalog_to_j2000(std::size_t n, int units, int missing, double epoch_jd,
                      const StarFields &in, const StarFieldsOut &out, short *status, Trig trig) {
    static const auto chosen = Variants<to_j2000_body>::widest();
    chosen(n, units, missing, epoch_jd, in, out, status, trig);
}

}  // namespace talvex::detail
