/* SPDX-License-Identifier: MIT */
/*
 * talvex: positional astronomy from a JPL DE405 binary ephemeris.
 *
 * The public C interface: three plain records, fourteen constants and the
 * native functions. Compiles as C and as C++.
 *
 * Conventions used throughout:
 *   - Vectors are double[3], rectangular equatorial coordinates: x towards
 *     the equinox, z towards the north celestial pole. Positions in AU,
 *     velocities in AU per day unless stated otherwise.
 *   - Julian dates are doubles in days (whole values at noon). Place and
 *     horizon functions take TT; earthtilt and the ephemeris take TDB.
 *     TDB = TT + d/86400 with d the second output of tdb2tdt at the TT date.
 *     UT1 = TT - delta_t/86400, delta_t = TT - UT1 in seconds.
 *   - Right ascension and sidereal time in hours, reduced to [0, 24) on
 *     output; declination, obliquity, zenith distance, azimuth (north
 *     through east) and refraction in degrees; nutation angles, pole offsets,
 *     parallax and polar motion in arcseconds; the equation of the equinoxes
 *     in seconds of time.
 *   - Functions that can fail return a 16-bit status, 0 for success.
 *     A failing callee's status is passed on unchanged or with a fixed
 *     offset (+10 or +20, stated per function).
 *   - Threads. Functions marked "Pure" keep no state and may be called
 *     from any number of threads at once. All others use process-wide
 *     state without locks (the Earth-state and nutation caches, the pole
 *     offsets, the open ephemeris file, the current directory): call them
 *     from one thread at a time. The engine (talvex_engine.h) is the
 *     reentrant interface.
 *   - Aliasing. Where an output vector may be the same array as an input
 *     it is said ("pos2 may be pos"); otherwise they must not overlap.
 *   - The ephemeris file is opened as "JPLEPH" in the current directory on
 *     every body-state request.
 *   - Two astronomical units. KMAU (149597870 km, IAU 1976) converts the
 *     observer's site and radial velocities; positions read from the
 *     ephemeris are in the ephemeris service's AU, 149597870.691 km (the AU
 *     of DE405's header). The two differ by 4.6e-9 relative.
 *   - References: Kaplan et al. 1989, AJ 97, 1197 (the place pipeline);
 *     Explanatory Supplement to the Astronomical Almanac, ed. Seidelmann,
 *     1992 (cited as "ES 1992"); each function names its own.
 */
#ifndef TALVEX_H
#define TALVEX_H

#include <stdint.h>

/* Marks the library's interface: with GCC and clang these names are
   exported from libtalvex.so and the Python modules, whose other symbols are
   hidden.  Also defined, the same way, by talvex_engine.h. */
#ifndef TALVEX_API
#if defined(__GNUC__) || defined(__clang__)
#define TALVEX_API __attribute__((visibility("default")))
#else
#define TALVEX_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Records
 * ---------------------------------------------------------------------- */

/* A solar-system body to observe, or the Earth as observer. */
typedef struct {
    short type;     /* 0: major planet, Sun or Moon (planetary ephemeris);
                       1: minor planet (minor-planet service readeph) */
    short number;   /* type 0: 1 Mercury, 2 Venus, 3 Earth, 4 Mars,
                       5 Jupiter, 6 Saturn, 7 Uranus, 8 Neptune, 9 Pluto,
                       10 Sun, 11 Moon; type 1: the minor planet's number */
    char name[100]; /* terminated text, at most 99 bytes */
} body;

/* An observer's site on the Earth. */
typedef struct {
    double latitude;    /* degrees, north positive */
    double longitude;   /* degrees, east positive */
    double height;      /* metres above sea level */
    double temperature; /* degrees Celsius (refraction only) */
    double pressure;    /* millibars (refraction only) */
} site_info;

/* A star as a catalog gives it: mean equator and equinox of J2000.0,
   epoch T0. */
typedef struct {
    char catalog[4];       /* catalog code, at most 3 bytes, terminated */
    char starname[51];     /* star name, at most 50 bytes, terminated */
    int32_t starnumber;    /* number in its catalog */
    double ra;             /* right ascension, hours */
    double dec;            /* declination, degrees */
    double promora;        /* proper motion in RA, seconds of time per Julian
                              century (not multiplied by cos dec) */
    double promodec;       /* proper motion in dec, arcseconds per century */
    double parallax;       /* arcseconds; <= 0 means no measured parallax */
    double radialvelocity; /* km/s, positive receding */
} cat_entry;

