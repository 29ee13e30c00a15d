// SPDX-License-Identifier: MIT
// IAU 2000A nutation: the fundamental arguments, the evaluation of the
// published series (iau2000a_table.cpp) and the IAU 2006 adjustments.
//
// Evaluating 1365 terms with a sine and a cosine each would cost more than
// the rest of a frame. Instead, the sines and cosines of the integer
// multiples of each fundamental argument are made by the angle-addition
// formulas from that argument's own, and each term's argument is made from a
// shorter one (the same multipliers with the last nonzero one dropped) by
// one more addition. That tree of arguments is derived from the table
// itself, once per process, and each term's coefficients are applied to the
// sine and cosine of its own argument as the table prints them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <vector>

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

// The tree of arguments of one series with A fundamental arguments.
template <std::size_t A>
struct Tree {
    using Multipliers = std::array<int, A>;
    // Multiples of argument j held at power_at[j] + m for m in -reach[j] ..
    // reach[j].
    std::array<int, A> reach{};
    std::array<int, A> power_at{};
    int powers = 0;
    // Node k (k >= 1) is node parent[k] advanced by the multiple power[k];
    // node 0 is the zero angle.
    std::vector<int> parent, power;
    std::vector<int> term_node;  // the node of each term's argument

    explicit Tree(const std::vector<Multipliers> &rows) {
        for (const Multipliers &m : rows)
            for (std::size_t j = 0; j < A; ++j) reach[j] = std::max(reach[j], std::abs(m[j]));
        for (std::size_t j = 0; j < A; ++j) {
            power_at[j] = powers + reach[j];
            powers += 2 * reach[j] + 1;
        }
        // Arguments that occur in more rows go first, so that the shorter
        // arguments are shared by as many terms as possible.
        std::array<int, A> uses{}, order{};
        for (const Multipliers &m : rows)
            for (std::size_t j = 0; j < A; ++j) uses[j] += m[j] != 0;
        for (std::size_t j = 0; j < A; ++j) order[j] = static_cast<int>(j);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return uses[a] > uses[b]; });
        std::map<Multipliers, int> node_of;
        parent.push_back(0);
        power.push_back(0);
        node_of[Multipliers{}] = 0;
        for (const Multipliers &m : rows) {
            Multipliers prefix{};
            int node = 0;
            for (int j : order) {
                if (m[j] == 0) continue;
                prefix[j] = m[j];
                auto [it, fresh] = node_of.try_emplace(prefix, static_cast<int>(parent.size()));
                if (fresh) {
                    parent.push_back(node);
                    power.push_back(power_at[j] + m[j]);
                }
                node = it->second;
            }
            term_node.push_back(node);
        }
        // Nodes in order of depth, so that no node follows its parent
        // directly: consecutive nodes are independent and the evaluation
        // runs at the arithmetic's throughput rather than its latency.
        const std::size_t nodes = parent.size();
        std::vector<int> depth(nodes, 0), by_depth(nodes), renamed(nodes);
        for (std::size_t k = 1; k < nodes; ++k) depth[k] = depth[parent[k]] + 1;
        for (std::size_t k = 0; k < nodes; ++k) by_depth[k] = static_cast<int>(k);
        std::stable_sort(by_depth.begin(), by_depth.end(),
                         [&](int a, int b) { return depth[a] < depth[b]; });
        for (std::size_t k = 0; k < nodes; ++k) renamed[by_depth[k]] = static_cast<int>(k);
        std::vector<int> p2(nodes), w2(nodes);
        for (std::size_t k = 0; k < nodes; ++k) {
            p2[renamed[k]] = renamed[parent[k]];
            w2[renamed[k]] = power[k];
        }
        parent.swap(p2);
        power.swap(w2);
        for (int &n : term_node) n = renamed[n];
        if (nodes > 2048 || powers > 512) std::abort();  // the evaluation's buffers
    }

    // Cosines and sines of every node's argument for the fundamental
    // arguments a (c and s hold parent.size() values).
    [[gnu::always_inline]] void evaluate(const std::array<double, A> &a, double *c,
                                         double *s) const {
        double pc[512], ps[512];
        for (std::size_t j = 0; j < A; ++j) {
            const int at = power_at[j];
            pc[at] = 1.0;
            ps[at] = 0.0;
            if (reach[j] == 0) continue;
            const double c1 = std::cos(a[j]), s1 = std::sin(a[j]);
            for (int m = 1; m <= reach[j]; ++m) {
                const double cm = pc[at + m - 1], sm = ps[at + m - 1];
                pc[at + m] = cm * c1 - sm * s1;
                ps[at + m] = sm * c1 + cm * s1;
                pc[at - m] = pc[at + m];
                ps[at - m] = -ps[at + m];
            }
        }
        c[0] = 1.0;
        s[0] = 0.0;
        const std::size_t nodes = parent.size();
        for (std::size_t k = 1; k < nodes; ++k) {
            const int p = parent[k], w = power[k];
            c[k] = c[p] * pc[w] - s[p] * ps[w];
            s[k] = s[p] * pc[w] + c[p] * ps[w];
        }
    }
};

