// SPDX-License-Identifier: MIT
// Places of stars and planets: astrometric, virtual, apparent, local and
// topocentric. Every place is assembled from the same steps (observer,
// object vector, deflection and aberration, change of equator); the
// functions below differ only in which steps they take and in which
// outputs they clear when a step fails.
#include <cmath>
#include <limits>

#include "talvex.h"

namespace {

// The observer at the TDB date: barycentric position and velocity and
// heliocentric position, J2000.0 frame (AU, AU/day).
struct Observer {
    double tdb = 0.0;
    double bary_pos[3] = {0.0, 0.0, 0.0};
    double bary_vel[3] = {0.0, 0.0, 0.0};
    double helio_pos[3] = {0.0, 0.0, 0.0};
};

// The Earth's centre as observer.
short geocentric_observer(double tjd, const body *earth, Observer &obs) {
    double helio_vel[3];
    return get_earth(tjd, earth, &obs.tdb, obs.bary_pos, obs.bary_vel, obs.helio_pos,
                     helio_vel);
}

// An observer at a site on the rotating Earth: the site's geocentric
// vectors come on the true equator and equinox of date and are carried back
// to J2000.0 before they are added to the Earth's.
short topocentric_observer(double tjd, const body *earth, double delta_t,
                           const site_info *location, Observer &obs) {
    const double ut1 = tjd - delta_t / 86400.0;
    const short s = geocentric_observer(tjd, earth, obs);
    if (s != 0) return s;

    double mobl, tobl, eqeq_s, dpsi, deps;
    earthtilt(obs.tdb, &mobl, &tobl, &eqeq_s, &dpsi, &deps);
    double gast_h;
    sidereal_time(ut1, 0.0, eqeq_s, &gast_h);

    double site_pos_tod[3], site_vel_tod[3];
    terra(location, gast_h, site_pos_tod, site_vel_tod);
    double mean_pos[3], mean_vel[3], site_pos[3], site_vel[3];
    nutate(obs.tdb, FN1, site_pos_tod, mean_pos);
    precession(obs.tdb, mean_pos, T0, site_pos);
    nutate(obs.tdb, FN1, site_vel_tod, mean_vel);
    precession(obs.tdb, mean_vel, T0, site_vel);

    for (int i = 0; i < 3; ++i) {
        obs.bary_pos[i] += site_pos[i];
        obs.bary_vel[i] += site_vel[i];
        obs.helio_pos[i] += site_pos[i];
    }
    return 0;
}

// A star's position relative to the observer at the TDB date, J2000.0
// frame, and its light time. The star moves uniformly from the catalog
// epoch T0; its position is not retarded.
void star_vector(const cat_entry *star, const Observer &obs, double pos[3],
                 double *light_time) {
    double catalog_pos[3], space_vel[3], bary_pos[3];
    starvectors(star, catalog_pos, space_vel);
    proper_motion(T0, catalog_pos, space_vel, obs.tdb, bary_pos);
    bary_to_geo(bary_pos, obs.bary_pos, pos, light_time);
}

// Where the light-time iteration stopped, when it did not succeed.
enum class LightTimeFailure { none, first_read, later_read, diverged };

struct LightTime {
    short status = 0;
    LightTimeFailure failure = LightTimeFailure::none;
    double pos[3] = {0.0, 0.0, 0.0};  // body at the retarded time, seen from the observer
    double tau_days = 0.0;           // light time of the last pass
};

// Successive retarded times closer than this (days, 0.864 ms) end the
// iteration.
constexpr double kLightTimeTolerance = 1.0e-8;

// The body's position at the time its light left it, seen from a fixed
// observer position at the TDB date. Writes the true (geometric) distance at
// the TDB date to *distance as soon as the first read succeeds. A sound
// ephemeris settles within a few passes; a damaged one (a body faster than
// light) can keep the retarded time oscillating, hence the pass limit.
LightTime planet_light_time(double tdb, const body *planet, const double observer_pos[3],
                            double *distance) {
    LightTime lt;
    double bary_pos[3], bary_vel[3];
    lt.status = ephemeris(tdb, planet, 0, bary_pos, bary_vel);
    if (lt.status != 0) {
        lt.failure = LightTimeFailure::first_read;
        return lt;
    }
    bary_to_geo(bary_pos, observer_pos, lt.pos, &lt.tau_days);
    *distance = lt.tau_days * C;

    double t = tdb - lt.tau_days;
    double t_prev;
    int passes = 0;
    do {
        if (passes == TALVEX_LIGHT_TIME_PASSES) {
            lt.status = TALVEX_LIGHT_TIME_DIVERGED;
            lt.failure = LightTimeFailure::diverged;
            return lt;
        }
        ++passes;
        t_prev = t;
        lt.status = ephemeris(t, planet, 0, bary_pos, bary_vel);
        if (lt.status != 0) {
            lt.failure = LightTimeFailure::later_read;
            return lt;
        }
        bary_to_geo(bary_pos, observer_pos, lt.pos, &lt.tau_days);
        t = tdb - lt.tau_days;
    } while (std::fabs(t - t_prev) > kLightTimeTolerance);
    return lt;
}

// A rotation as the images of the three basis vectors (its columns).
struct Rotation {
    double col[3][3];

