/* SPDX-License-Identifier: MIT */
/*
 * talvex engine: reentrant positional astronomy over arrays.
 *
 * Beside the classical interface of talvex.h (process-wide state, the file
 * JPLEPH in the current directory), the engine offers:
 *
 *   - an ephemeris object opened once from a path, immutable after opening
 *     and shared by any number of threads, that carries its own DE number,
 *     span, AU and Earth-Moon mass ratio from its header;
 *   - a per-date frame (talvex_frame), a plain record the caller owns, that
 *     holds what one instant costs: the Earth's state, precession and
 *     nutation, sidereal time and an observer's site;
 *   - array computations with a status per element and a thread count.
 *
 * Nothing here keeps hidden state between calls, prints anything or reads
 * the current directory: the same inputs give bit-identical outputs
 * whatever was computed before and whatever the thread count.
 *
 * Conventions (as in talvex.h, plus):
 *   - Dates are two-part Julian dates d1 + d2 (days; any split, e.g. the
 *     whole day and the fraction), so microseconds survive at any epoch.
 *     "tt" dates are Terrestrial Time, "tdb" Barycentric Dynamical Time.
 *     TDB - TT is taken from the classical series of tdb2tdt.
 *   - delta_t_s = TT - UT1 in seconds (UT1 = TT - delta_t_s / 86400).
 *   - Vectors are in the J2000.0 frame (mean equator and equinox of
 *     J2000.0, the ephemeris' own), positions in AU, velocities in AU/day,
 *     unless stated otherwise.
 *   - Star catalog fields are those of cat_entry: right ascension in hours,
 *     declination in degrees (J2000.0 frame, epoch J2000.0), proper motion
 *     in right ascension in seconds of time per Julian century, in
 *     declination in arcseconds per Julian century, parallax in arcseconds,
 *     radial velocity in km/s.
 *   - Array arguments are plain arrays of a stated length; inputs and
 *     outputs must not overlap unless stated. A NULL optional input stands
 *     for zeros. A NULL required pointer (the frame, the ephemeris, a
 *     required input, an output or the status array) fails the whole call
 *     with TALVEX_BAD_ARGUMENT in every status and NaN in every output
 *     given (with a NULL status array, the NaN outputs are the only sign);
 *     nothing is read through it.
 *   - threads: 0 = all cores (the CPUs of the process's affinity mask, at
 *     most its control group's CPU quota), 1 = the calling thread only,
 *     k = at most k threads. Small batches run on the calling thread whatever the count.
 *     The outputs do not depend on it.
 *   - Per-element statuses are those of the classical functions for the same
 *     inputs (talvex.h), so that both interfaces speak one language:
 *       places of stars:   0, 1 (bad observer body), 2 (ephemeris unusable),
 *                          3 (date outside the ephemeris, or not finite),
 *                          TALVEX_BAD_INPUT (a non-finite catalog field or
 *                          site value, a declination beyond +-90 degrees,
 *                          or finite values so large that the place
 *                          overflows: a parallax below about 1e-149", a
 *                          motion of 1e200, an epoch of 1e300);
 *       places of bodies:  the star statuses + 10 for the Earth's state,
 *                          11 (not a body of the ephemeris: numbers 1-11;
 *                          also the Earth, 3, for the places seen from the
 *                          Earth's centre: astrometric, virtual, apparent),
 *                          12 (ephemeris unusable), 13 (retarded time
 *                          outside the ephemeris), TALVEX_LIGHT_TIME_DIVERGED.
 *     A failed element has NaN outputs; the others are computed as usual.
 *     No element is ever given status 0 with a non-finite output.
 *
 * Thread safety: every function may be called from any number of threads at
 * once. An ephemeris object is read-only after talvex_ephemeris_open; it must
 * outlive every call that uses it and frames made from it (a frame keeps a
 * pointer to its ephemeris object), and may be closed only when no call uses
 * it. A frame is read-only for the array functions and may be shared.
 */
#ifndef TALVEX_ENGINE_H
#define TALVEX_ENGINE_H

#include <stddef.h>

#include "talvex.h"       /* the records, and TALVEX_API */
#include "talvex_frame.h" /* statuses, kinds of place, units, the frame record */

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses TALVEX_BAD_INPUT and TALVEX_BAD_ARGUMENT, the kinds of
   place (talvex_place), the units and the meaning of a missing field
   (talvex_units, talvex_missing), the centres TALVEX_SSB and TALVEX_EMB,
   the models and equators and the frame record talvex_frame are those of
   talvex_frame.h, included above. */

