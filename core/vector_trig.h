// SPDX-License-Identifier: MIT
// Sine, cosine and arc tangent of two to eight doubles at once, written once
// over a vector type of GCC's vector extensions (V: doubles, I: 64-bit
// integers of the same width), so that the compiler emits the instruction
// set it targets (SSE2 for the baseline x86-64) with no call per element.
// Every lane takes the same operations whatever its neighbours hold, so a
// result does not depend on where an element lies in an array.
//
// Methods:
//  - sin and cos: the argument reduced by the nearest multiple k of pi/2
//    with pi/2 in three parts (Cody & Waite, "Software Manual for the
//    Elementary Functions", 1980), the first two short enough that their
//    products with k are exact for |k| < 2^20; then the polynomials
//    sin r = r + r^3 S(r^2), cos r = 1 - r^2/2 + r^4 C(r^2) on
//    |r| <= pi/4, chosen by the quadrant k mod 4 (Muller, "Elementary
//    Functions: Algorithms and Implementation", 3rd ed., 2016, on
//    polynomial approximation and on range reduction).
//  - atan2: |y| and |x| ordered so that the ratio t lies in [0, 1], then
//    t > tan(pi/8) taken to (t - 1) / (t + 1) (one division for both
//    cases), atan t = t + t^3 A(t^2) on |t| <= tan(pi/8), and the result
//    put together as K + s (B + atan t), with B = pi/4 or 0, K = 0, pi/2
//    or pi in two parts and s = +-1 (the reduction by an angle whose
//    tangent is known is of the kind Cody & Waite use for atan, there with
//    pi/6).
// S, C and A are Chebyshev (near-minimax) fits in z = r^2 computed in
// 60-digit arithmetic (mpmath's chebyfit over [0, (pi/4)^2] and
// [0, tan^2(pi/8)]; scripts/vector_trig_fits.py prints them) and rounded to
// double; their own errors are below 1.3e-17 of the result. Measured
// against the C library (tests/cpp/test_vector_trig.cpp): sin and cos within
// 1 ulp for |x| <= 2 pi and 2 ulp on to 1e6, atan2 within 2 ulp.
//
// Arguments the method does not cover are handed to the C library lane by
// lane: sin and cos beyond |x| = 1e6 (where k would outgrow the exact
// products) and non-finite x; atan2 with a zero, infinite, NaN, subnormal
// or huge operand (where the ratio or its reduction would lose bits or
// overflow). So every double gets the C library's special values.
#ifndef TALVEX_CORE_VECTOR_TRIG_H
#define TALVEX_CORE_VECTOR_TRIG_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace talvex::detail::trig {

inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// pi/2 = kPio2a + kPio2b + kPio2c to about 1e-37; a and b have 32
// significant bits.
inline constexpr double kPio2a = 0x1.921fb544p+0;
inline constexpr double kPio2b = 0x1.0b4611a6p-34;
inline constexpr double kPio2c = 0x1.3198a2e037073p-69;
// Adding 1.5 2^52 rounds a double below 2^51 to the nearest integer, which
// then stands in the low bits of the sum's significand.
inline constexpr double kRoundMagic = 0x1.8p52;
inline constexpr double kReduceLimit = 1.0e6;

inline constexpr double kS[6] = {-0.16666666666666666,    0.008333333333330948,
                                 -0.00019841269836758574, 2.755731610255244e-06,
                                 -2.5051131845003624e-08, 1.5918129294866608e-10};
inline constexpr double kC[6] = {0.041666666666666664,  -0.0013888888888887398,
                                 2.480158729876569e-05, -2.7557317271729793e-07,
                                 2.08761462684032e-09,  -1.1382632425521717e-11};
inline constexpr double kA[11] = {-0.3333333333333333,  0.1999999999999552,
                                  -0.14285714284666542, 0.11111111015256361,
                                  -0.09090904578123903, 0.07692183190826087,
                                  -0.06664511447381948, 0.0585814891280221,
                                  -0.0508544973794026,  0.03923165829558719,
                                  -0.01917688711906226};
