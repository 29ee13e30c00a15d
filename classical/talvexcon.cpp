// SPDX-License-Identifier: MIT
// The exported constants of the interface, defined from the library's one
// set of values (constants.h).
#include "constants.h"
#include "talvex.h"

namespace k = talvex::detail;

extern "C" {

const double T0 = k::kT0;
const double KMAU = k::kKmPerAu;
const double MAU = k::kMPerAu;
const double C = k::kLightAuPerDay;
const double GS = k::kGsM3PerS2;
const double EARTHRAD = k::kEarthRadiusKm;
const double F = k::kEarthFlattening;
const double OMEGA = k::kEarthRotationRadPerS;
const double TWOPI = k::kTwoPi;
const double RAD2SEC = k::kArcsecPerRad;
const double DEG2RAD = k::kRadPerDeg;
const double RAD2DEG = k::kDegPerRad;
const short FN0 = k::kMeanToTrue;
const short FN1 = k::kTrueToMean;

}
