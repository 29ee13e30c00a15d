/* SPDX-License-Identifier: MIT */
/* Prints the status and apparent place of Mars (ra hours, dec degrees,
   distance AU) at TT 2451545.0 from the JPLEPH of the current directory.
   Built twice: as is, and with TALVEX_TEST_OWN_SYMBOLS, where the program
   defines globals of its own named like the library's: the speed of light C
   in m/s and a precession() that does nothing.  The library must give both
   programs the same place. */
#include <stdio.h>

#ifdef TALVEX_TEST_OWN_SYMBOLS
/* The header's declarations of these two are renamed out of the way, so the
   program's own definitions below do not clash with them. */
#define C talvex_header_C
#define precession talvex_header_precession
#endif
#include "talvex.h"
#ifdef TALVEX_TEST_OWN_SYMBOLS
#undef C
#undef precession

double C = 299792458.0;

void precession(double tjd1, const double pos[3], double tjd2, double pos2[3]);
void precession(double tjd1, const double pos[3], double tjd2, double pos2[3]) {
    (void)tjd1;
    (void)tjd2;
    pos2[0] = pos[0];
    pos2[1] = pos[1];
    pos2[2] = pos[2];
}
#endif

int main(void) {
    body earth, mars;
    double ra, dec, dist;
    short status;
    set_body(0, 3, "Earth", &earth);
    set_body(0, 4, "Mars", &mars);
    status = app_planet(2451545.0, &mars, &earth, &ra, &dec, &dist);
    printf("%d %.17g %.17g %.17g\n", status, ra, dec, dist);
    return 0;
}