inline constexpr double kTanPi8 = 0.41421356237309503;
// Multiples of pi/4 as high and low parts.
inline constexpr double kPi4Hi = 0x1.921fb54442d18p-1, kPi4Lo = 0x1.1a62633145c07p-55;
inline constexpr double kPi2Hi = 0x1.921fb54442d18p+0, kPi2Lo = 0x1.1a62633145c07p-54;
inline constexpr double kPiHi = 0x1.921fb54442d18p+1, kPiLo = 0x1.1a62633145c07p-53;
// atan2's ratio is taken only between operands in [2^-1000, 2^1000]: no
// subnormal loses bits and no sum overflows.
inline constexpr double kAtanLow = 0x1p-1000, kAtanHigh = 0x1p1000;

template <class V>
[[gnu::always_inline]] inline V splat(double a) {
    V v;
    for (std::size_t k = 0; k < sizeof(V) / sizeof(double); ++k) v[k] = a;
    return v;
}

// c[0] + c[1] z + ... + c[N-1] z^(N-1) by Estrin's scheme (Knuth, TAOCP
// vol. 2, 4.6.4): pairs a + b z, then pairs of those with z^2, z^4 ...,
// so that the chain of dependent operations is about log2 N long rather
// than N (the vector unit then overlaps more of neighbouring groups).
template <std::size_t Lo, std::size_t Len, std::size_t N, class V>
[[gnu::always_inline]] inline V estrin(const double (&c)[N], V z, V z2, V z4, V z8) {
    if constexpr (Len == 1) {
        return splat<V>(c[Lo]);
    } else {
        // The first h terms plus z^h times the rest, h the largest power of
        // two below Len.
        constexpr std::size_t h = Len > 8 ? 8 : Len > 4 ? 4 : Len > 2 ? 2 : 1;
        const V zh = h == 8 ? z8 : h == 4 ? z4 : h == 2 ? z2 : z;
        return estrin<Lo, h>(c, z, z2, z4, z8) + zh * estrin<Lo + h, Len - h>(c, z, z2, z4, z8);
    }
}

template <std::size_t N, class V>
[[gnu::always_inline]] inline V poly(const double (&c)[N], V z) {
    static_assert(N <= 16);
    const V z2 = z * z;
    const V z4 = z2 * z2;
    return estrin<0, N>(c, z, z2, z4, z4 * z4);
}

template <class V, class I>
[[gnu::always_inline]] inline V bits_to(I i) {
    return reinterpret_cast<V>(i);
}
template <class I, class V>
[[gnu::always_inline]] inline I to_bits(V v) {
    return reinterpret_cast<I>(v);
}

// Lanes of a where m is all ones, of b where it is zero: m from a
// comparison of doubles or built from bits, never a comparison of 64-bit
// integers, which SSE2 lacks (the compiler would take it lane by lane).
template <class V, class I>
[[gnu::always_inline]] inline V select(I m, V a, V b) {
    return bits_to<V>((m & to_bits<I>(a)) | (~m & to_bits<I>(b)));
}

// sin and cos of the lanes of x.
template <class V, class I>
[[gnu::always_inline]] inline void sin_cos(V x, V *s, V *c) {
    const V t = x * kTwoOverPi + kRoundMagic;
    const V k = t - kRoundMagic;
    const I q = to_bits<I>(t);
    const V r = ((x - k * kPio2a) - k * kPio2b) - k * kPio2c;
    const V z = r * r;
    // z S + 0 is +0 where z S is -0 (r = +-0), so that sin(-0) keeps its
    // sign: r + r (+0) is r for either zero.
    const V sin_r = r + r * (z * poly(kS, z) + 0.0);
    const V hz = z * 0.5;
    const V w = splat<V>(1.0) - hz;
    const V cos_r = w + (((splat<V>(1.0) - w) - hz) + (z * z) * poly(kC, z));
    // Quadrant k mod 4: odd ones swap sine and cosine; the sine changes sign
    // in quadrants 2 and 3, the cosine in 1 and 2.
    const I odd = -(q & 1);
    const V s0 = select(odd, cos_r, sin_r);
    const V c0 = select(odd, sin_r, cos_r);
    const I s_flip = (q & 2) << 62;
    const I c_flip = ((q + 1) & 2) << 62;
    *s = bits_to<V>(to_bits<I>(s0) ^ s_flip);
    *c = bits_to<V>(to_bits<I>(c0) ^ c_flip);
}

