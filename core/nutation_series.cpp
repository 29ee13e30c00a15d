// SPDX-License-Identifier: MIT
// The IAU 1980 nutation series: the fundamental arguments of the Moon and the
// Sun, and the 106-term nutation in longitude and obliquity.
//
// The terms are kept below as the publication prints them; the evaluation
// scheme (which arguments are built from which by the angle-addition
// formulas, and in which order the coefficients are summed) is derived from
// that table when the library is compiled, and static_asserts check that the
// derived scheme evaluates exactly the published terms.
#include <array>
#include <cmath>
#include <cstddef>

#include "angles.h"
#include "talvex.h"

namespace {

constexpr double kArcsecPerTurn = 1296000.0;
constexpr double kRadPerArcsec = 1.0 / talvex::detail::kArcsecPerRad;

// A fundamental argument as published: a0 + (turns * 360 deg + a1) t +
// a2 t^2 + a3 t^3, arcseconds, t in Julian centuries of TDB from J2000.0.
struct Polynomial {
    double a0, turns, a1, a2, a3;
};

// IAU 1980 fundamental arguments l (Moon's mean anomaly), l' (Sun's mean
// anomaly), F (Moon's mean argument of latitude), D (mean elongation of the
// Moon from the Sun), Omega (mean longitude of the Moon's ascending node).
// Seidelmann 1982, Celestial Mechanics 27, 79; Explanatory Supplement to
// the Astronomical Almanac (1992), 3.222.
constexpr std::array<Polynomial, 5> kFundamental = {{
    {485866.733, 1325.0, 715922.633, 31.310, 0.064},      // l
    {1287099.804, 99.0, 1292581.224, -0.577, -0.012},     // l'
    {335778.877, 1342.0, 295263.137, -13.257, 0.011},     // F
    {1072261.307, 1236.0, 1105601.328, -6.891, 0.019},    // D
    {450160.280, -5.0, -482890.539, 7.455, 0.008},        // Omega
}};

// The same cubics in radians.
struct RadianCubic {
    double c0, c1, c2, c3;
};
constexpr RadianCubic in_radians(const Polynomial &p) {
    return {p.a0 * kRadPerArcsec, (p.turns * kArcsecPerTurn + p.a1) * kRadPerArcsec,
            p.a2 * kRadPerArcsec, p.a3 * kRadPerArcsec};
}
constexpr std::array<RadianCubic, 5> kFundamentalRad = {
    in_radians(kFundamental[0]), in_radians(kFundamental[1]), in_radians(kFundamental[2]),
    in_radians(kFundamental[3]), in_radians(kFundamental[4])};

// ---------------------------------------------------------------------------
// The published table.
//
// One row: the argument nl l + nlp l' + nf F + nd D + nom Omega; the
// nutation in longitude gains (s + st t) sin(argument) and the nutation in
// obliquity (c + ct t) cos(argument), in units of 0.0001 arcsecond, t in
// Julian centuries of TDB from J2000.0.
//
// The 1980 IAU Theory of Nutation (Wahr 1981, Geophys. J. R. astr. Soc. 64,
// 705), as tabulated by Seidelmann 1982, Celestial Mechanics 27, 79-106,
// Table 1, and in the Explanatory Supplement to the Astronomical Almanac
// (1992), 3.222; rows in that order and with those signs.
// ---------------------------------------------------------------------------
struct Term {
    int nl, nlp, nf, nd, nom;
    double s, st, c, ct;
};

constexpr std::array<Term, 106> kIau1980 = {{
//    l   l'   F   D  Om        s         st         c        ct
    { 0,  0,  0,  0,  1, -171996.0,    -174.2,   92025.0,       8.9},  // 1
    { 0,  0,  0,  0,  2,    2062.0,       0.2,    -895.0,       0.5},  // 2
    {-2,  0,  2,  0,  1,      46.0,       0.0,     -24.0,       0.0},  // 3
    { 2,  0, -2,  0,  0,      11.0,       0.0,       0.0,       0.0},  // 4
    {-2,  0,  2,  0,  2,      -3.0,       0.0,       1.0,       0.0},  // 5
    { 1, -1,  0, -1,  0,      -3.0,       0.0,       0.0,       0.0},  // 6
    { 0, -2,  2, -2,  1,      -2.0,       0.0,       1.0,       0.0},  // 7
    { 2,  0, -2,  0,  1,       1.0,       0.0,       0.0,       0.0},  // 8
    { 0,  0,  2, -2,  2,  -13187.0,      -1.6,    5736.0,      -3.1},  // 9
    { 0,  1,  0,  0,  0,    1426.0,      -3.4,      54.0,      -0.1},  // 10
    { 0,  1,  2, -2,  2,    -517.0,       1.2,     224.0,      -0.6},  // 11
    { 0, -1,  2, -2,  2,     217.0,      -0.5,     -95.0,       0.3},  // 12
    { 0,  0,  2, -2,  1,     129.0,       0.1,     -70.0,       0.0},  // 13
    { 2,  0,  0, -2,  0,      48.0,       0.0,       1.0,       0.0},  // 14
    { 0,  0,  2, -2,  0,     -22.0,       0.0,       0.0,       0.0},  // 15
    { 0,  2,  0,  0,  0,      17.0,      -0.1,       0.0,       0.0},  // 16
    { 0,  1,  0,  0,  1,     -15.0,       0.0,       9.0,       0.0},  // 17
    { 0,  2,  2, -2,  2,     -16.0,       0.1,       7.0,       0.0},  // 18
    { 0, -1,  0,  0,  1,     -12.0,       0.0,       6.0,       0.0},  // 19
    {-2,  0,  0,  2,  1,      -6.0,       0.0,       3.0,       0.0},  // 20
    { 0, -1,  2, -2,  1,      -5.0,       0.0,       3.0,       0.0},  // 21
    { 2,  0,  0, -2,  1,       4.0,       0.0,      -2.0,       0.0},  // 22
    { 0,  1,  2, -2,  1,       4.0,       0.0,      -2.0,       0.0},  // 23
    { 1,  0,  0, -1,  0,      -4.0,       0.0,       0.0,       0.0},  // 24
    { 2,  1,  0, -2,  0,       1.0,       0.0,       0.0,       0.0},  // 25
    { 0,  0, -2,  2,  1,       1.0,       0.0,       0.0,       0.0},  // 26
    { 0,  1, -2,  2,  0,      -1.0,       0.0,       0.0,       0.0},  // 27
    { 0,  1,  0,  0,  2,       1.0,       0.0,       0.0,       0.0},  // 28
    {-1,  0,  0,  1,  1,       1.0,       0.0,       0.0,       0.0},  // 29
    { 0,  1,  2, -2,  0,      -1.0,       0.0,       0.0,       0.0},  // 30
    { 0,  0,  2,  0,  2,   -2274.0,      -0.2,     977.0,      -0.5},  // 31
    { 1,  0,  0,  0,  0,     712.0,       0.1,      -7.0,       0.0},  // 32
    { 0,  0,  2,  0,  1,    -386.0,      -0.4,     200.0,       0.0},  // 33
    { 1,  0,  2,  0,  2,    -301.0,       0.0,     129.0,      -0.1},  // 34
    { 1,  0,  0, -2,  0,    -158.0,       0.0,      -1.0,       0.0},  // 35
    {-1,  0,  2,  0,  2,     123.0,       0.0,     -53.0,       0.0},  // 36
    { 0,  0,  0,  2,  0,      63.0,       0.0,      -2.0,       0.0},  // 37
    { 1,  0,  0,  0,  1,      63.0,       0.1,     -33.0,       0.0},  // 38
    {-1,  0,  0,  0,  1,     -58.0,      -0.1,      32.0,       0.0},  // 39
    {-1,  0,  2,  2,  2,     -59.0,       0.0,      26.0,       0.0},  // 40
    { 1,  0,  2,  0,  1,     -51.0,       0.0,      27.0,       0.0},  // 41
    { 0,  0,  2,  2,  2,     -38.0,       0.0,      16.0,       0.0},  // 42
    { 2,  0,  0,  0,  0,      29.0,       0.0,      -1.0,       0.0},  // 43
    { 1,  0,  2, -2,  2,      29.0,       0.0,     -12.0,       0.0},  // 44
    { 2,  0,  2,  0,  2,     -31.0,       0.0,      13.0,       0.0},  // 45
    { 0,  0,  2,  0,  0,      26.0,       0.0,      -1.0,       0.0},  // 46
    {-1,  0,  2,  0,  1,      21.0,       0.0,     -10.0,       0.0},  // 47
    {-1,  0,  0,  2,  1,      16.0,       0.0,      -8.0,       0.0},  // 48
    { 1,  0,  0, -2,  1,     -13.0,       0.0,       7.0,       0.0},  // 49
    {-1,  0,  2,  2,  1,     -10.0,       0.0,       5.0,       0.0},  // 50
    { 1,  1,  0, -2,  0,      -7.0,       0.0,       0.0,       0.0},  // 51
    { 0,  1,  2,  0,  2,       7.0,       0.0,      -3.0,       0.0},  // 52
    { 0, -1,  2,  0,  2,      -7.0,       0.0,       3.0,       0.0},  // 53
    { 1,  0,  2,  2,  2,      -8.0,       0.0,       3.0,       0.0},  // 54
    { 1,  0,  0,  2,  0,       6.0,       0.0,       0.0,       0.0},  // 55
    { 2,  0,  2, -2,  2,       6.0,       0.0,      -3.0,       0.0},  // 56
    { 0,  0,  0,  2,  1,      -6.0,       0.0,       3.0,       0.0},  // 57
    { 0,  0,  2,  2,  1,      -7.0,       0.0,       3.0,       0.0},  // 58
    { 1,  0,  2, -2,  1,       6.0,       0.0,      -3.0,       0.0},  // 59
    { 0,  0,  0, -2,  1,      -5.0,       0.0,       3.0,       0.0},  // 60
    { 1, -1,  0,  0,  0,       5.0,       0.0,       0.0,       0.0},  // 61
    { 2,  0,  2,  0,  1,      -5.0,       0.0,       3.0,       0.0},  // 62
    { 0,  1,  0, -2,  0,      -4.0,       0.0,       0.0,       0.0},  // 63
    { 1,  0, -2,  0,  0,       4.0,       0.0,       0.0,       0.0},  // 64
    { 0,  0,  0,  1,  0,      -4.0,       0.0,       0.0,       0.0},  // 65
    { 1,  1,  0,  0,  0,      -3.0,       0.0,       0.0,       0.0},  // 66
    { 1,  0,  2,  0,  0,       3.0,       0.0,       0.0,       0.0},  // 67
    { 1, -1,  2,  0,  2,      -3.0,       0.0,       1.0,       0.0},  // 68
    {-1, -1,  2,  2,  2,      -3.0,       0.0,       1.0,       0.0},  // 69
    {-2,  0,  0,  0,  1,      -2.0,       0.0,       1.0,       0.0},  // 70
    { 3,  0,  2,  0,  2,      -3.0,       0.0,       1.0,       0.0},  // 71
    { 0, -1,  2,  2,  2,      -3.0,       0.0,       1.0,       0.0},  // 72
    { 1,  1,  2,  0,  2,       2.0,       0.0,      -1.0,       0.0},  // 73
    {-1,  0,  2, -2,  1,      -2.0,       0.0,       1.0,       0.0},  // 74
    { 2,  0,  0,  0,  1,       2.0,       0.0,      -1.0,       0.0},  // 75
    { 1,  0,  0,  0,  2,      -2.0,       0.0,       1.0,       0.0},  // 76
    { 3,  0,  0,  0,  0,       2.0,       0.0,       0.0,       0.0},  // 77
    { 0,  0,  2,  1,  2,       2.0,       0.0,      -1.0,       0.0},  // 78
    {-1,  0,  0,  0,  2,       1.0,       0.0,      -1.0,       0.0},  // 79
    { 1,  0,  0, -4,  0,      -1.0,       0.0,       0.0,       0.0},  // 80
    {-2,  0,  2,  2,  2,       1.0,       0.0,      -1.0,       0.0},  // 81
    {-1,  0,  2,  4,  2,      -2.0,       0.0,       1.0,       0.0},  // 82
    { 2,  0,  0, -4,  0,      -1.0,       0.0,       0.0,       0.0},  // 83
    { 1,  1,  2, -2,  2,       1.0,       0.0,      -1.0,       0.0},  // 84
    { 1,  0,  2,  2,  1,      -1.0,       0.0,       1.0,       0.0},  // 85
    {-2,  0,  2,  4,  2,      -1.0,       0.0,       1.0,       0.0},  // 86
    {-1,  0,  4,  0,  2,       1.0,       0.0,       0.0,       0.0},  // 87
    { 1, -1,  0, -2,  0,       1.0,       0.0,       0.0,       0.0},  // 88
    { 2,  0,  2, -2,  1,       1.0,       0.0,      -1.0,       0.0},  // 89
    { 2,  0,  2,  2,  2,      -1.0,       0.0,       0.0,       0.0},  // 90
    { 1,  0,  0,  2,  1,      -1.0,       0.0,       0.0,       0.0},  // 91
    { 0,  0,  4, -2,  2,       1.0,       0.0,       0.0,       0.0},  // 92
    { 3,  0,  2, -2,  2,       1.0,       0.0,       0.0,       0.0},  // 93
    { 1,  0,  2, -2,  0,      -1.0,       0.0,       0.0,       0.0},  // 94
    { 0,  1,  2,  0,  1,       1.0,       0.0,       0.0,       0.0},  // 95
    {-1, -1,  0,  2,  1,       1.0,       0.0,       0.0,       0.0},  // 96
    { 0,  0, -2,  0,  1,      -1.0,       0.0,       0.0,       0.0},  // 97
    { 0,  0,  2, -1,  2,      -1.0,       0.0,       0.0,       0.0},  // 98
    { 0,  1,  0,  2,  0,      -1.0,       0.0,       0.0,       0.0},  // 99
    { 1,  0, -2, -2,  0,      -1.0,       0.0,       0.0,       0.0},  // 100
    { 0, -1,  2,  0,  1,      -1.0,       0.0,       0.0,       0.0},  // 101
    { 1,  1,  0, -2,  1,      -1.0,       0.0,       0.0,       0.0},  // 102
    { 1,  0, -2,  2,  0,      -1.0,       0.0,       0.0,       0.0},  // 103
    { 2,  0,  0,  2,  0,       1.0,       0.0,       0.0,       0.0},  // 104
    { 0,  0,  2,  4,  2,      -1.0,       0.0,       0.0,       0.0},  // 105
    { 0,  1,  0,  1,  0,       1.0,       0.0,       0.0,       0.0},  // 106
}};

constexpr std::size_t kTerms = kIau1980.size();

// ---------------------------------------------------------------------------
// The evaluation scheme, derived from the table.
//
// Only five angles are evaluated with sine and cosine: l, l', 2F, D and
// Omega (F occurs in even multiples only).  Every term's argument is then
// made as the sum or difference of two arguments already made, by the
// angle-addition formulas; where both the sum and the difference of a pair
// are arguments of the table, one set of four products gives both.  A slot
// may hold the negative of a term's argument: the term's sine coefficients
// then change sign.
// ---------------------------------------------------------------------------

using Multipliers = std::array<int, 5>;  // of l, l', F, D, Omega

constexpr Multipliers multipliers_of(const Term &t) { return {t.nl, t.nlp, t.nf, t.nd, t.nom}; }

constexpr std::array<Multipliers, 5> kDirect = {{
    {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 2, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}}};

// Slots: the five direct angles, then one per term whose argument is not
// one of them.
constexpr std::size_t kMaxSlots = kDirect.size() + kTerms;

// out_sum = i + j and/or out_diff = i - j; -1 where that one is not made.
struct Step {
    short i, j, out_sum, out_diff;
};

// An argument as one integer: its multipliers as the balanced digits
// (-15..15) of a number in base 32.  The table's multipliers lie within
// -7..7 (checked below), so the sums and differences of two arguments keep
// their digits in range, and the key of a sum or difference is the sum or
// difference of the keys.
using Key = long long;
constexpr int kDigitLimit = 7;

constexpr Key key_of(const Multipliers &m) {
    Key key = 0;
    for (int x : m) key = key * 32 + x;
    return key;
}

struct Scheme {
    std::array<Key, kMaxSlots> slot{};  // argument held by each slot
    std::size_t slots = 0;
    std::array<Step, kMaxSlots> step{};
    std::size_t steps = 0;
    std::array<short, kTerms> term_slot{};        // the slot of each term
    std::array<signed char, kTerms> term_sign{};  // +1, or -1: the slot holds minus the argument
    bool complete = false;                        // every term has its slot
};

constexpr Multipliers negated(Multipliers m) {
    for (int &x : m) x = -x;
    return m;
}
constexpr Multipliers combined(const Multipliers &a, const Multipliers &b, int sign) {
    Multipliers m{};
    for (std::size_t k = 0; k < 5; ++k) m[k] = a[k] + sign * b[k];
    return m;
}

// The terms by argument: an open-addressing table from the key of m to
// k + 1 and from the key of -m to -(k + 1), for the argument m of term k.
constexpr std::size_t kIndexSize = 509;  // prime, more than twice the 212 keys

struct TermIndex {
    std::array<Key, kIndexSize> key{};
    std::array<short, kIndexSize> term{};  // 0: empty
    bool fits = true;  // multipliers within range, no two terms on one argument
};

constexpr std::size_t home_of(Key key) {
    const Key h = key % static_cast<Key>(kIndexSize);
    return static_cast<std::size_t>(h < 0 ? h + static_cast<Key>(kIndexSize) : h);
}

consteval TermIndex index_terms() {
    TermIndex idx;
    for (std::size_t k = 0; k < kTerms; ++k) {
        const Multipliers m = multipliers_of(kIau1980[k]);
        for (int x : m) idx.fits = idx.fits && x >= -kDigitLimit && x <= kDigitLimit;
        for (int sign : {1, -1}) {
            const Key key = key_of(sign > 0 ? m : negated(m));
            std::size_t at = home_of(key);
            while (idx.term[at] != 0 && idx.key[at] != key) at = (at + 1) % kIndexSize;
            if (idx.term[at] != 0 || key == 0) idx.fits = false;
            idx.key[at] = key;
            idx.term[at] = static_cast<short>(sign * static_cast<int>(k + 1));
        }
    }
    return idx;
}

// The term whose argument has the key or its negative (with the sign that
// relates them), or kTerms for none.
struct Match {
    std::size_t term;
    int sign;
};
constexpr Match find_term(const TermIndex &idx, Key key) {
    for (std::size_t at = home_of(key); idx.term[at] != 0; at = (at + 1) % kIndexSize) {
        if (idx.key[at] != key) continue;
        const int hit = idx.term[at];
        return hit > 0 ? Match{static_cast<std::size_t>(hit - 1), 1}
                       : Match{static_cast<std::size_t>(-hit - 1), -1};
    }
    return {kTerms, 0};
}

consteval Scheme derive_scheme() {
    Scheme s;
    const TermIndex idx = index_terms();
    if (!idx.fits) return s;
    std::array<bool, kTerms> placed{};
    auto place = [&](std::size_t term, int sign, std::size_t slot) {
        placed[term] = true;
        s.term_slot[term] = static_cast<short>(slot);
        s.term_sign[term] = static_cast<signed char>(sign);
    };
    for (const Multipliers &m : kDirect) {
        const Match hit = find_term(idx, key_of(m));
        if (hit.term < kTerms && !placed[hit.term]) place(hit.term, hit.sign, s.slots);
        s.slot[s.slots++] = key_of(m);
    }
    // Pairs whose sum and difference are both arguments of the table come
    // first (one set of products makes two arguments); when no such pair is
    // left, one argument is made from a single sum or difference, which may
    // open new pairs.
    auto hit_of = [&](std::size_t i, std::size_t j, int sign) {
        const Key key = s.slot[i] + sign * s.slot[j];
        const Match hit = key == 0 ? Match{kTerms, 0} : find_term(idx, key);
        return hit.term < kTerms && !placed[hit.term] ? hit : Match{kTerms, 0};
    };
    auto make = [&](std::size_t i, std::size_t j, bool sum, bool diff) {
        Step step{static_cast<short>(i), static_cast<short>(j), -1, -1};
        for (int sign : {1, -1}) {
            if (!(sign > 0 ? sum : diff)) continue;
            const Match hit = hit_of(i, j, sign);
            place(hit.term, hit.sign, s.slots);
            (sign > 0 ? step.out_sum : step.out_diff) = static_cast<short>(s.slots);
            s.slot[s.slots] = s.slot[i] + sign * s.slot[j];
            ++s.slots;
        }
        s.step[s.steps++] = step;
    };
    // Making arguments only adds pairs and only takes hits away from the
    // pairs already tried, so each search starts where the last one found
    // nothing more.
    std::size_t pairs_from = 0, singles_from = 0;
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t i = pairs_from; i < s.slots; ++i) {
            for (std::size_t j = 0; j <= i; ++j) {
                const Match plus = hit_of(i, j, 1), minus = hit_of(i, j, -1);
                if (plus.term < kTerms && minus.term < kTerms && plus.term != minus.term) {
                    make(i, j, true, true);
                    progress = true;
                }
            }
        }
        pairs_from = s.slots;
        if (progress) continue;
        for (std::size_t i = singles_from; i < s.slots && !progress; ++i) {
            for (std::size_t j = 0; j <= i && !progress; ++j) {
                const bool plus = hit_of(i, j, 1).term < kTerms;
                const bool minus = hit_of(i, j, -1).term < kTerms;
                if (plus || minus) {
                    make(i, j, plus, minus && !plus);
                    singles_from = i;
                    progress = true;
                }
            }
        }
    }
    s.complete = true;
    for (bool p : placed) s.complete = s.complete && p;
    return s;
}

