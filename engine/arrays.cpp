// SPDX-License-Identifier: MIT
// The engine's array computations: states, places of stars and bodies, and
// horizon coordinates, each element with its own status, spread over the
// thread pool in blocks.
#include <cmath>
#include <limits>

#include "constants.h"
#include "ephemeris_object.h"
#include "orientation.h"
#include "place_chain.h"
#include "talvex_engine.h"
#include "thread_pool.h"

namespace {

using talvex::detail::parallel_for;

// Array entry points check their shared arguments once, then hand index ranges to parallel_for,
// and each range writes only its own output elements, so blocks need no locks. Stars go through
// star_block under a frame supplied by the caller, built per date, or built per run of equal
// dates. Bodies are solved for light time, corrected for the kind of place and turned into angles,
// and horizon coordinates need sidereal time first. A bad shared argument fails the whole call,
// while a bad date fails only the elements that use it. Results and failures are reported through
// the output arrays and status.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Below these counts a batch stays on the calling thread: waking the pool
// costs more than it saves. A block of stars (1024, 40-100 us on one core)
// is a whole number of the star kernels' groups of 256, so that where the
// blocks begin never changes a place, and short enough that the last ones
// spread over the cores (4096 gave all cores 5-8% less here).
constexpr std::size_t kStarBlock = 1024;
// Equals 32 blocks of 1024, so a batch that does wake the pool has plenty of blocks to share out.
constexpr std::size_t kStarsParallel = 32768;
// Counted in dates, not stars: each date builds its own frame or sidereal time, which costs far
// more than one more star under a finished frame. Hence the small block, and a threshold of only
// four blocks.
constexpr std::size_t kDateBlock = 16;
constexpr std::size_t kDatesParallel = 64;
// Star k at date k: blocks long enough that a run of equal dates pays its
// frame once per block, short enough to spread distinct dates.
constexpr std::size_t kPairBlock = 1024;
constexpr std::size_t kPairsParallel = 512;

// Moves an optional array to the start of a block. A null array has to stay null, because an
// offset added to it would give a pointer that no longer reads as absent.
const double *shifted(const double *p, std::size_t k) { return p ? p + k : nullptr; }
// An absent optional array reads as zero for every element, so callers may leave out the second
// part of a date, delta T or a proper motion.
double value(const double *p, std::size_t k) { return p ? p[k] : 0.0; }

// A range test: every integer from the first constant to the last, both included, is accepted. A
// new kind of place must be numbered inside that range to pass.
bool valid_place(int place) { return place >= TALVEX_ASTROMETRIC && place <= TALVEX_TOPOCENTRIC; }
bool needs_site(int place) { return place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC; }
bool valid_units(int units) {
    return units == TALVEX_CATALOG_UNITS || units == TALVEX_MODERN_UNITS;
}
// The two rules for a NaN in the catalog fields. The choice is only checked here and is handed on
// unchanged to catalog_to_j2000.
bool valid_missing(int missing) {
    return missing == TALVEX_NAN_FAILS || missing == TALVEX_NAN_IS_ZERO;
}

// Gives n elements the same failure: NaN in up to three outputs and the code in status. Each
// pointer may be null, which lets the argument checks call it before they know which arrays exist,
// and lets callers pass pointers already moved to a run inside a larger array.
void fail_all(std::size_t n, short code, double *a, double *b, double *c, short *status) {
    for (std::size_t k = 0; k < n; ++k) {
        if (a) a[k] = kNaN;
        if (b) b[k] = kNaN;
        if (c) c[k] = kNaN;
        if (status) status[k] = code;
    }
}

// x - x is 0 exactly when x is finite.
bool is_finite(double x) { return x - x == 0.0; }

// Checks star k before any frame is used. The declination needs no separate finiteness test, since
// a NaN compares false with 90 and an infinity exceeds it. Optional fields that are null count as
// 0 and pass.
bool finite_star(const double *ra, const double *dec, const double *pm_ra, const double *pm_dec,
                 const double *parallax, const double *rv, std::size_t k) {
    return std::isfinite(ra[k]) && std::fabs(dec[k]) <= 90.0 && std::isfinite(value(pm_ra, k)) &&
           std::isfinite(value(pm_dec, k)) && std::isfinite(value(parallax, k)) &&
           std::isfinite(value(rv, k));
}

// One body's place from a frame, the classical light-time rule included.
short body_place(const talvex_frame &f, int body_number, int place, double *ra, double *dec,
                 double *dist) {
    // Frame failures are raised by 10, the same shift the lambda below gives to ephemeris
    // failures, so a frame status of 2 comes back as 12.
    if (f.status != 0) return static_cast<short>(f.status + 10);
    const talvex::detail::Viewpoint v = talvex::detail::viewpoint(f, place);
    const talvex_ephemeris *eph = f.eph;
    auto bary = [eph, body_number](double t1, double t2, double pos[3], double vel[3]) {
        const short s = eph->state(t1, t2, body_number, TALVEX_SSB, pos, vel);
        return s == 0 ? s : static_cast<short>(s + 10);
    };
    // Stays NaN until light_time writes it, so a distance that was never set cannot pass the
    // finiteness test at the end.
    double distance = kNaN;
    // The body's barycentric states are set against the observer's position v.bary_pos. This has
    // to come before correct, which needs both the position found for the light-time and the delay
    // tau_days itself.
    const talvex::detail::LightTime lt =
        talvex::detail::light_time(bary, f.tdb1, f.tdb2, v.bary_pos, &distance);
    if (lt.status != 0) return lt.status;
    double out[3];
    talvex::detail::correct(f, place, v, lt.pos, lt.tau_days, out);
    vector2radec(out, ra, dec);
    *dist = distance;
    // A frame or date so far out that the arithmetic overflowed.
    if (!(is_finite(*ra) && is_finite(*dec) && is_finite(distance))) return TALVEX_BAD_INPUT;
    return 0;
}

}  // namespace