// Lanes of a where m is all ones, else zero.
template <class V, class I>
[[gnu::always_inline]] inline V mask(I m, V a) {
    return bits_to<V>(m & to_bits<I>(a));
}

// a < b ? a : b and a < b ? b : a lane by lane (the same selection as SSE2's
// minpd and maxpd, which the compiler does not always find by itself).
template <class V>
[[gnu::always_inline]] inline V smaller(V a, V b) {
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) return reinterpret_cast<V>(_mm_min_pd(reinterpret_cast<__m128d>(a), reinterpret_cast<__m128d>(b)));
#endif
    return a < b ? a : b;
}

template <class V>
[[gnu::always_inline]] inline V larger(V a, V b) {
#if defined(__SSE2__)
    if constexpr (sizeof(V) == 16) return reinterpret_cast<V>(_mm_max_pd(reinterpret_cast<__m128d>(b), reinterpret_cast<__m128d>(a)));
#endif
    return a < b ? b : a;
}

// atan2(y, x) of the lanes.
template <class V, class I>
[[gnu::always_inline]] inline V atan2(V y, V x) {
    const I sign_bit = I{} + static_cast<std::int64_t>(INT64_MIN);
    const V ax = bits_to<V>(to_bits<I>(x) & ~sign_bit);
    const V ay = bits_to<V>(to_bits<I>(y) & ~sign_bit);
    const I swap = ay > ax;
    // The smaller over the larger, as min and max (one instruction each).
    const V num = smaller(ax, ay);
    const V den = larger(ax, ay);
    const I big = num > den * kTanPi8;
    const V t = (num - mask(big, den)) / (den + mask(big, num));
    const V z = t * t;
    const V p = t + (t * z) * poly(kA, z);
    // a = atan(num / den) in [0, pi/4]: p, or pi/4 + p when reduced.
    const V a = mask(big, splat<V>(kPi4Hi)) + (p + mask(big, splat<V>(kPi4Lo)));
    // Then by octant: x >= 0: a, or pi/2 - a when |y| > |x|; x < 0: pi - a,
    // or pi/2 + a when |y| > |x| (x = -0 is left to the C library).
    const I neg_x = x < 0.0;
    const I pi_part = neg_x & ~swap;
    const V base_hi = mask(swap, splat<V>(kPi2Hi)) + mask(pi_part, splat<V>(kPiHi));
    const V base_lo = mask(swap, splat<V>(kPi2Lo)) + mask(pi_part, splat<V>(kPiLo));
    const I minus = (neg_x ^ swap) & sign_bit;
    const V mag = base_hi + (bits_to<V>(to_bits<I>(a) ^ minus) + base_lo);
    return bits_to<V>(to_bits<I>(mag) | (to_bits<I>(y) & sign_bit));
}

// Whether the methods above cover an argument (see the head of this file);
// where they do not, the C library answers.
inline bool sin_cos_covers(double x) { return std::fabs(x) <= kReduceLimit; }

inline bool atan2_covers(double y, double x) {
    const double ax = std::fabs(x), ay = std::fabs(y);
    return std::fmin(ax, ay) >= kAtanLow && std::fmax(ax, ay) <= kAtanHigh;
}

// Whether every lane of the mask m is set (SSE2: one movmskpd).
template <class I>
[[gnu::always_inline]] inline bool all_lanes(I m) {
    constexpr std::size_t L = sizeof(I) / sizeof(std::int64_t);
#if defined(__SSE2__)
    if constexpr (L == 2) return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 3;
#endif
    bool all = true;
    for (std::size_t k = 0; k < L; ++k) all = all && m[k] != 0;
    return all;
}

