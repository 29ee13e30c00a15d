/* SPDX-License-Identifier: MIT */
/*
 * talvex engine: asteroids and comets from osculating orbital elements.
 *
 * Each body moves on a conic about the Sun (two-body motion in universal
 * variables: elliptic, parabolic and hyperbolic orbits alike). Its places
 * go through the same chain as the planets', in the model of the frame
 * (talvex_frame) of the date: the light time iterated against the Sun's
 * barycentric state from the ephemeris file (read at the date and carried
 * along its velocity over the light time, which is good to well below a
 * microarcsecond), then deflection, aberration and the rotation to the
 * equator of date. A classical frame (talvex_frame_init) gives the
 * classical chain: the Sun's deflection, the equator and equinox of date of
 * IAU 1976/1980. A TALVEX_MODEL_IAU2006 frame (talvex_frame_init_model)
 * gives that of the planets in talvex_body_places_model: the light time
 * iterated until the retarded date settles, deflection by the Sun, Jupiter
 * and Saturn (and the Earth for a site), aberration, then the CIRS or the
 * true equator and equinox as the frame says.
 *
 * With perturbations (talvex_orbits_integrate, talvex_orbit_places_perturbed)
 * each body is integrated from its epoch under the file's Sun, planets,
 * Earth and Moon instead, and its places take the same chain.
 *
 * Elements are heliocentric, referred to the ecliptic and equinox of J2000
 * as the Minor Planet Center and JPL give them: the ecliptic is the plane
 * inclined by the obliquity 84381.448 arcseconds to the equator of the
 * ephemeris' frame (ICRF), with its x axis along the frame's; no frame bias
 * is applied.
 *
 * Units: AU (149597870.700 km, as the element sets use), days, degrees.
 * The Sun's GM defaults to the square of Gauss' constant
 * k = 0.01720209895 (GM = k^2 = 2.959122082855911e-4 AU^3/day^2), the value
 * the Minor Planet Center's mean motions are computed with. Heliocentric
 * vectors are turned into the ephemeris file's own AU before they meet its
 * states.
 *
 * Statuses per element: 0, the frame's (3 date outside the ephemeris, ...),
 * 12 (the Sun's state at the date unusable),
 * TALVEX_LIGHT_TIME_DIVERGED, and those of the elements below. A failed
 * element has NaN outputs.
 *
 * Thread safety: every function may be called from any number of threads.
 */
#ifndef TALVEX_SMALL_BODIES_H
#define TALVEX_SMALL_BODIES_H

#include <stddef.h>

#include "talvex_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Statuses of orbits. */
/* An element not finite or out of range: e < 0, inclination outside
   0-180 degrees, an unknown form or time scale. */
#define TALVEX_ORBIT_BAD_ELEMENTS 50
/* A semi-major axis that does not fit the eccentricity: e >= 1 with a > 0
   (an open orbit has none), or a <= 0 with e < 1. */
#define TALVEX_ORBIT_A_MISMATCH 51
/* A perihelion distance q <= 0 (given, or a (1 - e) from the elements). */
#define TALVEX_ORBIT_BAD_PERIHELION 52
/* The epoch of the elements lies outside the ephemeris file. */
#define TALVEX_ORBIT_EPOCH_OUTSIDE 53
/* Kepler's equation could not be solved at the date. */
#define TALVEX_ORBIT_NOT_CONVERGED 54

/* Gauss' gravitational constant squared: the Sun's GM, AU^3/day^2. */
#define TALVEX_GM_SUN_GAUSS 2.959122082855911e-4
/* The astronomical unit of the element sets, km (IAU 2012). */
#define TALVEX_ELEMENTS_AU_KM 149597870.700

/* Forms of a set of elements. */
enum talvex_element_form {
    /* semi-major axis a and mean anomaly M at the epoch (minor planets;
       a < 0 with e > 1 for a hyperbola, M then the hyperbolic mean anomaly) */
    TALVEX_MEAN_ANOMALY = 0,
    /* perihelion distance q and time of perihelion tp (comets) */
    TALVEX_PERIHELION_TIME = 1
};

/* Magnitude laws of a body.
     TALVEX_MAG_HG     asteroids, the IAU H, G system (Bowell et al. 1989,
                       in Asteroids II, 524-556): V = H + 5 log10(r delta)
                       - 2.5 log10((1 - G) phi1 + G phi2), phi_i =
                       exp(-A_i tan(alpha/2)^B_i), A = (3.33, 1.87),
                       B = (0.63, 1.22), alpha the phase angle
     TALVEX_MAG_COMET  comets, the total magnitude M1 + 5 log10(delta)
                       + K1 log10(r)
   r is the distance from the Sun, delta from the observer (AU). */
enum talvex_mag_law { TALVEX_MAG_NONE = 0, TALVEX_MAG_HG = 1, TALVEX_MAG_COMET = 2 };