const Tree<5> &luni_solar_tree() {
    static const Tree<5> tree = [] {
        std::vector<Tree<5>::Multipliers> rows;
        for (const LuniSolarTerm &r : kLuniSolar2000A) rows.push_back({r.nl, r.nlp, r.nf, r.nd, r.nom});
        return Tree<5>(rows);
    }();
    return tree;
}

const Tree<14> &planetary_tree() {
    static const Tree<14> tree = [] {
        std::vector<Tree<14>::Multipliers> rows;
        for (const PlanetaryTerm &r : kPlanetary2000A) {
            Tree<14>::Multipliers m{};
            for (std::size_t j = 0; j < 14; ++j) m[j] = r.n[j];
            rows.push_back(m);
        }
        return Tree<14>(rows);
    }();
    return tree;
}

// A series' coefficients as columns, in the table's order, with the node
// of each term's argument: sums over the terms become dot products.
struct Columns {
    std::vector<int> node;
    std::vector<double> col[6];
    std::size_t nodes = 0;
};

const Columns &luni_solar_columns() {
    static const Columns cols = [] {
        const Tree<5> &tree = luni_solar_tree();
        Columns c;
        c.node = tree.term_node;
        c.nodes = tree.parent.size();
        for (const LuniSolarTerm &r : kLuniSolar2000A) {
            const double v[6] = {r.s, r.st, r.cp, r.c, r.ct, r.sp};
            for (int i = 0; i < 6; ++i) c.col[i].push_back(v[i]);
        }
        return c;
    }();
    return cols;
}

const Columns &planetary_columns() {
    static const Columns cols = [] {
        const Tree<14> &tree = planetary_tree();
        Columns c;
        c.node = tree.term_node;
        c.nodes = tree.parent.size();
        for (const PlanetaryTerm &r : kPlanetary2000A) {
            const double v[4] = {r.sl, r.cl, r.so, r.co};
            for (int i = 0; i < 4; ++i) c.col[i].push_back(v[i]);
        }
        return c;
    }();
    return cols;
}

// sum_k a[k] x[k] over n values, in four interleaved partial sums.
[[gnu::always_inline]] inline double dot(const double *a, const double *x, std::size_t n) {
    double p[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (int i = 0; i < 4; ++i) p[i] += a[k + i] * x[k + i];
    for (; k < n; ++k) p[0] += a[k] * x[k];
    return (p[0] + p[1]) + (p[2] + p[3]);
}

// Most nodes either tree has (checked when the trees are made).
constexpr std::size_t kMaxNodes = 2048;

// The series at t, for one instruction set (isa_variants.h): the same
// arithmetic in every variant.
[[gnu::always_inline]] inline void nutation_body(double t, double *dpsi, double *deps) {
    const Tree<5> &ls = luni_solar_tree();
    const Tree<14> &pl = planetary_tree();
    const Columns &lc = luni_solar_columns();
    const Columns &pc = planetary_columns();
    double c[kMaxNodes], s[kMaxNodes];
    double gs[kMaxNodes], gc[kMaxNodes];  // per term, in the table's order

    ls.evaluate(luni_solar_arguments(t), c, s);
    for (std::size_t k = 0; k < kLuniSolarTerms; ++k) {
        gs[k] = s[lc.node[k]];
        gc[k] = c[lc.node[k]];
    }
    const std::size_t nl = kLuniSolarTerms;
    const double lon = dot(lc.col[0].data(), gs, nl) + t * dot(lc.col[1].data(), gs, nl) +
                       dot(lc.col[2].data(), gc, nl);
    const double obl = dot(lc.col[3].data(), gc, nl) + t * dot(lc.col[4].data(), gc, nl) +
                       dot(lc.col[5].data(), gs, nl);

    pl.evaluate(planetary_arguments(t), c, s);
    for (std::size_t k = 0; k < kPlanetaryTerms; ++k) {
        gs[k] = s[pc.node[k]];
        gc[k] = c[pc.node[k]];
    }
    const std::size_t np = kPlanetaryTerms;
    const double lon_p = dot(pc.col[0].data(), gs, np) + dot(pc.col[1].data(), gc, np);
    const double obl_p = dot(pc.col[2].data(), gs, np) + dot(pc.col[3].data(), gc, np);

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
