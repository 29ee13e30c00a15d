// SPDX-License-Identifier: MIT
// Satellites seen from a site: TEME -> pseudo-Earth-fixed by the Greenwich
// mean sidereal time of 1982 (Aoki et al. 1982, the angle TEME is defined
// with), -> ITRS by polar motion, then the site's horizon on WGS84.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sgp4_model.h"
#include "vector_math.h"
#include "talvex_satellites.h"
#include "thread_pool.h"

namespace {

using talvex::detail::parallel_for;
using talvex::detail::Flags;
using talvex::detail::Model;
using talvex::detail::Resonance;
using talvex::detail::sat_blocks;
using talvex::detail::sat_run_batch;
using talvex::detail::sat_unpack;

// The age limit of the array functions, minutes.
double limit_of(double max_age_days) {
    // Only a positive max_age_days can shorten the built-in limit. Zero, a negative value or NaN
    // fails the first comparison and leaves the full limit, as does a value beyond it. With 2 days
    // the result is 2880 minutes, provided that is below the cap.
    double limit = talvex::detail::kSatLongestMinutes;
    if (max_age_days > 0.0 && max_age_days * 1440.0 < limit) limit = max_age_days * 1440.0;
    return limit;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDegToRad = kPi / 180.0;
// One arcsecond is about 4.848e-6 rad. The entry points take the pole coordinates in arcseconds
// and scale them with this before calling rotation_at.
constexpr double kArcsecToRad = kPi / (180.0 * 3600.0);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDayS = 86400.0;
// WGS84 ellipsoid.
constexpr double kWgs84A = 6378.137;
constexpr double kWgs84F = 1.0 / 298.257223563;

// GMST 1982 (radians) and its rate (rad/s) at the UT1 date u1 + u2, with
// the whole days taken out before the sum so that the angle keeps the
// date's full precision.
void gmst82(double u1, double u2, double &angle, double &rate) {
    // Days from J2000, so t counts Julian centuries of UT1 from that epoch. Taking the large
    // constant from u1 alone keeps the small digits held in u2.
    const double d1 = u1 - 2451545.0;
    const double t = (d1 + u2) / 36525.0;
    // Seconds of time. The polynomial leaves out the one full turn per day, which comes in below
    // through the day fractions. They count from noon, as Julian dates do, and the constant term
    // matches that.
    const double g = 67310.54841 + (8640184.812866 + (0.093104 + (-6.2e-6) * t) * t) * t;
    // A whole day is a whole turn and can be dropped. At u1 = 2451545.0, u2 = 0 both fractions are
    // 0 and turns is 67310.54841 / 86400 = 0.77906, an angle of about 280.46 degrees.
    const double f1 = d1 - std::floor(d1);
    const double f2 = u2 - std::floor(u2);
    double turns = f1 + f2 + g / kDayS;
    // floor, unlike truncation, also brings a negative sum into the range from 0 to 1, for dates
    // long before J2000 where g is negative.
    turns -= std::floor(turns);
    angle = turns * kTwoPi;
    const double g_dot = 8640184.812866 + (2.0 * 0.093104 + 3.0 * (-6.2e-6) * t) * t;  // s/cy
    // One turn per day plus the drift of g. At t = 0 the drift is 8640184.812866 / 3155760000 =
    // 0.0027379, so the Earth turns about 1.0027379 times per UT1 day.
    rate = kTwoPi / kDayS * (1.0 + g_dot / (36525.0 * kDayS));
}

struct Site {
    double r[3];             // ITRS, km
    double east[3], north[3], up[3];
};

// Geodetic latitude, longitude and height to an Earth-fixed position in km and the unit vectors of
// the local horizon. Latitude 0, longitude 0, height 0 gives r = (6378.137, 0, 0), east along y,
// north along z and up along x. The inputs must be finite, so callers pass zeros for a site that
// valid_site refuses.
Site make_site(double lat_deg, double lon_deg, double height_m) {
    Site s{};
    const double lat = lat_deg * kDegToRad, lon = lon_deg * kDegToRad;
    const double e2 = kWgs84F * (2.0 - kWgs84F);
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // Radius of curvature in the prime vertical. The z component below scales it by 1 - e2, which
    // at a pole gives the polar radius of about 6356.752 km.
    const double nu = kWgs84A / std::sqrt(1.0 - e2 * sl * sl);
    const double h = height_m / 1000.0;
    s.r[0] = (nu + h) * cl * co;
    s.r[1] = (nu + h) * cl * so;
    s.r[2] = (nu * (1.0 - e2) + h) * sl;
    s.east[0] = -so;
    s.east[1] = co;
    s.east[2] = 0.0;
    s.north[0] = -sl * co;
    s.north[1] = -sl * so;
    s.north[2] = cl;
    s.up[0] = cl * co;
    s.up[1] = cl * so;
    s.up[2] = sl;
    return s;
}

// Fills one whole state, so x must have room for six doubles: position, then velocity.
void fail_state(double *x) {
    for (int c = 0; c < 6; ++c) x[c] = kNaN;
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The Earth's rotation at one date: GMST 1982 and its rate, and the pole.
struct Rotation {
    // Cosine and sine of the sidereal angle, its rate in rad/s, then cosine and sine of the pole
    // coordinates xp and yp. They stay zero when ok is false, so ok must be tested before they are
    // used.
    double c, s, rate, cx, sx, cy, sy;
    bool ok;
};

// xp and yp are in radians. One non-finite argument is enough to return with ok false, which
// look_run turns into TALVEX_BAD_INPUT for that date.
Rotation rotation_at(double u1, double u2, double xp, double yp) {
    Rotation q{};
    q.ok = std::isfinite(u1) && std::isfinite(u2) && std::isfinite(xp) && std::isfinite(yp);
    if (!q.ok) return q;
    double theta;
    gmst82(u1, u2, theta, q.rate);
    q.c = std::cos(theta);
    q.s = std::sin(theta);
    q.cx = std::cos(xp);
    q.sx = std::sin(xp);
    q.cy = std::cos(yp);
    q.sy = std::sin(yp);
    return q;
}

// TEME state -> ITRS position and velocity (the velocity relative to the
// rotating Earth). Polar motion: ITRS = R1(-yp) R2(-xp) PEF.
void teme_to_itrs(const double *state, const Rotation &q, double r[3], double v[3]) {
    const double c = q.c, s = q.s;
    // Turns the axes about z by the sidereal angle. The velocity gets the same turn first and
    // loses the Earth's rotation afterwards.
    const double rp[3] = {c * state[0] + s * state[1], -s * state[0] + c * state[1], state[2]};
    double vp[3] = {c * state[3] + s * state[4], -s * state[3] + c * state[4], state[5]};
    // Remove the frame's rotation: v_pef = R v_teme - omega x r_pef.
    vp[0] += q.rate * rp[1];
    // omega x r is (-rate * y, rate * x, 0), hence the plus sign on x and the minus sign here. A
    // point carried round with the Earth at r = (R, 0, 0) has inertial velocity (0, rate * R, 0)
    // and ends with zero.
    vp[1] -= q.rate * rp[0];
    auto pole = [&](const double a[3], double out[3]) {
        // R2(-xp): about y.
        const double b0 = q.cx * a[0] + q.sx * a[2];
        const double b1 = a[1];
        const double b2 = -q.sx * a[0] + q.cx * a[2];
        // R1(-yp): about x.
        out[0] = b0;
        out[1] = q.cy * b1 - q.sy * b2;
        out[2] = q.sy * b1 + q.cy * b2;
    };
    pole(rp, r);
    // The pole is treated as fixed in time, so the velocity needs only the same rotation as the
    // position.
    pole(vp, v);
}

// Horizon quantities of one TEME state x (code 0 = computed) at one date.
struct Seen {
    // Degrees for alt and az, km for range, km/s for rate and ITRS km for r.
    double alt, az, range, rate, r[3];
};

// Horizon quantities of n TEME states at once (n <= kLook), x[q] with its
// code (0 = computed) and its date's rotation rot[q], the arc tangents
// through the vector functions; codes receive the statuses.
constexpr std::size_t kLook = 64;

void look_run(const double *x, const short *code_in, const Rotation *rot, std::size_t n,
              const Site &site, bool site_ok, Seen *out, short *codes) {
    // The local arrays hold kLook entries. A longer run would return with out and codes unwritten,
    // so callers must split their work to fit.
    if (n == 0 || n > kLook) return;
    double east[kLook], north[kLook], alt[kLook], az[kLook];
    double up[kLook] = {}, horizontal[kLook] = {};  // (all set below; the compiler cannot tell)
    for (std::size_t q = 0; q < n; ++q) {
        Seen &o = out[q];
        // Starting from NaN means an entry that is skipped below needs no further clean-up.
        o = Seen{kNaN, kNaN, kNaN, kNaN, {kNaN, kNaN, kNaN}};
        short code = code_in[q];
        // A failure from the propagation keeps its own code. Bad input is reported only where the
        // state itself was computed.
        if (code == 0 && !(site_ok && rot[q].ok)) code = TALVEX_BAD_INPUT;
        codes[q] = code;
        // Harmless arguments for skipped entries: the arc tangents run over all n without gaps,
        // and the last loop ignores these results.
        up[q] = east[q] = 0.0;
        horizontal[q] = north[q] = 1.0;
        if (code != 0) continue;
        double v[3];
        teme_to_itrs(x + 6 * q, rot[q], o.r, v);
        const double d[3] = {o.r[0] - site.r[0], o.r[1] - site.r[1], o.r[2] - site.r[2]};
        east[q] = dot(d, site.east);
        north[q] = dot(d, site.north);
        up[q] = dot(d, site.up);
        // Never negative, so the altitude stays between -90 and 90 degrees.
        horizontal[q] = std::sqrt(east[q] * east[q] + north[q] * north[q]);
        o.range = std::sqrt(dot(d, d));
        // The velocity projected on the line of sight, positive when the satellite recedes. The
        // site is at rest in this frame, so v is already the relative velocity.
        o.rate = dot(d, v) / o.range;
    }
    talvex::detail::atan2_array(up, horizontal, alt, n);
    // East over north measures azimuth from north through east: due east gives 90 degrees, due
    // west gives -90, which becomes 270 below.
    talvex::detail::atan2_array(east, north, az, n);
    for (std::size_t q = 0; q < n; ++q) {
        if (codes[q] != 0) continue;
        out[q].alt = alt[q] / kDegToRad;
        out[q].az = az[q] / kDegToRad;
        if (out[q].az < 0.0) out[q].az += 360.0;
    }
}

// Longitude only has to be finite, since it is used through its sine and cosine: 200 and -160
// degrees mean the same site.
bool valid_site(double lat_deg, double lon_deg, double height_m) {
    return std::isfinite(lat_deg) && std::isfinite(lon_deg) && std::isfinite(height_m) &&
           std::fabs(lat_deg) <= 90.0;
}

}  // namespace

extern "C" {

void talvex_sat_topocentric(const talvex_sat_model *models, size_t n, size_t m, const double *utc1,
                            const double *utc2, const double *ut1_1, const double *ut1_2,
                            const double *xp_arcsec, const double *yp_arcsec, double lat_deg,
                            double lon_deg, double height_m, double max_age_days, double *alt_deg,
                            double *az_deg, double *range_km, double *range_rate_km_s,
                            double *teme_km, double *itrs_km, short *status, int threads) {
    if (n == 0 || m == 0) return;
    const bool site_ok = valid_site(lat_deg, lon_deg, height_m);
    const Site site = make_site(site_ok ? lat_deg : 0.0, site_ok ? lon_deg : 0.0,
                                site_ok ? height_m : 0.0);
    // The Earth's rotation once per date, for every satellite.
    std::vector<Rotation> rotations(m);
    // Filled before the parallel part starts and only read inside it, so the workers share it
    // without a lock.
    for (std::size_t j = 0; j < m; ++j)
        rotations[j] = rotation_at(ut1_1[j], ut1_2 ? ut1_2[j] : 0.0,
                                   xp_arcsec ? xp_arcsec[j] * kArcsecToRad : 0.0,
                                   yp_arcsec ? yp_arcsec[j] * kArcsecToRad : 0.0);
    // Work in runs of up to 64 dates of one satellite, unpacked once, so
    // that a resonant orbit's integration carries along.
    constexpr std::size_t kRun = 64;
    // Rounded up: 150 dates make 3 runs per satellite, of 64, 64 and 22 dates.
    const std::size_t runs_per_sat = (m + kRun - 1) / kRun;
    const std::size_t tasks = n * runs_per_sat;
    parallel_for(tasks, talvex::detail::sat_chunk(tasks, threads, 4, 128), 8, threads,
                 [&](std::size_t begin, std::size_t end) {
        double states[kRun * 6];
        short st[kRun];
        for (std::size_t task = begin; task < end; ++task) {
            // With m = 150, task 5 is satellite 1, run 2: j0 = 128 and len = 22. Tasks cover
            // separate output ranges, so they can run in any order.
            const std::size_t i = task / runs_per_sat;
            const std::size_t j0 = (task % runs_per_sat) * kRun;
            const std::size_t len = j0 + kRun <= m ? kRun : m - j0;
            // The same path as talvex_sat_states, for the same numbers.
            talvex_sat_states(models + i, 1, utc1 + j0, utc2 ? utc2 + j0 : nullptr, len,
                              max_age_days, states, st, 1);
            static_assert(kRun <= kLook, "a run is looked at in one go");
            Seen seen_run[kRun];
            short codes[kRun];
            look_run(states, st, rotations.data() + j0, len, site, site_ok, seen_run, codes);
            for (std::size_t q = 0; q < len; ++q) {
                // Outputs are laid out satellite by satellite: with m = 150, satellite 1 at date
                // 70 goes to entry 220.
                const std::size_t j = j0 + q, k = i * m + j;
                const double *x = states + 6 * q;
                if (teme_km)
                    for (int c = 0; c < 6; ++c) teme_km[6 * k + c] = x[c];
                const Seen &seen = seen_run[q];
                const short code = codes[q];
                if (alt_deg) alt_deg[k] = seen.alt;
                if (az_deg) az_deg[k] = seen.az;
                if (range_km) range_km[k] = seen.range;
                if (range_rate_km_s) range_rate_km_s[k] = seen.rate;
                if (itrs_km)
                    for (int c = 0; c < 3; ++c) itrs_km[3 * k + c] = seen.r[c];
                // A state can be computed and still fail on the site, the UT1 date or the pole. It
                // is blanked too, so a nonzero status goes with NaN in each output.
                if (teme_km && code != 0)
                    for (int c = 0; c < 6; ++c) teme_km[6 * k + c] = kNaN;
                status[k] = code;
            }
        }
    });
}

// Each of the k pairs has its own satellite number and its own dates, and outputs follow the order
// of the pairs. A run ends where the index changes, so pairs grouped by satellite share more work
// than mixed ones.
void talvex_sat_topocentric_pairs(const talvex_sat_model *models, size_t n, const long long *index,
                                  size_t k, const double *utc1, const double *utc2,
                                  const double *ut1_1, const double *ut1_2,
                                  const double *xp_arcsec, const double *yp_arcsec, double lat_deg,
                                  double lon_deg, double height_m, double max_age_days,
                                  double *alt_deg, double *az_deg, double *range_km,
                                  double *range_rate_km_s, double *teme_km, short *status,
                                  int threads) {
    if (k == 0) return;
    const bool site_ok = valid_site(lat_deg, lon_deg, height_m);
    const Site site = make_site(site_ok ? lat_deg : 0.0, site_ok ? lon_deg : 0.0,
                                site_ok ? height_m : 0.0);
    const double limit = limit_of(max_age_days);
    // Runs of consecutive pairs of one satellite go through the batched
    // propagation (the engine's array path), up to kRun at a time.
    constexpr std::size_t kRun = 256;
    parallel_for(k, talvex::detail::sat_chunk(k, threads, 32, kRun), 256, threads,
                 [&](std::size_t begin, std::size_t end) {
        Model md;
        Flags fl;
        double t[kRun], states[kRun * 6], out[kRun * 6];
        short st[kRun], codes[kRun];
        std::size_t where[kRun];
        for (std::size_t q0 = begin; q0 < end;) {
            const long long i = index[q0];
            std::size_t q1 = q0 + 1;
            while (q1 < end && q1 - q0 < kRun && index[q1] == i) ++q1;
            const std::size_t len = q1 - q0;
            // The sign is tested before the cast, which would turn a negative index into a huge
            // one. The whole run shares the index and so fails together.
            if (i < 0 || static_cast<std::size_t>(i) >= n) {
                for (std::size_t q = 0; q < len; ++q) {
                    fail_state(states + 6 * q);
                    st[q] = TALVEX_BAD_ARGUMENT;
                }
            } else {
                const talvex_sat_model &pub = models[i];
                sat_unpack(pub, md, fl);
                // New for each run, so nothing carries over from one satellite to the next.
                Resonance rs;
                const bool blocked = sat_blocks(pub.status);
                std::size_t live = 0;
                for (std::size_t q = 0; q < len; ++q) {
                    // The large and small date parts are subtracted separately to keep precision.
                    // One day in the first part and half a day in the second give 2160 minutes.
                    const double tq = (utc1[q0 + q] - pub.epoch_jd1) * 1440.0 +
                                      ((utc2 ? utc2[q0 + q] : 0.0) - pub.epoch_jd2) * 1440.0;
                    // Only a finite age is refused here. NaN and infinity go on to sat_run_batch,
                    // as do all dates of a blocked model, so their codes come from there.
                    if (!blocked && !(std::fabs(tq) <= limit) && std::isfinite(tq)) {
                        fail_state(states + 6 * q);
                        st[q] = TALVEX_SAT_EPOCH_TOO_FAR;
                        continue;
                    }
                    // Accepted times are packed together and where keeps their places. If pair 1
                    // of 4 is too old, where holds 0, 2, 3, and the loop after the batch scatters
                    // the results back by it.
                    t[live] = tq;
                    where[live++] = q;
                }
                sat_run_batch(md, fl, pub.status, rs, t, live, out, codes);
                for (std::size_t c = 0; c < live; ++c) {
                    for (int e = 0; e < 6; ++e) states[6 * where[c] + e] = out[6 * c + e];
                    st[where[c]] = codes[c];
                }
            }
            Seen seen_run[kRun];
            short look_codes[kRun];
            // A run here can be longer than look_run accepts, so it goes in slices: 150 pairs as
            // 64, 64 and 22. rot restarts at 0 in each slice, while the other arrays are offset by
            // c0.
            for (std::size_t c0 = 0; c0 < len; c0 += kLook) {
                const std::size_t c1 = std::min(len, c0 + kLook);
                Rotation rot[kLook];
                for (std::size_t q = c0; q < c1; ++q) {
                    const std::size_t p = q0 + q;
                    rot[q - c0] = rotation_at(ut1_1[p], ut1_2 ? ut1_2[p] : 0.0,
                                              xp_arcsec ? xp_arcsec[p] * kArcsecToRad : 0.0,
                                              yp_arcsec ? yp_arcsec[p] * kArcsecToRad : 0.0);
                }
                look_run(states + 6 * c0, st + c0, rot, c1 - c0, site, site_ok, seen_run + c0,
                         look_codes + c0);
            }
            for (std::size_t q = 0; q < len; ++q) {
                const std::size_t p = q0 + q;
                const double *x = states + 6 * q;
                const short code = look_codes[q];
                const Seen &seen = seen_run[q];
                if (alt_deg) alt_deg[p] = seen.alt;
                if (az_deg) az_deg[p] = seen.az;
                if (range_km) range_km[p] = seen.range;
                if (range_rate_km_s) range_rate_km_s[p] = seen.rate;
                if (teme_km)
                    for (int c = 0; c < 6; ++c) teme_km[6 * p + c] = code == 0 ? x[c] : kNaN;
                status[p] = code;
            }
            q0 = q1;
        }
    });
}

}  // extern "C"