extern "C" {

// Reports the hardware's figure; it does not depend on the threads argument given to the other
// calls.
int talvex_thread_count(void) { return talvex::detail::hardware_threads(); }

void talvex_states(const talvex_ephemeris *eph, int target, int centre, std::size_t m,
                   const double *tdb1, const double *tdb2, double *pos_au, double *vel_au_day,
                   short *status, int threads) {
    // tdb2 is missing from this test because it is optional. The outputs that do exist are still
    // filled, so a caller who passed one null array finds NaN and a status in the others rather
    // than stale values.
    if (eph == nullptr || tdb1 == nullptr || pos_au == nullptr || vel_au_day == nullptr ||
        status == nullptr) {
        for (std::size_t k = 0; k < m; ++k) {
            for (int i = 0; i < 3; ++i) {
                if (pos_au) pos_au[3 * k + i] = kNaN;
                if (vel_au_day) vel_au_day[3 * k + i] = kNaN;
            }
            if (status) status[k] = TALVEX_BAD_ARGUMENT;
        }
        return;
    }
    parallel_for(m, 64, 1024, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            // The state lands in local arrays first and is copied out afterwards, so status 1 can
            // replace all six numbers by NaN in one place. Element k fills entries 3k to 3k + 2 of
            // both outputs; k = 2 fills 6, 7 and 8.
            double p[3], v[3];
            short s = eph->state(tdb1[k], value(tdb2, k), target, centre, p, v);
            if (s == 1)
                for (int i = 0; i < 3; ++i) p[i] = v[i] = kNaN;
            for (int i = 0; i < 3; ++i) {
                pos_au[3 * k + i] = p[i];
                vel_au_day[3 * k + i] = v[i];
            }
            status[k] = s;
        }
    });
}