/* ------------------------------------------------------------------------
 * Constants (defined once, read-only)
 * ---------------------------------------------------------------------- */

extern TALVEX_API const double T0;       /* 2451545.0, TDB Julian date of J2000.0 */
extern TALVEX_API const double KMAU;     /* 149597870.0 km per AU (IAU 1976); not the
                                 ephemeris service's 149597870.691 km */
extern TALVEX_API const double MAU;      /* 149597870000.0 m per AU (1000 * KMAU) */
extern TALVEX_API const double C;        /* 173.14463348 AU per day, speed of light */
extern TALVEX_API const double GS;       /* 1.32712438e20 m^3/s^2, heliocentric
                                 gravitational constant */
extern TALVEX_API const double EARTHRAD; /* 6378.14 km, equatorial radius */
extern TALVEX_API const double F;        /* 0.00335281, flattening of the ellipsoid */
extern TALVEX_API const double OMEGA;    /* 7.292115e-05 rad/s, Earth's rotation rate */
extern TALVEX_API const double TWOPI;    /* 2 pi */
extern TALVEX_API const double RAD2SEC;  /* 206264.80624709636 arcseconds per radian */
extern TALVEX_API const double DEG2RAD;  /* pi / 180 */
extern TALVEX_API const double RAD2DEG;  /* 180 / pi */
extern TALVEX_API const short FN0;       /* 0: nutate from mean to true equator */
extern TALVEX_API const short FN1;       /* 1: nutate from true to mean equator */

/* ------------------------------------------------------------------------
 * Calendar and time scales
 * ---------------------------------------------------------------------- */

/* Julian date of a proleptic Gregorian calendar date and hour, in the
   time scale of the hour given (days, whole at noon).
   year (astronomical: 0 = 1 BC), month, day are not validated: month 13 is
   January of the next year, day 0 the last day of the previous month, hour
   may lie outside 0..24. Integer day-number arithmetic, no overflow for any
   16-bit year. Pure. Fliegel & Van Flandern 1968, Comm. ACM 11, 657. */
TALVEX_API double julian_date(short year, short month, short day, double hour);

/* Calendar date and hour of a Julian date (inverse of julian_date).
   The integer part of tjd + 0.5 is truncated towards zero, so dates below
   -0.5 give a negative hour (-1.0 gives -4713-11-24, hour -12.0).
   Dates that cannot be represented (tjd not finite, tjd + 0.5 beyond the
   32-bit range, or a year outside -32768..32767) give year = month = day = 0
   and hour = NaN. The outputs must be four distinct objects. Pure.
   Fliegel & Van Flandern 1968, Comm. ACM 11, 657. */
TALVEX_API void cal_date(double tjd, short *year, short *month, short *day,
              double *hour);

/* TDT (= TT) Julian date for a TDB Julian date, and the difference
   TDB - TDT in seconds (|secdiff| <= 0.00167873 s; two-term series, good
   to about 3e-5 s). Callers form TDB from a TT date as
   tt + secdiff(tt) / 86400. Pure. ES 1992, ch. 2 (the leading periodic
   terms of TDB - TT). */
TALVEX_API void tdb2tdt(double tdb, double *tdtjd, double *secdiff);

/* ------------------------------------------------------------------------
 * Vector and catalog-motion utilities
 * ---------------------------------------------------------------------- */

/* Barycentric position (AU) and space velocity (AU/day) of a catalog star
   at the catalog epoch, in the catalog's frame (mean equator and equinox of
   J2000.0 for the place functions). A parallax <= 0 is replaced by 1e-7
   arcseconds (the star then lies at about 2.06e12 AU); a NaN parallax
   gives NaN vectors. Pure. Kaplan et al. 1989, AJ 97, 1197. */
TALVEX_API void starvectors(const cat_entry *star, double pos[3], double vel[3]);

/* Position at tjd2 of a star with position pos and velocity vel at tjd1
   (uniform straight motion; TDB dates, AU, AU/day). pos2 may be pos or
   vel. Pure. */
TALVEX_API void proper_motion(double tjd1, const double pos[3], const double vel[3],
                   double tjd2, double pos2[3]);

