/* SPDX-License-Identifier: MIT */
/*
 * talvex engine: frames and places after a chosen model.
 *
 * TALVEX_MODEL_CLASSICAL is the chain of talvex_frame_init (IAU 1976
 * precession, IAU 1980 nutation, the equinox, the Sun's deflection).
 * TALVEX_MODEL_IAU2006 is that of the IERS Conventions 2010:
 *   - frame bias, IAU 2006 precession and IAU 2000A nutation (with the 2006
 *     adjustments); places on the CIRS (CIO based) or on the true equator
 *     and equinox of date, as the frame's equator says;
 *   - the Earth rotation angle with UT1, the CIO locator s, polar motion
 *     and the TIO locator s' (ITRS -> TIRS -> CIRS -> GCRS);
 *   - the site from geodetic coordinates on WGS84, GRS80 or the IAU 1976
 *     ellipsoid;
 *   - space motion with the Roemer delay and parallax, light deflection by
 *     the Sun, Jupiter and Saturn (and by the Earth for a site on it), and
 *     aberration, as Klioner 2003 (AJ 125, 1580) gives them to the
 *     microarcsecond; the light time of bodies iterated to convergence.
 * The masses, the AU and the Sun's gravitational constant are those of the
 * ephemeris file's header. Left out (below 0.1 mas for places from the
 * ground): the tidal and libration terms of UT1 and polar motion, the
 * celestial pole offsets dX, dY, deflection by the other planets and the
 * Moon, the quadrupole of Jupiter and Saturn.
 *
 * Every function may be called from any number of threads at once.
 */
#ifndef TALVEX_MODEL_H
#define TALVEX_MODEL_H

#include <stddef.h>

#include "talvex_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The models (talvex_model) and equators (talvex_equator) of a frame are
   in talvex_frame.h, with the frame record. */

/* The reference ellipsoid of a site's geodetic coordinates. */
enum talvex_ellipsoid {
    TALVEX_WGS84 = 0,    /* a = 6378137 m, 1/f = 298.257223563 */
    TALVEX_GRS80 = 1,    /* a = 6378137 m, 1/f = 298.257222101 */
    TALVEX_IAU1976 = 2   /* a = 6378140 m, 1/f = 298.257 */
};

/* Status of a frame whose date lies outside the span where the model's
   series hold (TALVEX_MODEL_IAU2006: years 1000 to 3000). */
#define TALVEX_OUTSIDE_MODEL 7

/* How a frame is made. */
typedef struct {
    int model;     /* a talvex_model */
    int equator;   /* a talvex_equator (TALVEX_MODEL_IAU2006) */
    int ellipsoid; /* a talvex_ellipsoid (TALVEX_MODEL_IAU2006) */
} talvex_model_options;

/* Fills frame for the TT date tt1 + tt2 after options (NULL: the IAU 2006
   model on the CIRS and WGS84). TALVEX_MODEL_CLASSICAL gives exactly
   talvex_frame_init's frame (polar motion unused there).
     delta_t_s   TT - UT1, seconds
     xp_arcsec, yp_arcsec  the pole's coordinates (arcseconds)
     site        geodetic latitude and longitude (degrees, east positive)
                 and height above the ellipsoid (m), or NULL
   Returns talvex_frame_init's statuses, TALVEX_OUTSIDE_MODEL, or
   TALVEX_BAD_ARGUMENT (an unknown model, equator or ellipsoid); the
   status is kept in frame->status. The place functions of talvex_engine.h
   that take a frame (talvex_star_places, talvex_catalog_places) follow its
   model. */
TALVEX_API short talvex_frame_init_model(const talvex_ephemeris *eph,
                                         const talvex_model_options *options, double tt1,
                                         double tt2, double delta_t_s, double xp_arcsec,
                                         double yp_arcsec, const site_info *site,
                                         talvex_frame *frame);

/* talvex_star_places_pairs after options, with the pole's coordinates of
   each date (xp_arcsec, yp_arcsec: n values, or NULL for zeros). */
TALVEX_API void talvex_star_places_pairs_model(
    const talvex_ephemeris *eph, const talvex_model_options *options, int place, size_t n,
    const double *tt1, const double *tt2, const double *delta_t_s, const double *xp_arcsec,
    const double *yp_arcsec, const site_info *site, const double *ra_h, const double *dec_deg,
    const double *pm_ra_s_cy, const double *pm_dec_arcsec_cy, const double *parallax_arcsec,
    const double *rv_km_s, double *ra_out_h, double *dec_out_deg, short *status, int threads);

/* talvex_body_places after options (m dates; xp_arcsec, yp_arcsec m values
   or NULL). Under TALVEX_MODEL_IAU2006 the light time is iterated until
   the retarded date stops changing (below 1e-12 day). */
TALVEX_API void talvex_body_places_model(const talvex_ephemeris *eph,
                                         const talvex_model_options *options, int body_number,
                                         int place, size_t m, const double *tt1,
                                         const double *tt2, const double *delta_t_s,
                                         const double *xp_arcsec, const double *yp_arcsec,
                                         const site_info *site, double *ra_out_h,
                                         double *dec_out_deg, double *dist_au, short *status,
                                         int threads);

/* Refraction of observed places. */
enum talvex_refraction {
    TALVEX_REFRACTION_NONE = 0,
    TALVEX_REFRACTION_STANDARD = 1, /* refract()'s standard atmosphere */
    TALVEX_REFRACTION_SITE = 2,     /* refract() with the site's temperature
                                       and pressure */
    TALVEX_REFRACTION_REFCO = 3     /* A tan z + B tan^3 z, with A and B from the
                                       site's temperature and pressure and the
                                       given humidity and wavelength */
};

/* The refraction constants A and B (radians) of the model
   dz = A tan z + B tan^3 z for pressure phpa (hPa), temperature tc (deg C),
   relative humidity rh (0-1) and wavelength wl (micrometres; above 100 the
   radio formula). Green 1987, Spherical Astronomy, 4.31; Hohenkerk &
   Sinclair 1985, NAO Technical Note 63; Rueger 2002 for the radio
   refractivity. Inputs out of range are clamped into it. */
TALVEX_API void talvex_refraction_constants(double phpa, double tc, double rh, double wl,
                                            double *refa, double *refb);

/* Observed azimuth and zenith distance of n topocentric places (right
   ascension hours, declination degrees, on the frame's equator), for a
   TALVEX_MODEL_IAU2006 frame made with a site: the Earth's rotation (ERA
   with s'), polar motion and the site's vertical on its ellipsoid; then
   refraction (a talvex_refraction; humidity 0-1 and wavelength_um for
   TALVEX_REFRACTION_REFCO).
     zd_deg, az_deg  zenith distance and azimuth (degrees, north through
                     east) (out, n values)
   Statuses: 0, TALVEX_BAD_INPUT (non-finite place; NaN outputs), the
   frame's status, TALVEX_BAD_ARGUMENT for every element when the frame has
   no site or another model, or the refraction is unknown. */
TALVEX_API void talvex_observed(const talvex_frame *frame, size_t n, const double *ra_h,
                                const double *dec_deg, int refraction, double humidity,
                                double wavelength_um, double *zd_deg, double *az_deg,
                                short *status, int threads);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_MODEL_H */
