// SPDX-License-Identifier: MIT
// Chebyshev evaluation of one granule of a DE item, shared by the classical
// reader (one record in a static buffer) and the ephemeris objects (every
// record mapped). Both locate the granule their own way and hand its
// coefficients and normalised time here.
#ifndef TALVEX_CORE_CHEBYSHEV_H
#define TALVEX_CORE_CHEBYSHEV_H

namespace talvex::detail {

// Granule working storage (components x coefficients).
inline constexpr int kGranuleValues = 50;

// Components of an item: 2 for the nutations (item 11), 3 otherwise.
constexpr int item_components(int item) { return item == 11 ? 2 : 3; }

// Chebyshev polynomials T_0 .. T_(n-1) at tc (n >= 1; t has room for 3).
inline void chebyshev_values(double tc, int n, double *t) {
    t[0] = 1.0;
    t[1] = tc;
    t[2] = 2.0 * tc * tc - 1.0;
    for (int j = 3; j < n; ++j) t[j] = 2.0 * tc * t[j - 1] - t[j - 2];
}

// Value of c series of n coefficients each (a: c*n values, component after
// component) at tc in [-1, 1], each summed from degree 0 upwards.
inline void chebyshev_positions(const double *a_all, int n, int c, double tc, double *out) {
    double t[kGranuleValues];
    chebyshev_values(tc, n, t);
    for (int i = 0; i < c; ++i) {
        const double *a = a_all + i * n;
        double value = a[0];
        if (n > 1) value = a[0] + tc * a[1];
        for (int j = 2; j < n; ++j) value += a[j] * t[j];
        out[i] = value;
    }
}

// Value and derivative with respect to tc of three series of n
// coefficients, each summed from the highest degree down.
inline void chebyshev_state(const double *a_all, int n, double tc, double value[3],
                            double derivative[3]) {
    double t[kGranuleValues];
    double dt[kGranuleValues];
    chebyshev_values(tc, n, t);
    dt[0] = 0.0;
    dt[1] = 1.0;
    dt[2] = 4.0 * tc;
    for (int j = 3; j < n; ++j) dt[j] = 2.0 * t[j - 1] + 2.0 * tc * dt[j - 1] - dt[j - 2];
    for (int i = 0; i < 3; ++i) {
        const double *a = a_all + i * n;
        double p = 0.0;
        for (int j = n - 1; j >= 0; --j) p += a[j] * t[j];
        double d = 0.0;
        for (int j = n - 1; j >= 1; --j) d += a[j] * dt[j];
        value[i] = p;
        derivative[i] = d;
    }
}

}  // namespace talvex::detail

#endif
