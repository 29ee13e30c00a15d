// SPDX-License-Identifier: MIT
// Frames made for a model, and the places and observed coordinates of the
// IAU 2006/2000A model over arrays (talvex_model.h).
#include <cmath>
#include <limits>

#include "constants.h"
#include "ephemeris_object.h"
#include "frame_dates.h"
#include "angles.h"
#include "iau2006.h"
#include "place_chain.h"
#include "place_chain_2006.h"
#include "talvex_engine.h"
#include "talvex_model.h"
#include "thread_pool.h"
#include "vector_math.h"

namespace {

namespace d = talvex::detail;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadPerArcsec = 1.0 / 206264.80624709636;
constexpr double kLightKmPerS = 299792.458;

// An optional input array may be null, and its value then counts as 0 for every k. A null tt2, for
// instance, means that tt1 carries the whole date.
double value(const double *p, std::size_t k) { return p ? p[k] : 0.0; }
bool needs_site(int place) { return place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC; }
bool valid_place(int place) { return place >= TALVEX_ASTROMETRIC && place <= TALVEX_TOPOCENTRIC; }

const talvex_model_options kDefaults = {TALVEX_MODEL_IAU2006, TALVEX_EQUATOR_CIRS, TALVEX_WGS84};

bool valid_options(const talvex_model_options &o) {
    return (o.model == TALVEX_MODEL_CLASSICAL || o.model == TALVEX_MODEL_IAU2006) &&
           (o.equator == TALVEX_EQUATOR_CIRS || o.equator == TALVEX_EQUATOR_TETE) &&
           (o.ellipsoid == TALVEX_WGS84 || o.ellipsoid == TALVEX_GRS80 ||
            o.ellipsoid == TALVEX_IAU1976);
}

// Each pointer is tested because this also runs when the argument check has just found one of the
// output arrays to be null, and because callers without a third output pass nullptr for c.
void fail_all(std::size_t n, short code, double *a, double *b, double *c, short *status) {
    for (std::size_t k = 0; k < n; ++k) {
        if (a) a[k] = kNaN;
        if (b) b[k] = kNaN;
        if (c) c[k] = kNaN;
        if (status) status[k] = code;
    }
}

// A header constant, or the fallback when the file has none.
double constant_or(const talvex_ephemeris *eph, const char *name, double fallback) {
    // v is read only after the lookup returned 0, since it is unset otherwise. The comparison with
    // 0 also turns away a NaN, so the caller can divide by the result.
    double v;
    return talvex_ephemeris_constant(eph, name, &v) == 0 && v > 0.0 ? v : fallback;
}

// Geocentric position (m, ITRS) of a site given in geodetic coordinates on
// an ellipsoid.
void geodetic_to_itrs(int ellipsoid, const site_info &s, double xyz[3]) {
    // The WGS84 values stand unless another ellipsoid is asked for. GRS80 changes the flattening
    // only, while IAU1976 changes the radius as well.
    double a = 6378137.0, f = 1.0 / 298.257223563;
    if (ellipsoid == TALVEX_GRS80) f = 1.0 / 298.257222101;
    if (ellipsoid == TALVEX_IAU1976) {
        a = 6378140.0;
        f = 1.0 / 298.257;
    }
    const double phi = s.latitude * d::kRadPerDeg, lam = s.longitude * d::kRadPerDeg;
    const double sp = std::sin(phi), cp = std::cos(phi);
    // ac and as scale the equatorial and polar components of the surface point. On the equator ac
    // is a, so the point lies a + height from the axis. At a pole with height 0, ac is a / (1 - f)
    // and z becomes a * (1 - f), about 6356752.3 m for WGS84.
    const double w = (1.0 - f) * (1.0 - f);
    const double ac = a / std::sqrt(cp * cp + w * sp * sp);
    const double as = w * ac;
    const double r = (ac + s.height) * cp;
    xyz[0] = r * std::cos(lam);
    xyz[1] = r * std::sin(lam);
    xyz[2] = (as + s.height) * sp;
}

void fill_nan(double v[3]) {
    for (int i = 0; i < 3; ++i) v[i] = kNaN;
}

// The IAU 2006/2000A part of a frame whose dates, TDB and Earth state are
// set: orientation, deflectors, and the site.
short fill_iau2006(talvex_frame &f, const talvex_model_options &o, double xp_arcsec,
                   double yp_arcsec, const site_info *site) {
    const talvex_ephemeris *eph = f.eph;
    f.model = TALVEX_MODEL_IAU2006;
    f.equator = o.equator;
    // The range test that follows is a negated <= rather than a >, so that a NaN t is refused as
    // well. A t of exactly 10 still passes.
    const double t = d::centuries_tt(f.tt1, f.tt2);
    // Years 1000 to 3000: beyond, the precession and nutation series lose
    // their accuracy.
    if (!(std::fabs(t) <= 10.0)) return TALVEX_OUTSIDE_MODEL;

    double gamb, phib, psib, epsa, dpsi, deps;
    // Nutation enters as additions to psib and epsa alone, so one set of four angles gives both
    // matrices. The precession matrix is a rotation, which makes its transpose its inverse, and
    // the product below leaves the pure nutation.
    d::fw_angles_2006(t, &gamb, &phib, &psib, &epsa);
    d::nutation_2006a(t, &dpsi, &deps);
    d::fw_matrix(gamb, phib, psib + dpsi, epsa + deps, f.npb);
    d::fw_matrix(gamb, phib, psib, epsa, f.precession);
    // Nutation = npb precession^T.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            f.nutation[i][j] = f.npb[i][0] * f.precession[j][0] +
                               f.npb[i][1] * f.precession[j][1] +
                               f.npb[i][2] * f.precession[j][2];
    // The bottom row of npb is the celestial pole's direction. s, the CIRS matrix and the equation
    // of the origins all build on it, so npb has to be complete before this point.
    const double x = f.npb[2][0], y = f.npb[2][1];
    f.s_rad = d::cio_locator_2006(f.tt1, f.tt2, x, y);
    d::cirs_matrix(x, y, f.s_rad, f.gcrs_to_cirs);
    f.era_rad = d::earth_rotation_angle(f.ut1_1, f.ut1_2);
    // A finite TT - UT1 so large that UT1 leaves the doubles' reach.
    if (!std::isfinite(f.era_rad)) return TALVEX_BAD_INPUT;
    f.eo_rad = d::equation_of_origins(f.npb, f.s_rad);
    f.sp_rad = d::tio_locator(f.tt1, f.tt2);
    f.xp_rad = xp_arcsec * kRadPerArcsec;
    f.yp_rad = yp_arcsec * kRadPerArcsec;
    const double gast = d::radians_in_circle(f.era_rad - f.eo_rad);
    // GMST 2006 (Capitaine et al. 2003, A&A 412, 567; IERS Conventions 2010
    // eq. 5.32) for the equation of the equinoxes.
    const double gmst =
        f.era_rad +
        (0.014506 +
         (4612.156534 +
          (1.3915817 + (-0.00000044 + (-0.000029956 + (-0.0000000368) * t) * t) * t) * t) *
             t) *
            kRadPerArcsec;
    f.gast_h = gast * 12.0 / M_PI;
    // gast has been brought into one circle but gmst has not, so their difference can be off by
    // whole turns; std::remainder takes the nearest value to zero. With gast 0.0001 and gmst
    // 6.2831 the raw difference is -6.2830, which becomes +0.000185 rad, or about 2.55 seconds of
    // time after the division by 15.
    f.eqeq_s = std::remainder(gast - gmst, 2.0 * M_PI) * 206264.80624709636 / 15.0;
    f.dpsi_arcsec = dpsi / kRadPerArcsec;
    f.deps_arcsec = deps / kRadPerArcsec;
    f.mean_obliquity_deg = epsa * d::kDegPerRad;
    f.true_obliquity_deg = (epsa + deps) * d::kDegPerRad;

    // Constants of the file: the AU (through the speed of light in AU/day),
    // the Sun's mass parameter, the masses of the deflecting bodies.
    talvex_ephemeris_info info;
    talvex_ephemeris_describe(eph, &info);
    // With an AU of 149597870.7 km this is about 173.1446 AU per day. srs_au below is 2GM/c^2 of
    // the Sun in AU, about 1.974e-8 with the fallback GMS, and the deflector masses are therefore
    // given as fractions of the Sun's.
    f.c_au_day = kLightKmPerS * 86400.0 / info.au_km;
    const double gms = constant_or(eph, "GMS", 2.959122082855911e-4);
    f.srs_au = 2.0 * gms / (f.c_au_day * f.c_au_day);
    const double emrat = info.emrat > 0.0 ? info.emrat : 81.30056;
    // GMB covers the Earth and the Moon together. The Earth's share is emrat / (1 + emrat), about
    // 0.98785 for a ratio of 81.30056.
    const double gm_earth = constant_or(eph, "GMB", 8.997011346712499e-10) * emrat / (1.0 + emrat);
    struct Body {
        int number;
        double mass, limit;
    };
    // The Sun's limiter shrinks with the square of this distance beyond 1 AU and stays at 1.0e-6
    // inside it. At 1.0167 AU it is about 9.67e-7, and at 0.983 AU it is 1.0e-6.
    const double helio = std::sqrt(f.earth_helio_pos[0] * f.earth_helio_pos[0] +
                                   f.earth_helio_pos[1] * f.earth_helio_pos[1] +
                                   f.earth_helio_pos[2] * f.earth_helio_pos[2]);
    // Limiters inside each body's disk as seen from the Earth; the Earth's
    // holds the deflection of a source below the horizon (hidden by the
    // Earth) at its value on the horizon.
    const Body bodies[4] = {
        {10, 1.0, 1.0e-6 / (helio * helio > 1.0 ? helio * helio : 1.0)},
        {5, constant_or(eph, "GM5", 2.8253458420837e-07) / gms, 3.0e-9},
        {6, constant_or(eph, "GM6", 8.459715185680659e-08) / gms, 3.0e-10},
        {3, gm_earth / gms, 1.0}};
    // The Earth must stay last in the table: a count of 3 is what leaves it out for an observer
    // without a site.
    f.deflector_count = site != nullptr ? 4 : 3;
    for (int b = 0; b < f.deflector_count; ++b) {
        f.deflector_body[b] = bodies[b].number;
        f.deflector_mass[b] = bodies[b].mass;
        f.deflector_limit[b] = bodies[b].limit;
        // Positions and velocities are barycentric and taken at the frame's own TDB date. A
        // nonzero status ends the fill, and talvex_frame_init_model then overwrites the Earth and
        // site positions with NaN.
        const short s = eph->state(f.tdb1, f.tdb2, bodies[b].number, TALVEX_SSB,
                                   f.deflector_pos[b], f.deflector_vel[b]);
        if (s != 0) return s;
    }

    if (site == nullptr) return 0;
    // The site: ITRS -> TIRS (polar motion, s') -> CIRS (ERA) -> GCRS.
    double itrs[3], tirs[3], pm[3][3];
    geodetic_to_itrs(o.ellipsoid, *site, itrs);
    d::polar_motion_matrix(f.xp_rad, f.yp_rad, f.sp_rad, pm);
    d::rotate_back(pm, itrs, tirs);
    // The Earth rotation angle turns the site about the z axis, and the velocity is the time
    // derivative of that turn. For tirs = (R, 0, 0) and an angle of 0 the position is (R, 0, 0)
    // and the velocity (0, rate * R, 0), due east. Polar motion is treated as constant, so z has
    // no velocity.
    const double se = std::sin(f.era_rad), ce = std::cos(f.era_rad);
    const double pos_m[3] = {ce * tirs[0] - se * tirs[1], se * tirs[0] + ce * tirs[1], tirs[2]};
    const double vel_m_s[3] = {d::kEarthRotationRate * (-se * tirs[0] - ce * tirs[1]),
                               d::kEarthRotationRate * (ce * tirs[0] - se * tirs[1]), 0.0};
    double pos[3], vel[3];
    d::rotate_back(f.gcrs_to_cirs, pos_m, pos);
    d::rotate_back(f.gcrs_to_cirs, vel_m_s, vel);
    // The site vectors are in metres and metres per second while the frame holds AU and AU per
    // day, hence the extra factor of 86400 on the velocity.
    const double au_m = info.au_km * 1000.0;
    for (int i = 0; i < 3; ++i) {
        f.site_bary_pos[i] = f.earth_bary_pos[i] + pos[i] / au_m;
        f.site_bary_vel[i] = f.earth_bary_vel[i] + vel[i] * 86400.0 / au_m;
        f.site_helio_pos[i] = f.earth_helio_pos[i] + pos[i] / au_m;
    }
    // CIRS -> the site's (-hour angle, declination) axes.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f.terrestrial[i][j] = i == j ? 1.0 : 0.0;
    // The order of these four turns matters: Earth rotation with s' first, then polar motion in x
    // and y, and the site's longitude last. talvex_observed applies the finished matrix to every
    // direction, so a change here must keep to the axes it expects.
    d::rotate_z(f.era_rad + f.sp_rad, f.terrestrial);
    d::rotate_y(-f.xp_rad, f.terrestrial);
    d::rotate_x(-f.yp_rad, f.terrestrial);
    d::rotate_z(site->longitude * d::kRadPerDeg, f.terrestrial);
    // The inputs were checked to be finite, but an enormous finite height can still overflow in
    // the arithmetic above. Such a site fails the frame.
    for (int i = 0; i < 3; ++i)
        if (!(std::isfinite(f.site_bary_pos[i]) && std::isfinite(f.site_bary_vel[i])))
            return TALVEX_BAD_INPUT;
    return 0;
}

// One body's place (number 1-11) at an IAU 2006 frame, read from the
// frame's ephemeris object: light time iterated to convergence, then
// deflection, aberration and rotation by kind. Returns the status of
// talvex_body_places; dist_au is the true distance at the date.
short body_place_2006(const talvex_frame &f, int body_number, int place, double *ra_h,
                      double *dec_deg, double *dist_au) {
    // A frame's failure is passed on with 10 added, as are the ephemeris statuses in the lambda
    // below: a date outside the file, status 3, comes out as 13.
    if (f.status != 0) return static_cast<short>(f.status + 10);
    const d::Viewpoint v = d::viewpoint(f, place);
    const talvex_ephemeris *eph = f.eph;
    double body_bary[3];
    // Besides serving light_time, the lambda keeps the body's barycentric position from the latest
    // call. body_direction_2006 needs it next to lt.pos, so the light time has to be solved first.
    auto bary = [eph, body_number, &body_bary](double t1, double t2, double pos[3],
                                               double vel[3]) {
        const short s = eph->state(t1, t2, body_number, TALVEX_SSB, pos, vel);
        for (int i = 0; i < 3; ++i) body_bary[i] = pos[i];
        return s == 0 ? s : static_cast<short>(s + 10);
    };
    double distance = kNaN;
    const d::LightTime lt =
        d::light_time(bary, f.tdb1, f.tdb2, v.bary_pos, &distance, d::kLightTimeConverged);
    if (lt.status != 0) return lt.status;
    double p[3];
    // A body does not deflect its own light.
    d::body_direction_2006(f, place, lt.pos, body_bary, body_number, p);
    vector2radec(p, ra_h, dec_deg);
    *dist_au = distance;
    if (!(std::isfinite(*ra_h) && std::isfinite(*dec_deg) && std::isfinite(distance)))
        return TALVEX_BAD_INPUT;
    return 0;
}

}  // namespace

