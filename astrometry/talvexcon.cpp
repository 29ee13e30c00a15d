// SPDX-License-Identifier: MIT
// The library's physical and numerical constants, defined once.
#include "talvex.h"

extern "C" {

const double T0 = 2451545.0;            // TDB Julian date of J2000.0
const double KMAU = 149597870.0;        // km per AU
const double MAU = 149597870000.0;      // m per AU
const double C = 173.14463348;          // speed of light, AU per day
const double GS = 1.32712438e20;        // heliocentric gravitational constant, m^3/s^2
const double EARTHRAD = 6378.14;        // equatorial radius, km
const double F = 0.00335281;            // flattening of the reference ellipsoid
const double OMEGA = 7.292115e-05;      // rotation rate, rad/s
const double TWOPI = 6.283185307179586; // 2 pi
const double RAD2SEC = 206264.80624709636;     // arcseconds per radian
const double DEG2RAD = 0.017453292519943295;   // radians per degree
const double RAD2DEG = 57.29577951308232;      // degrees per radian
const short FN0 = 0;  // nutate: mean to true equator and equinox of date
const short FN1 = 1;  // nutate: true to mean

}