/* Moves the origin of pos (relative to the barycentre, AU) to the observer
   at earth_vector (AU): pos2 = pos - earth_vector; light_time = |pos2| / C
   (days). pos2 may be pos or earth_vector. Pure. */
TALVEX_API void bary_to_geo(const double pos[3], const double earth_vector[3],
                 double pos2[3], double *light_time);

/* Right ascension (hours, [0, 24)) and declination (degrees) of a vector,
   in the vector's own frame. Returns 0 for a regular vector; 1 for a zero
   vector (ra = dec = 0); 2 for a vector on the polar axis (ra = 0,
   dec = +90 or -90). A NaN component gives NaN outputs with status 0. Pure. */
TALVEX_API short vector2radec(const double pos[3], double *ra, double *dec);

/* Rectangular vector (unit of dist) for ra (hours), dec (degrees) and
   distance dist, in the frame of (ra, dec). Pure. */
TALVEX_API void radec2vector(double ra, double dec, double dist, double vector[3]);

/* ------------------------------------------------------------------------
 * Body and Earth state
 * ---------------------------------------------------------------------- */

/* Fills a body record: type, number and name (first letter upper case,
   the rest lower case; a name longer than 99 bytes is cut to 99).
   Returns 0; 1 if type is not 0 or 1; 2 if type is 0 and number is not
   1..11. On failure the record holds type 0, number 0, name "  ".
   Pure (writes only *cel_obj). */
TALVEX_API short set_body(short type, short number, const char *name, body *cel_obj);

/* Barycentric (origin 0) or heliocentric (origin 1) position (AU) and
   velocity (AU/day) of the body at the TDB date tdb, J2000.0 frame.
   Returns 0; 1 origin not 0 or 1; 2 body type not 0 or 1; 3 no working
   memory; 10 + s when solarsystem gave status s (11: body number outside
   1..11, 12: ephemeris file missing or refused, 13: date outside the
   file); 20 + e when readeph gave error e (29: no minor-planet ephemeris
   in this library). On failure the outputs are untouched. Positions in
   the ephemeris service's AU. pos and vel must not overlap. One thread at
   a time (opens JPLEPH). */
TALVEX_API short ephemeris(double tdb, const body *cel_obj, short origin,
                double pos[3], double vel[3]);

/* For the TT date tjd: the TDB date and the Earth's barycentric position
   and velocity and heliocentric position and velocity (J2000.0 frame, AU
   of the ephemeris service, AU/day), for the body number in earth (3 in
   use). The last successful result is cached and reused for the same body
   number at dates within 1e-6 day; a date that is not finite never
   matches. Returns 0, or the solarsystem status: 1 number outside 1..11,
   2 ephemeris file missing or refused, 3 date outside the file (also for
   a date that is not finite). On failure the outputs are untouched and
   the cache is emptied. The four vectors must not overlap. One thread at
   a time. */
TALVEX_API short get_earth(double tjd, const body *earth, double *tdb,
                double bary_earthp[3], double bary_earthv[3],
                double helio_earthp[3], double helio_earthv[3]);

/* ------------------------------------------------------------------------
 * Places of stars and planets
 *
 * tjd is TT. Outputs: ra in hours [0, 24), dec in degrees, distance in AU
 * (the true distance between observer and body at the TDB date, before
 * light-time correction). Stars: a catalog entry on the mean equator and
 * equinox of J2000.0, epoch T0. The Earth's body record is used only for
 * its number (3).
 *
 * Frames and models: astrometric and virtual places in the J2000.0 frame;
 * apparent and topocentric places on the true equator and equinox of date
 * (IAU 1976 precession, IAU 1980 nutation); deflection by the Sun only;
 * relativistic annual aberration; diurnal aberration for a site. Kaplan et
 * al. 1989, AJ 97, 1197; ES 1992, ch. 3.
 * The outputs are written through ra, dec, distance, which must be distinct
 * objects; the input records are only read. One thread at a time (they use
 * the Earth-state and nutation caches and open JPLEPH).
 *
 * Star places return 0, or the get_earth status (1, 2, 3) with
 * ra = dec = 0.
 * Planet places return 0; the get_earth status + 10 (11, 12, 13) when the
 * Earth state fails; the ephemeris status when the body's state fails (2
 * for a body type other than 0 or 1; 11, 12, 13 as above; 29 for a minor
 * planet; 3 only when memory runs out); TALVEX_LIGHT_TIME_DIVERGED (40)
 * when the light-time iteration does not settle within
 * TALVEX_LIGHT_TIME_PASSES passes (ra, dec and distance 0). Which outputs
 * are set to 0 on each failure path is stated per function.
 * ---------------------------------------------------------------------- */

