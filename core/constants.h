// SPDX-License-Identifier: MIT
// The library's constants as compile-time values: their one definition.
// talvexcon.cpp defines the exported constants of talvex.h from these; the
// library's own code reads these, never the exported objects, so a caller's
// symbol of the same name cannot change a result.
#ifndef TALVEX_CORE_CONSTANTS_H
#define TALVEX_CORE_CONSTANTS_H

namespace talvex::detail {

inline constexpr double kT0 = 2451545.0;                // TDB Julian date of J2000.0
inline constexpr double kKmPerAu = 149597870.0;         // km per AU (IAU 1976)
inline constexpr double kMPerAu = 149597870000.0;       // m per AU
inline constexpr double kLightAuPerDay = 173.14463348;  // speed of light, AU per day
inline constexpr double kGsM3PerS2 = 1.32712438e20;     // heliocentric gravitational constant
inline constexpr double kEarthRadiusKm = 6378.14;       // equatorial radius (IAU 1976)
inline constexpr double kEarthFlattening = 0.00335281;  // flattening of the ellipsoid
inline constexpr double kEarthRotationRadPerS = 7.292115e-05;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kArcsecPerRad = 206264.80624709636;
inline constexpr double kRadPerDeg = 0.017453292519943295;
inline constexpr double kDegPerRad = 57.29577951308232;
inline constexpr short kMeanToTrue = 0;  // nutate: mean to true equator and equinox
inline constexpr short kTrueToMean = 1;  // nutate: true to mean

}  // namespace talvex::detail

#endif
