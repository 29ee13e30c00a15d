// SPDX-License-Identifier: MIT
// The integrator of a small body's perturbed motion, shared by its states
// (talvex_orbits_integrate) and its places (talvex_orbit_places_perturbed):
// the forces of the ephemeris file's bodies and Gragg-Bulirsch-Stoer steps
// from one date to another.
#ifndef TALVEX_ENGINE_SMALL_BODY_INTEGRATOR_H
#define TALVEX_ENGINE_SMALL_BODY_INTEGRATOR_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "talvex_engine.h"
#include "talvex_small_bodies.h"
#include "universal_kepler.h"

namespace talvex::detail {

// An attracting body: the file's body number and its GM (AU^3/day^2 in
// the file's AU).
struct Perturber {
    int body;
    double gm;
};

// A body moved on its conic about the Sun of the file (an asteroid whose
// states the file does not hold): the conic, its perihelion date, its GM
// (the file's AU), the orbit it was made from (to leave a body's own out),
// and the last universal anomaly, which starts the next solution.
// Within an integration step the body's heliocentric position is the
// quintic Hermite polynomial of its position, velocity and acceleration at
// the step's two ends (at[0], at[1]: the days of those states from base,
// the t0 of the integration; state[k]: position, velocity, acceleration in
// the elements' AU and days); exact marks a step too long for the polynomial, where every force
// evaluation solves the conic.
struct ConicPerturber {
    Conic conic;
    double tp1, tp2;
    double gm;
    const talvex_orbit *orbit;
    double chi;
    double base = NAN;
    double at[2] = {NAN, NAN};
    double state[2][9] = {};
    bool exact = false;
};

// The Sun, Mercury ... Pluto, the Earth and the Moon with the file's GMs,
// the bodies added on conics, and what the relativistic terms and the
// Sun's figure take from the file; ok is false when the file lacks one of
// the GMs or the speed of light, or an added body is unusable. A Forces
// with conics is used by one thread at a time (the conics keep their last
// solution).
struct Forces {
    std::vector<Perturber> bodies;
    std::vector<ConicPerturber> conics;
    double conic_scale = 1.0;  // the elements' AU in the file's
    double gm_sun = 0.0;
    double c2 = 0.0;  // (speed of light)^2, (AU/day)^2
    double beta = 1.0, gamma = 1.0;  // PPN parameters (BETA, GAMMA)
    double self_gm = 0.0;  // the integrated body's own GM (a body of the file), else 0
    // The Sun's GM changes by gm_sun_rate of itself per day from the TDB
    // date gm_sun_epoch (GMSDOT per Julian year, from JDEPOC).
    double gm_sun_rate = 0.0, gm_sun_epoch = 0.0;
    // The Sun's oblateness: J2, equatorial radius (AU), pole (ICRF unit vector).
    double j2_sun = 0.0, sun_radius = 0.0;
    double sun_pole[3] = {0.0, 0.0, 1.0};
    bool ok = false;
};

// The forces of the file's bodies, body number exclude left out (0: none),
// and of the extra bodies (NULL: none).
Forces forces_of(const talvex_ephemeris *eph, int exclude, const talvex_perturbers *extra);

// The forces on the body of orbit o: f without a perturber made from the
// same orbit.
Forces forces_on(const Forces &f, const talvex_orbit &o);

// Integrates y0 (barycentric position and velocity at the TDB date ep1 +
// ep2) to m TDB dates tdb1[j] + tdb2[j] (tdb2 may be NULL) under f, the
// dates on each side of the epoch in order of distance from it: pos and vel
// 3 m values, status m values (0, a status of integrate_to, or
// TALVEX_BAD_INPUT for a date that is not finite; NaN outputs then).
void integrate_dates(const talvex_ephemeris *eph, Forces &f, double ep1, double ep2,
                     const double y0[6], std::size_t m, const double *tdb1, const double *tdb2,
                     double tol, double *pos, double *vel, short *status);

// Relative error allowed per step when none is asked for.
inline constexpr double kDefaultTolerance = 1e-14;

// Integrates y (barycentric position and velocity, ICRF, AU of the file
// and AU/day) from the TDB date t0 + *s to t0 + s_end (days; either
// direction). *h is the step to try first and is left at the next one to
// try; *s ends at s_end. Returns 0, the failing state read's status + 10, or
// TALVEX_ORBIT_NOT_CONVERGED when the step control fails.
short integrate_to(const talvex_ephemeris *eph, Forces &f, double t0, double *s,
                   double s_end, double y[6], double *h, double tol);

// The orbit's osculating state at its epoch, from its conic, made
// barycentric with the Sun's state there (AU of the file, AU/day).
// Returns 0, the orbit's own status, TALVEX_ORBIT_NOT_CONVERGED, or
// TALVEX_ORBIT_EPOCH_OUTSIDE when the Sun's state at the epoch cannot be
// read.
short epoch_state(const talvex_ephemeris *eph, const talvex_orbit &o, double pos[3],
                  double vel[3]);

}  // namespace talvex::detail

#endif  // TALVEX_ENGINE_SMALL_BODY_INTEGRATOR_H
