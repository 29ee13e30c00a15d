// SPDX-License-Identifier: MIT
// Asteroids and comets: element sets checked and turned into conics about
// the Sun, their heliocentric states, and their places through the chain
// the planets use, spread over the thread pool.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "constants.h"
#include "ephemeris_object.h"
#include "place_chain.h"
#include "place_chain_2006.h"
#include "small_body_integrator.h"
#include "talvex_model.h"
#include "talvex_small_bodies.h"
#include "thread_pool.h"
#include "universal_kepler.h"
#include "vector_math.h"

namespace {

using talvex::detail::Conic;
using talvex::detail::parallel_for;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Obliquity of the ecliptic of J2000 to the frame's equator, 84381.448
// arcseconds (the IAU 1976 value at J2000.0, the one the Minor Planet
// Center and JPL refer their ecliptic elements to).
constexpr double kObliquityRad = 84381.448 / talvex::detail::kArcsecPerRad;

constexpr std::size_t kBlock = 256;
constexpr std::size_t kParallel = 2048;

double day_fraction_tdb(double jd) {
    double unused, secdiff;
    tdb2tdt(jd, &unused, &secdiff);
    return secdiff / 86400.0;
}

// A date of the element set on TDB.
double to_tdb(double jd, int scale) {
    return scale == TALVEX_SCALE_TDB ? jd : jd + day_fraction_tdb(jd);
}

bool finite(double x) { return std::isfinite(x); }

// The element set's orbit (fills o except its status); returns the status.
short make_orbit(const talvex_ephemeris *eph, const talvex_elements &el, double gm,
                 talvex_orbit &o) {
    const bool form_ok = el.form == TALVEX_MEAN_ANOMALY || el.form == TALVEX_PERIHELION_TIME;
    const bool scale_ok = el.scale == TALVEX_SCALE_TT || el.scale == TALVEX_SCALE_TDB;
    if (!form_ok || !scale_ok || !finite(el.epoch_jd) || !finite(el.e) || el.e < 0.0 ||
        !finite(el.i_deg) || el.i_deg < 0.0 || el.i_deg > 180.0 || !finite(el.node_deg) ||
        !finite(el.peri_deg))
        return TALVEX_ORBIT_BAD_ELEMENTS;
    const double e = el.e;
    o.e = e;
    o.sqrt_gm = std::sqrt(gm);
    o.epoch_tdb = to_tdb(el.epoch_jd, el.scale);
    if (el.form == TALVEX_MEAN_ANOMALY) {
        if (!finite(el.a_au) || !finite(el.mean_anomaly_deg)) return TALVEX_ORBIT_BAD_ELEMENTS;
        // An open orbit has no semi-major axis of the ellipse's sign; a
        // parabola none at all.
        if ((e >= 1.0 && el.a_au > 0.0) || (e < 1.0 && el.a_au <= 0.0) || e == 1.0)
            return TALVEX_ORBIT_A_MISMATCH;
        o.q_au = el.a_au * (1.0 - e);
        if (!(o.q_au > 0.0) || !finite(o.q_au)) return TALVEX_ORBIT_BAD_PERIHELION;
        o.alpha = 1.0 / el.a_au;
        // Mean motion (rad/day) and the time since perihelion at the epoch.
        const double abs_a = std::fabs(el.a_au);
        const double n = o.sqrt_gm / (abs_a * std::sqrt(abs_a));
        o.tp1 = o.epoch_tdb;
        o.tp2 = -(el.mean_anomaly_deg * talvex::detail::kRadPerDeg) / n;
        if (!finite(o.tp2)) return TALVEX_ORBIT_BAD_ELEMENTS;
    } else {
        if (!finite(el.q_au) || !finite(el.tp_jd)) return TALVEX_ORBIT_BAD_ELEMENTS;
        if (el.q_au <= 0.0) return TALVEX_ORBIT_BAD_PERIHELION;
        o.q_au = el.q_au;
        o.alpha = (1.0 - e) / el.q_au;
        const double tp_tdb = to_tdb(el.tp_jd, el.scale);
        o.tp1 = std::floor(tp_tdb);
        o.tp2 = tp_tdb - o.tp1;
    }
    o.period_days = o.alpha > 0.0
                        ? talvex::detail::kTwoPi / (o.sqrt_gm * o.alpha * std::sqrt(o.alpha))
                        : 0.0;
    // Perihelion and its quadrature in the ecliptic, then to the equator.
    const double i = el.i_deg * talvex::detail::kRadPerDeg;
    const double node = el.node_deg * talvex::detail::kRadPerDeg;
    const double peri = el.peri_deg * talvex::detail::kRadPerDeg;
    const double ci = std::cos(i), si = std::sin(i), cn = std::cos(node), sn = std::sin(node);
    const double cw = std::cos(peri), sw = std::sin(peri);
    const double p_ecl[3] = {cw * cn - sw * sn * ci, cw * sn + sw * cn * ci, sw * si};
    const double q_ecl[3] = {-sw * cn - cw * sn * ci, -sw * sn + cw * cn * ci, cw * si};
    const double ce = std::cos(kObliquityRad), se = std::sin(kObliquityRad);
    auto to_equator = [ce, se](const double v[3], double out[3]) {
        out[0] = v[0];
        out[1] = ce * v[1] - se * v[2];
        out[2] = se * v[1] + ce * v[2];
    };
    o.mag_law = el.mag_law;
    o.mag_p1 = el.mag_p1;
    o.mag_p2 = el.mag_p2;
    to_equator(p_ecl, o.p);
    to_equator(q_ecl, o.qv);
    if (eph != nullptr && !(o.epoch_tdb >= eph->start_jd && o.epoch_tdb <= eph->end_jd))
        return TALVEX_ORBIT_EPOCH_OUTSIDE;
    return 0;
}

Conic conic_of(const talvex_orbit &o) {
    Conic c;
    c.q_au = o.q_au;
    c.e = o.e;
    c.alpha = o.alpha;
    c.sqrt_gm = o.sqrt_gm;
    c.period_days = o.period_days;
    for (int i = 0; i < 3; ++i) {
        c.p[i] = o.p[i];
        c.qv[i] = o.qv[i];
    }
    return c;
}

// Days from perihelion at the TDB date t1 + t2, the large parts first.
double since_perihelion(const talvex_orbit &o, double t1, double t2) {
    return (t1 - o.tp1) + (t2 - o.tp2);
}

void fail(const talvex_orbit_places_out &out, std::size_t i, short code) {
    out.ra_h[i] = out.dec_deg[i] = kNaN;
    for (double *a : {out.dist_au, out.sun_dist_au, out.light_dist_au, out.elongation_deg,
                      out.phase_deg, out.mag})
        if (a) a[i] = kNaN;
    out.status[i] = code;
}

double norm(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The arguments of the angle between a and b, well conditioned at any
// angle: its arc tangent atan2(*y, *x) (radians), and the tangent of half
// of it, |a x b| / (|a| |b| + a.b), returned (no trigonometry).
double angle_args(const double a[3], const double b[3], double *y, double *x) {
    const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                 cz = a[0] * b[1] - a[1] * b[0];
    *x = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    *y = std::sqrt(cx * cx + cy * cy + cz * cz);
    return *y / (norm(a) * norm(b) + *x);
}

// The IAU H, G magnitude (Bowell et al. 1989, in Asteroids II) from the
// tangent of half the phase angle: phi1 = exp(-3.33 tan^0.63), phi2 =
// exp(-1.87 tan^1.22), the powers from one logarithm.
double hg_magnitude(double h, double g, double r_au, double delta_au, double tan_half) {
    const double log_tan = std::log(tan_half);
    const double phi1 = std::exp(-3.33 * std::exp(0.63 * log_tan));
    const double phi2 = std::exp(-1.87 * std::exp(1.22 * log_tan));
    const double r_delta = r_au * delta_au;
    // 5 log10(r delta) - 2.5 log10((1 - G) phi1 + G phi2)
    return h + 2.5 * std::log10(r_delta * r_delta / ((1.0 - g) * phi1 + g * phi2));
}

// The Sun's barycentric state at a frame's date (AU of the file, AU/day),
// and for an IAU 2006 frame its acceleration (AU/day^2; zeros otherwise).
struct SunState {
    short status;
    double pos[3], vel[3];
    double acc[3] = {0.0, 0.0, 0.0};
};

// The Sun's acceleration at the frame's date from its velocity a quarter
// of a day before (or after, at the file's start), the difference's error
// (the jerk over an eighth of a day, 2e-12 AU/day^2) far below what it
// corrects.
void set_sun_acceleration(const talvex_frame &f, SunState &s) {
    constexpr double h = 0.25;
    for (const double step : {-h, h}) {
        double pos[3], vel[3];
        if (f.eph->state(f.tdb1, f.tdb2 + step, 10, TALVEX_SSB, pos, vel) != 0) continue;
        for (int k = 0; k < 3; ++k) s.acc[k] = (vel[k] - s.vel[k]) / step;
        return;
    }
}

// The four arc tangents a place ends with, as (y, x) pairs: its right
// ascension, declination, elongation from the Sun and phase angle.
constexpr int kAngles = 4;
struct Angles {
    double y[kAngles], x[kAngles];
    double distance;
};

// One body's place at one frame through the chain of the frame's model,
// but for its four arc tangents: writes element i of out except the right
// ascension, declination, elongation and phase, whose arguments go to
// *angles, and returns true; or fails element i and returns false.
// source(t1, t2, pos, vel, helio) gives the body's barycentric state (AU of
// the file, AU/day) and heliocentric position at the TDB date t1 + t2, and
// returns 0 or the status the place fails with.
template <class Source>
bool chain_place_to_angles(const talvex_frame &f, int place, const talvex_orbit &o,
                           const talvex_orbit_places_out &out, std::size_t i,
                           const Source &source, Angles *angles) {
    const talvex::detail::Viewpoint v = talvex::detail::viewpoint(f, place);
    double helio[3] = {kNaN, kNaN, kNaN};      // from the Sun, at the last retarded time
    double body_bary[3] = {kNaN, kNaN, kNaN};  // at the last retarded time
    short source_status = 0;
    auto bary = [&](double t1, double t2, double pos[3], double vel[3]) -> short {
        source_status = source(t1, t2, pos, vel, helio);
        if (source_status != 0) return source_status;
        for (int k = 0; k < 3; ++k) body_bary[k] = pos[k];
        return 0;
    };
    // An IAU 2006 frame takes the planets' chain of that model: the light
    // time iterated until the retarded date settles, deflection by the
    // frame's bodies (the Sun's at the body's retarded place), aberration,
    // the CIRS or the true equator; a classical frame the classical chain.
    const bool modern = f.model == TALVEX_MODEL_IAU2006;
    double distance = kNaN;
    const talvex::detail::LightTime lt = talvex::detail::light_time(
        bary, f.tdb1, f.tdb2, v.bary_pos, &distance,
        modern ? talvex::detail::kLightTimeConverged : talvex::detail::kLightTimeTolerance);
    if (lt.status != 0) {
        fail(out, i, source_status != 0 ? source_status : lt.status);
        return false;
    }
    double dir[3];
    if (modern)
        talvex::detail::body_direction_2006(f, place, lt.pos, body_bary, 0, dir);
    else
        talvex::detail::correct(f, place, v, lt.pos, lt.tau_days, dir);
    // As vector2radec takes them.
    angles->y[0] = dir[1];
    angles->x[0] = dir[0];
    angles->y[1] = dir[2];
    angles->x[1] = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    angles->distance = distance;
    if (out.dist_au) out.dist_au[i] = distance;
    const double r = norm(helio);
    const double delta = lt.tau_days * talvex::detail::kLightAuPerDay;
    if (out.sun_dist_au) out.sun_dist_au[i] = r;
    if (out.light_dist_au) out.light_dist_au[i] = delta;
    const double sun[3] = {-v.helio_pos[0], -v.helio_pos[1], -v.helio_pos[2]};
    angle_args(lt.pos, sun, &angles->y[2], &angles->x[2]);
    const double to_sun[3] = {-helio[0], -helio[1], -helio[2]};
    const double to_obs[3] = {-lt.pos[0], -lt.pos[1], -lt.pos[2]};
    const double tan_half = angle_args(to_sun, to_obs, &angles->y[3], &angles->x[3]);
    if (out.mag) {
        if (o.mag_law != TALVEX_MAG_HG)  // the comets' law takes no phase angle
            out.mag[i] = talvex_small_body_magnitude(o.mag_law, o.mag_p1, o.mag_p2, r, delta, 0.0);
        else if (r > 0.0 && delta > 0.0)
            out.mag[i] = hg_magnitude(o.mag_p1, o.mag_p2, r, delta, tan_half);
        else
            out.mag[i] = kNaN;
    }
    return true;
}

// Element i of out finished from the arc tangents at[] of its angles.
void finish_place(const Angles &angles, const double at[kAngles],
                  const talvex_orbit_places_out &out, std::size_t i) {
    double ra, dec;
    talvex::detail::finish_radec(angles.y[1], angles.x[1], at[0], at[1], &ra, &dec);
    // Never a success with a value that is not one.
    if (!(std::isfinite(ra) && std::isfinite(dec) && std::isfinite(angles.distance)))
        return fail(out, i, TALVEX_ORBIT_NOT_CONVERGED);
    out.ra_h[i] = ra;
    out.dec_deg[i] = dec;
    if (out.elongation_deg) out.elongation_deg[i] = at[2] * talvex::detail::kDegPerRad;
    if (out.phase_deg) out.phase_deg[i] = at[3] * talvex::detail::kDegPerRad;
    out.status[i] = 0;
}

// One body's place at one frame, whole (the arc tangents one at a time).
template <class Source>
void chain_place(const talvex_frame &f, int place, const talvex_orbit &o,
                 const talvex_orbit_places_out &out, std::size_t i, const Source &source) {
    Angles angles;
    if (!chain_place_to_angles(f, place, o, out, i, source, &angles)) return;
    double at[kAngles];
    for (int k = 0; k < kAngles; ++k) at[k] = std::atan2(angles.y[k], angles.x[k]);
    finish_place(angles, at, out, i);
}

// One body's place at one frame on its conic, but for its arc tangents (as
// chain_place_to_angles).
bool orbit_place(const talvex_frame &f, const SunState &sun, int place, const talvex_orbit &o,
                 const talvex_orbit_places_out &out, std::size_t i, Angles *angles) {
    short early = f.status != 0 ? f.status : o.status;
    if (early == 0 && sun.status != 0) early = static_cast<short>(sun.status + 10);
    if (early != 0) {
        fail(out, i, early);
        return false;
    }
    const Conic c = conic_of(o);
    // The elements' AU in the file's.
    const double scale = TALVEX_ELEMENTS_AU_KM / f.eph->au_km;
    talvex::detail::KeplerTrack track;  // the last solution starts the next pass
    // The Sun moves along its velocity at the date over the light time: its
    // barycentric acceleration (about 1e-8 AU/day^2, the planets' pull) moves
    // it by 0.5 a tau^2 from that line, 0.15 m for a main-belt asteroid (0.02
    // microarcsecond) and 40 m at 40 AU (1.4 microarcseconds). The IAU 2006
    // chain adds that term (sun.acc), the rest (the jerk's, below 1e-13 AU
    // at 50 AU) well below a microarcsecond; the classical one keeps the line.
    const bool modern = f.model == TALVEX_MODEL_IAU2006;
    // The places take the body's positions alone (the light time, the
    // deflection and the aberration need no velocity of the source): its
    // velocity is left NaN, never a value that is not one.
    auto conic = [&](double t1, double t2, double pos[3], double vel[3], double helio[3]) -> short {
        double hp[3];
        if (!talvex::detail::conic_state(c, since_perihelion(o, t1, t2), &track, hp, nullptr))
            return TALVEX_ORBIT_NOT_CONVERGED;
        const double dt = (t1 - f.tdb1) + (t2 - f.tdb2);
        for (int k = 0; k < 3; ++k) {
            helio[k] = hp[k] * scale;
            pos[k] = modern ? sun.pos[k] + dt * (sun.vel[k] + 0.5 * dt * sun.acc[k]) + helio[k]
                            : sun.pos[k] + dt * sun.vel[k] + helio[k];
            vel[k] = kNaN;
        }
        return 0;
    };
    return chain_place_to_angles(f, place, o, out, i, conic, angles);
}

// The places of one orbit at m frames from its perturbed motion: the state
// integrated from the epoch to each frame's date, then, for each pass of the
// light time, from there back to the retarded date; the Sun's state read
// from the file at each retarded date. Writes elements j n + k of out.
void perturbed_places(const talvex_frame *frames, std::size_t m, int place, std::size_t n,
                      std::size_t k, const talvex_orbit &o, const talvex::detail::Forces &forces,
                      const talvex_orbit_places_out &out) {
    const talvex_ephemeris *eph = frames[0].eph;
    double y0[6];
    const short s0 = talvex::detail::epoch_state(eph, o, y0, y0 + 3);
    talvex::detail::Forces own = talvex::detail::forces_on(forces, o);
    std::vector<double> t1(m), t2(m), pos(3 * m), vel(3 * m);
    std::vector<short> st(m, 0);
    for (std::size_t j = 0; j < m; ++j) {
        t1[j] = frames[j].tdb1;
        t2[j] = frames[j].tdb2;
    }
    if (s0 == 0)
        talvex::detail::integrate_dates(eph, own, o.epoch_tdb, 0.0, y0, m, t1.data(), t2.data(),
                                        talvex::detail::kDefaultTolerance, pos.data(), vel.data(),
                                        st.data());
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t i = j * n + k;
        const talvex_frame &f = frames[j];
        if (f.status != 0) {
            fail(out, i, f.status);
            continue;
        }
        const short sj = s0 != 0 ? s0 : st[j];
        if (sj != 0) {
            fail(out, i, sj);
            continue;
        }
        const double *yj = &pos[3 * j], *vj = &vel[3 * j];
        double h = 1.0;  // the step tried first, then the one the last pass took
        auto integrated = [&](double r1, double r2, double p[3], double v[3],
                              double helio[3]) -> short {
            double y[6] = {yj[0], yj[1], yj[2], vj[0], vj[1], vj[2]};
            // From the frame's date to the retarded one, days from f.tdb1.
            double s = f.tdb2;
            const double s_end = (r1 - f.tdb1) + r2;
            if (s_end != s) {
                const short is = talvex::detail::integrate_to(eph, own, f.tdb1, &s, s_end, y, &h,
                                                              talvex::detail::kDefaultTolerance);
                if (is != 0) return is;
            }
            double sp[3], sv[3];
            if (const short es = eph->state(r1, r2, 10, TALVEX_SSB, sp, sv); es != 0)
                return static_cast<short>(es + 10);
            for (int c = 0; c < 3; ++c) {
                p[c] = y[c];
                v[c] = y[3 + c];
                helio[c] = y[c] - sp[c];
            }
            return 0;
        };
        chain_place(f, place, o, out, i, integrated);
    }
}

bool valid_place(int place) { return place >= TALVEX_ASTROMETRIC && place <= TALVEX_TOPOCENTRIC; }

// A known kind of place, frames of one ephemeris, each with a site where
// the kind needs one.
bool places_arguments_ok(const talvex_frame *frames, std::size_t m, int place,
                         const talvex_orbit *orbits) {
    if (!valid_place(place) || frames == nullptr || orbits == nullptr) return false;
    const bool site_needed = place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC;
    for (std::size_t j = 0; j < m; ++j)
        if ((site_needed && !frames[j].has_site) || frames[j].eph != frames[0].eph) return false;
    return true;
}

}  // namespace

