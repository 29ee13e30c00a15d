// SPDX-License-Identifier: MIT
// The IAU 1980 nutation series: the fundamental arguments of the Moon and the
// Sun, and the 106-term nutation in longitude and obliquity.
#include <array>
#include <cmath>
#include <cstddef>

#include "talvex.h"

namespace {

// ---------------------------------------------------------------------------
// The 106-term IAU 1980 series.
//
// Each term's argument is an integer combination of l, l', F, D, Omega.
// The arguments live in 106 numbered slots; only five of them (l, l', 2F,
// D, Omega) are evaluated with sine and cosine, the others follow from them
// by the angle-addition formulas.  A slot may hold the negative of a term's
// usual argument, in which case its sine coefficients carry the opposite
// sign.  Each coefficient list runs by increasing absolute value so that the
// small terms are summed before the large ones.
// ---------------------------------------------------------------------------

// Constant sine coefficients in longitude, 0.0001"; slot numbers alongside.
constexpr std::array<double, 106> kLonSin = {
         1.0,      1.0,     -1.0,     -1.0,      1.0,     -1.0,     -1.0,     -1.0,
        -1.0,     -1.0,     -1.0,      1.0,     -1.0,      1.0,     -1.0,      1.0,
         1.0,     -1.0,     -1.0,      1.0,      1.0,     -1.0,      1.0,     -1.0,
         1.0,     -1.0,     -1.0,     -1.0,      1.0,     -1.0,     -1.0,      1.0,
        -1.0,      1.0,      2.0,      2.0,      2.0,      2.0,      2.0,     -2.0,
         2.0,      2.0,      2.0,      3.0,     -3.0,     -3.0,      3.0,     -3.0,
         3.0,     -3.0,      3.0,      4.0,      4.0,     -4.0,     -4.0,      4.0,
        -4.0,      5.0,      5.0,      5.0,     -5.0,      6.0,      6.0,      6.0,
        -6.0,      6.0,     -7.0,      7.0,      7.0,     -7.0,     -8.0,     10.0,
        11.0,     12.0,    -13.0,    -15.0,    -16.0,    -16.0,     17.0,    -21.0,
       -22.0,     26.0,     29.0,     29.0,    -31.0,    -38.0,    -46.0,     48.0,
       -51.0,     58.0,     59.0,     63.0,     63.0,   -123.0,    129.0,   -158.0,
      -217.0,   -301.0,   -386.0,   -517.0,    712.0,   1426.0,   2062.0,  -2274.0,
    -13187.0, -171996.0,
};
constexpr std::array<short, 106> kLonSinSlot = {
      57,   25,   82,   34,   41,   66,   33,   36,   19,   88,   18,  104,
      93,   84,   47,   28,   83,   86,   69,   75,   89,   30,   58,   73,
      46,   77,   23,   32,   59,   72,   31,   16,   74,   22,   98,   38,
      62,   96,   37,   35,    6,   76,   85,   51,   26,   10,   13,   63,
     105,   52,  102,   67,   99,   15,   24,   14,    3,  100,   65,   11,
      55,   68,   20,   87,   64,   95,   27,   60,   61,   80,   91,   94,
      12,   43,   71,   42,   97,   70,    7,   49,   29,    2,    5,   92,
      50,   78,   56,   17,   48,   40,   90,    8,   39,   54,   81,   21,
     103,   53,   45,  101,    0,    1,    9,   44,   79,    4,
};

// Their rates, 0.0001" per Julian century; slot numbers alongside.
constexpr std::array<double, 14> kLonSinRate = {
         0.1,     -0.1,      0.1,      0.1,      0.1,      0.1,      0.2,     -0.2,
        -0.4,      0.5,      1.2,     -1.6,     -3.4,   -174.2,
};
constexpr std::array<short, 14> kLonSinRateSlot = {
      81,    7,   97,    0,   39,   40,    9,   44,   45,  103,  101,   79,
       1,    4,
};

// Constant cosine coefficients in obliquity, 0.0001"; slot numbers alongside.
constexpr std::array<double, 64> kOblCos = {
         1.0,      1.0,      1.0,     -1.0,     -1.0,     -1.0,      1.0,      1.0,
         1.0,      1.0,      1.0,     -1.0,      1.0,     -1.0,      1.0,     -1.0,
        -1.0,     -1.0,      1.0,     -1.0,      1.0,      1.0,     -1.0,     -2.0,
        -2.0,     -2.0,      3.0,      3.0,     -3.0,      3.0,      3.0,     -3.0,
         3.0,      3.0,     -3.0,      3.0,      3.0,      5.0,      6.0,      7.0,
        -7.0,      7.0,     -8.0,      9.0,    -10.0,    -12.0,     13.0,     16.0,
       -24.0,     26.0,     27.0,     32.0,    -33.0,    -53.0,     54.0,    -70.0,
       -95.0,    129.0,    200.0,    224.0,   -895.0,    977.0,   5736.0,  92025.0,
};
constexpr std::array<short, 64> kOblCosSlot = {
      51,   98,   17,   21,    5,    2,   63,  105,   38,   52,  102,   62,
      96,   37,   35,   76,   36,   88,   85,  104,   93,   84,   83,   67,
      99,    8,   68,  100,   60,   61,   91,   87,   64,   80,   95,   65,
      55,   94,   43,   97,    0,   71,   70,   42,   49,   92,   50,   78,
      56,   90,   48,   40,   39,   54,    1,   81,  103,   53,   45,  101,
       9,   44,   79,    4,
};

// Their rates, 0.0001" per Julian century; slot numbers alongside.
constexpr std::array<double, 8> kOblCosRate = {
        -0.1,     -0.1,      0.3,      0.5,     -0.5,     -0.6,     -3.1,      8.9,
};
constexpr std::array<short, 8> kOblCosRateSlot = {
      53,    1,  103,    9,   44,  101,   79,    4,
};

// Slots 10..105, built as (op, i, j) triples from slots already filled:
// op 0 one slot i + j; op 1 one slot i - j; op 2 two slots, i + j then
// i - j; op 3 ends the table.
constexpr std::array<short, 183> kArgBuild = {
    2, 0, 1, 1, 5, 2, 2, 0, 2, 1, 0, 3, 2, 5, 8, 1, 17, 8,
    1, 18, 0, 2, 0, 8, 0, 1, 3, 2, 1, 8, 0, 17, 1, 1, 15, 1,
    2, 21, 1, 1, 2, 8, 2, 0, 29, 1, 21, 2, 2, 1, 29, 2, 0, 9,
    2, 5, 4, 2, 0, 4, 0, 1, 9, 2, 1, 4, 0, 2, 9, 2, 2, 4,
    1, 14, 44, 2, 0, 45, 2, 5, 44, 2, 50, 0, 1, 36, 2, 2, 5, 45,
    1, 37, 2, 2, 1, 45, 2, 1, 44, 2, 53, 1, 2, 8, 4, 1, 40, 3,
    2, 17, 4, 2, 0, 64, 1, 39, 8, 2, 27, 4, 1, 50, 18, 1, 21, 47,
    2, 44, 3, 2, 44, 8, 2, 45, 8, 1, 46, 8, 0, 67, 2, 1, 5, 74,
    1, 0, 74, 2, 50, 8, 1, 5, 78, 2, 17, 53, 2, 53, 8, 2, 0, 80,
    2, 0, 81, 0, 7, 79, 1, 7, 81, 2, 1, 81, 2, 24, 44, 1, 1, 79,
    2, 27, 44,
};

constexpr int kSlots = 106;

// The argument-building table must fill slots 10..105 exactly, each triple
// reading only slots already filled; checked when the library is compiled.
consteval bool arg_table_fills_all_slots() {
    int next = 10;
    for (std::size_t k = 0; k + 2 < kArgBuild.size(); k += 3) {
        const int op = kArgBuild[k], i = kArgBuild[k + 1], j = kArgBuild[k + 2];
        if (op == 3) break;
        const int made = op == 2 ? 2 : (op == 0 || op == 1) ? 1 : 0;
        if (i < 0 || j < 0 || i >= next || j >= next || next + made > kSlots)
            return false;
        next += made;
    }
    return next == kSlots;
}
static_assert(arg_table_fills_all_slots());

consteval bool slots_in_range() {
    for (short k : kLonSinSlot) if (k < 0 || k >= kSlots) return false;
    for (short k : kLonSinRateSlot) if (k < 0 || k >= kSlots) return false;
    for (short k : kOblCosSlot) if (k < 0 || k >= kSlots) return false;
    for (short k : kOblCosRateSlot) if (k < 0 || k >= kSlots) return false;
    return true;
}
static_assert(slots_in_range());

// Reduces an angle in radians into [0, 2 pi).
double reduce_circle(double a_rad) {
    double a = std::fmod(a_rad, TWOPI);
    if (a < 0.0) a += TWOPI;
    // A tiny negative remainder rounds up to exactly 2 pi above.
    if (a >= TWOPI) a -= TWOPI;
    return a;
}

}  // namespace