extern "C" {

short talvex_frame_init_model(const talvex_ephemeris *eph, const talvex_model_options *options,
                              double tt1, double tt2, double delta_t_s, double xp_arcsec,
                              double yp_arcsec, const site_info *site, talvex_frame *frame) {
    if (frame == nullptr) return TALVEX_BAD_ARGUMENT;
    const talvex_model_options &o = options != nullptr ? *options : kDefaults;
    // A refused frame is still filled in with its model and whether a site was given, so that
    // functions handed this frame later can tell what it was meant to be and report its status.
    if (eph == nullptr || !valid_options(o)) {
        *frame = talvex_frame{};
        frame->eph = eph;
        frame->model = o.model;
        frame->has_site = site != nullptr ? 1 : 0;
        return frame->status = TALVEX_BAD_ARGUMENT;
    }
    // The classical frame is made without the polar motion, equator and ellipsoid arguments, which
    // have no effect on it.
    if (o.model == TALVEX_MODEL_CLASSICAL)
        return talvex_frame_init(eph, tt1, tt2, delta_t_s, site, frame);
    talvex_frame &f = *frame;
    const short s = d::frame_dates_and_earth(eph, tt1, tt2, delta_t_s, site, f);
    // frame_dates_and_earth resets the whole frame, so the model and equator can only be set after
    // it. They are set before its status is looked at so that a failed frame carries them too.
    f.model = TALVEX_MODEL_IAU2006;
    f.equator = o.equator;
    if (s != 0) return s;
    // By now the Earth's position has been filled with good values. It is put back to NaN here,
    // and after a failed fill_iau2006, so that a caller who overlooks the status does not compute
    // with it.
    if (!(std::isfinite(xp_arcsec) && std::isfinite(yp_arcsec))) {
        fill_nan(f.earth_bary_pos);
        fill_nan(f.site_bary_pos);
        return f.status = TALVEX_BAD_INPUT;
    }
    const short m = fill_iau2006(f, o, xp_arcsec, yp_arcsec, site);
    if (m != 0) {
        fill_nan(f.earth_bary_pos);
        fill_nan(f.site_bary_pos);
    }
    return f.status = m;
}

void talvex_star_places_pairs_model(const talvex_ephemeris *eph,
                                    const talvex_model_options *options, int place, size_t n,
                                    const double *tt1, const double *tt2,
                                    const double *delta_t_s, const double *xp_arcsec,
                                    const double *yp_arcsec, const site_info *site,
                                    const double *ra_h, const double *dec_deg,
                                    const double *pm_ra_s_cy, const double *pm_dec_arcsec_cy,
                                    const double *parallax_arcsec, const double *rv_km_s,
                                    double *ra_out_h, double *dec_out_deg, short *status,
                                    int threads) {
    const talvex_model_options &o = options != nullptr ? *options : kDefaults;
    if (eph == nullptr || !valid_options(o) || !valid_place(place) ||
        (needs_site(place) && site == nullptr) || tt1 == nullptr || ra_h == nullptr ||
        dec_deg == nullptr || ra_out_h == nullptr || dec_out_deg == nullptr ||
        status == nullptr) {
        fail_all(n, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    if (o.model == TALVEX_MODEL_CLASSICAL) {
        talvex_star_places_pairs(eph, place, n, tt1, tt2, delta_t_s, site, ra_h, dec_deg,
                                 pm_ra_s_cy, pm_dec_arcsec_cy, parallax_arcsec, rv_km_s,
                                 ra_out_h, dec_out_deg, status, threads);
        return;
    }
    // Places that need no site get a frame without one, even if the caller passed a site. Its
    // values are then not checked, and the Earth is not among the deflectors.
    const site_info *frame_site = needs_site(place) ? site : nullptr;
    // Dates are compared exactly, along with delta T and polar motion. A NaN is unequal even to
    // itself, so a star with one forms a run of its own and gets its own failed frame.
    auto same_date = [&](std::size_t a, std::size_t b) {
        return tt1[a] == tt1[b] && value(tt2, a) == value(tt2, b) &&
               value(delta_t_s, a) == value(delta_t_s, b) &&
               value(xp_arcsec, a) == value(xp_arcsec, b) &&
               value(yp_arcsec, a) == value(yp_arcsec, b);
    };
    // An optional array that is null must stay null for star_block_2006, not become null plus an
    // offset.
    auto at = [](const double *p, std::size_t k) { return p ? p + k : nullptr; };
    // The first star's frame, made once and read by every block whose stars
    // share its date: a catalogue at one date costs one frame, not one per
    // block.
    talvex_frame first;
    // With n of 0 there is no tt1[0] to read. The frame is finished before the parallel loop
    // starts and is only read inside it, so the threads can share it without a lock.
    if (n > 0)
        talvex_frame_init_model(eph, &o, tt1[0], value(tt2, 0), value(delta_t_s, 0),
                                value(xp_arcsec, 0), value(yp_arcsec, 0), frame_site, &first);
    d::parallel_for(n, 1024, 512, threads, [&](std::size_t begin, std::size_t end) {
        talvex_frame own;
        for (std::size_t k = begin; k < end;) {
            // Neighbouring stars with the same date are handled as one run. For dates A A B B A in
            // one block, the runs are 0-1 and 4 with the shared frame and 2-3 with the block's
            // own. Unsorted dates still work but cost more frames.
            std::size_t stop = k + 1;
            while (stop < end && same_date(stop, k)) ++stop;
            const bool shared = same_date(k, 0);
            if (!shared)
                talvex_frame_init_model(eph, &o, tt1[k], value(tt2, k), value(delta_t_s, k),
                                        value(xp_arcsec, k), value(yp_arcsec, k), frame_site,
                                        &own);
            const talvex_frame &f = shared ? first : own;
            if (f.status != 0)
                fail_all(stop - k, f.status, ra_out_h + k, dec_out_deg + k, nullptr, status + k);
            else
                d::star_block_2006(f, place, stop - k, ra_h + k, dec_deg + k, at(pm_ra_s_cy, k),
                                   at(pm_dec_arcsec_cy, k), at(parallax_arcsec, k),
                                   at(rv_km_s, k), ra_out_h + k, dec_out_deg + k, status + k);
            k = stop;
        }
    });
}

void talvex_body_places_model(const talvex_ephemeris *eph, const talvex_model_options *options,
                              int body_number, int place, size_t m, const double *tt1,
                              const double *tt2, const double *delta_t_s,
                              const double *xp_arcsec, const double *yp_arcsec,
                              const site_info *site, double *ra_out_h, double *dec_out_deg,
                              double *dist_au, short *status, int threads) {
    const talvex_model_options &o = options != nullptr ? *options : kDefaults;
    if (eph == nullptr || !valid_options(o) || !valid_place(place) ||
        (needs_site(place) && site == nullptr) || tt1 == nullptr || ra_out_h == nullptr ||
        dec_out_deg == nullptr || status == nullptr) {
        fail_all(m, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, dist_au, status);
        return;
    }
    if (o.model == TALVEX_MODEL_CLASSICAL) {
        talvex_body_places(eph, body_number, place, m, tt1, tt2, delta_t_s, site, ra_out_h,
                           dec_out_deg, dist_au, status, threads);
        return;
    }
    // The Earth has no direction as seen from its own centre, so it is allowed only for places
    // with a site. The code 11 matches what body_place_2006 would give, the ephemeris status 1 for
    // a bad body plus 10.
    if (body_number < 1 || body_number > 11 || (body_number == 3 && !needs_site(place))) {
        fail_all(m, 11, ra_out_h, dec_out_deg, dist_au, status);
        return;
    }
    const site_info *frame_site = needs_site(place) ? site : nullptr;
    d::parallel_for(m, 16, 64, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            talvex_frame f;
            talvex_frame_init_model(eph, &o, tt1[k], value(tt2, k), value(delta_t_s, k),
                                    value(xp_arcsec, k), value(yp_arcsec, k), frame_site, &f);
            double ra = kNaN, dec = kNaN, dist = kNaN;
            const short s = body_place_2006(f, body_number, place, &ra, &dec, &dist);
            // The outputs are all or nothing: body_place_2006 may already have written some values
            // when its last check fails.
            if (s != 0) ra = dec = dist = kNaN;
            ra_out_h[k] = ra;
            dec_out_deg[k] = dec;
            if (dist_au) dist_au[k] = dist;
            status[k] = s;
        }
    });
}

void talvex_refraction_constants(double phpa, double tc, double rh, double wl, double *refa,
                                 double *refb) {
    const bool optical = wl <= 100.0;
    // fmax and fmin return the other operand when one is NaN, so NaN inputs end up at a limit and
    // the constants come out finite. A NaN humidity becomes 0, for instance. Callers must
    // therefore check for NaN themselves, as talvex_observed does with refco_ok.
    const double t = std::fmin(std::fmax(tc, -150.0), 200.0);
    const double p = std::fmin(std::fmax(phpa, 0.0), 10000.0);
    const double r = std::fmin(std::fmax(rh, 0.0), 1.0);
    const double w = std::fmin(std::fmax(wl, 0.1), 1.0e6);
    // Water-vapour pressure at the observer (hPa).
    double pw = 0.0;
    if (p > 0.0) {
        // ps is the saturation pressure: at 0 degrees the power is 10^0.7859, about 6.108 hPa,
        // before the small pressure correction. A relative humidity of 1 makes pw equal to ps. The
        // branch avoids a division by zero, and with p at 0 both refraction constants vanish.
        const double ps = std::pow(10.0, (0.7859 + 0.03477 * t) / (1.0 + 0.00412 * t)) *
                          (1.0 + p * (4.5e-6 + 6.0e-10 * t * t));
        pw = r * ps / (1.0 - (1.0 - r) * ps / p);
    }
    // Refractive index minus 1 at the observer.
    const double tk = t + 273.15;
    double gamma;
    if (optical) {
        const double wlsq = w * w;
        gamma = ((77.53484e-6 + (4.39108e-7 + 3.666e-9 / wlsq) / wlsq) * p - 11.2684e-6 * pw) / tk;
    } else {
        gamma = (77.6890e-6 * p - (6.3938e-6 - 0.375463 / tk) * pw) / tk;
    }
    // The height of the homogeneous atmosphere over the Earth's radius
    // (Stone 1996), with its radio adjustment.
    double beta = 4.4474e-6 * tk;
    if (!optical) beta -= 0.0074 * pw * beta;
    *refa = gamma * (1.0 - beta);
    *refb = -gamma * (beta - gamma / 2.0);
}

void talvex_observed(const talvex_frame *frame, size_t n, const double *ra_h,
                     const double *dec_deg, int refraction, double humidity,
                     double wavelength_um, double *zd_deg, double *az_deg, short *status,
                     int threads) {
    if (frame == nullptr || frame->model != TALVEX_MODEL_IAU2006 || !frame->has_site ||
        refraction < TALVEX_REFRACTION_NONE || refraction > TALVEX_REFRACTION_REFCO ||
        ra_h == nullptr || dec_deg == nullptr || zd_deg == nullptr || az_deg == nullptr ||
        status == nullptr) {
        fail_all(n, TALVEX_BAD_ARGUMENT, zd_deg, az_deg, nullptr, status);
        return;
    }
    const talvex_frame &f = *frame;
    // This comes after the argument check, which a failed frame can pass because it keeps its
    // model and has_site. The caller then sees the reason the frame failed.
    if (f.status != 0) {
        fail_all(n, f.status, zd_deg, az_deg, nullptr, status);
        return;
    }
    // The place's equator -> the site's (-HA, Dec) axes: from the true
    // equator and equinox, first onto the CIRS (right ascension + EO).
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = f.terrestrial[i][j];
    // Folding the turn by the equation of the origins into the matrix once lets the loop below
    // treat both equators alike.
    if (f.equator == TALVEX_EQUATOR_TETE) {
        double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        d::rotate_z(-f.eo_rad, r);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = f.terrestrial[i][0] * r[0][j] + f.terrestrial[i][1] * r[1][j] +
                          f.terrestrial[i][2] * r[2][j];
    }
    const double phi = f.site.latitude * d::kRadPerDeg;
    const double sphi = std::sin(phi), cphi = std::cos(phi);
    double refa = 0.0, refb = 0.0;
    if (refraction == TALVEX_REFRACTION_REFCO)
        talvex_refraction_constants(f.site.pressure, f.site.temperature, humidity, wavelength_um,
                                    &refa, &refb);
    const bool refco_ok = std::isfinite(humidity) && std::isfinite(wavelength_um);
    d::parallel_for(n, 1024, 8192, threads, [&](std::size_t begin, std::size_t end) {
        // Blocks of stars: the sines, cosines and arc tangents of a block
        // through the vector routines (vector_math.h), the rest star by star.
        constexpr std::size_t kBlock = 256;
        // The scratch arrays belong to the call handling one range, so threads do not share them.
        // Values past m_k in a short last block are left unset and are not read.
        double ang[2][kBlock], sn[2][kBlock], cn[2][kBlock];
        double ys[kBlock], xs[kBlock], rs[kBlock], zs[kBlock], azs[kBlock], zds[kBlock];
        for (std::size_t start = begin; start < end; start += kBlock) {
            const std::size_t m_k = end - start < kBlock ? end - start : kBlock;
            for (std::size_t i = 0; i < m_k; ++i) {
                ang[0][i] = ra_h[start + i] * 15.0 * d::kRadPerDeg;
                ang[1][i] = dec_deg[start + i] * d::kRadPerDeg;
            }
            d::sin_cos_array(ang[0], sn[0], cn[0], m_k);
            d::sin_cos_array(ang[1], sn[1], cn[1], m_k);
            for (std::size_t i = 0; i < m_k; ++i) {
                const double v[3] = {cn[1][i] * cn[0][i], cn[1][i] * sn[0][i], sn[1][i]};
                double h[3];
                d::rotate(m, v, h);
                // (-HA, Dec) -> (south, east, up).
                const double xa = sphi * h[0] - cphi * h[2];
                const double ya = h[1];
                // Azimuth runs from north through east, so xs is the north component, the negated
                // south one. At latitude 45 a star at (1, 0, 0) in the site's axes gives xa and zs
                // of 0.7071, hence azimuth 180 and zenith distance 45 degrees.
                ys[i] = ya;
                xs[i] = -xa;
                rs[i] = std::sqrt(xa * xa + ya * ya);
                zs[i] = cphi * h[0] + sphi * h[2];
            }
            d::atan2_array(ys, xs, azs, m_k);
            // These are the unrefracted zenith distances. They are final without refraction and
            // the starting point for refract(), while the REFCO branch changes rs and zs and has
            // them computed again. Azimuths need no second pass, because refraction moves a star
            // along its vertical circle.
            d::atan2_array(rs, zs, zds, m_k);
            for (std::size_t i = 0; i < m_k; ++i) {
                const double xa = -xs[i], ya = ys[i], za = zs[i], r = rs[i];
                if (refraction == TALVEX_REFRACTION_REFCO) {
                    // dz = A tan z + B tan^3 z at the observed zenith distance,
                    // by one Newton step from the true one (Green 1987, 4.31),
                    // with precautions near the horizon: the refracted
                    // direction's arc tangent follows, for the whole block.
                    const double rr = r > 1.0e-6 ? r : 1.0e-6;
                    // The floor on r avoids a division by zero at the zenith. The one on z freezes
                    // the cosine used in the formula beyond about 87.1 degrees of zenith distance,
                    // where the tangent would run away.
                    const double zz = za > 0.05 ? za : 0.05;
                    const double tz = rr / zz;
                    // w is B tan^2 z, so the numerator is the refraction at the true zenith
                    // distance and the denominator the slope of the Newton step. At 45 degrees tz
                    // is 1 and del is (A + B) / (1 + 2(A + 3B)).
                    const double w = refb * tz * tz;
                    const double del = (refa + w) * tz / (1.0 + (refa + 3.0 * w) / (zz * zz));
                    // The direction is then tilted towards the zenith by del, taking sin del as
                    // del. The factor g scales both horizontal components equally, which keeps the
                    // azimuth.
                    const double cosdel = 1.0 - del * del / 2.0;
                    const double g = cosdel - del * zz / rr;
                    rs[i] = std::sqrt(xa * g * xa * g + ya * g * ya * g);
                    zs[i] = cosdel * za + del * r;
                } else if (refraction != TALVEX_REFRACTION_NONE) {
                    // refract() at the observed zenith distance, iterated.
                    const double zd0 = zds[i] * d::kDegPerRad;
                    // refract() wants the observed zenith distance, which is the unknown, so each
                    // round feeds in the previous estimate. It ends when the change is at most
                    // 5.0e-5 degrees or the round limit is reached; a NaN also ends it, since its
                    // comparison is false.
                    double zo = zd0, prev;
                    int rounds = 0;
                    do {
                        prev = zo;
                        zo = zd0 - refract(&f.site, static_cast<short>(refraction), prev);
                    } while (std::fabs(zo - prev) > 5.0e-5 &&
                             ++rounds < TALVEX_REFRACTION_ROUNDS);
                    zds[i] = zo * d::kRadPerDeg;
                }
            }
            if (refraction == TALVEX_REFRACTION_REFCO) d::atan2_array(rs, zs, zds, m_k);
            for (std::size_t i = 0; i < m_k; ++i) {
                const std::size_t k = start + i;
                // No azimuth at the zenith or the nadir.
                const double az = xs[i] != 0.0 || ys[i] != 0.0 ? azs[i] : 0.0;
                const double zd = zds[i];
                const double az_deg_k = d::radians_in_circle(az) * d::kDegPerRad;
                // Refraction constants are finite even for a NaN humidity or wavelength, so
                // refco_ok has to be asked separately. A bad star spoils only its own entry.
                const bool ok = std::isfinite(zd) && std::isfinite(az_deg_k) &&
                                (refraction != TALVEX_REFRACTION_REFCO || refco_ok);
                zd_deg[k] = ok ? zd * d::kDegPerRad : kNaN;
                az_deg[k] = ok ? az_deg_k : kNaN;
                status[k] = ok ? 0 : TALVEX_BAD_INPUT;
            }
        }
    });
}

}  // extern "C"