#define TALVEX_LIGHT_TIME_DIVERGED 40
/* Retarded-time passes after the first read at the date: at most 101
   ephemeris reads per planet place. */
#define TALVEX_LIGHT_TIME_PASSES 100

/* Astrometric place: geocentric, J2000.0 frame; space motion and parallax
   (stars) or light time (planets); no deflection, aberration or rotation.
   astro_planet: Earth failure leaves distance unwritten; ephemeris failure
   sets ra, dec and distance to 0. */
TALVEX_API short astro_star(double tjd, const body *earth, const cat_entry *star,
                 double *ra, double *dec);
TALVEX_API short astro_planet(double tjd, const body *ss_object, const body *earth,
                   double *ra, double *dec, double *distance);

/* Virtual place: astrometric plus light deflection by the Sun and annual
   aberration, J2000.0 frame. virtual_planet: on failure ra = dec = 0 and
   distance is not cleared (unwritten when the Earth or the first body read
   fails, the true distance when a later read fails). */
TALVEX_API short virtual_star(double tjd, const body *earth, const cat_entry *star,
                   double *ra, double *dec);
TALVEX_API short virtual_planet(double tjd, const body *ss_object, const body *earth,
                     double *ra, double *dec, double *distance);

/* Apparent place: virtual place precessed and nutated to the true equator
   and equinox of date. app_planet: Earth failure leaves distance
   unwritten; ephemeris failure sets ra, dec and distance to 0. */
TALVEX_API short app_star(double tjd, const body *earth, const cat_entry *star,
               double *ra, double *dec);
TALVEX_API short app_planet(double tjd, const body *ss_object, const body *earth,
                 double *ra, double *dec, double *distance);

/* Topocentric place: as the apparent place, for an observer at location
   (geodetic latitude, longitude, height), including diurnal parallax and
   aberration; true equator and equinox of date. delta_t = TT - UT1 in
   seconds. topo_planet: any failure sets ra, dec and distance to 0.
   Observing the Earth itself from a site gives its centre (the nadir,
   distance one Earth radius); from the Earth's centre, zeros. */
TALVEX_API short topo_star(double tjd, const body *earth, double delta_t,
                const cat_entry *star, const site_info *location,
                double *ra, double *dec);
TALVEX_API short topo_planet(double tjd, const body *ss_object, const body *earth,
                  double delta_t, const site_info *location, double *ra,
                  double *dec, double *distance);

/* Local place: the topocentric place left in the J2000.0 frame.
   local_planet: Earth failure leaves distance unwritten; a failure of the
   first body read sets ra, dec and distance to 0; a later failure keeps
   the true distance. */
TALVEX_API short local_star(double tjd, const body *earth, double delta_t,
                 const cat_entry *star, const site_info *location,
                 double *ra, double *dec);
TALVEX_API short local_planet(double tjd, const body *ss_object, const body *earth,
                   double delta_t, const site_info *location, double *ra,
                   double *dec, double *distance);

/* Mean place: the J2000.0 catalog place (hours, degrees) of a motionless,
   infinitely distant star whose apparent place at the TT date tjd is
   (ra, dec) (hours, degrees, true equator and equinox of date).
   Returns 0; 1 if the search does not settle in 20 passes; the app_star
   status + 10 (11, 12, 13) on failure. On failure both outputs are 0.
   ra is reduced modulo 24 h before the search, so any finite ra gives
   mean_ra in [0, 24); NaN or infinite inputs give NaN outputs with
   status 0.
   Accuracy: the search stops when a pass moves the place by less than
   1e-10 h in right ascension and 1e-9 degree in declination, so app_star
   of the result gives back (ra, dec) to about 5 micro-arcseconds. The star
   is taken without proper motion, parallax or radial velocity (at the
   parallax floor): for a real star the result differs from its catalog
   place by its motion since J2000.0 and its annual parallax. One thread
   at a time. */
