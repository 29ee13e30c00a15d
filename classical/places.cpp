// SPDX-License-Identifier: MIT
// Places of stars and planets: astrometric, virtual, apparent, local and
// topocentric. Every place is assembled from the same steps (observer,
// object vector, deflection and aberration, change of equator); the
// functions below differ only in which steps they take and in which
// outputs they clear when a step fails.
#include "place_chain.h"
#include "talvex.h"
#include "talvex_frame.h"

namespace {

using talvex::detail::LightTimeFailure;

// The frame of a classical place: the Earth from get_earth (its one-date
// cache), the Earth tilt from earthtilt (its cache and the pole offsets),
// and no ephemeris object. The precession and nutation matrices are kept
// for the last (TDB date, tilt) they were made for, keyed on those exact
// values, so that a catalog reduced at one instant pays their
// trigonometry once.
class ClassicalFrame {
public:
    short make(double tjd, const body *earth, bool with_site, double delta_t,
               const site_info *location, talvex_frame &f) {
        double helio_vel[3];
        f.eph = nullptr;
        f.has_site = 0;
        const short s = get_earth(tjd, earth, &f.tdb1, f.earth_bary_pos, f.earth_bary_vel,
                                  f.earth_helio_pos, helio_vel);
        f.status = s;
        if (s != 0) return s;
        f.tt1 = tjd;
        f.tt2 = 0.0;
        f.tdb2 = 0.0;
        f.delta_t_s = delta_t;
        f.ut1_1 = tjd - delta_t / 86400.0;
        f.ut1_2 = 0.0;
        double mobl, tobl, eqeq, dpsi, deps;
        earthtilt(f.tdb1, &mobl, &tobl, &eqeq, &dpsi, &deps);
        const talvex_frame &h = held_frame_;
        if (!(held_ && f.tdb1 == h.tdb1 && mobl == h.mean_obliquity_deg &&
              tobl == h.true_obliquity_deg && eqeq == h.eqeq_s && dpsi == h.dpsi_arcsec &&
              deps == h.deps_arcsec)) {
            held_frame_.tdb1 = f.tdb1;
            held_frame_.tdb2 = 0.0;
            talvex::detail::set_orientation(held_frame_, mobl, tobl, eqeq, dpsi, deps);
            held_ = true;
        }
        copy_orientation(held_frame_, f);
        if (with_site) talvex::detail::set_site(f, location);
        return 0;
    }

private:
    static void copy_orientation(const talvex_frame &from, talvex_frame &to) {
        to.mean_obliquity_deg = from.mean_obliquity_deg;
        to.true_obliquity_deg = from.true_obliquity_deg;
        to.eqeq_s = from.eqeq_s;
        to.dpsi_arcsec = from.dpsi_arcsec;
        to.deps_arcsec = from.deps_arcsec;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                to.precession[i][j] = from.precession[i][j];
                to.nutation[i][j] = from.nutation[i][j];
            }
    }

    bool held_ = false;
    talvex_frame held_frame_{};  // its tdb1 and tilt fields are the key
};

ClassicalFrame classical_frame;

// Where the observer is.
struct Site {
    bool topocentric = false;
    double delta_t = 0.0;
    const site_info *location = nullptr;
};

// The kinds of place of the classical functions: astrometric, virtual or
// apparent, the last two for the Earth's centre or a site.
int kind_of(int place, const Site &site) {
    if (!site.topocentric) return place;
    return place == TALVEX_VIRTUAL ? TALVEX_LOCAL : TALVEX_TOPOCENTRIC;
}

short star_place(double tjd, const body *earth, const cat_entry *star, const Site &site,
                 int place, double *ra, double *dec) {
    // Value-initialised: the fields the classical chain does not set (the
    // model, 0 = classical) must not be read as whatever the stack held.
    talvex_frame f{};
    const short s = classical_frame.make(tjd, earth, site.topocentric, site.delta_t,
                                         site.location, f);
    if (s != 0) {
        *ra = 0.0;
        *dec = 0.0;
        return s;
    }
    talvex::detail::star_block(f, kind_of(place, site), 1, &star->ra, &star->dec,
                               &star->promora, &star->promodec, &star->parallax,
                               &star->radialvelocity, ra, dec, nullptr,
                               talvex::detail::Trig::scalar);
    return 0;
}

