// SPDX-License-Identifier: MIT
#include "vector_math.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vector_trig.h"

#if defined(__x86_64__)
#include <immintrin.h>

// libmvec's entry points (glibc >= 2.35 for atan2), named by the vector
// function ABI: e = AVX-512 with 8 lanes, d = AVX2 with 4 lanes. Declared
// for the instruction set they need, which is also the one their callers
// below are compiled for. The baseline takes this library's own 2-lane
// routines (vector_trig.h).
extern "C" {
// The N in these names marks the unmasked variants: they compute every lane they are given, so the
// partial groups below must fill the unused lanes with harmless values.
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_sin(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_cos(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8vv_atan2(__m512d, __m512d);
__attribute__((target("avx2,fma"))) __m256d _ZGVdN4v_sin(__m256d);
__attribute__((target("avx2,fma"))) __m256d _ZGVdN4v_cos(__m256d);
__attribute__((target("avx2,fma"))) __m256d _ZGVdN4vv_atan2(__m256d, __m256d);
}
#endif

namespace talvex::detail {
namespace {

// Two doubles and two 64-bit integers: SSE2 registers on the baseline
// x86-64.
typedef double Lanes2 __attribute__((vector_size(16)));
// Has to match Lanes2 in width and lane count, since the templates reinterpret one as the other
// and take the result of comparing two Lanes2 as a mask.
typedef long long Mask2 __attribute__((vector_size(16)));

// Probes from narrow to wide, so the last supported set wins, then lets TALVEX_ISA lower the
// result but not raise it.
Isa detect() {
#if defined(__x86_64__)
    // Fills in the processor data that __builtin_cpu_supports reads, which matters if a caller
    // gets here before the program's constructors have run.
    __builtin_cpu_init();
    Isa widest = Isa::baseline;
    // Both features are required because the 4-lane functions are compiled for avx2 and fma
    // together.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) widest = Isa::avx2;
    if (__builtin_cpu_supports("avx512f")) widest = Isa::avx512;
    const char *asked = std::getenv("TALVEX_ISA");
    if (asked == nullptr) return widest;
    // An unrecognised name, the empty string included, falls through to widest.
    const Isa named = std::strcmp(asked, "baseline") == 0 ? Isa::baseline
                      : std::strcmp(asked, "avx2") == 0   ? Isa::avx2
                      : std::strcmp(asked, "avx512") == 0 ? Isa::avx512
                                                          : widest;
    // Relies on Isa's enumerators being declared from narrowest to widest. With "avx512" asked on
    // an AVX2 processor, 2 <= 1 fails and avx2 is kept.
    return static_cast<int>(named) <= static_cast<int>(widest) ? named : widest;
#else
    return Isa::baseline;
#endif
}

#if defined(__x86_64__)
// Whole groups of lanes are loaded and stored in place; only the last,
// partial group goes through a masked load (AVX-512) or a small buffer.
__attribute__((target("avx512f"))) void sin_cos_512(const double *x, double *s, double *c,
                                                    std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The group is read in full before either store, so s or c may be the same array as x.
        const __m512d v = _mm512_loadu_pd(x + i);
        _mm512_storeu_pd(s + i, _ZGVeN8v_sin(v));
        _mm512_storeu_pd(c + i, _ZGVeN8v_cos(v));
    }
    if (i < n) {
        // Here n - i is 1 to 7. With 3 elements left, (1 << 3) - 1 = 7 sets the low three lanes.
        const __mmask8 m = static_cast<__mmask8>((1u << (n - i)) - 1u);
        // Masked-out lanes are zeroed and not read from memory, so the load cannot fault past the
        // end of x.
        const __m512d v = _mm512_maskz_loadu_pd(m, x + i);
        _mm512_mask_storeu_pd(s + i, m, _ZGVeN8v_sin(v));
        _mm512_mask_storeu_pd(c + i, m, _ZGVeN8v_cos(v));
    }
}

__attribute__((target("avx512f"))) void atan2_512(const double *y, const double *x, double *out,
                                                  std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm512_storeu_pd(out + i, _ZGVeN8vv_atan2(_mm512_loadu_pd(y + i), _mm512_loadu_pd(x + i)));
    if (i < n) {
        const __mmask8 m = static_cast<__mmask8>((1u << (n - i)) - 1u);
        const __m512d vy = _mm512_maskz_loadu_pd(m, y + i);
        // Idle lanes take x = 1 beside y = 0, an ordinary atan2(0, 1) instead of atan2(0, 0).
        const __m512d vx = _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), m, x + i);
        _mm512_mask_storeu_pd(out + i, m, _ZGVeN8vv_atan2(vy, vx));
    }
}

__attribute__((target("avx2,fma"))) void sin_cos_256(const double *x, double *s, double *c,
                                                     std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_loadu_pd(x + i);
        _mm256_storeu_pd(s + i, _ZGVdN4v_sin(v));
        _mm256_storeu_pd(c + i, _ZGVdN4v_cos(v));
    }
    if (i < n) {
        // The tail runs through the same 4-lane routine as whole groups, not scalar sin and cos,
        // so a value's result does not change with its position or with n.
        alignas(32) double in[4] = {0.0, 0.0, 0.0, 0.0}, so[4], co[4];
        for (std::size_t k = 0; i + k < n; ++k) in[k] = x[i + k];
        const __m256d v = _mm256_load_pd(in);
        _mm256_store_pd(so, _ZGVdN4v_sin(v));
        _mm256_store_pd(co, _ZGVdN4v_cos(v));
        for (std::size_t k = 0; i + k < n; ++k) {
            s[i + k] = so[k];
            c[i + k] = co[k];
        }
    }
}