extern "C" {

double talvex_small_body_magnitude(int law, double p1, double p2, double r_au, double delta_au,
                                   double phase_deg) {
    if (!(r_au > 0.0 && delta_au > 0.0)) return kNaN;
    if (law == TALVEX_MAG_COMET) return p1 + 5.0 * std::log10(delta_au) + p2 * std::log10(r_au);
    if (law != TALVEX_MAG_HG) return kNaN;
    return hg_magnitude(p1, p2, r_au, delta_au,
                        std::tan(0.5 * phase_deg * talvex::detail::kRadPerDeg));
}

void talvex_orbits_init(const talvex_ephemeris *eph, std::size_t n,
                        const talvex_elements *elements, double gm, talvex_orbit *orbits,
                        short *status, int threads) {
    const bool gm_ok = gm == 0.0 || (std::isfinite(gm) && gm > 0.0);
    const double gm_used = gm == 0.0 ? TALVEX_GM_SUN_GAUSS : gm;
    parallel_for(n, kBlock * 4, kParallel * 4, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            talvex_orbit o{};
            short s = gm_ok ? make_orbit(eph, elements[k], gm_used, o) : TALVEX_BAD_ARGUMENT;
            o.status = s;
            orbits[k] = o;
            if (status) status[k] = s;
        }
    });
}