/* ------------------------------------------------------------------------
 * Ephemeris objects
 * ---------------------------------------------------------------------- */

/* Opens the ephemeris file at path (any JPL DE file in the classic binary
   layout: records of 1018 little-endian doubles, header 1, header 2, then
   contiguous data records of one span; items 0-10 required, items 11
   (nutations) and 12 (librations) optional). The file is mapped into
   memory read-only (its pages shared with every process that maps it),
   not copied: opening checks both headers, every item's layout and the
   first and last data records; every other record is checked (its dates
   those of its place in the file, every coefficient finite) the first time
   a date inside it is asked for. A damaged record gives status 2 at its
   own dates, and is never interpolated; the rest of the file stays usable.
   A file cut short or written in place under an open object gives status
   2 (never SIGBUS: the library handles SIGBUS raised by its own reads of
   the mapping, and passes any other on to the handler set before it);
   replace a file by renaming a new one over it, and open objects keep the
   one they opened.
     path     file name (no current-directory rule; relative names are
              relative to the current directory at this call only)
     eph      the new object (out; NULL on failure)
     message  a one-line description of a failure, or "" on success (out;
              may be NULL), cut to message_size bytes including the
              terminator
   Returns 0, or 1 (cannot be opened: missing, unreadable, not a regular
   file), 2 (not a usable ephemeris file: the message says why), 3 (out of
   memory or address space).
   Thread safety: any thread. The object is immutable once returned. */
TALVEX_API int talvex_ephemeris_open(const char *path, talvex_ephemeris **eph, char *message,
                                     size_t message_size);

/* Releases an ephemeris object (NULL is accepted). Thread safety: no call
   may be using the object, nor any frame made from it. */
TALVEX_API void talvex_ephemeris_close(talvex_ephemeris *eph);

/* What an ephemeris object holds, read from its own header. */
typedef struct {
    int denum;             /* DE number (405, 421, 440, ...) */
    double start_jd;       /* TDB Julian date of the first record's start */
    double end_jd;         /* TDB Julian date of the last record's end */
    double span_days;      /* length of one record, days */
    long record_count;     /* data records */
    double au_km;          /* the astronomical unit of the file, km */
    double emrat;          /* Earth-Moon mass ratio of the file */
    int has_nutations;     /* item 11 present */
    int has_librations;    /* item 12 present */
    int constant_count;    /* header constants */
} talvex_ephemeris_info;

/* Fills info from the object's header; a NULL eph fills it with zeros (DE
   number 0: no object), a NULL info is left alone. Thread safety: any
   thread. */
TALVEX_API void talvex_ephemeris_describe(const talvex_ephemeris *eph,
                                          talvex_ephemeris_info *info);

/* The value of the header constant named name (e.g. "AU", "EMRAT",
   "DENUM"; compared without trailing blanks). Returns 0 and the value, or
   1 when the file has no such constant or an argument is NULL (value
   untouched). Thread safety: any thread. */
TALVEX_API int talvex_ephemeris_constant(const talvex_ephemeris *eph, const char *name,
                                         double *value);

/* State of target relative to centre at TDB date tdb1 + tdb2, J2000.0
   frame, in AU and AU/day (the file's own AU; the Earth and the Moon split
   from the Earth-Moon barycentre with the file's own mass ratio).
     target, centre  TALVEX_SSB, a body number 1-11, or TALVEX_EMB
   Returns 0, 1 (target or centre not one of these; outputs untouched),
   2 (the record for the date is damaged, the file was cut or changed under
   the object, or the interpolated state is not finite; NaN outputs), 3 (date outside
   the file or not finite; NaN outputs), TALVEX_BAD_ARGUMENT (a NULL eph or
   output; nothing written). Thread safety: any thread. */
TALVEX_API short talvex_state(const talvex_ephemeris *eph, double tdb1, double tdb2, int target,
                              int centre, double pos_au[3], double vel_au_day[3]);

/* talvex_state at m TDB dates tdb1[k] + tdb2[k] (tdb2 may be NULL):
   pos_au and vel_au_day hold 3 m values (x, y, z of date 0, then of date 1,
   ...), status m values (NaN outputs for a failed element, including
   status 1). Thread safety: any thread; outputs must not overlap inputs. */