void talvex_star_places(const talvex_frame *frame, int place, std::size_t n, const double *ra_h,
                        const double *dec_deg, const double *pm_ra_s_cy,
                        const double *pm_dec_arcsec_cy, const double *parallax_arcsec,
                        const double *rv_km_s, double *ra_out_h, double *dec_out_deg,
                        short *status, int threads) {
    // A place seen from a site needs a frame that was built with one. The frame is fixed by now,
    // so has_site is tested here, where the calls that build their own frames test the site
    // pointer instead.
    if (frame == nullptr || !valid_place(place) || (needs_site(place) && !frame->has_site) ||
        ra_h == nullptr || dec_deg == nullptr || ra_out_h == nullptr || dec_out_deg == nullptr ||
        status == nullptr) {
        fail_all(n, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    const talvex_frame &f = *frame;
    // A failed frame cannot serve any star, so its own status goes to all of them, without the
    // shift by 10 that bodies get.
    if (f.status != 0) {
        fail_all(n, f.status, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    parallel_for(n, kStarBlock, kStarsParallel, threads, [&](std::size_t begin, std::size_t end) {
        // All threads read the one frame and none writes to it. Required arrays are moved by plain
        // addition because they were checked above; the optional ones go through shifted so that
        // null survives.
        talvex::detail::star_block(f, place, end - begin, ra_h + begin, dec_deg + begin,
                                   shifted(pm_ra_s_cy, begin), shifted(pm_dec_arcsec_cy, begin),
                                   shifted(parallax_arcsec, begin), shifted(rv_km_s, begin),
                                   ra_out_h + begin, dec_out_deg + begin, status + begin,
                                   talvex::detail::Trig::vector);
    });
}

void talvex_catalog_to_j2000(std::size_t n, int units, int missing, double epoch_jd,
                             const double *ra,
                             const double *dec, const double *pm_ra, const double *pm_dec,
                             const double *parallax, const double *rv, double *ra_h,
                             double *dec_deg, double *pm_ra_s_cy, double *pm_dec_arcsec_cy,
                             double *parallax_arcsec, double *rv_km_s, short *status,
                             int threads) {
    // Here status is optional and so is not tested, while all six output fields are required. Of
    // the inputs only ra and dec must be present.
    if (!valid_units(units) || !valid_missing(missing) || ra == nullptr || dec == nullptr ||
        ra_h == nullptr || dec_deg == nullptr || pm_ra_s_cy == nullptr ||
        pm_dec_arcsec_cy == nullptr || parallax_arcsec == nullptr || rv_km_s == nullptr) {
        // fail_all takes three arrays at a time, so the six outputs need two calls; the second
        // passes null because the first has already written status.
        fail_all(n, TALVEX_BAD_ARGUMENT, ra_h, dec_deg, pm_ra_s_cy, status);
        fail_all(n, TALVEX_BAD_ARGUMENT, pm_dec_arcsec_cy, parallax_arcsec, rv_km_s, nullptr);
        return;
    }
    const talvex::detail::StarFields in{ra, dec, pm_ra, pm_dec, parallax, rv};
    parallel_for(n, kStarBlock, kStarsParallel, threads, [&](std::size_t begin, std::size_t end) {
        const talvex::detail::StarFieldsOut to{ra_h + begin, dec_deg + begin,
                                               pm_ra_s_cy + begin, pm_dec_arcsec_cy + begin,
                                               parallax_arcsec + begin, rv_km_s + begin};
        talvex::detail::catalog_to_j2000(end - begin, units, missing, epoch_jd, in.from(begin), to,
                                         status ? status + begin : nullptr,
                                         talvex::detail::Trig::vector);
    });
}

void talvex_catalog_places(const talvex_frame *frame, int place, std::size_t n, int units,
                           int missing, double epoch_jd, const double *ra, const double *dec,
                           const double *pm_ra, const double *pm_dec, const double *parallax,
                           const double *rv, double *ra_out_h, double *dec_out_deg,
                           short *status, int threads) {
    if (frame == nullptr || !valid_place(place) || (needs_site(place) && !frame->has_site) ||
        !valid_units(units) || !valid_missing(missing) || ra == nullptr || dec == nullptr ||
        ra_out_h == nullptr || dec_out_deg == nullptr || status == nullptr) {
        fail_all(n, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    const talvex_frame &f = *frame;
    if (f.status != 0) {
        fail_all(n, f.status, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    const talvex::detail::StarFields in{ra, dec, pm_ra, pm_dec, parallax, rv};
    parallel_for(n, kStarBlock, kStarsParallel, threads, [&](std::size_t begin, std::size_t end) {
        // Each piece goes to J2000.0 in a small buffer and on through the
        // place chain while it is still in cache.
        constexpr std::size_t kPiece = 512;
        // Six buffers of 512 doubles take 24 KB of stack in each running block. They are declared
        // inside the lambda so that every thread has its own.
        double ra_h[kPiece], dec_deg[kPiece], pmr[kPiece], pmd[kPiece], par[kPiece], vr[kPiece];
        const talvex::detail::StarFieldsOut to{ra_h, dec_deg, pmr, pmd, par, vr};
        for (std::size_t start = begin; start < end; start += kPiece) {
            // The last piece may be short: a range of 700 stars is done as 512 and then 188. Since
            // 512 is twice 256, full pieces keep to the star kernels' groups.
            const std::size_t m = end - start < kPiece ? end - start : kPiece;
            // The outputs go to the start of the buffers each time, so they must be used up by
            // star_block before the next piece overwrites them. No status is kept from this step;
            // the one the caller sees is written by star_block.
            talvex::detail::catalog_to_j2000(m, units, missing, epoch_jd, in.from(start), to,
                                             nullptr,
                                             talvex::detail::Trig::vector);
            talvex::detail::star_block(f, place, m, ra_h, dec_deg, pmr, pmd, par, vr,
                                       ra_out_h + start, dec_out_deg + start, status + start,
                                       talvex::detail::Trig::vector);
        }
    });
}

void talvex_star_places_at(const talvex_ephemeris *eph, int place, std::size_t m,
                           const double *tt1, const double *tt2, const double *delta_t_s,
                           const site_info *site, double ra_h, double dec_deg,
                           double pm_ra_s_cy, double pm_dec_arcsec_cy, double parallax_arcsec,
                           double rv_km_s, double *ra_out_h, double *dec_out_deg, short *status,
                           int threads) {
    if (eph == nullptr || !valid_place(place) || (needs_site(place) && site == nullptr) ||
        tt1 == nullptr || ra_out_h == nullptr || dec_out_deg == nullptr || status == nullptr) {
        fail_all(m, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    // There is one star for all dates, so it is checked once, outside the loop. Its scalars are
    // passed by address as arrays of length one, with index 0.
    const bool star_ok = finite_star(&ra_h, &dec_deg, &pm_ra_s_cy, &pm_dec_arcsec_cy,
                                     &parallax_arcsec, &rv_km_s, 0);
    // A site given for a place that does not need one is dropped here, so its values cannot affect
    // the frame or make it fail.
    const site_info *frame_site = needs_site(place) ? site : nullptr;
    parallel_for(m, kDateBlock, kDatesParallel, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            talvex_frame f;
            short s = talvex_frame_init(eph, tt1[k], value(tt2, k), value(delta_t_s, k),
                                        frame_site, &f);
            // The frame's own failure takes precedence; the star's is reported only for dates
            // whose frame succeeded.
            if (s == 0 && !star_ok) s = TALVEX_BAD_INPUT;
            status[k] = s;
            if (s != 0) {
                ra_out_h[k] = dec_out_deg[k] = kNaN;
                continue;
            }
            // A block of one star. It writes status[k] again, so the zero stored above is not
            // necessarily the final value.
            talvex::detail::star_block(f, place, 1, &ra_h, &dec_deg, &pm_ra_s_cy,
                                       &pm_dec_arcsec_cy, &parallax_arcsec, &rv_km_s,
                                       ra_out_h + k, dec_out_deg + k, status + k,
                                       talvex::detail::Trig::vector);
        }
    });
}

void talvex_star_places_pairs(const talvex_ephemeris *eph, int place, std::size_t n,
                              const double *tt1, const double *tt2, const double *delta_t_s,
                              const site_info *site, const double *ra_h, const double *dec_deg,
                              const double *pm_ra_s_cy, const double *pm_dec_arcsec_cy,
                              const double *parallax_arcsec, const double *rv_km_s,
                              double *ra_out_h, double *dec_out_deg, short *status, int threads) {
    if (eph == nullptr || !valid_place(place) || (needs_site(place) && site == nullptr) ||
        tt1 == nullptr || ra_h == nullptr || dec_deg == nullptr || ra_out_h == nullptr ||
        dec_out_deg == nullptr || status == nullptr) {
        fail_all(n, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, nullptr, status);
        return;
    }
    const site_info *frame_site = needs_site(place) ? site : nullptr;
    // Dates match only when both parts and delta T are equal as stored. The same instant split
    // differently, such as 2451545.0 + 0.5 and 2451545.5 + 0.0, counts as two dates and costs a
    // second frame, but gives no wrong match.
    auto same_date = [&](std::size_t a, std::size_t b) {
        return tt1[a] == tt1[b] && value(tt2, a) == value(tt2, b) &&
               value(delta_t_s, a) == value(delta_t_s, b);
    };
    parallel_for(n, kPairBlock, kPairsParallel, threads, [&](std::size_t begin, std::size_t end) {
        // One frame per block, rebuilt for each run. It sits inside the lambda because threads
        // work on different dates at the same time.
        talvex_frame f;
        for (std::size_t k = begin; k < end;) {
            // Starting at k + 1 guarantees progress even for a NaN date, which is not equal to
            // itself and so forms a run of one. Dates A, A, B, A make three runs, since only
            // neighbours are joined; input sorted by date needs the fewest frames.
            std::size_t stop = k + 1;
            while (stop < end && same_date(stop, k)) ++stop;
            // The returned status is not needed, because the frame carries it in f.status, which
            // is read next.
            talvex_frame_init(eph, tt1[k], value(tt2, k), value(delta_t_s, k), frame_site, &f);
            if (f.status != 0) {
                fail_all(stop - k, f.status, ra_out_h + k, dec_out_deg + k, nullptr, status + k);
            } else {
                talvex::detail::star_block(f, place, stop - k, ra_h + k, dec_deg + k,
                                           shifted(pm_ra_s_cy, k), shifted(pm_dec_arcsec_cy, k),
                                           shifted(parallax_arcsec, k), shifted(rv_km_s, k),
                                           ra_out_h + k, dec_out_deg + k, status + k,
                                           talvex::detail::Trig::vector);
            }
            k = stop;
        }
    });
}

void talvex_body_places(const talvex_ephemeris *eph, int body_number, int place, std::size_t m,
                        const double *tt1, const double *tt2, const double *delta_t_s,
                        const site_info *site, double *ra_out_h, double *dec_out_deg,
                        double *dist_au, short *status, int threads) {
    if (eph == nullptr || !valid_place(place) || (needs_site(place) && site == nullptr) ||
        tt1 == nullptr || ra_out_h == nullptr || dec_out_deg == nullptr || status == nullptr) {
        fail_all(m, TALVEX_BAD_ARGUMENT, ra_out_h, dec_out_deg, dist_au, status);
        return;
    }
    // The Earth is a body to observe only from a site on it: seen from its
    // own centre it has no direction.
    if (body_number < 1 || body_number > 11 || (body_number == 3 && !needs_site(place))) {
        // The same code a body gets when the ephemeris returns status 1, which body_place raises
        // to 11.
        fail_all(m, 11, ra_out_h, dec_out_deg, dist_au, status);
        return;
    }
    const site_info *frame_site = needs_site(place) ? site : nullptr;
    parallel_for(m, kDateBlock, kDatesParallel, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            talvex_frame f;
            talvex_frame_init(eph, tt1[k], value(tt2, k), value(delta_t_s, k), frame_site, &f);
            double ra = kNaN, dec = kNaN, dist = kNaN;
            const short s = body_place(f, body_number, place, &ra, &dec, &dist);
            // body_place may have written the angles before it found an overflow, so all three are
            // cleared on failure and a caller never sees a partial result.
            if (s != 0) ra = dec = dist = kNaN;
            ra_out_h[k] = ra;
            dec_out_deg[k] = dec;
            if (dist_au) dist_au[k] = dist;
            status[k] = s;
        }
    });
}

void talvex_horizon(std::size_t n, const double *ra_h, const double *dec_deg, std::size_t m,
                    const double *tt1, const double *tt2, const double *delta_t_s,
                    const double *xp_arcsec, const double *yp_arcsec, const site_info *site,
                    int refraction, double *zd_deg, double *az_deg, double *ra_refr_h,
                    double *dec_refr_deg, short *status, int threads) {
    // Must come first: with n and m both 0 the test below would pass, and date_ok(0) would then
    // read the first element of an empty array.
    if (n == 0) return;
    if ((m != 1 && m != n) || site == nullptr || tt1 == nullptr || ra_h == nullptr ||
        dec_deg == nullptr || refraction < 0 || refraction > 2 || zd_deg == nullptr ||
        az_deg == nullptr || status == nullptr) {
        // The fourth output does not fit in fail_all and is filled separately below, if the caller
        // asked for it.
        fail_all(n, TALVEX_BAD_ARGUMENT, zd_deg, az_deg, ra_refr_h, status);
        if (dec_refr_deg)
            for (std::size_t k = 0; k < n; ++k) dec_refr_deg[k] = kNaN;
        return;
    }
    const bool site_ok = std::isfinite(site->latitude) && std::isfinite(site->longitude) &&
                         std::isfinite(site->height) && std::isfinite(site->temperature) &&
                         std::isfinite(site->pressure);
    // Apparent sidereal time of date j, as equ2hor forms it.
    auto gast_of = [&](std::size_t j) {
        // The large part of the date has the epoch subtracted before the small parts are added,
        // which keeps digits that one summed Julian date would lose. With t1 at the epoch and t2 =
        // 36525, t is about 1 century.
        const double t1 = tt1[j], t2 = value(tt2, j);
        double tdt_unused, secdiff;
        tdb2tdt(t1 + t2, &tdt_unused, &secdiff);
        const double t = ((t1 - talvex::detail::kT0) + (t2 + secdiff / 86400.0)) / 36525.0;
        double dpsi, deps, mobl, tobl, eqeq, gast;
        nutation_angles(t, &dpsi, &deps);
        talvex::detail::tilt(t, dpsi, deps, &mobl, &tobl, &eqeq);
        // Sidereal time follows the Earth's rotation, so delta T is taken off here, in days: 86.4
        // s lowers t2 by 0.001. The nutation and tilt above use t without that step, and eqeq must
        // be ready before this call.
        sidereal_time(t1, t2 - value(delta_t_s, j) / 86400.0, eqeq, &gast);
        return gast;
    };
    auto date_ok = [&](std::size_t j) {
        return std::isfinite(tt1[j]) && std::isfinite(value(tt2, j)) &&
               std::isfinite(value(delta_t_s, j)) && std::isfinite(value(xp_arcsec, j)) &&
               std::isfinite(value(yp_arcsec, j));
    };
    const bool one_date = m == 1;
    const bool first_ok = date_ok(0);
    // With a single date sidereal time is found once, before the threads start, and shared. It is
    // skipped for a non-finite date; the NaN left in its place is never used, since first_ok then
    // fails every element.
    const double gast0 = one_date && first_ok ? gast_of(0) : kNaN;
    // With the sidereal time already known an element is cheap, so many more are needed to repay
    // waking the pool. With a date for each element the limits for dates apply.
    const std::size_t min_parallel = one_date ? 8192 : kDatesParallel;
    parallel_for(n, one_date ? 1024 : kDateBlock, min_parallel, threads,
                 [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            // Selects the date for element k: entry 0 for all when there is one date, otherwise
            // the entry with the same index. Polar motion and delta T follow the same index.
            const std::size_t j = one_date ? 0 : k;
            const bool ok = site_ok && (one_date ? first_ok : date_ok(j)) &&
                            std::isfinite(ra_h[k]) && std::isfinite(dec_deg[k]);
            double zd = kNaN, az = 0.0, rar = kNaN, decr = kNaN;
            if (ok) {
                const double gast = one_date ? gast0 : gast_of(j);
                talvex::detail::horizon_at(gast, value(xp_arcsec, j), value(yp_arcsec, j), site,
                                           ra_h[k], dec_deg[k], static_cast<short>(refraction),
                                           &zd, &az, &rar, &decr);
            }
            // A date so far out that sidereal time or the refraction
            // overflowed fails too: no element is given as computed with a
            // non-finite output.
            const bool computed =
                ok && is_finite(zd) && is_finite(az) && is_finite(rar) && is_finite(decr);
            // The refracted coordinates count as well, even if the caller passed null for them, so
            // an element's status does not depend on which outputs were requested.
            if (!computed) zd = az = rar = decr = kNaN;
            zd_deg[k] = zd;
            az_deg[k] = az;
            if (ra_refr_h) ra_refr_h[k] = rar;
            if (dec_refr_deg) dec_refr_deg[k] = decr;
            status[k] = computed ? 0 : TALVEX_BAD_INPUT;
        }
    });
}

}  // extern "C"