constexpr Scheme kScheme = derive_scheme();

// One coefficient of a sum: coef times the sine or cosine of slot.
struct Coefficient {
    double coef;
    short slot;
};

enum class Column { s, st, c, ct };

constexpr double column_of(const Term &t, Column col) {
    switch (col) {
    case Column::s: return t.s;
    case Column::st: return t.st;
    case Column::c: return t.c;
    default: return t.ct;
    }
}

consteval std::size_t nonzero_in(Column col) {
    std::size_t n = 0;
    for (const Term &t : kIau1980)
        if (column_of(t, col) != 0.0) ++n;
    return n;
}

constexpr double magnitude(double x) { return x < 0.0 ? -x : x; }

// The nonzero coefficients of one column, on their slots (sine coefficients
// signed for the slot's argument), smallest first so that the small terms
// are summed before the large ones; equal magnitudes keep the table's order.
template <Column col>
consteval std::array<Coefficient, nonzero_in(col)> derive_column() {
    std::array<Coefficient, nonzero_in(col)> out{};
    std::size_t n = 0;
    const bool sine = col == Column::s || col == Column::st;
    for (std::size_t k = 0; k < kTerms; ++k) {
        const double v = column_of(kIau1980[k], col);
        if (v == 0.0) continue;
        const double signed_v = sine ? kScheme.term_sign[k] * v : v;
        Coefficient entry{signed_v, kScheme.term_slot[k]};
        std::size_t at = n++;
        while (at > 0 && magnitude(out[at - 1].coef) > magnitude(signed_v)) {
            out[at] = out[at - 1];
            --at;
        }
        out[at] = entry;
    }
    return out;
}

