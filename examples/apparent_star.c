/* SPDX-License-Identifier: MIT */
/*
 * The apparent place of Sirius (geocentric, true equator and equinox of
 * date) at a TT Julian date, from the talvex library.
 *
 *   apparent_star [TT_JD]     default: 2026-12-20T21:00:00 UTC as TT
 *
 * Run it in the directory that holds the ephemeris file JPLEPH (the library
 * opens it there); `talvex ephemeris build` makes one.
 *
 * The star is the FK5 entry of Debian's astronomical-almanac catalog
 * (/usr/share/aa/star.cat): mean equator and equinox J2000.0, epoch J2000.0.
 */
#include <stdio.h>
#include <stdlib.h>

#include <talvex.h>

static void sexagesimal(double value, int places, char *out, size_t size)
{
    const char *sign = value < 0 ? "-" : "";
    double scale = 1.0;
    for (int k = 0; k < places; ++k)
        scale *= 10.0;
    long long units = (long long)((value < 0 ? -value : value) * 3600.0 * scale + 0.5);
    long long whole = units / (3600LL * (long long)scale);
    long long minutes = units / (60LL * (long long)scale) % 60;
    double seconds = (double)(units % (60LL * (long long)scale)) / scale;
    snprintf(out, size, "%s%02lld %02lld %0*.*f", sign, whole, minutes, places + 3, places, seconds);
}

int main(int argc, char **argv)
{
    /* 2026-12-20T21:00:00 UTC is TT JD 2461395.375 + 69.184 s. */
    double tt_jd = argc > 1 ? strtod(argv[1], NULL) : 2461395.375 + 69.184 / 86400.0;

    body earth;
    if (set_body(0, 3, "Earth", &earth) != 0) {
        fputs("apparent_star: cannot describe the Earth\n", stderr);
        return 1;
    }

    /* alCMa (Sirius), catalog number 1591: RA 06 45 08.871, Dec -16 42 57.99,
       proper motion -3.847 s/century and -120.53"/century, radial velocity
       -7.6 km/s, parallax 0.3751". */
    cat_entry sirius;
    make_cat_entry("FK5", "Sirius", 1591, 6.0 + 45.0 / 60.0 + 8.871 / 3600.0,
                   -(16.0 + 42.0 / 60.0 + 57.99 / 3600.0), -3.847, -120.53, 0.3751, -7.6,
                   &sirius);

    double ra_h = 0.0, dec_deg = 0.0;
    short status = app_star(tt_jd, &earth, &sirius, &ra_h, &dec_deg);
    if (status != 0) {
        fprintf(stderr, "apparent_star: app_star failed with status %d: run in the directory "
                        "of a DE405 file JPLEPH covering the date (talvex ephemeris build)\n",
                status);
        return 1;
    }

    char ra_text[32], dec_text[32];
    sexagesimal(ra_h, 4, ra_text, sizeof ra_text);
    sexagesimal(dec_deg, 3, dec_text, sizeof dec_text);
    printf("star   %s\n", sirius.starname);
    printf("tt_jd  %.9f\n", tt_jd);
    printf("ra     %s  (%.12f h)\n", ra_text, ra_h);
    printf("dec    %s  (%.12f deg)\n", dec_text, dec_deg);
    return 0;
}
