/* SPDX-License-Identifier: MIT */
/* The constellation of a place: the IAU boundaries (Delporte 1930), drawn
   along the meridians and parallels of the mean equator and equinox of
   B1875.0, as a table of zones, and a look-up of places of J2000.0. */
#ifndef TALVEX_CONSTELLATIONS_H
#define TALVEX_CONSTELLATIONS_H

#include <stddef.h>

#include "talvex_engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Besselian epoch B1875.0 as a TDB Julian date (Lieske 1979:
   JD = 2415020.31352 + 365.242198781 (B - 1900)). */
#define TALVEX_B1875_JD 2405889.258550475

/* Mean places rotated to the mean equator and equinox of B1875.0 by the
   IAU 1976 precession (the library's precession()).
     n              number of places
     ra_h           right ascension, hours; dec_deg declination, degrees
     equinox_tt_jd  the mean equator and equinox of each place, a TT Julian
                    date within 10000 years of J2000.0 (an apparent place's
                    true equator is taken for its mean one, within the
                    nutation's 17 arcseconds); NULL for J2000.0
     ra1875_h       right ascension of B1875.0, hours, 0 <= ra < 24 (out)
     dec1875_deg    declination of B1875.0, degrees (out)
   A non-finite input or equinox, or a declination beyond +-90 degrees,
   gives NaN. Returns 0, or TALVEX_BAD_ARGUMENT for a NULL array (other
   than equinox_tt_jd) when n > 0. */
TALVEX_API int talvex_to_b1875(size_t n, const double *ra_h, const double *dec_deg,
                               const double *equinox_tt_jd, double *ra1875_h,
                               double *dec1875_deg);

/* The sky cut into zones by the boundaries, in B1875.0 coordinates: bands
   of declination, each cut along meridians into zones of one
   constellation. Band k holds declinations low[k] <= dec < low[k + 1]
   (the last band up to +90 included); its zones are band_first[k] to
   band_first[k + 1] - 1, zone j holding right ascensions from the end of
   the zone before it (0 for the band's first) up to, not including,
   zone_end_h[j]; the band's last zone ends at 24. */
typedef struct {
    size_t bands;               /* number of bands, at least 1 */
    const double *band_low_deg; /* [bands], increasing, band_low_deg[0] = -90 */
    const size_t *band_first;   /* [bands + 1], band_first[bands] = the zones */
    const double *zone_end_h;   /* [zones], increasing within a band */
    const short *zone_code;     /* [zones], the caller's number of the zone's
                                   constellation, >= 0 */
} talvex_zone_table;

/* The constellation of each place: the place precessed to B1875.0 as
   talvex_to_b1875 does (equinox_tt_jd as there: NULL for places of J2000.0,
   or ICRS to the boundaries' precision) and looked up in the table.
     code  the zone_code of the zone holding the place (out), or -1 for a
           non-finite place or equinox, or one beyond +-90 degrees
   Returns 0, or TALVEX_BAD_ARGUMENT for a NULL table or array (n > 0) or a
   table that does not hold together (no band, bands out of order, a band's
   zones not ending at 24). */
TALVEX_API int talvex_constellation_codes(const talvex_zone_table *table, size_t n,
                                          const double *ra_h, const double *dec_deg,
                                          const double *equinox_tt_jd, short *code);

#ifdef __cplusplus
}
#endif

#endif