constexpr auto kLonSin = derive_column<Column::s>();
constexpr auto kLonSinRate = derive_column<Column::st>();
constexpr auto kOblCos = derive_column<Column::c>();
constexpr auto kOblCosRate = derive_column<Column::ct>();

// ---------------------------------------------------------------------------
// The derived scheme agrees with the published table.
// ---------------------------------------------------------------------------

// F occurs in even multiples only, so 2F serves as a direct angle.
consteval bool f_multipliers_even() {
    for (const Term &t : kIau1980)
        if (t.nf % 2 != 0) return false;
    return true;
}
static_assert(f_multipliers_even());

// The multipliers are small enough for the keys, and no two terms share an
// argument (up to sign), so each has a slot of its own.
static_assert(index_terms().fits);

static_assert(kScheme.complete, "every term of the table has a slot");

// Replaying the steps from the five direct angles, each step reading only
// slots made before it, gives every term its argument (with its sign).
consteval bool steps_make_every_argument() {
    std::array<Multipliers, kMaxSlots> made{};
    std::array<bool, kMaxSlots> ready{};
    for (std::size_t k = 0; k < kDirect.size(); ++k) {
        made[k] = kDirect[k];
        ready[k] = true;
    }
    for (std::size_t n = 0; n < kScheme.steps; ++n) {
        const Step &st = kScheme.step[n];
        if (!ready[st.i] || !ready[st.j]) return false;
        if (st.out_sum >= 0) {
            if (ready[st.out_sum]) return false;
            made[st.out_sum] = combined(made[st.i], made[st.j], 1);
            ready[st.out_sum] = true;
        }
        if (st.out_diff >= 0) {
            if (ready[st.out_diff]) return false;
            made[st.out_diff] = combined(made[st.i], made[st.j], -1);
            ready[st.out_diff] = true;
        }
    }
    for (std::size_t k = 0; k < kTerms; ++k) {
        const std::size_t slot = static_cast<std::size_t>(kScheme.term_slot[k]);
        if (!ready[slot]) return false;
        const Multipliers m = multipliers_of(kIau1980[k]);
        if (made[slot] != (kScheme.term_sign[k] > 0 ? m : negated(m))) return false;
    }
    return true;
}
static_assert(steps_make_every_argument());

