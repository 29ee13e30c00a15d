// SPDX-License-Identifier: MIT
#include "vector_math.h"

#include <immintrin.h>

#include <cmath>

// libmvec's entry points (glibc >= 2.35 for atan2), named by the vector
// function ABI: e = AVX-512 with 8 lanes, d = AVX2 with 4 lanes.
// Declared for the instruction set they need, which is also the one their
// callers below are compiled for.
extern "C" {
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_sin(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_cos(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8vv_atan2(__m512d, __m512d);
__attribute__((target("avx2,fma"))) __m256d _ZGVdN4v_sin(__m256d);
__attribute__((target("avx2,fma"))) __m256d _ZGVdN4v_cos(__m256d);
__attribute__((target("avx2,fma"))) __m256d _ZGVdN4vv_atan2(__m256d, __m256d);
}

namespace talvex::detail {
namespace {

// The instruction sets the array functions can dispatch to; scalar stands for a processor on which
// neither vector path may run.
enum class Kind { avx512, avx2, scalar };

// Tries the widest set first. The AVX2 path needs FMA as well, because its functions are compiled
// for both, so a processor reporting AVX2 alone falls through to scalar.
Kind detect() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return Kind::avx512;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return Kind::avx2;
    return Kind::scalar;
}

// Set during static initialisation and constant afterwards, so threads can read it without
// locking.
const Kind kind = detect();

// May run only after detect() has found avx512f; elsewhere its instructions would be illegal.
__attribute__((target("avx512f"))) void sin_cos_512(const double *x, double *s, double *c,
                                                    std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        const int w = n - i >= 8 ? 8 : static_cast<int>(n - i);
        // One bit per live lane. With n = 11 the second pass has i = 8 and w = 3, giving (1 << 3)
        // - 1 = 7, so lanes 0 to 2 are used.
        const __mmask8 m = static_cast<__mmask8>((1u << w) - 1u);
        // Masked-off lanes are neither read from memory nor stored, so a short last block stays
        // inside the arrays; they enter the computation as zero.
        const __m512d v = _mm512_maskz_loadu_pd(m, x + i);
        _mm512_mask_storeu_pd(s + i, m, _ZGVeN8v_sin(v));
        _mm512_mask_storeu_pd(c + i, m, _ZGVeN8v_cos(v));
    }
}

__attribute__((target("avx512f"))) void atan2_512(const double *y, const double *x, double *out,
                                                  std::size_t n) {
    for (std::size_t i = 0; i < n; i += 8) {
        const int w = n - i >= 8 ? 8 : static_cast<int>(n - i);
        const __mmask8 m = static_cast<__mmask8>((1u << w) - 1u);
        const __m512d vy = _mm512_maskz_loadu_pd(m, y + i);
        const __m512d vx = _mm512_maskz_loadu_pd(m, x + i);
        _mm512_mask_storeu_pd(out + i, m, _ZGVeN8vv_atan2(vy, vx));
    }
}

// AVX2 counterpart of sin_cos_512. It passes each group of up to four values through aligned local
// arrays instead of using lane masks.
__attribute__((target("avx2,fma"))) void sin_cos_256(const double *x, double *s, double *c,
                                                     std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const std::size_t w = n - i >= 4 ? 4 : n - i;
        // Unused lanes of the last group stay zero, so the tail goes through the same vector
        // routine as full groups. With n = 6 the second group holds two values and two zeros.
        alignas(32) double in[4] = {0.0, 0.0, 0.0, 0.0}, so[4], co[4];
        for (std::size_t k = 0; k < w; ++k) in[k] = x[i + k];
        const __m256d v = _mm256_load_pd(in);
        _mm256_store_pd(so, _ZGVdN4v_sin(v));
        _mm256_store_pd(co, _ZGVdN4v_cos(v));
        for (std::size_t k = 0; k < w; ++k) {
            s[i + k] = so[k];
            c[i + k] = co[k];
        }
    }
}

__attribute__((target("avx2,fma"))) void atan2_256(const double *y, const double *x,
                                                   double *out, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 4) {
        const std::size_t w = n - i >= 4 ? 4 : n - i;
        // The filler is y = 0 and x = 1, an ordinary argument pair for the unused lanes, whose
        // results are never copied out.
        alignas(32) double yi[4] = {0.0, 0.0, 0.0, 0.0}, xi[4] = {1.0, 1.0, 1.0, 1.0}, o[4];
        for (std::size_t k = 0; k < w; ++k) {
            yi[k] = y[i + k];
            xi[k] = x[i + k];
        }
        _mm256_store_pd(o, _ZGVdN4vv_atan2(_mm256_load_pd(yi), _mm256_load_pd(xi)));
        for (std::size_t k = 0; k < w; ++k) out[i + k] = o[k];
    }
}

}  // namespace

// With n = 0 no path touches the arrays.
void sin_cos_array(const double *x, double *s, double *c, std::size_t n) {
    switch (kind) {
    case Kind::avx512: sin_cos_512(x, s, c, n); return;
    case Kind::avx2: sin_cos_256(x, s, c, n); return;
    case Kind::scalar: break;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Here x[i] is read again for the cosine after s[i] is written, so s must not be the same
        // array as x.
        s[i] = std::sin(x[i]);
        c[i] = std::cos(x[i]);
    }
}

void atan2_array(const double *y, const double *x, double *out, std::size_t n) {
    switch (kind) {
    case Kind::avx512: atan2_512(y, x, out, n); return;
    case Kind::avx2: atan2_256(y, x, out, n); return;
    case Kind::scalar: break;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = std::atan2(y[i], x[i]);
}

// Returns a string literal naming the path in use, which the caller must not free.
const char *vector_math_kind() {
    switch (kind) {
    case Kind::avx512: return "avx512";
    case Kind::avx2: return "avx2";
    case Kind::scalar: break;
    }
    return "scalar";
}

}  // namespace talvex::detail