__attribute__((target("avx2,fma"))) void atan2_256(const double *y, const double *x,
                                                   double *out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, _ZGVdN4vv_atan2(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i)));
    if (i < n) {
        // Unused lanes evaluate atan2(0, 1), and the copy back leaves them out.
        alignas(32) double yi[4] = {0.0, 0.0, 0.0, 0.0}, xi[4] = {1.0, 1.0, 1.0, 1.0}, o[4];
        for (std::size_t k = 0; i + k < n; ++k) {
            yi[k] = y[i + k];
            xi[k] = x[i + k];
        }
        _mm256_store_pd(o, _ZGVdN4vv_atan2(_mm256_load_pd(yi), _mm256_load_pd(xi)));
        for (std::size_t k = 0; i + k < n; ++k) out[i + k] = o[k];
    }
}

#endif

}  // namespace

Isa chosen_isa() {
    // Initialisation of a local static is thread-safe and happens once, so concurrent first
    // callers agree and later changes to the environment have no effect.
    static const Isa isa = detect();
    return isa;
}

void sin_cos_array(const double *x, double *s, double *c, std::size_t n) {
#if defined(__x86_64__)
    // The wide functions may run only behind this switch: on a processor without their
    // instructions they would raise an illegal-instruction fault.
    switch (chosen_isa()) {
    case Isa::avx512: sin_cos_512(x, s, c, n); return;
    case Isa::avx2: sin_cos_256(x, s, c, n); return;
    case Isa::baseline: break;
    }
#endif
    trig::sin_cos_array<Lanes2, Mask2>(x, s, c, n);
}

void atan2_array(const double *y, const double *x, double *out, std::size_t n) {
#if defined(__x86_64__)
    switch (chosen_isa()) {
    case Isa::avx512: atan2_512(y, x, out, n); return;
    case Isa::avx2: atan2_256(y, x, out, n); return;
    case Isa::baseline: break;
    }
#endif
    // Reached for Isa::baseline and on processors other than x86-64.
    trig::atan2_array<Lanes2, Mask2>(y, x, out, n);
}

// Must keep the same cases as the switches above, or the name reported would differ from the
// routine run.
const char *vector_math_kind() {
#if defined(__x86_64__)
    switch (chosen_isa()) {
    case Isa::avx512: return "avx512";
    case Isa::avx2: return "avx2";
    case Isa::baseline: break;
    }
#endif
    return "baseline";
}

// Skips chosen_isa, so calling it neither reads TALVEX_ISA nor settles the process's choice.
void sin_cos_baseline(const double *x, double *s, double *c, std::size_t n) {
    trig::sin_cos_array<Lanes2, Mask2>(x, s, c, n);
}

void atan2_baseline(const double *y, const double *x, double *out, std::size_t n) {
    trig::atan2_array<Lanes2, Mask2>(y, x, out, n);
}

}  // namespace talvex::detail
