# SPDX-License-Identifier: MIT
"""The library's constants, defined once and imported by every module.

The values are those of the native engine (its compile-time constants,
which ``talvexc`` publishes as ``T0``, ``KMAU`` and ``RAD2SEC``), so that
Python and native code never differ by a digit. Plain floats: importing
this module imports nothing else (``talvex jd`` starts without numpy).

A JPL ephemeris carries its own astronomical unit in its header
(``Ephemeris.au_km``); the file's value stays the one for the file's own
positions. ``AU_KM`` is the library's unit for everything else: catalogue
radial velocities and parallaxes, distances not read from a file.
"""

#: The epoch J2000.0: 2000 January 1, 12 h, as a TT (or TDB) Julian date.
J2000_JD = 2451545.0
#: Days in a Julian century, the unit of the time arguments of the
#: precession, nutation and mean-element series.
JULIAN_CENTURY_DAYS = 36525.0
#: Seconds in a day.
DAY_S = 86400.0
#: TT - TAI in seconds, fixed by the definition of TT (IAU 1991, 32.184 s).
TT_MINUS_TAI_S = 32.184
#: Kilometres per astronomical unit (IAU 1976, the engine's value).
AU_KM = 149597870.0
#: Arcseconds per radian (180 x 3600 / pi, the double nearest).
ARCSEC_PER_RAD = 206264.80624709636
#: Julian date of the Modified Julian Date 0 (1858 November 17, 0 h).
MJD_ZERO = 2400000.5
