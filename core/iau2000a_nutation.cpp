// SPDX-License-Identifier: MIT
// IAU 2000A nutation: the fundamental arguments, the evaluation of the
// published series (iau2000a_table.cpp) and the IAU 2006 adjustments.
//
// Evaluating 1365 terms with a sine and a cosine each would cost more than
// the rest of a frame. Instead the arguments' cosines and sines come from a
// tree of angle additions derived from the table itself (argument_tree.h),
// and each term's coefficients are applied to the sine and cosine of its
// own argument as the table prints them.
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "argument_tree.h"
#include "constants.h"
#include "iau2000a_table.h"
#include "iau2006.h"
#include "isa_variants.h"

namespace talvex::detail {

namespace {

constexpr double kArcsecPerTurn = 1296000.0;
constexpr double kRadPerArcsec = 1.0 / kArcsecPerRad;
constexpr double kRadPerMas = kRadPerArcsec / 1000.0;

// A Delaunay argument as a quartic in t, arcseconds, reduced into one turn
// before it is turned into radians.
double delaunay(double a0, double a1, double a2, double a3, double a4, double t) {
    return std::fmod(a0 + t * (a1 + t * (a2 + t * (a3 + t * a4))), kArcsecPerTurn) *
           kRadPerArcsec;
}

// A linear argument a0 + a1 t in radians, reduced into one turn.
double linear(double a0, double a1, double t) { return std::fmod(a0 + a1 * t, kTwoPi); }

// The arguments of the luni-solar series: l, l', F, D, Omega as Mathews,
// Herring & Buffett 2002 give them (from Simon et al. 1994, A&A 282, 663,
// with l' and D to the precision of that paper's nutation model).
std::array<double, 5> luni_solar_arguments(double t) {
    return {delaunay(485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470, t),
            delaunay(1287104.79305, 129596581.0481, -0.5532, 0.000136, -0.00001149, t),
            delaunay(335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417, t),
            delaunay(1072260.70369, 1602961601.2090, -6.3706, 0.006593, -0.00003169, t),
            delaunay(450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939, t)};
}

// The arguments of the planetary series (Mathews, Herring & Buffett 2002):
// l, F, D, Omega linear in t; the mean longitudes of the planets (Souchay
// et al. 1999, A&A Suppl. 135, 111; IERS Conventions 2010 eq. 5.44, with
// Neptune as the nutation model has it) and the general precession in
// longitude. l' does not occur (its multiplier is 0 in every row).
std::array<double, 14> planetary_arguments(double t) {
    return {linear(2.35555598, 8328.6914269554, t),
            0.0,
            linear(1.627905234, 8433.466158131, t),
            linear(5.198466741, 7771.3771468121, t),
            linear(2.18243920, -33.757045, t),
            linear(4.402608842, 2608.7903141574, t),
            linear(3.176146697, 1021.3285546211, t),
            linear(1.753470314, 628.3075849991, t),
            linear(6.203480913, 334.0612426700, t),
            linear(0.599546497, 52.9690962641, t),
            linear(0.874016757, 21.3299104960, t),
            linear(5.481293872, 7.4781598567, t),
            linear(5.321159000, 3.8127774000, t),
            (0.02438175 + 0.00000538691 * t) * t};
}

// A luni-solar term as the evaluation reads it: the node of its argument
// and its coefficients (mas), one record.
struct LuniSolarRecord {
    int node;
    double s, st, cp, c, ct, sp;
};

// A planetary term likewise.
struct PlanetaryRecord {
    int node;
    double sl, cl, so, co;
};

struct LuniSolarSeries {
    ArgumentTree<5> tree;
    std::vector<LuniSolarRecord> terms;
};

struct PlanetarySeries {
    ArgumentTree<14> tree;
    std::vector<PlanetaryRecord> terms;
};

const LuniSolarSeries &luni_solar_series() {
    static const LuniSolarSeries series = [] {
        std::vector<ArgumentTree<5>::Multipliers> rows;
        for (const LuniSolarTerm &r : kLuniSolar2000A)
            rows.push_back({r.nl, r.nlp, r.nf, r.nd, r.nom});
        LuniSolarSeries out{ArgumentTree<5>(rows), {}};
        for (std::size_t k = 0; k < kLuniSolarTerms; ++k) {
            const LuniSolarTerm &r = kLuniSolar2000A[k];
            out.terms.push_back({out.tree.term_node[k], r.s, r.st, r.cp, r.c, r.ct, r.sp});
        }
        return out;
    }();
    return series;
}

const PlanetarySeries &planetary_series() {
    static const PlanetarySeries series = [] {
        std::vector<ArgumentTree<14>::Multipliers> rows;
        for (const PlanetaryTerm &r : kPlanetary2000A) {
            ArgumentTree<14>::Multipliers m{};
            for (std::size_t j = 0; j < 14; ++j) m[j] = r.n[j];
            rows.push_back(m);
        }
        PlanetarySeries out{ArgumentTree<14>(rows), {}};
        for (std::size_t k = 0; k < kPlanetaryTerms; ++k) {
            const PlanetaryTerm &r = kPlanetary2000A[k];
            out.terms.push_back({out.tree.term_node[k], r.sl, r.cl, r.so, r.co});
        }
        return out;
    }();
    return series;
}

// The series at t, for one instruction set (isa_variants.h): the same
// arithmetic in every variant. One pass over each series' terms, each term
// one record read once; the sums run from the smallest terms (the table's
// end) up.
[[gnu::always_inline]] inline void nutation_body(double t, double *dpsi, double *deps) {
    const LuniSolarSeries &ls = luni_solar_series();
    const PlanetarySeries &pl = planetary_series();
    double cs[ArgumentTree<14>::kMaxNodes][2];

    ls.tree.evaluate(luni_solar_arguments(t), cs);
    double ls_s = 0.0, ls_st = 0.0, ls_cp = 0.0, ls_c = 0.0, ls_ct = 0.0, ls_sp = 0.0;
    for (std::size_t k = ls.terms.size(); k-- > 0;) {
        const LuniSolarRecord &r = ls.terms[k];
        const double c = cs[r.node][0], s = cs[r.node][1];
        ls_s += r.s * s;
        ls_st += r.st * s;
        ls_cp += r.cp * c;
        ls_c += r.c * c;
        ls_ct += r.ct * c;
        ls_sp += r.sp * s;
    }
    const double lon = ls_s + t * ls_st + ls_cp;
    const double obl = ls_c + t * ls_ct + ls_sp;

    pl.tree.evaluate(planetary_arguments(t), cs);
    double pl_sl = 0.0, pl_cl = 0.0, pl_so = 0.0, pl_co = 0.0;
    for (std::size_t k = pl.terms.size(); k-- > 0;) {
        const PlanetaryRecord &r = pl.terms[k];
        const double c = cs[r.node][0], s = cs[r.node][1];
        pl_sl += r.sl * s;
        pl_cl += r.cl * c;
        pl_so += r.so * s;
        pl_co += r.co * c;
    }
    const double lon_p = pl_sl + pl_cl;
    const double obl_p = pl_so + pl_co;

    *dpsi = lon * kRadPerMas + lon_p * kRadPerMas;
    *deps = obl * kRadPerMas + obl_p * kRadPerMas;
}

}  // namespace

void nutation_2000a(double t, double *dpsi, double *deps) {
    static const auto chosen = Variants<nutation_body>::widest();
    chosen(t, dpsi, deps);
}

void nutation_2006a(double t, double *dpsi, double *deps) {
    double dp, de;
    nutation_2000a(t, &dp, &de);
    // The IAU 2006 adjustments: the secular change of J2 and the ratio of
    // the 2006 obliquity rate to the 2000 one (Capitaine, Wallace & Chapront
    // 2005, A&A 432, 355; IERS Conventions 2010 eq. 5.39).
    const double fj2 = -2.7774e-6 * t;
    *dpsi = dp + dp * (0.4697e-6 + fj2);
    *deps = de + de * fj2;
}

}  // namespace talvex::detail