// Each column's list holds, for every term, exactly the published
// coefficient (the sine ones with the slot's sign) and nothing else.
template <Column col, std::size_t N>
consteval bool column_is_the_table(const std::array<Coefficient, N> &list) {
    const bool sine = col == Column::s || col == Column::st;
    std::array<double, kMaxSlots> total{};
    std::array<int, kMaxSlots> count{};
    for (const Coefficient &e : list) {
        if (e.slot < 0 || static_cast<std::size_t>(e.slot) >= kScheme.slots) return false;
        total[e.slot] += e.coef;
        ++count[e.slot];
    }
    for (std::size_t k = 0; k < kTerms; ++k) {
        const double v = column_of(kIau1980[k], col);
        const short slot = kScheme.term_slot[k];
        if (count[slot] != (v != 0.0 ? 1 : 0)) return false;
        if (total[slot] != (sine ? kScheme.term_sign[k] * v : v)) return false;
    }
    return true;
}
static_assert(column_is_the_table<Column::s>(kLonSin));
static_assert(column_is_the_table<Column::st>(kLonSinRate));
static_assert(column_is_the_table<Column::c>(kOblCos));
static_assert(column_is_the_table<Column::ct>(kOblCosRate));

template <std::size_t N>
double sum_of(const std::array<Coefficient, N> &list, const double *trig) {
    double sum = 0.0;
    for (const Coefficient &e : list) sum += e.coef * trig[e.slot];
    return sum;
}

}  // namespace

