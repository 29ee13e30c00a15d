// SPDX-License-Identifier: MIT
// talvex._engine: the IAU 2006/2000A Earth orientation (talvex_earth_orientation.h)
// at arrays of dates.
#include "module_common.h"
#include "talvex_earth_orientation.h"

namespace py = pybind11;
using namespace talvex_py;

namespace {

// The dates of two arrays of one length (d2 may be None for zeros).
struct Dates {
    // Both pointers are borrowed from the caller's arrays, so a Dates must not outlive them. A
    // null d2 means that every second part is 0, which is why the loops test it at each element.
    size_t n;
    const double *d1, *d2;
};
Dates dates_of(const Doubles &d1, const std::optional<Doubles> &d2, const char *name) {
    const size_t n = length_of(d1, name);
    // The first array sets the length and the second must match it. Only the first has its name
    // passed in, because it differs between callers.
    return {n, d1.data(), optional_data(d2, n, "the second date part")};
}

// Shared by the matrix functions, which differ only in fill, the engine routine that writes one
// 3x3 matrix for one date.
Doubles matrices(const Doubles &tt1, const std::optional<Doubles> &tt2,
                 void (*fill)(double, double, double[3][3])) {
    const Dates t = dates_of(tt1, tt2, "tt1");
    Doubles out({static_cast<py::ssize_t>(t.n), py::ssize_t{3}, py::ssize_t{3}});
    // The output is one contiguous block, so it can be walked as an array of 3x3 matrices: matrix
    // k starts at double 9k, and element [1][0] of matrix 2 is double 2*9 + 3 = 21.
    auto *m = reinterpret_cast<double(*)[3][3]>(out.mutable_data());
    {
        py::gil_scoped_release release;
        // The two date parts go to the engine separately, since adding them here would round away
        // digits of the smaller one.
        for (size_t k = 0; k < t.n; ++k) fill(t.d1[k], t.d2 ? t.d2[k] : 0.0, m[k]);
    }
    return out;
}

py::tuple nutation(const Doubles &tt1, const std::optional<Doubles> &tt2) {
    const Dates t = dates_of(tt1, tt2, "tt1");
    Doubles dpsi(static_cast<py::ssize_t>(t.n)), deps(static_cast<py::ssize_t>(t.n));
    // The pointers are taken while the interpreter lock is held, and the loop then writes through
    // them alone.
    double *p = dpsi.mutable_data(), *e = deps.mutable_data();
    {
        py::gil_scoped_release release;
        for (size_t k = 0; k < t.n; ++k)
            talvex_nutation_2006a(t.d1[k], t.d2 ? t.d2[k] : 0.0, p + k, e + k);
    }
    return py::make_tuple(dpsi, deps);
}

py::tuple precession_angles(const Doubles &tt1, const std::optional<Doubles> &tt2) {
    const Dates t = dates_of(tt1, tt2, "tt1");
    std::vector<Doubles> out;
    // One array for each angle, all made before any pointer is taken. Their order in out is the
    // order of the returned tuple: gamb, phib, psib, epsa.
    for (int i = 0; i < 4; ++i) out.emplace_back(static_cast<py::ssize_t>(t.n));
    double *a = out[0].mutable_data(), *b = out[1].mutable_data();
    double *c = out[2].mutable_data(), *e = out[3].mutable_data();
    {
        py::gil_scoped_release release;
        for (size_t k = 0; k < t.n; ++k)
            talvex_precession_angles_2006(t.d1[k], t.d2 ? t.d2[k] : 0.0, a + k, b + k, c + k,
                                          e + k);
    }
    return py::make_tuple(out[0], out[1], out[2], out[3]);
}

// The pole coordinates x and y are supplied by the caller and not derived from the dates, so both
// are required and must have one value per date.
Doubles cio_locator(const Doubles &tt1, const std::optional<Doubles> &tt2, const Doubles &x,
                    const Doubles &y) {
    const Dates t = dates_of(tt1, tt2, "tt1");
    const double *xs = required_data(x, t.n, "x"), *ys = required_data(y, t.n, "y");
    Doubles out(static_cast<py::ssize_t>(t.n));
    double *o = out.mutable_data();
    for (size_t k = 0; k < t.n; ++k)
        o[k] = talvex_cio_locator_2006(t.d1[k], t.d2 ? t.d2[k] : 0.0, xs[k], ys[k]);
    return out;
}

// Serves functions of a single date whatever its time scale: the TIO locator passes TT and the
// Earth rotation angle UT1. That is why the error text says only "the date".
Doubles one_angle(const Doubles &d1, const std::optional<Doubles> &d2,
                  double (*f)(double, double)) {
    const Dates t = dates_of(d1, d2, "the date");
    Doubles out(static_cast<py::ssize_t>(t.n));
    double *o = out.mutable_data();
    for (size_t k = 0; k < t.n; ++k) o[k] = f(t.d1[k], t.d2 ? t.d2[k] : 0.0);
    return out;
}

Doubles equation_of_origins(const Doubles &npb, const Doubles &s) {
    // The shape must be proved before the cast below, which would read past the end of an array
    // with fewer than nine values per row. A first dimension of 0 is allowed and gives an empty
    // result.
    if (npb.ndim() != 3 || npb.shape(1) != 3 || npb.shape(2) != 3)
        throw py::value_error("npb must have the shape (n, 3, 3)");
    const size_t n = static_cast<size_t>(npb.shape(0));
    const double *sv = required_data(s, n, "s");
    // The cast relies on the doubles lying row by row without gaps, which the C-contiguous
    // argument type provides.
    const auto *m = reinterpret_cast<const double(*)[3][3]>(npb.data());
    Doubles out(static_cast<py::ssize_t>(n));
    double *o = out.mutable_data();
    for (size_t k = 0; k < n; ++k) o[k] = talvex_equation_of_origins(m[k], sv[k]);
    return out;
}

// Takes two dates for each element, UT1 and TT. The UT1 array sets the length and the TT array
// must match it, while either second part may be None independently of the other.
Doubles gast(const Doubles &ut1_1, const std::optional<Doubles> &ut1_2, const Doubles &tt1,
             const std::optional<Doubles> &tt2) {
    const Dates u = dates_of(ut1_1, ut1_2, "ut1_1");
    const double *t1 = required_data(tt1, u.n, "tt1");
    const double *t2 = optional_data(tt2, u.n, "tt2");
    Doubles out(static_cast<py::ssize_t>(u.n));
    double *o = out.mutable_data();
    {
        py::gil_scoped_release release;
        for (size_t k = 0; k < u.n; ++k)
            o[k] = talvex_gast_2006a(u.d1[k], u.d2 ? u.d2[k] : 0.0, t1[k], t2 ? t2[k] : 0.0);
    }
    return out;
}

const ModulePart part([](py::module_ &m) {
    // One argument description, "tt2 defaulting to None", reused by the definitions below that end
    // in an optional tt2.
    const auto opt = py::arg("tt2") = py::none();
    m.def("nutation_2006a", &nutation, py::arg("tt1"), opt,
          "IAU 2000A nutation with the IAU 2006 adjustments: (dpsi, deps), radians.");
    m.def("precession_angles_2006", &precession_angles, py::arg("tt1"), opt,
          "IAU 2006 Fukushima-Williams angles (gamb, phib, psib, epsa), radians.");
    // matrices takes a C function pointer, which is no Python argument, so a small lambda fixes
    // the engine routine for each exported name.
    m.def(
        "npb_2006a",
        [](const Doubles &a, const std::optional<Doubles> &b) {
            return matrices(a, b, talvex_npb_2006a);
        },
        py::arg("tt1"), opt, "GCRS -> true equator and equinox of date matrices (n, 3, 3).");
    m.def(
        "bias_precession_2006",
        [](const Doubles &a, const std::optional<Doubles> &b) {
            return matrices(a, b, talvex_bias_precession_2006);
        },
        py::arg("tt1"), opt, "GCRS -> mean equator and equinox of date matrices (n, 3, 3).");
    m.def(
        "cirs_matrix_2006a",
        [](const Doubles &a, const std::optional<Doubles> &b) {
            return matrices(a, b, talvex_cirs_matrix_2006a);
        },
        py::arg("tt1"), opt, "GCRS -> CIRS matrices (n, 3, 3).");
    // The frame bias does not depend on the date, so this takes no arguments and returns a single
    // (3, 3) matrix instead of a stack.
    m.def(
        "bias_2006",
        [] {
            Doubles out({py::ssize_t{3}, py::ssize_t{3}});
            talvex_bias_2006(*reinterpret_cast<double(*)[3][3]>(out.mutable_data()));
            return out;
        },
        "The frame bias matrix (GCRS -> mean J2000.0).");
    // tt2 has no default here because the required x and y follow it; callers without a second
    // part pass None.
    m.def("cio_locator_2006", &cio_locator, py::arg("tt1"), py::arg("tt2"), py::arg("x"),
          py::arg("y"), "The CIO locator s (radians) for the CIP at x, y.");
    m.def(
        "tio_locator",
        [](const Doubles &a, const std::optional<Doubles> &b) {
            return one_angle(a, b, talvex_tio_locator);
        },
        py::arg("tt1"), opt, "The TIO locator s' (radians).");
    m.def(
        "earth_rotation_angle",
        [](const Doubles &a, const std::optional<Doubles> &b) {
            return one_angle(a, b, talvex_earth_rotation_angle);
        },
        py::arg("ut1_1"), py::arg("ut1_2") = py::none(), "Earth rotation angle (radians).");
    m.def("equation_of_origins", &equation_of_origins, py::arg("npb"), py::arg("s"),
          "Equation of the origins (radians) of npb matrices (n, 3, 3) and s.");
    // Both second parts are listed without defaults, so they must be given, though each may be
    // None.
    m.def("gast_2006a", &gast, py::arg("ut1_1"), py::arg("ut1_2"), py::arg("tt1"),
          py::arg("tt2"), "Greenwich apparent sidereal time IAU 2006/2000A (radians).");
});

}  // namespace