TALVEX_API void talvex_states(const talvex_ephemeris *eph, int target, int centre, size_t m,
                              const double *tdb1, const double *tdb2, double *pos_au,
                              double *vel_au_day, short *status, int threads);

/* ------------------------------------------------------------------------
 * Frames: what one instant costs, computed once
 * ---------------------------------------------------------------------- */

/* Fills frame for the TT date tt1 + tt2.
     eph        ephemeris object (kept by pointer in the frame)
     delta_t_s  TT - UT1, seconds (sidereal time and the site's motion)
     site       the observer's site, or NULL for the Earth's centre only
   Returns 0, 3 (date outside the ephemeris or not finite), 2 (the Earth's
   state is not finite), TALVEX_BAD_INPUT (non-finite delta_t_s or site
   field, or a delta_t_s so large that sidereal time or the site's vectors
   are not finite), TALVEX_BAD_ARGUMENT (eph NULL; or frame NULL, when
   nothing is written); the status is also kept in frame->status, and the
   array functions give it to every element. Thread safety: any thread. */
TALVEX_API short talvex_frame_init(const talvex_ephemeris *eph, double tt1, double tt2,
                                   double delta_t_s, const site_info *site, talvex_frame *frame);

/* ------------------------------------------------------------------------
 * Array computations
 * ---------------------------------------------------------------------- */

/* Places of n stars at the frame's date (structure of arrays, catalog
   units as above; pm_ra, pm_dec, parallax and rv may be NULL for zeros).
     place   a talvex_place (local and topocentric need a frame with a site)
     ra_h, dec_deg  right ascension (hours, [0, 24)) and declination
             (degrees), J2000.0 frame or true equator and equinox of date
             by kind (out, n values each)
     status  n values (out)
   Equal to the classical astro_star / virtual_star / app_star / local_star /
   topo_star on the same inputs (to well below a microarcsecond).
   Thread safety: any thread; the frame is only read. */
TALVEX_API void talvex_star_places(const talvex_frame *frame, int place, size_t n,
                                   const double *ra_h, const double *dec_deg,
                                   const double *pm_ra_s_cy, const double *pm_dec_arcsec_cy,
                                   const double *parallax_arcsec, const double *rv_km_s,
                                   double *ra_out_h, double *dec_out_deg, short *status,
                                   int threads);

/* Catalog entries at J2000.0 (the fields talvex_star_places takes) of n
   stars whose fields are given in units (a talvex_units) at the TDB Julian
   date epoch_jd (e.g. 2457389.0 for Gaia DR3's J2016.0): converted to
   catalog units and, unless epoch_jd is J2000.0 (2451545.0) itself, each
   star's position carried along its space motion to J2000.0 and its
   fields read back, as transform_cat (option 1) does for one star. A star
   without a positive parallax is carried at the parallax floor and comes
   back with parallax 0 and its radial velocity as given.
     ra .. rv   input fields (pm_ra, pm_dec, parallax and rv may be NULL
                for zeros)
     ra_h .. rv_km_s  the fields at J2000.0, catalog units (out, n values
                each; may be the input arrays)
     missing    a talvex_missing: whether a NaN motion, parallax or radial
                velocity fails the star or counts as 0
     status     n values (out, may be NULL): 0, or TALVEX_BAD_INPUT for a
                star with a non-finite field or a declination beyond +-90
                degrees (NaN fields); TALVEX_BAD_ARGUMENT for all when units
                or missing is unknown or ra or dec is NULL
   Thread safety: any thread. */
TALVEX_API void talvex_catalog_to_j2000(size_t n, int units, int missing, double epoch_jd,
                                        const double *ra,
                                        const double *dec, const double *pm_ra,
                                        const double *pm_dec, const double *parallax,
                                        const double *rv, double *ra_h, double *dec_deg,
                                        double *pm_ra_s_cy, double *pm_dec_arcsec_cy,
                                        double *parallax_arcsec, double *rv_km_s,
                                        short *status, int threads);

/* Places of n stars given in units at the TDB date epoch_jd, at the
   frame's date: talvex_catalog_to_j2000 then talvex_star_places, in one
   pass (no intermediate arrays), bit for bit equal to the two calls. The
   way to reduce a survey catalog (e.g. Gaia's columns ra, dec, pmra, pmdec,
   parallax, radial_velocity at J2016.0) as it is stored. Statuses as
   talvex_star_places; TALVEX_BAD_ARGUMENT for an unknown units or missing
   too. Thread
   safety: any thread; the frame is only read. */