    // The same products and sums, in the same order, as the rotation
    // functions themselves form: x = m00 p0 + m01 p1 + m02 p2, ...
    void apply(const double in[3], double out[3]) const {
        const double p0 = in[0], p1 = in[1], p2 = in[2];
        for (int i = 0; i < 3; ++i) out[i] = col[0][i] * p0 + col[1][i] * p1 + col[2][i] * p2;
    }
};

// Precession from J2000.0 to the TDB date and nutation to the true equator
// and equinox of date, kept for the last date as matrices, so that a
// catalog reduced at one instant pays their twelve trigonometric
// evaluations once. The matrices are read off precession() and nutate()
// themselves (their images of the basis vectors): applying them gives what
// calling the two functions gives. The nutation also depends on earthtilt's
// state (its one-date cache and the celestial-pole offsets), so earthtilt
// is asked on every call, exactly as nutate would ask it, and the nutation
// matrix is read off again whenever its answer changes.
class TrueOfDate {
public:
    void rotate(double tdb, const double mean_j2000[3], double true_of_date[3]) {
        if (!(tdb == precession_tdb_)) {
            for (int j = 0; j < 3; ++j) {
                const double e[3] = {j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
                precession(T0, e, tdb, precession_.col[j]);
            }
            precession_tdb_ = tdb;
        }
        double mobl, tobl, eqeq, dpsi, deps;
        earthtilt(tdb, &mobl, &tobl, &eqeq, &dpsi, &deps);
        if (!(tdb == nutation_tdb_ && mobl == mobl_ && tobl == tobl_ && dpsi == dpsi_)) {
            for (int j = 0; j < 3; ++j) {
                const double e[3] = {j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
                nutate(tdb, FN0, e, nutation_.col[j]);
            }
            nutation_tdb_ = tdb;
            mobl_ = mobl;
            tobl_ = tobl;
            dpsi_ = dpsi;
        }
        double mean_of_date[3];
        precession_.apply(mean_j2000, mean_of_date);
        nutation_.apply(mean_of_date, true_of_date);
    }

private:
    double precession_tdb_ = std::numeric_limits<double>::quiet_NaN();
    double nutation_tdb_ = std::numeric_limits<double>::quiet_NaN();
    double mobl_ = 0.0, tobl_ = 0.0, dpsi_ = 0.0;
    Rotation precession_{}, nutation_{};
};

TrueOfDate true_of_date;

// The corrections a place applies after the object's vector.
enum class Place {
    astrometric,  // none: J2000.0 frame
    virtual_,     // light deflection and aberration: J2000.0 frame
    apparent,     // deflection, aberration, precession and nutation: true of date
};

// Deflection by the Sun and aberration for the observer, then (apparent
// places) precession from J2000.0 to the date and nutation to the true
// equator and equinox of date.
void correct(Place place, const Observer &obs, const double pos[3], double light_time,
             double out[3]) {
    if (place == Place::astrometric) {
        for (int i = 0; i < 3; ++i) out[i] = pos[i];
        return;
    }
    double deflected[3], aberrated[3];
    sun_field(pos, obs.helio_pos, deflected);
    aberration(deflected, obs.bary_vel, light_time, aberrated);
    if (place == Place::virtual_) {
        for (int i = 0; i < 3; ++i) out[i] = aberrated[i];
        return;
    }
    true_of_date.rotate(obs.tdb, aberrated, out);
}

// Where the observer is.
struct Site {
    bool topocentric = false;
    double delta_t = 0.0;
    const site_info *location = nullptr;
};

short observer_for(double tjd, const body *earth, const Site &site, Observer &obs) {
    return site.topocentric ? topocentric_observer(tjd, earth, site.delta_t, site.location, obs)
                            : geocentric_observer(tjd, earth, obs);
}

short star_place(double tjd, const body *earth, const cat_entry *star, const Site &site,
                 Place place, double *ra, double *dec) {
    Observer obs;
    const short s = observer_for(tjd, earth, site, obs);
    if (s != 0) {
        *ra = 0.0;
        *dec = 0.0;
        return s;
    }
    double pos[3], light_time, out[3];
    star_vector(star, obs, pos, &light_time);
    correct(place, obs, pos, light_time, out);
    vector2radec(out, ra, dec);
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
                   Place place, DistanceClearing clearing, double *ra, double *dec,
                   double *distance) {
    Observer obs;
    const short s = observer_for(tjd, earth, site, obs);
    if (s != 0) {
        *ra = 0.0;
        *dec = 0.0;
        if (clearing.earth_failure) *distance = 0.0;
        return static_cast<short>(s + 10);
    }
    const LightTime lt = planet_light_time(obs.tdb, planet, obs.bary_pos, distance);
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
    correct(place, obs, lt.pos, lt.tau_days, out);
    vector2radec(out, ra, dec);
    return 0;
}

constexpr Site kGeocentre{};

Site at(double delta_t, const site_info *location) { return Site{true, delta_t, location}; }

}  // namespace

extern "C" {

short astro_star(double tjd, const body *earth, const cat_entry *star, double *ra,
                 double *dec) {
    return star_place(tjd, earth, star, kGeocentre, Place::astrometric, ra, dec);
}

short virtual_star(double tjd, const body *earth, const cat_entry *star, double *ra,
                   double *dec) {
    return star_place(tjd, earth, star, kGeocentre, Place::virtual_, ra, dec);
}

short app_star(double tjd, const body *earth, const cat_entry *star, double *ra,
               double *dec) {
    return star_place(tjd, earth, star, kGeocentre, Place::apparent, ra, dec);
}

short local_star(double tjd, const body *earth, double delta_t, const cat_entry *star,
                 const site_info *location, double *ra, double *dec) {
    return star_place(tjd, earth, star, at(delta_t, location), Place::virtual_, ra, dec);
}

short topo_star(double tjd, const body *earth, double delta_t, const cat_entry *star,
                const site_info *location, double *ra, double *dec) {
    return star_place(tjd, earth, star, at(delta_t, location), Place::apparent, ra, dec);
}

short astro_planet(double tjd, const body *ss_object, const body *earth, double *ra,
                   double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, kGeocentre, Place::astrometric,
                        kClearOnBodyFailure, ra, dec, distance);
}

short virtual_planet(double tjd, const body *ss_object, const body *earth, double *ra,
                     double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, kGeocentre, Place::virtual_, kClearNever, ra,
                        dec, distance);
}

short app_planet(double tjd, const body *ss_object, const body *earth, double *ra,
                 double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, kGeocentre, Place::apparent,
                        kClearOnBodyFailure, ra, dec, distance);
}

short local_planet(double tjd, const body *ss_object, const body *earth, double delta_t,
                   const site_info *location, double *ra, double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, at(delta_t, location), Place::virtual_,
                        kClearOnFirstRead, ra, dec, distance);
}

short topo_planet(double tjd, const body *ss_object, const body *earth, double delta_t,
                  const site_info *location, double *ra, double *dec, double *distance) {
    return planet_place(tjd, ss_object, earth, at(delta_t, location), Place::apparent,
                        kClearAlways, ra, dec, distance);
}

}  // extern "C"