// Which failures clear a planet place's distance output. Otherwise it is
// left as it was: unwritten when the body was never read, the true distance
// after. Every planet place clears it when the light time does not settle.
struct DistanceClearing {
    bool earth_failure;
    bool first_read_failure;
    bool later_read_failure;
};
constexpr DistanceClearing kClearAlways{true, true, true};          // topocentric
constexpr DistanceClearing kClearOnBodyFailure{false, true, true};  // astrometric, apparent
constexpr DistanceClearing kClearOnFirstRead{false, true, false};   // local
constexpr DistanceClearing kClearNever{false, false, false};        // virtual

short planet_place(double tjd, const body *planet, const body *earth, const Site &site,
                   int place, DistanceClearing clearing, double *ra, double *dec,
                   double *distance) {
    talvex_frame f{};  // as in star_place
    const short s = classical_frame.make(tjd, earth, site.topocentric, site.delta_t,
                                         site.location, f);
    if (s != 0) {
        *ra = 0.0;
        *dec = 0.0;
        if (clearing.earth_failure) *distance = 0.0;
        return static_cast<short>(s + 10);
    }
    const int kind = kind_of(place, site);
    const talvex::detail::Viewpoint v = talvex::detail::viewpoint(f, kind);
    auto bary = [planet](double t1, double t2, double pos[3], double vel[3]) {
        return ephemeris(t1 + t2, planet, 0, pos, vel);
    };
    const talvex::detail::LightTime lt =
        talvex::detail::light_time(bary, f.tdb1, f.tdb2, v.bary_pos, distance);
    if (lt.status != 0) {
        *ra = 0.0;
        *dec = 0.0;
        const bool clear = lt.failure == LightTimeFailure::diverged ||
                           (lt.failure == LightTimeFailure::first_read &&
                            clearing.first_read_failure) ||
                           (lt.failure == LightTimeFailure::later_read &&
                            clearing.later_read_failure);
        if (clear) *distance = 0.0;
        return lt.status;
    }
    double out[3];
    talvex::detail::correct(f, kind, v, lt.pos, lt.tau_days, out);
    vector2radec(out, ra, dec);
    return 0;
}

constexpr Site kGeocentre{};

Site at(double delta_t, const site_info *location) { return Site{true, delta_t, location}; }

}  // namespace

extern "C" {

short astro_star(double tjd, const body *earth, const cat_entry *star, double *ra,
                 double *dec) {
    return star_place(tjd, earth, star, kGeocentre, TALVEX_ASTROMETRIC, ra, dec);
}

short virtual_star(double tjd, const body *earth, const cat_entry *star, double *ra,
                   double *dec) {
    return star_place(tjd, earth, star, kGeocentre, TALVEX_VIRTUAL, ra, dec);
}

short app_star(double tjd, const body *earth, const cat_entry *star, double *ra,
               double *dec) {
    return star_place(tjd, earth, star, kGeocentre, TALVEX_APPARENT, ra, dec);
}

short local_star(double tjd, const body *earth, double delta_t, const cat_entry *star,
                 const site_info *location, double *ra, double *dec) {
    return star_place(tjd, earth, star, at(delta_t, location), TALVEX_VIRTUAL, ra, dec);
}

short topo_star(double tjd, const body *earth, double delta_t, const cat_entry *star,
                const site_info *location, double *ra, double *dec) {
    return star_place(tjd, earth, star, at(delta_t, location), TALVEX_APPARENT, ra, dec);
}

short astro_planet(double tjd, const body *ss_object, const body *earth, double *ra,
                   double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, kGeocentre, TALVEX_ASTROMETRIC,
                        kClearOnBodyFailure, ra, dec, distance);
}

short virtual_planet(double tjd, const body *ss_object, const body *earth, double *ra,
                     double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, kGeocentre, TALVEX_VIRTUAL, kClearNever, ra,
                        dec, distance);
}

short app_planet(double tjd, const body *ss_object, const body *earth, double *ra,
                 double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, kGeocentre, TALVEX_APPARENT,
                        kClearOnBodyFailure, ra, dec, distance);
}

short local_planet(double tjd, const body *ss_object, const body *earth, double delta_t,
                   const site_info *location, double *ra, double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, at(delta_t, location), TALVEX_VIRTUAL,
                        kClearOnFirstRead, ra, dec, distance);
}

short topo_planet(double tjd, const body *ss_object, const body *earth, double delta_t,
                  const site_info *location, double *ra, double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, at(delta_t, location), TALVEX_APPARENT,
                        kClearAlways, ra, dec, distance);
}

}  // extern "C"