TALVEX_API short mean_star(double tjd, const body *earth, double ra, double dec,
                double *mean_ra, double *mean_dec);

/* ------------------------------------------------------------------------
 * Light deflection and aberration
 * ---------------------------------------------------------------------- */

/* Deflection of light by the Sun (post-Newtonian, point mass GS). pos: the
   object relative to the observer (AU); observer_helio: the observer
   relative to the Sun (AU); pos2: the deflected position, same length as
   pos; any frame common to the two inputs. Within 1e-10 of exact
   (anti)alignment with the Sun, or for a zero pos or observer_helio,
   pos2 = pos. pos2 may be pos. Always returns 0. Pure.
   ES 1992, ch. 3; Kaplan et al. 1989, AJ 97, 1197. */
TALVEX_API short sun_field(const double pos[3], const double observer_helio[3],
                double pos2[3]);

/* Relativistic aberration for an observer with barycentric velocity
   observer_vel (AU/day); pos: the object relative to the observer (AU),
   any frame common to both. light_time in days, 0 to have it computed from
   |pos|. A zero pos or a zero velocity gives pos2 = pos. pos2 may be pos.
   Always returns 0. Pure. ES 1992, ch. 3; Kaplan et al. 1989, AJ 97,
   1197. */
TALVEX_API short aberration(const double pos[3], const double observer_vel[3],
                 double light_time, double pos2[3]);

/* ------------------------------------------------------------------------
 * Earth orientation
 * ---------------------------------------------------------------------- */

/* IAU 1976 precession of a vector from the mean equator and equinox of
   TDB epoch tjd1 to that of tjd2 (Julian dates). pos2 may be pos. Pure.
   Lieske et al. 1977, A&A 58, 1; ES 1992, ch. 3. */
TALVEX_API void precession(double tjd1, const double pos[3], double tjd2,
                double pos2[3]);

/* Fundamental luni-solar arguments l, l', F, D, Omega (radians, in
   [0, 2 pi)) at t TDB Julian centuries from J2000.0; NaN for a t that is
   not finite. Pure. IAU 1980: Seidelmann 1982, Celest. Mech. 27, 79;
   ES 1992, 3.222. */
TALVEX_API void fund_args(double t, double a[5]);

/* IAU 1980 nutation in longitude and obliquity (arcseconds) at t TDB
   Julian centuries from J2000.0: the 106 terms of the series, no pole
   offsets. NaN for a t that is not finite. Always returns 0. Pure.
   Wahr 1981, Geophys. J. R. astr. Soc. 64, 705; Seidelmann 1982,
   Celest. Mech. 27, 79; ES 1992, 3.222. */
TALVEX_API short nutation_angles(double t, double *longnutation, double *obliqnutation);

/* Earth's tilt at the TDB date tjd: mean and true obliquity (degrees),
   equation of the equinoxes (seconds of time), nutation in longitude and
   obliquity (arcseconds, pole offsets of cel_pole included). The nutation
   series is cached for the last date (tolerance 1e-6 day). The five
   outputs must be distinct. One thread at a time (the cache and the pole
   offsets). Mean obliquity: Lieske et al. 1977, A&A 58, 1 (IAU 1976);
   equation of the equinoxes with the Omega terms of IERS Conventions 1996,
   ch. 5 (IAU 1994). */
TALVEX_API void earthtilt(double tjd, double *mobl, double *tobl, double *eqeq,
               double *dpsi, double *deps);

/* Sets the celestial-pole offsets in longitude and obliquity (arcseconds)
   that earthtilt adds to the nutation from its next call on: process-wide
   state, one thread at a time. */
TALVEX_API void cel_pole(double del_dpsi, double del_deps);

/* Rotates pos at the TDB date tjd from the mean to the true equator and
   equinox of date (fn == FN0) or back (any other fn), with earthtilt's
   angles: R1(-true obliquity) R3(-dpsi) R1(mean obliquity). pos2 may be
   pos. Always returns 0. One thread at a time (earthtilt). ES 1992,
   3.222. */
TALVEX_API short nutate(double tjd, short fn, const double pos[3], double pos2[3]);

