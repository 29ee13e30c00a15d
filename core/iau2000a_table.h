// SPDX-License-Identifier: MIT
// The rows of the IAU 2000A nutation series (iau2000a_table.cpp), in the
// form they are published in.
#ifndef TALVEX_CORE_IAU2000A_TABLE_H
#define TALVEX_CORE_IAU2000A_TABLE_H

#include <cstddef>

namespace talvex::detail {

// Multipliers of l, l', F, D, Omega; coefficients in milliarcseconds.
struct LuniSolarTerm {
    int nl, nlp, nf, nd, nom;
    double s, st, cp;  // longitude: sin, t sin, cos
    double c, ct, sp;  // obliquity: cos, t cos, sin
};

// Multipliers of l, l', F, D, Omega, Me, Ve, E, Ma, Ju, Sa, U, Ne, p_A;
// coefficients in milliarcseconds.
struct PlanetaryTerm {
    int n[14];
    double sl, cl;  // longitude: sin, cos
    double so, co;  // obliquity: sin, cos
};

inline constexpr std::size_t kLuniSolarTerms = 678;
inline constexpr std::size_t kPlanetaryTerms = 687;

extern const LuniSolarTerm kLuniSolar2000A[kLuniSolarTerms];
extern const PlanetaryTerm kPlanetary2000A[kPlanetaryTerms];

}  // namespace talvex::detail

#endif
