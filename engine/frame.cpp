// SPDX-License-Identifier: MIT
// Frames from an ephemeris object: the Earth's state, the Earth tilt,
// precession and nutation, and the site, for one TT date, with no cache.
#include <cmath>

#include "constants.h"
#include "ephemeris_object.h"
#include "frame_dates.h"
#include "orientation.h"
#include "place_chain.h"
#include "talvex_engine.h"

namespace {

bool site_finite(const site_info *s) {
    return std::isfinite(s->latitude) && std::isfinite(s->longitude) &&
           std::isfinite(s->height) && std::isfinite(s->temperature) &&
           std::isfinite(s->pressure);
}

void fill_nan(double v[3]) {
    for (int i = 0; i < 3; ++i) v[i] = std::nan("");
}

}  // namespace

namespace talvex::detail {

short frame_dates_and_earth(const talvex_ephemeris *eph, double tt1, double tt2,
                            double delta_t_s, const site_info *site, talvex_frame &f) {
    f = talvex_frame{};
    f.eph = eph;
    f.tt1 = tt1;
    f.tt2 = tt2;
    f.delta_t_s = delta_t_s;
    // A frame asked with a site is one for local and topocentric places even
    // when it fails, so that they report its status.
    f.has_site = site != nullptr ? 1 : 0;
    if (site != nullptr) f.site = *site;
    fill_nan(f.earth_bary_pos);
    fill_nan(f.site_bary_pos);
    if (eph == nullptr) return f.status = TALVEX_BAD_ARGUMENT;
    if (!(std::isfinite(tt1) && std::isfinite(tt2))) return f.status = 3;
    if (!std::isfinite(delta_t_s) || (site != nullptr && !site_finite(site)))
        return f.status = TALVEX_BAD_INPUT;

    double tdt_unused, secdiff;
    tdb2tdt(tt1 + tt2, &tdt_unused, &secdiff);
    f.tdb1 = tt1;
    f.tdb2 = tt2 + secdiff / 86400.0;
    f.ut1_1 = tt1;
    f.ut1_2 = tt2 - delta_t_s / 86400.0;

    double helio_vel[3];
    short s = eph->state(f.tdb1, f.tdb2, 3, TALVEX_SSB, f.earth_bary_pos, f.earth_bary_vel);
    if (s == 0) s = eph->state(f.tdb1, f.tdb2, 3, 10, f.earth_helio_pos, helio_vel);
    return f.status = s;
}

}  // namespace talvex::detail

extern "C" short talvex_frame_init(const talvex_ephemeris *eph, double tt1, double tt2,
                                   double delta_t_s, const site_info *site,
                                   talvex_frame *frame) {
    if (frame == nullptr) return TALVEX_BAD_ARGUMENT;
    talvex_frame &f = *frame;
    const short s = talvex::detail::frame_dates_and_earth(eph, tt1, tt2, delta_t_s, site, f);
    if (s != 0) return s;

    const double t = ((f.tdb1 - talvex::detail::kT0) + f.tdb2) / 36525.0;
    double dpsi, deps, mobl, tobl, eqeq;
    nutation_angles(t, &dpsi, &deps);
    talvex::detail::tilt(t, dpsi, deps, &mobl, &tobl, &eqeq);
    talvex::detail::set_orientation(f, mobl, tobl, eqeq, dpsi, deps);
    sidereal_time(f.ut1_1, f.ut1_2, eqeq, &f.gast_h);
    // A finite delta_t_s so large that UT1 leaves the doubles' reach gives
    // no sidereal time, and no site: the frame fails rather than carry NaN.
    if (!std::isfinite(f.gast_h)) return f.status = TALVEX_BAD_INPUT;
    if (site != nullptr) {
        talvex::detail::set_site(f, site);
        for (int i = 0; i < 3; ++i)
            if (!(std::isfinite(f.site_bary_pos[i]) && std::isfinite(f.site_bary_vel[i])))
                return f.status = TALVEX_BAD_INPUT;
    }
    return f.status = 0;
}