/* Greenwich sidereal time (hours, [0, 24)) at the UT1 Julian date
   jd_high + jd_low; ee = equation of the equinoxes in seconds of time
   (0 gives mean sidereal time). Pure. IAU 1982 expression: Aoki et al.
   1982, A&A 105, 359; ES 1992, ch. 2. */
TALVEX_API void sidereal_time(double jd_high, double jd_low, double ee, double *gst);

/* Geocentric position (AU of KMAU) and velocity (AU/day) of an observer at
   location (geodetic, on the ellipsoid of EARTHRAD and F), for Greenwich
   sidereal time st (hours); true equator and equinox of date when st is
   apparent sidereal time. pos and vel must not overlap. Pure. ES 1992,
   ch. 4. */
TALVEX_API void terra(const site_info *location, double st, double pos[3],
           double vel[3]);

/* Earth rotation: R3(-st) with st in hours (sidereal time), Earth-fixed to
   the equator of date. pos2 may be pos1. Pure. */
TALVEX_API void spin(double st, const double pos1[3], double pos2[3]);

/* Polar motion x, y (arcseconds), terrestrial to celestial pole, to first
   order in x and y. pos2 may be pos1. Pure. ES 1992, ch. 3. */
TALVEX_API void wobble(double x, double y, const double pos1[3], double pos2[3]);

/* Earth-fixed vector to the J2000.0 frame at the TT date tjd, with
   Greenwich apparent sidereal time gast (hours) and polar motion x, y
   (arcseconds). With tjd = 0 the output stays on the true equator and
   equinox of date (polar motion and rotation only). vecs may be vece.
   One thread at a time when tjd != 0 (nutate). */
TALVEX_API void pnsw(double tjd, double gast, double x, double y, const double vece[3],
          double vecs[3]);

/* ------------------------------------------------------------------------
 * Horizon coordinates and refraction
 * ---------------------------------------------------------------------- */

#define TALVEX_REFRACTION_ROUNDS 100

/* Zenith distance and azimuth (degrees, azimuth from north through east,
   [0, 360)) of a topocentric place ra (hours), dec (degrees) on the true
   equator and equinox of date, at the TT date tjd with delta_t = TT - UT1
   (seconds) and polar motion x, y (arcseconds). ref_option 0: no
   refraction; 2: refraction with the site's temperature and pressure; any
   other value: standard atmosphere. rar, decr: the place displaced by
   refraction (the inputs when none applies). The refraction iteration
   stops after TALVEX_REFRACTION_ROUNDS rounds at most, keeping the last
   value. At the zenith or nadir *az keeps its entry value (normalised).
   The four outputs must be distinct. One thread at a time (earthtilt).
   Refraction: Bennett 1982, J. Navigation 35, 255. */
TALVEX_API void equ2hor(double tjd, double delta_t, double x, double y,
             const site_info *location, double ra, double dec,
             short ref_option, double *zd, double *az, double *rar,
             double *decr);

/* Atmospheric refraction (degrees, to subtract from the geometric zenith
   distance) at the observed zenith distance zd_obs (degrees); 0 outside
   0.1..91 degrees. ref_option 2 uses the site's temperature (Celsius) and
   pressure (millibars), any other value a standard atmosphere at the
   site's height (10 C, 1010 mbar scaled by exp(-height / 9100 m)). Pure.
   Bennett 1982, J. Navigation 35, 255. */
TALVEX_API double refract(const site_info *location, short ref_option, double zd_obs);

/* ------------------------------------------------------------------------
 * Solar-system ephemeris
 *
 * JPL's binary development ephemeris (DE405: Standish 1998, JPL IOM
 * 312.F-98-048), Chebyshev coefficients in records of 1018 doubles, TDB,
 * the ICRF (J2000.0) frame. The reader keeps one open file and one current
 * record for the whole process: one thread at a time.
 * ---------------------------------------------------------------------- */

/* Opens a DE405 binary ephemeris file (records of 1018 doubles) and reads
   both headers and data record 0. Returns 0; 1 if the file cannot be
   opened, is not a regular file, is shorter than three records, or its
   item table does not fit the record (an item 0..10 without coefficients
   or granules included; the nutations and librations, items 11 and 12,
   may be absent, marked 0 0 0); no data is then taken from it. A file whose
   ephemeris number is not 405 prints a message, returns 1 and is still
   used. Each refusal prints a one-line diagnostic to standard output. */