void talvex_orbit_states(std::size_t n, const talvex_orbit *orbits, std::size_t m,
                         const double *tdb1, const double *tdb2, double *pos_au,
                         double *vel_au_day, short *status, int threads) {
    parallel_for(n * m, kBlock, kParallel, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t j = i / n, k = i % n;
            const talvex_orbit &o = orbits[k];
            double pos[3] = {kNaN, kNaN, kNaN}, vel[3] = {kNaN, kNaN, kNaN};
            short s = o.status;
            if (s == 0) {
                const double t1 = tdb1[j], t2 = tdb2 ? tdb2[j] : 0.0;
                double chi = kNaN;
                if (!(std::isfinite(t1) && std::isfinite(t2)))
                    s = TALVEX_BAD_INPUT;
                else if (!talvex::detail::conic_state(conic_of(o), since_perihelion(o, t1, t2),
                                                      &chi, pos, vel))
                    s = TALVEX_ORBIT_NOT_CONVERGED;
                if (s != 0)
                    for (int c = 0; c < 3; ++c) pos[c] = vel[c] = kNaN;
            }
            for (int c = 0; c < 3; ++c) {
                pos_au[3 * i + c] = pos[c];
                vel_au_day[3 * i + c] = vel[c];
            }
            status[i] = s;
        }
    });
}

