/* SPDX-License-Identifier: MIT
 *
 * Earth satellites: the SGP4 propagator, with the SDP4 deep-space terms
 * (lunar-solar periodics and the 12 h and 24 h resonances) for periods of
 * 225 minutes or more, from mean elements of the kind a two-line element
 * set carries. The model is that of Hoots & Roehrich, Spacetrack Report #3
 * (1980), as revised by Vallado, Crawford, Hujsak & Kelso, "Revisiting
 * Spacetrack Report #3" (AIAA 2006-6753), with the WGS72 constants the
 * elements are fitted with. Results are in the TEME frame (true equator,
 * mean equinox of the elements' model): positions in km, velocities in km/s.
 *
 * Reentrant: a model is an immutable value made once from its elements;
 * any number of threads may propagate it.
 */
#ifndef TALVEX_SATELLITES_H
#define TALVEX_SATELLITES_H

#include <stddef.h>

#include "talvex_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Per-element statuses of the propagator (0 = computed). The model's own
   failure numbers are these minus 60. */
#define TALVEX_SAT_MEAN_ECCENTRICITY 61 /* mean eccentricity outside [-0.001, 1) */
#define TALVEX_SAT_MEAN_MOTION 62       /* mean motion not positive */
#define TALVEX_SAT_ECCENTRICITY 63      /* perturbed eccentricity outside [0, 1] */
#define TALVEX_SAT_SEMI_LATUS 64        /* semi-latus rectum negative */
#define TALVEX_SAT_DECAYED 66           /* radius below one Earth radius: decayed */
#define TALVEX_SAT_EPOCH_TOO_FAR 67     /* date farther from the epoch than allowed */
/* A non-finite date or element gives TALVEX_BAD_INPUT. */

/* Mean elements as a two-line element set gives them. */
typedef struct talvex_sat_elements {
    double epoch_jd1, epoch_jd2;   /* epoch, UTC Julian date in two parts */
    double bstar;                  /* drag term, 1 / Earth radii */
    double eccentricity;           /* 0 <= e < 1 */
    double inclination_deg;        /* degrees */
    double raan_deg;               /* right ascension of the ascending node, degrees */
    double arg_perigee_deg;        /* argument of perigee, degrees */
    double mean_anomaly_deg;       /* degrees */
    double mean_motion_rev_day;    /* Kozai mean motion, revolutions per day */
} talvex_sat_elements;

/* The model made from one element set: every quantity that does not depend
   on the date. The fields are the propagator's own; read none of them but
   epoch_jd1, epoch_jd2 and status. */
typedef struct talvex_sat_model {
    double epoch_jd1, epoch_jd2;
    short status; /* status of the initialisation (0, or a TALVEX_SAT_ code) */
    short deep;   /* 1 for the deep-space terms */
    short simple; /* 1 when the drag terms beyond C1 are left out */
    short resonance; /* 0 none, 1 one-day, 2 half-day */
    double c[150];
} talvex_sat_model;

/* Makes the model of one element set. Returns its status (also kept in
   model->status): 0, TALVEX_BAD_INPUT for a non-finite element,
   TALVEX_SAT_MEAN_ECCENTRICITY for e outside [0, 1), TALVEX_SAT_MEAN_MOTION
   for a mean motion not positive (with these three the model fails at
   every date), or the status the propagator gives at the
   epoch (other dates are judged each on its own: a satellite may be below
   the ground at its epoch's perigee and above it later). */
TALVEX_API short talvex_sat_init(const talvex_sat_elements *elements, talvex_sat_model *model);

/* The TEME state of one satellite, minutes after its epoch.
     position_km, velocity_km_s   3 values each (out); NaN on failure
   Returns 0 or a status as above. */
TALVEX_API short talvex_sat_state(const talvex_sat_model *model, double minutes,
                                  double position_km[3], double velocity_km_s[3]);

/* TEME states of n satellites at m dates: element [i][j] is satellite i at
   date j, state_km[(i*m + j)*6 + 0..5] = x, y, z (km), vx, vy, vz (km/s).
     utc1, utc2     m UTC Julian dates in two parts (utc2 may be NULL)
     max_age_days   largest |date - epoch| allowed, days (0 = no limit);
                    beyond it the status is TALVEX_SAT_EPOCH_TOO_FAR
     status         n*m values (out)
   Failed elements have NaN states. Thread safety: any thread. */
TALVEX_API void talvex_sat_states(const talvex_sat_model *models, size_t n, const double *utc1,
                                  const double *utc2, size_t m, double max_age_days,
                                  double *state_km, short *status, int threads);

/* Where n satellites stand seen from a site at m dates, element [i][j] =
   satellite i at date j (n*m values per output). TEME is turned into the
   terrestrial frame by the Greenwich mean sidereal time of 1982 at UT1 (the
   rotation TEME is defined by) and the pole's offsets xp, yp; the site is
   geodetic on WGS84.
     utc1, utc2      m UTC Julian dates in two parts (utc2 may be NULL)
     ut1_1, ut1_2    the same dates as UT1 Julian dates (ut1_2 may be NULL)
     xp_arcsec, yp_arcsec  the pole's place, arcseconds (both may be NULL: 0)
     lat_deg, lon_deg, height_m   the site
     max_age_days    as for talvex_sat_states
     alt_deg, az_deg geometric altitude and azimuth (from north through
                     east, [0, 360)), degrees (out, may be NULL)
     range_km, range_rate_km_s  distance from the site and its rate (out,
                     may be NULL)
     teme_km         TEME states as talvex_sat_states gives them (n*m*6,
                     out, may be NULL)
     itrs_km         terrestrial positions, km (n*m*3, out, may be NULL)
     status          n*m values (out)
   Thread safety: any thread. */
TALVEX_API void talvex_sat_topocentric(const talvex_sat_model *models, size_t n, size_t m,
                                       const double *utc1, const double *utc2,
                                       const double *ut1_1, const double *ut1_2,
                                       const double *xp_arcsec, const double *yp_arcsec,
                                       double lat_deg, double lon_deg, double height_m,
                                       double max_age_days, double *alt_deg, double *az_deg,
                                       double *range_km, double *range_rate_km_s,
                                       double *teme_km, double *itrs_km, short *status,
                                       int threads);

/* As talvex_sat_topocentric for k pairs: element q is satellite index[q]
   of models (n of them) at date q (utc1[q], ...); outputs and status hold
   k values. An index outside [0, n) gives TALVEX_BAD_ARGUMENT. */
TALVEX_API void talvex_sat_topocentric_pairs(const talvex_sat_model *models, size_t n,
                                             const long long *index, size_t k,
                                             const double *utc1, const double *utc2,
                                             const double *ut1_1, const double *ut1_2,
                                             const double *xp_arcsec, const double *yp_arcsec,
                                             double lat_deg, double lon_deg, double height_m,
                                             double max_age_days, double *alt_deg,
                                             double *az_deg, double *range_km,
                                             double *range_rate_km_s, double *teme_km,
                                             short *status, int threads);

#ifdef __cplusplus
}
#endif

#endif