TALVEX_API void talvex_catalog_places(const talvex_frame *frame, int place, size_t n, int units,
                                      int missing, double epoch_jd, const double *ra,
                                      const double *dec,
                                      const double *pm_ra, const double *pm_dec,
                                      const double *parallax, const double *rv, double *ra_out_h,
                                      double *dec_out_deg, short *status, int threads);

/* Places of one star at m TT dates tt1[k] + tt2[k] (tt2 may be NULL), with
   delta_t_s[k] (may be NULL for zeros; needed for local and topocentric)
   and site (NULL for the Earth's centre; required for local and
   topocentric). Outputs and status have m values. Thread safety: any
   thread. */
TALVEX_API void talvex_star_places_at(const talvex_ephemeris *eph, int place, size_t m,
                                      const double *tt1, const double *tt2,
                                      const double *delta_t_s, const site_info *site,
                                      double ra_h, double dec_deg, double pm_ra_s_cy,
                                      double pm_dec_arcsec_cy, double parallax_arcsec,
                                      double rv_km_s, double *ra_out_h, double *dec_out_deg,
                                      short *status, int threads);

/* Places of n stars, star k at TT date tt1[k] + tt2[k] with delta_t_s[k]
   (tt2 and delta_t_s may be NULL), as talvex_star_places for each: the
   frame is made once per run of equal dates, so a grid (each date repeated
   over its stars) costs one frame per date. site: NULL for the Earth's
   centre, required for local and topocentric. A date's failed frame gives
   its status to its stars (NaN places). Thread safety: any thread. */
TALVEX_API void talvex_star_places_pairs(const talvex_ephemeris *eph, int place, size_t n,
                                         const double *tt1, const double *tt2,
                                         const double *delta_t_s, const site_info *site,
                                         const double *ra_h, const double *dec_deg,
                                         const double *pm_ra_s_cy, const double *pm_dec_arcsec_cy,
                                         const double *parallax_arcsec, const double *rv_km_s,
                                         double *ra_out_h, double *dec_out_deg, short *status,
                                         int threads);

/* Places of one body (number 1-11 of talvex.h; the Earth only as seen from
   a site) at m TT dates, as talvex_star_places_at, with the true distance
   from the observer at the date (AU, out, may be NULL). The light time is
   iterated as in the classical functions (the classical ones round their
   TDB dates to one double, which moves the Moon by up to ~1 mas; the engine
   keeps two parts). Thread safety: any thread. */
TALVEX_API void talvex_body_places(const talvex_ephemeris *eph, int body_number, int place,
                                   size_t m, const double *tt1, const double *tt2,
                                   const double *delta_t_s, const site_info *site,
                                   double *ra_out_h, double *dec_out_deg, double *dist_au,
                                   short *status, int threads);

/* Horizon coordinates of n places (right ascension hours, declination
   degrees, true equator and equinox of date) for the site, at one TT date
   (m = 1) or at n dates (m = n): tt1, tt2 (may be NULL), delta_t_s (may be
   NULL), polar motion xp, yp (arcseconds, may be NULL) have m values.
     refraction  0 none, 1 standard atmosphere, 2 the site's temperature and
                 pressure (as equ2hor's ref_option)
     zd_deg, az_deg  zenith distance (refracted when asked) and azimuth
                 (degrees, north through east) (out, n values)
     ra_refr_h, dec_refr_deg  the refracted place (out, n values, may be
                 NULL)
   Equal to the classical equ2hor on the same inputs. Statuses: 0,
   TALVEX_BAD_INPUT (non-finite date, place or site value, or a finite date
   or delta_t_s so large that sidereal time is not finite; NaN outputs),
   TALVEX_BAD_ARGUMENT for every element when m is neither 1 nor n.
   No celestial-pole offsets are applied (cel_pole's are the classical
   functions' own). Thread safety: any thread. */
TALVEX_API void talvex_horizon(size_t n, const double *ra_h, const double *dec_deg, size_t m,
                               const double *tt1, const double *tt2, const double *delta_t_s,
                               const double *xp_arcsec, const double *yp_arcsec,
                               const site_info *site, int refraction, double *zd_deg,
                               double *az_deg, double *ra_refr_h, double *dec_refr_deg,
                               short *status, int threads);

/* The number of threads "all cores" means here (at least 1). Thread
   safety: any thread. */
TALVEX_API int talvex_thread_count(void);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_ENGINE_H */