extern "C" {

void fund_args(double t, double a[5]) {
    for (std::size_t k = 0; k < 5; ++k) {
        const RadianCubic &p = kFundamentalRad[k];
        a[k] = talvex::detail::radians_in_circle(((p.c3 * t + p.c2) * t + p.c1) * t + p.c0);
    }
}

short nutation_angles(double t, double *longnutation, double *obliqnutation) {
    double a[5];
    fund_args(t, a);

    double c[kMaxSlots];
    double s[kMaxSlots];
    const double direct[5] = {a[0], a[1], a[2] + a[2], a[3], a[4]};
    for (std::size_t k = 0; k < 5; ++k) {
        c[k] = std::cos(direct[k]);
        s[k] = std::sin(direct[k]);
    }
    for (std::size_t n = 0; n < kScheme.steps; ++n) {
        const Step &st = kScheme.step[n];
        const double cc = c[st.i] * c[st.j], ss = s[st.i] * s[st.j];
        const double sc = s[st.i] * c[st.j], cs = c[st.i] * s[st.j];
        if (st.out_sum >= 0) {
            c[st.out_sum] = cc - ss;
            s[st.out_sum] = sc + cs;
        }
        if (st.out_diff >= 0) {
            c[st.out_diff] = cc + ss;
            s[st.out_diff] = sc - cs;
        }
    }

    const double lon_sin = sum_of(kLonSin, s);
    const double lon_rate = sum_of(kLonSinRate, s);
    const double obl_cos = sum_of(kOblCos, c);
    const double obl_rate = sum_of(kOblCosRate, c);

    // Coefficients are in units of 0.0001 arcsecond.
    *longnutation = (lon_sin + t * lon_rate) / 10000.0;
    *obliqnutation = (obl_cos + t * obl_rate) / 10000.0;
    return 0;
}

}  // extern "C"