// The C library's answers in the lanes the methods do not cover, out of
// line: they are rare.
// The arguments come as the group's registers, not from memory, so that
// outputs may be the inputs.
template <class V>
[[gnu::noinline]] void sin_cos_library(V x, double *s, double *c, std::size_t m) {
    for (std::size_t k = 0; k < m; ++k)
        if (!sin_cos_covers(x[k])) {
            s[k] = std::sin(x[k]);
            c[k] = std::cos(x[k]);
        }
}

template <class V>
[[gnu::noinline]] void atan2_library(V y, V x, double *out, std::size_t m) {
    for (std::size_t k = 0; k < m; ++k)
        if (!atan2_covers(y[k], x[k])) out[k] = std::atan2(y[k], x[k]);
}

// One group of m <= L lanes of sin and cos: the polynomials' lanes, then
// the C library's for those they do not cover (a NaN fails every
// comparison).
template <class V, class I>
[[gnu::always_inline]] inline void sin_cos_group(V v, double *s, double *c, std::size_t m) {
    V vs, vc;
    sin_cos<V, I>(v, &vs, &vc);
    const I sign_bit = I{} + static_cast<std::int64_t>(INT64_MIN);
    const V av = bits_to<V>(to_bits<I>(v) & ~sign_bit);
    std::memcpy(s, &vs, m * sizeof(double));
    std::memcpy(c, &vc, m * sizeof(double));
    if (!all_lanes<I>(av <= kReduceLimit)) sin_cos_library<V>(v, s, c, m);
}

template <class V, class I>
[[gnu::always_inline]] inline void atan2_group(V vy, V vx, double *out, std::size_t m) {
    const V r = atan2<V, I>(vy, vx);
    const I sign_bit = I{} + static_cast<std::int64_t>(INT64_MIN);
    const V ax = bits_to<V>(to_bits<I>(vx) & ~sign_bit);
    const V ay = bits_to<V>(to_bits<I>(vy) & ~sign_bit);
    // The smaller and the larger magnitude (a NaN in either place fails its
    // comparison).
    std::memcpy(out, &r, m * sizeof(double));
    if (!all_lanes<I>(smaller(ax, ay) >= kAtanLow) || !all_lanes<I>(larger(ax, ay) <= kAtanHigh))
        atan2_library<V>(vy, vx, out, m);
}

// s[i] = sin x[i], c[i] = cos x[i] for i < n, L lanes at a time (V holds L
// doubles); the last, partial group is padded with zeros.
template <class V, class I>
inline void sin_cos_array(const double *x, double *s, double *c, std::size_t n) {
    constexpr std::size_t L = sizeof(V) / sizeof(double);
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        V v;
        std::memcpy(&v, x + i, sizeof v);
        sin_cos_group<V, I>(v, s + i, c + i, L);
    }
    if (i < n) {
        V v = V{};
        for (std::size_t k = 0; i + k < n; ++k) v[k] = x[i + k];
        sin_cos_group<V, I>(v, s + i, c + i, n - i);
    }
}

// out[i] = atan2(y[i], x[i]) for i < n, likewise (padding with atan2(0, 1)).
template <class V, class I>
inline void atan2_array(const double *y, const double *x, double *out, std::size_t n) {
    constexpr std::size_t L = sizeof(V) / sizeof(double);
    std::size_t i = 0;
    for (; i + L <= n; i += L) {
        V vy, vx;
        std::memcpy(&vy, y + i, sizeof vy);
        std::memcpy(&vx, x + i, sizeof vx);
        atan2_group<V, I>(vy, vx, out + i, L);
    }
    if (i < n) {
        V vy = V{}, vx = splat<V>(1.0);
        for (std::size_t k = 0; i + k < n; ++k) {
            vy[k] = y[i + k];
            vx[k] = x[i + k];
        }
        atan2_group<V, I>(vy, vx, out + i, n - i);
    }
}

}  // namespace talvex::detail::trig

#endif
