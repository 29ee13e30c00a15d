// SPDX-License-Identifier: MIT
// Sines, cosines and arc tangents of whole arrays, through the C library's
// vector functions (libmvec) on the widest instruction set this processor
// has (AVX-512 or AVX2), else (the baseline x86-64, and other processors)
// through this library's own two-lane routines (vector_trig.h), within two
// ulps of the C library's. The choice is made once per process, and every
// element goes through
// the same routine wherever it lies in an array, so results do not depend
// on how an array is split between threads.
#ifndef TALVEX_CORE_VECTOR_MATH_H
#define TALVEX_CORE_VECTOR_MATH_H

#include <cstddef>

namespace talvex::detail {

// Instruction sets the array code is compiled for.
enum class Isa { baseline, avx2, avx512 };

// The one this process uses: the widest the processor has, or a narrower
// one named by the environment variable TALVEX_ISA ("baseline", "avx2",
// "avx512"; read once, at the first use; a name the processor cannot run
// is ignored), so that each variant can be measured on one machine.
Isa chosen_isa();

// s[i] = sin(x[i]), c[i] = cos(x[i]) for i < n.
void sin_cos_array(const double *x, double *s, double *c, std::size_t n);

// out[i] = atan2(y[i], x[i]) for i < n.
void atan2_array(const double *y, const double *x, double *out, std::size_t n);

// The routine in use: "avx512", "avx2" or "baseline".
const char *vector_math_kind();

// The baseline's routines themselves, whatever the processor (for tests and
// benchmarks that measure them on a machine with wider units).
void sin_cos_baseline(const double *x, double *s, double *c, std::size_t n);
void atan2_baseline(const double *y, const double *x, double *out, std::size_t n);

}  // namespace talvex::detail

#endif