extern "C" {

void fund_args(double t, double a[5]) {
    // Cubics in t, IAU 1980 expressions converted from arcseconds to radians.
    const double l = ((3.1028075591010306e-07 * t + 0.0001517951635553957) * t +
                      8328.691422883896) * t + 2.3555483935439407;
    const double lp = ((-5.817764173314431e-08 * t - 2.7973749400020225e-06) * t +
                       628.3019560241842) * t + 6.240035939326023;
    const double f = ((5.332950492204896e-08 * t - 6.427174970469119e-05) * t +
                      8433.466158318453) * t + 1.6279019339719611;
    const double d = ((9.211459941081184e-08 * t - 3.340851076525812e-05) * t +
                      7771.377146170642) * t + 5.198469513579922;
    const double om = ((3.878509448876288e-08 * t + 3.614285992671591e-05) * t -
                       33.75704593375351) * t + 2.1824386243609943;
    a[0] = reduce_circle(l);
    a[1] = reduce_circle(lp);
    a[2] = reduce_circle(f);
    a[3] = reduce_circle(d);
    a[4] = reduce_circle(om);
}

short nutation_angles(double t, double *longnutation, double *obliqnutation) {
    double a[5];
    fund_args(t, a);

    std::array<double, kSlots> c{};
    std::array<double, kSlots> s{};
    const double direct[5] = {a[0], a[1], a[2] + a[2], a[3], a[4]};
    for (int k = 0; k < 5; ++k) {
        c[k] = std::cos(direct[k]);
        s[k] = std::sin(direct[k]);
    }

    auto add = [&](int out, int i, int j) {
        c[out] = c[i] * c[j] - s[i] * s[j];
        s[out] = s[i] * c[j] + c[i] * s[j];
    };
    auto sub = [&](int out, int i, int j) {
        c[out] = c[i] * c[j] + s[i] * s[j];
        s[out] = s[i] * c[j] - c[i] * s[j];
    };

    add(5, 0, 0);  // 2l
    add(6, 0, 5);  // 3l
    add(7, 1, 1);  // 2l'
    add(8, 3, 3);  // 2D
    add(9, 4, 4);  // 2 Omega

    int next = 10;
    for (std::size_t k = 0; k + 2 < kArgBuild.size(); k += 3) {
        const int op = kArgBuild[k];
        const int i = kArgBuild[k + 1];
        const int j = kArgBuild[k + 2];
        if (op == 3) break;
        switch (op) {
        case 0:
            add(next++, i, j);
            break;
        case 1:
            sub(next++, i, j);
            break;
        case 2:
            add(next++, i, j);
            sub(next++, i, j);
            break;
        default:
            break;
        }
    }

    double lon_sin = 0.0;
    for (std::size_t k = 0; k < kLonSin.size(); ++k)
        lon_sin += kLonSin[k] * s[kLonSinSlot[k]];
    double lon_rate = 0.0;
    for (std::size_t k = 0; k < kLonSinRate.size(); ++k)
        lon_rate += kLonSinRate[k] * s[kLonSinRateSlot[k]];
    double obl_cos = 0.0;
    for (std::size_t k = 0; k < kOblCos.size(); ++k)
        obl_cos += kOblCos[k] * c[kOblCosSlot[k]];
    double obl_rate = 0.0;
    for (std::size_t k = 0; k < kOblCosRate.size(); ++k)
        obl_rate += kOblCosRate[k] * c[kOblCosRateSlot[k]];

    // Coefficients are in units of 0.0001 arcsecond.
    *longnutation = (lon_sin + t * lon_rate) / 10000.0;
    *obliqnutation = (obl_cos + t * obl_rate) / 10000.0;
    return 0;
}

}  // extern "C"