/* Visual magnitude of law at r, delta (AU) and phase angle alpha
   (degrees); NaN for TALVEX_MAG_NONE, an unknown law or a non-positive
   distance. Thread safety: any thread. */
TALVEX_API double talvex_small_body_magnitude(int law, double p1, double p2, double r_au,
                                              double delta_au, double phase_deg);

/* Time scale of an element set's dates (the MPC's are TT, JPL's TDB). */
enum talvex_time_scale { TALVEX_SCALE_TT = 0, TALVEX_SCALE_TDB = 1 };

/* One set of osculating elements, heliocentric, ecliptic and equinox of
   J2000. */
typedef struct {
    int form;                /* a talvex_element_form */
    int scale;               /* a talvex_time_scale, of epoch_jd and tp_jd */
    double epoch_jd;         /* epoch of osculation, Julian date */
    double a_au;             /* semi-major axis (TALVEX_MEAN_ANOMALY) */
    double mean_anomaly_deg; /* mean anomaly at the epoch (TALVEX_MEAN_ANOMALY) */
    double q_au;             /* perihelion distance (TALVEX_PERIHELION_TIME) */
    double tp_jd;            /* time of perihelion (TALVEX_PERIHELION_TIME) */
    double e;                /* eccentricity */
    double i_deg;            /* inclination */
    double node_deg;         /* longitude of the ascending node */
    double peri_deg;         /* argument of perihelion */
    /* Magnitude: law TALVEX_MAG_NONE, TALVEX_MAG_HG (p1 = H, p2 = G) or
       TALVEX_MAG_COMET (p1 = M1, p2 = K1). */
    int mag_law;
    double mag_p1, mag_p2;
} talvex_elements;

/* An orbit ready to be evaluated: a plain record filled by
   talvex_orbits_init; read it, do not write it. */
typedef struct {
    short status;       /* talvex_orbits_init's status for this orbit */
    double tp1, tp2;    /* TDB Julian date of perihelion, two parts */
    double epoch_tdb;   /* TDB Julian date of the epoch */
    double q_au, e;
    double alpha;       /* 1 / a, 1/AU (0 parabola, < 0 hyperbola) */
    double sqrt_gm;     /* sqrt(GM), AU^1.5 / day */
    double period_days; /* elliptic orbits, else 0 */
    double p[3], qv[3]; /* ICRF unit vectors toward perihelion and 90 degrees
                           ahead in the orbit's plane */
    int mag_law;        /* as in the elements */
    double mag_p1, mag_p2;
} talvex_orbit;

/* Orbits of n element sets.
     eph     the ephemeris whose span the epochs must lie in (NULL: no
             check)
     gm      the Sun's GM in AU^3/day^2 (0 for TALVEX_GM_SUN_GAUSS)
     orbits  n records (out)
     status  n values (out, may be NULL; also in orbits[k].status): 0,
             TALVEX_ORBIT_BAD_ELEMENTS, TALVEX_ORBIT_A_MISMATCH,
             TALVEX_ORBIT_BAD_PERIHELION, TALVEX_ORBIT_EPOCH_OUTSIDE;
             TALVEX_BAD_ARGUMENT for all when gm is negative or not finite
   Thread safety: any thread. */
TALVEX_API void talvex_orbits_init(const talvex_ephemeris *eph, size_t n,
                                   const talvex_elements *elements, double gm,
                                   talvex_orbit *orbits, short *status, int threads);

/* Heliocentric states of n orbits at m TDB dates tdb1[j] + tdb2[j] (tdb2
   may be NULL): pos_au and vel_au_day hold 3 n m values, date-major (body
   k at date j at 3 (j n + k)), ICRF, AU of the elements and AU/day;
   status n m values: the orbit's status or TALVEX_ORBIT_NOT_CONVERGED.
   Thread safety: any thread. */
TALVEX_API void talvex_orbit_states(size_t n, const talvex_orbit *orbits, size_t m,
                                    const double *tdb1, const double *tdb2, double *pos_au,
                                    double *vel_au_day, short *status, int threads);

/* Outputs of talvex_orbit_places, n m values each (date-major: body k at
   date j at j n + k); every one but ra_h and dec_deg may be NULL. */
typedef struct {
    double *ra_h;           /* right ascension, hours [0, 24) */
    double *dec_deg;        /* declination, degrees */
    double *dist_au;        /* observer -> body, true distance at the date */
    double *sun_dist_au;    /* Sun -> body at the retarded time (r) */
    double *light_dist_au;  /* observer -> body along the light path (delta:
                               light time x c) */
    double *elongation_deg; /* angle Sun - observer - body */
    double *phase_deg;      /* angle Sun - body - observer */
    double *mag;            /* visual magnitude (NaN for TALVEX_MAG_NONE) */
    short *status;          /* required */
} talvex_orbit_places_out;