TALVEX_API int Initialize_Ephemeris(const char *fileName);

/* Makes the data record covering the TDB date tdb the current record.
   If that record cannot be read, the reader holds no valid record. */
TALVEX_API void Read_Coefficients(double tdb);

/* Chebyshev interpolation of item (0..10, DE item numbers) at the TDB date:
   posvel[0..2] position (km), posvel[3..5] velocity (km/s), ICRF. The
   Interpolate_ functions leave their output untouched when the date has
   no record or the item is absent or of another kind (printing a message
   for the latter). */
TALVEX_API void Interpolate_State(double tdb, int item, double posvel[6]);
/* Position only (km), items 0..10. */
TALVEX_API void Interpolate_Position(double tdb, int item, double position[3]);
/* Nutation angles (item 11 only), in the file's unit (radians). */
TALVEX_API void Interpolate_Nutation(double tdb, int item, double nutation[2]);
/* Lunar librations (item 12 only), in the file's unit (radians). */
TALVEX_API void Interpolate_Libration(double tdb, int item, double libration[3]);

/* State of DE item target (0..10; 2 gives the Earth, 9 the Moon relative
   to the barycentre) relative to centre (10 Sun, 11 barycentre), at the
   TDB date: position (AU of the ephemeris service, 149597870.691 km),
   velocity (AU/day), ICRF. Opens "JPLEPH" in the current directory
   afresh. Returns 0; 1 when target lies outside 0..10 or centre is not 10
   or 11 (nothing is computed); 2 when the file cannot be opened or is
   refused, or the interpolated state is not finite; 3 when the date lies
   outside the file's data records (a date that is not finite included).
   On failure the outputs are untouched. */
TALVEX_API int jpleph(double tdb, int target, int centre, double position[3],
           double velocity[3]);

/* State of body number body (1..11, see body) relative to origin 0
   (barycentre) or 1 (Sun's centre), TDB date, AU of the ephemeris service
   and AU/day, ICRF. Returns 0; 1 body or origin out of range; 2, 3 as
   jpleph. On failure the outputs are untouched. pos and vel must not
   overlap. */
TALVEX_API short solarsystem(double tdb, short body, short origin, double pos[3],
                  double vel[3]);

/* Minor-planet service: a newly allocated array of six doubles
   (heliocentric position AU, velocity AU/day) that the caller frees.
   This library has no minor-planet ephemeris: always six zeros and
   *error = 9. If no memory is available it returns NULL with *error = 8.
   Pure (any thread). */
TALVEX_API double *readeph(int mp, const char *name, double tdb, int *error);

/* ------------------------------------------------------------------------
 * Catalog transformations
 * ---------------------------------------------------------------------- */

/* Fills a catalog entry. catalog: first 3 bytes kept; star_name: first 50
   bytes kept; the numbers in cat_entry units, stored as given. Pure. */
TALVEX_API void make_cat_entry(const char *catalog, const char *star_name,
                    int32_t star_num, double ra, double dec, double promora,
                    double promodec, double parallax, double radialvelocity,
                    cat_entry *star);

/* Moves a catalog entry to another epoch (option 1), another mean equator
   and equinox (2), or both (3, motion first); other options only recompute
   and relabel. Dates below 10000 are Julian epochs in years, others Julian
   dates (TDB). out_code: first 3 bytes kept. in_entry and out_entry may be
   the same record. A star without parallax (<= 0) is moved at the
   parallax floor of starvectors and comes back with parallax 0 and its
   radial velocity as given. Pure. Space motion: Kaplan et al. 1989, AJ 97,
   1197; precession as precession(). */
TALVEX_API void transform_cat(short option, double in_date, const cat_entry *in_entry,
                   double out_date, const char *out_code,
                   cat_entry *out_entry);

/* Hipparcos entry (degrees, mas/yr along the great circle, mas, km/s,
   epoch J1991.25) to an entry in cat_entry units at J2000.0 labelled
   "FK5" (epoch change only; no frame rotation). hipparcos and fk5 may be
   the same record. Pure. The Hipparcos and Tycho Catalogues, ESA SP-1200
   (1997), vol. 1, 1.2. */
TALVEX_API void transform_hip(const cat_entry *hipparcos, cat_entry *fk5);

#ifdef __cplusplus
}
#endif

#endif /* TALVEX_H */
