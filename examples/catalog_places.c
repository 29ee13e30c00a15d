/* SPDX-License-Identifier: MIT */
/*
 * Apparent places of a whole star catalog at one instant, on every core,
 * through the engine's C interface.
 *
 *   catalog_places EPHEMERIS TT_JD < catalog.csv > places.txt
 *
 * Each input line: ra_h,dec_deg,pm_ra_s_per_century,pm_dec_arcsec_per_century,
 * parallax_arcsec,rv_km_s (FK5/ICRS J2000.0, catalog units). Each output
 * line: the apparent right ascension (hours), declination (degrees) and the
 * element's status (0 for success).
 */
#include <stdio.h>
#include <stdlib.h>

#include <talvex_engine.h>

typedef struct {
    double *ra, *dec, *pm_ra, *pm_dec, *parallax, *rv;
    size_t count, room;
} catalog;

static int grow(catalog *c) {
    size_t room = c->room ? 2 * c->room : 1024;
    double **fields[6] = {&c->ra, &c->dec, &c->pm_ra, &c->pm_dec, &c->parallax, &c->rv};
    for (int k = 0; k < 6; ++k) {
        double *p = realloc(*fields[k], room * sizeof(double));
        if (p == NULL) return 0;
        *fields[k] = p;
    }
    c->room = room;
    return 1;
}

static void release(catalog *c) {
    free(c->ra);
    free(c->dec);
    free(c->pm_ra);
    free(c->pm_dec);
    free(c->parallax);
    free(c->rv);
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s EPHEMERIS TT_JD < catalog.csv\n", argv[0]);
        return 2;
    }
    char *end = NULL;
    const double tt = strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0') {
        fprintf(stderr, "%s: %s is not a Julian date\n", argv[0], argv[2]);
        return 2;
    }

    talvex_ephemeris *eph = NULL;
    char message[256];
    if (talvex_ephemeris_open(argv[1], &eph, message, sizeof message) != 0) {
        fprintf(stderr, "%s: %s\n", argv[0], message);
        return 1;
    }

    catalog c = {0};
    double f[6];
    int status = 0;
    while (scanf(" %lf,%lf,%lf,%lf,%lf,%lf", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6) {
        if (c.count == c.room && !grow(&c)) {
            fprintf(stderr, "%s: out of memory\n", argv[0]);
            status = 1;
            goto done;
        }
        c.ra[c.count] = f[0];
        c.dec[c.count] = f[1];
        c.pm_ra[c.count] = f[2];
        c.pm_dec[c.count] = f[3];
        c.parallax[c.count] = f[4];
        c.rv[c.count] = f[5];
        ++c.count;
    }
    if (!feof(stdin)) {
        fprintf(stderr, "%s: line %zu of the catalog is not six numbers\n", argv[0], c.count + 1);
        status = 1;
        goto done;
    }

    /* What the instant costs, once: the Earth's state and orientation. */
    talvex_frame frame;
    const short s = talvex_frame_init(eph, tt, 0.0, 0.0, NULL, &frame);
    if (s != 0) {
        fprintf(stderr, "%s: no place at TT JD %s (status %d)\n", argv[0], argv[2], s);
        status = 1;
        goto done;
    }
    double *ra = malloc((c.count + 1) * sizeof(double));
    double *dec = malloc((c.count + 1) * sizeof(double));
    short *st = malloc((c.count + 1) * sizeof(short));
    if (ra == NULL || dec == NULL || st == NULL) {
        fprintf(stderr, "%s: out of memory\n", argv[0]);
        status = 1;
    } else {
        /* threads = 0: all cores. */
        talvex_star_places(&frame, TALVEX_APPARENT, c.count, c.ra, c.dec, c.pm_ra, c.pm_dec,
                           c.parallax, c.rv, ra, dec, st, 0);
        for (size_t k = 0; k < c.count; ++k) printf("%.12f %.11f %d\n", ra[k], dec[k], st[k]);
    }
    free(ra);
    free(dec);
    free(st);
done:
    release(&c);
    talvex_ephemeris_close(eph);
    return status;
}
