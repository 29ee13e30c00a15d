/* SPDX-License-Identifier: MIT */
/*
 * talvex: the frame record and the vocabulary of places (statuses, kinds
 * of place, catalog units, models and equators), which the place chain
 * shares with the engine's functions. Included by talvex_engine.h; compiles
 * as C and as C++.
 */
#ifndef TALVEX_FRAME_H
#define TALVEX_FRAME_H

#include "talvex.h" /* site_info */

#ifdef __cplusplus
extern "C" {
#endif

/* Status of an element whose catalog entry or site holds a non-finite
   value (NaN or infinity), or whose declination lies beyond +-90 degrees. */
#define TALVEX_BAD_INPUT 4
/* Status of a call whose arguments are inconsistent (a NULL required
   array, an unknown place kind, array lengths that do not broadcast). */
#define TALVEX_BAD_ARGUMENT 5

/* Kinds of place, as in talvex.h: astrometric (J2000.0 frame, light time
   or space motion only), virtual (plus light deflection by the Sun and
   aberration, J2000.0 frame), apparent (virtual rotated to the true
   equator and equinox of date), local and topocentric (virtual and
   apparent for an observer at the frame's site). */
enum talvex_place {
    TALVEX_ASTROMETRIC = 0,
    TALVEX_VIRTUAL = 1,
    TALVEX_APPARENT = 2,
    TALVEX_LOCAL = 3,
    TALVEX_TOPOCENTRIC = 4
};

/* Units of catalog fields given to talvex_catalog_to_j2000 and
   talvex_catalog_places. */
enum talvex_units {
    /* cat_entry's: right ascension in hours, declination in degrees, proper
       motion in right ascension in seconds of time per Julian century (the
       rate of the angle itself), in declination in arcseconds per Julian
       century, parallax in arcseconds, radial velocity in km/s */
    TALVEX_CATALOG_UNITS = 0,
    /* Gaia's and Hipparcos': right ascension and declination in degrees,
       proper motion in right ascension along the great circle (mu_alpha
       cos dec) and in declination in milliarcseconds per Julian year,
       parallax in milliarcseconds, radial velocity in km/s */
    TALVEX_MODERN_UNITS = 1
};

/* What a NaN in a star's motion, parallax or radial velocity means to
   talvex_catalog_to_j2000 and talvex_catalog_places. */
enum talvex_missing {
    TALVEX_NAN_FAILS = 0,  /* the star fails with TALVEX_BAD_INPUT */
    TALVEX_NAN_IS_ZERO = 1 /* not measured: the field counts as 0, as most
                              of a survey's rows lack a radial velocity
                              (infinities and a NaN position still fail) */
};

/* Centres and targets of talvex_state: the body numbers of talvex.h
   (1 Mercury .. 9 Pluto, 10 Sun, 11 Moon) plus these two. */
#define TALVEX_SSB 0 /* solar-system barycentre */
#define TALVEX_EMB 12 /* Earth-Moon barycentre */

/* An ephemeris object (talvex_engine.h: talvex_ephemeris_open); a frame
   keeps a pointer to the one it was made from. */
typedef struct talvex_ephemeris talvex_ephemeris;

/* The model a frame is made for (talvex_model.h). */
enum talvex_model { TALVEX_MODEL_CLASSICAL = 0, TALVEX_MODEL_IAU2006 = 1 };

/* Where apparent and topocentric places go in a TALVEX_MODEL_IAU2006
   frame. */
enum talvex_equator {
    TALVEX_EQUATOR_CIRS = 0, /* celestial intermediate reference system (right
                                ascension from the CIO) */
    TALVEX_EQUATOR_TETE = 1  /* true equator and equinox of date */
};

/* A plain record filled by talvex_frame_init; read its fields, do not
   write them. */
typedef struct {
    const talvex_ephemeris *eph; /* the object it was made from */
    short status;          /* talvex_frame_init's status */
    int has_site;          /* 1 when made with a site (local, topocentric) */
    double tt1, tt2;       /* TT, two-part Julian date */
    double tdb1, tdb2;     /* TDB, two-part Julian date */
    double ut1_1, ut1_2;   /* UT1 = TT - delta_t_s / 86400 */
    double delta_t_s;      /* TT - UT1, seconds */
    /* The Earth's centre: barycentric position and velocity, heliocentric
       position, J2000.0 frame, AU and AU/day. */
    double earth_bary_pos[3], earth_bary_vel[3], earth_helio_pos[3];
    /* The site (when has_site): the same three vectors for the observer. */
    double site_bary_pos[3], site_bary_vel[3], site_helio_pos[3];
    /* IAU 1976 precession (J2000.0 -> mean of date) and IAU 1980 nutation
       (mean -> true of date) as rotation matrices, rows first:
       v_mean[i] = sum_j precession[i][j] v_j2000[j]. */
    double precession[3][3];
    double nutation[3][3];
    /* Earth tilt of date: mean and true obliquity (degrees), equation of
       the equinoxes (seconds of time), nutation in longitude and obliquity
       (arcseconds), apparent sidereal time at UT1 (hours). */
    double mean_obliquity_deg, true_obliquity_deg, eqeq_s, dpsi_arcsec, deps_arcsec;
    double gast_h;
    site_info site;        /* the site, when has_site */
    /* The model the frame was made for (talvex_model.h): 0, the classical
       one, for talvex_frame_init's frames, whose places use the fields
       above only. A frame of TALVEX_MODEL_IAU2006 (talvex_frame_init_model)
       also fills the ones below; its "J2000.0 frame" is the GCRS (the axes
       of the ICRS, which the DE files use), its precession field the IAU
       2006 bias-precession matrix and its nutation field the IAU 2000A
       nutation, so that their product is npb. */
    int model;
    int equator;           /* apparent and topocentric places: a talvex_equator */
    double npb[3][3];      /* GCRS -> true equator and equinox of date */
    double gcrs_to_cirs[3][3];
    /* Earth rotation angle, equation of the origins (ERA - GAST), CIO and
       TIO locators, polar motion: radians. */
    double era_rad, eo_rad, s_rad, sp_rad, xp_rad, yp_rad;
    /* CIRS -> the site's (-hour angle, declination) axes, when has_site. */
    double terrestrial[3][3];
    double c_au_day;       /* speed of light, AU/day (the file's AU) */
    double srs_au;         /* Schwarzschild radius of the Sun, AU */
    /* Bodies deflecting light: the Sun, Jupiter, Saturn, then the Earth
       (used for places seen from the site only); barycentric position and
       velocity at the frame's date, mass in solar masses, and the limiter
       that keeps the deflection finite behind the body. */
    int deflector_count;
    int deflector_body[4];
    double deflector_pos[4][3], deflector_vel[4][3];
    double deflector_mass[4], deflector_limit[4];
} talvex_frame;

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_FRAME_H */
