// SPDX-License-Identifier: MIT
// One function compiled for several instruction sets, the widest chosen at
// run time: the engine's array kernels use it.
#ifndef TALVEX_CORE_ISA_VARIANTS_H
#define TALVEX_CORE_ISA_VARIANTS_H

#include "vector_math.h"

namespace talvex::detail {

// A function compiled for the widest vector unit present (or the one
// TALVEX_ISA names), chosen once per process (a function pointer rather
// than an ifunc, whose resolver would run
// before the sanitizers' runtimes are up). The variants differ only in
// instruction set: without contraction or reordering every one rounds
// alike, so the choice never changes a result.
template <auto Body>
struct Variants;

template <class... Args, void (*Body)(Args...)>
struct Variants<Body> {
    using Fn = void (*)(Args...);
    static void baseline(Args... args) { Body(args...); }
#if defined(__x86_64__)
    __attribute__((target("avx2"))) static void avx2(Args... args) { Body(args...); }
    __attribute__((target("avx512f"))) static void avx512(Args... args) { Body(args...); }
#endif
    static Fn widest() {
#if defined(__x86_64__)
        switch (chosen_isa()) {
        case Isa::avx512: return avx512;
        case Isa::avx2: return avx2;
        case Isa::baseline: break;
        }
#endif
        return baseline;
    }
};

}  // namespace talvex::detail

#endif