/* Places of n orbits at m frames (frames[j], each made by
   talvex_frame_init or talvex_frame_init_model for its date; all of one
   ephemeris), of a kind talvex_place (local and topocentric need frames
   with a site), each in its frame's model. Right ascension and declination
   in the J2000.0 frame (the GCRS) or on the equator of date by kind, as for
   the planets. The elongation and the
   phase angle come from the geometric triangle of Sun, observer and body
   at the retarded time. Thread safety: any thread; frames and orbits are
   only read. */
TALVEX_API void talvex_orbit_places(const talvex_frame *frames, size_t m, int place, size_t n,
                                    const talvex_orbit *orbits,
                                    const talvex_orbit_places_out *out, int threads);

/* ------------------------------------------------------------------------
 * Perturbed motion
 * ---------------------------------------------------------------------- */

/* Bodies added to the forces of the perturbed motion, each moved on its
   conic about the Sun of the file: n orbits (made by talvex_orbits_init,
   status 0) and their GMs gm[k] in AU^3/day^2 of the file's AU (an
   asteroid's mass is the header's constant MAnnnn, nnnn its number). Meant
   for the asteroids the file integrated but holds no states of. An orbit
   being integrated is never attracted by itself: a perturber whose orbit
   record is the same orbit is left out of that body's forces. */
typedef struct {
    size_t n;
    const talvex_orbit *orbits;
    const double *gm;
} talvex_perturbers;

/* Integrates a body of negligible mass from its barycentric state (ICRF,
   AU of the file and AU/day) at the TDB date ep1 + ep2 to m TDB dates
   tdb1[j] + tdb2[j] (tdb2 may be NULL), under the attraction of the Sun,
   Mercury ... Pluto, the Earth and the Moon as the file gives them at every
   step (point masses with the file's GMs: GMS, GM1 ... GM9, GMB and EMRAT),
   with the Sun's field to first post-Newtonian order. The integrator is
   Gragg's modified midpoint rule extrapolated by Bulirsch and Stoer, its
   step chosen from the extrapolation's error estimate.
     exclude    a body number left out of the forces (the body itself when
                it is one of the file's, e.g. 5 to integrate Jupiter), or 0
     extra      bodies added to the forces (NULL: none)
     tolerance  relative error allowed per step (0: 1e-14)
     pos, vel   3 m values (out): barycentric states at the dates
     status     m values (out): 0; the file's state status + 10 (a step
                reached outside the file: 13); TALVEX_BAD_INPUT (a date not
                finite); TALVEX_ORBIT_NOT_CONVERGED (the step control or a
                perturber's conic failed); TALVEX_BAD_ARGUMENT for all when
                the file lacks a constant or an extra body is unusable (an
                orbit's status not 0, a GM not positive and finite)
   The dates may lie on both sides of the epoch. Thread safety: any
   thread. */
TALVEX_API void talvex_integrate_state(const talvex_ephemeris *eph, double ep1, double ep2,
                                       const double pos0[3], const double vel0[3], int exclude,
                                       const talvex_perturbers *extra, size_t m, const double *tdb1, const double *tdb2,
                                       double tolerance, double *pos, double *vel,
                                       short *status);

/* talvex_orbit_states with perturbations: each orbit's osculating state at
   its epoch (the conic's, made barycentric with the Sun's state from the
   file) integrated by talvex_integrate_state to the m TDB dates; the
   outputs heliocentric as talvex_orbit_states' (ICRF, AU of the elements,
   date-major), statuses those of the orbit or of the integration
   (TALVEX_ORBIT_EPOCH_OUTSIDE when the Sun's state at the epoch cannot be
   read). extra: bodies added to the forces as in talvex_integrate_state
   (NULL: none). One body per thread. Thread safety: any thread. */
TALVEX_API void talvex_orbits_integrate(const talvex_ephemeris *eph, size_t n,
                                        const talvex_orbit *orbits,
                                        const talvex_perturbers *extra, size_t m,
                                        const double *tdb1, const double *tdb2, double *pos_au,
                                        double *vel_au_day, short *status, int threads);

/* talvex_orbit_places with perturbations: the places of n orbits at m
   frames (as there: one ephemeris, the frames' model, date-major outputs)
   from each orbit's state integrated as talvex_orbits_integrate does, to
   each frame's date and, for every pass of the light time, on to the
   retarded date; the Sun's state at that date read from the file for the
   body's heliocentric distance and phase. Statuses as talvex_orbit_places'
   and talvex_orbits_integrate's (13: a step reached outside the file);
   TALVEX_BAD_ARGUMENT for all when the file lacks a constant of the
   forces or an extra body is unusable. extra: bodies added to the forces
   as in talvex_integrate_state (NULL: none). One body per thread. Thread
   safety: any thread. */
TALVEX_API void talvex_orbit_places_perturbed(const talvex_frame *frames, size_t m, int place,
                                              size_t n, const talvex_orbit *orbits,
                                              const talvex_perturbers *extra,
                                              const talvex_orbit_places_out *out, int threads);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_SMALL_BODIES_H */