void talvex_orbit_places(const talvex_frame *frames, std::size_t m, int place, std::size_t n,
                         const talvex_orbit *orbits, const talvex_orbit_places_out *out,
                         int threads) {
    const talvex_orbit_places_out &o = *out;
    if (!places_arguments_ok(frames, m, place, orbits)) {
        for (std::size_t i = 0; i < n * m; ++i) fail(o, i, TALVEX_BAD_ARGUMENT);
        return;
    }
    std::vector<SunState> suns(m);
    for (std::size_t j = 0; j < m; ++j) {
        SunState &s = suns[j];
        s.status = frames[j].status == 0 ? frames[j].eph->state(frames[j].tdb1, frames[j].tdb2, 10,
                                                                  TALVEX_SSB, s.pos, s.vel)
                                         : frames[j].status;
        if (s.status == 0 && frames[j].model == TALVEX_MODEL_IAU2006)
            set_sun_acceleration(frames[j], s);
    }
    // The places in runs of kRun, their arc tangents in one call of the
    // vector functions per run (each element through the same routine
    // wherever it lies, so that the split between threads changes nothing).
    constexpr std::size_t kRun = 64;
    parallel_for(n * m, kBlock, kParallel, threads, [&](std::size_t begin, std::size_t end) {
        Angles angles[kRun];
        bool live[kRun];
        double y[kAngles * kRun], x[kAngles * kRun], at[kAngles * kRun];
        for (std::size_t b0 = begin; b0 < end; b0 += kRun) {
            const std::size_t count = std::min(kRun, end - b0);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t i = b0 + k;
                live[k] = orbit_place(frames[i / n], suns[i / n], place, orbits[i % n], o, i,
                                      &angles[k]);
                for (int a = 0; a < kAngles; ++a) {
                    y[kAngles * k + a] = live[k] ? angles[k].y[a] : 0.0;
                    x[kAngles * k + a] = live[k] ? angles[k].x[a] : 1.0;
                }
            }
            talvex::detail::atan2_array(y, x, at, kAngles * count);
            for (std::size_t k = 0; k < count; ++k)
                if (live[k]) finish_place(angles[k], &at[kAngles * k], o, b0 + k);
        }
    });
}

void talvex_orbit_places_perturbed(const talvex_frame *frames, std::size_t m, int place,
                                   std::size_t n, const talvex_orbit *orbits,
                                   const talvex_perturbers *extra,
                                   const talvex_orbit_places_out *out, int threads) {
    const talvex_orbit_places_out &o = *out;
    if (!places_arguments_ok(frames, m, place, orbits)) {
        for (std::size_t i = 0; i < n * m; ++i) fail(o, i, TALVEX_BAD_ARGUMENT);
        return;
    }
    if (n * m == 0) return;
    const talvex::detail::Forces forces = talvex::detail::forces_of(frames[0].eph, 0, extra);
    if (!forces.ok) {
        for (std::size_t i = 0; i < n * m; ++i) fail(o, i, TALVEX_BAD_ARGUMENT);
        return;
    }
    // One body per task: its integration runs through all the dates.
    parallel_for(n, 1, 2, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            perturbed_places(frames, m, place, n, k, orbits[k], forces, o);
    });
}

}  // extern "C"
