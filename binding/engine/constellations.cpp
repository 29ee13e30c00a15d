// SPDX-License-Identifier: MIT
//
// Constellations in talvex._engine: places of J2000.0 precessed to
// B1875.0, and their zones in a table of the boundaries.
#include <cstdint>
#include <optional>
#include <string>

#include "module_common.h"
#include "talvex_constellations.h"

namespace talvex_py {
namespace {

using Sizes = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>;
using Codes = py::array_t<short, py::array::c_style | py::array::forcecast>;

// ra_h sets the number of places; dec_deg must have that same length, and equinox_tt_jd too unless
// it is None. None reaches the engine as a null pointer, which stands for J2000.0 at every place.
py::tuple to_b1875(const Doubles &ra_h, const Doubles &dec_deg,
                   const std::optional<Doubles> &equinox_tt_jd) {
    const size_t n = length_of(ra_h, "ra_h");
    const double *dec = required_data(dec_deg, n, "dec_deg");
    const double *equinox = optional_data(equinox_tt_jd, n, "equinox_tt_jd");
    const auto rows = static_cast<py::ssize_t>(n);
    Doubles ra_out(rows), dec_out(rows);
    // Empty input gives two empty arrays without calling the engine.
    if (n == 0) return py::make_tuple(ra_out, dec_out);
    double *ro = ra_out.mutable_data(), *dout = dec_out.mutable_data();
    {
        // The inner braces bound the time without the interpreter lock: it is taken back at the
        // closing brace, before the tuple is built.
        py::gil_scoped_release release;
        talvex_to_b1875(n, ra_h.data(), dec, equinox, ro, dout);
    }
    return py::make_tuple(ra_out, dec_out);
}

// Checks the shape of the zone table first and the places second, then leaves the search to the
// engine. band_first holds each band's starting index in the zone arrays, plus one closing value
// equal to the number of zones.
Statuses constellation_codes(const Doubles &band_low_deg, const Sizes &band_first,
                             const Doubles &zone_end_h, const Codes &zone_code,
                             const Doubles &ra_h, const Doubles &dec_deg,
                             const std::optional<Doubles> &equinox_tt_jd) {
    const size_t bands = length_of(band_low_deg, "band_low_deg");
    // The number of dimensions is tested first, so shape(0) is read only for a one-dimensional
    // array.
    if (band_first.ndim() != 1 || static_cast<size_t>(band_first.shape(0)) != bands + 1)
        throw py::value_error("band_first must hold one more value than band_low_deg");
    const size_t zones = length_of(zone_end_h, "zone_end_h");
    if (zone_code.ndim() != 1 || static_cast<size_t>(zone_code.shape(0)) != zones)
        throw py::value_error("zone_code must hold one value per zone");
    // The engine wants size_t indices, so the 64-bit values are copied; each is compared with
    // zones before it is narrowed. For 2 bands and 5 zones {0, 2, 5} passes, {0, 6, 5} stops at
    // the 6 and {0, 2, 4} fails the test after the loop.
    std::vector<size_t> first(bands + 1);
    for (size_t k = 0; k <= bands; ++k) {
        const std::uint64_t v = band_first.data()[k];
        // Zones itself is allowed, since the closing value equals it. A negative index converted
        // to unsigned becomes huge and is caught here too.
        if (v > zones) throw py::value_error("band_first points beyond the zones");
        first[k] = static_cast<size_t>(v);
    }
    if (first[bands] != zones) throw py::value_error("band_first must end at the number of zones");
    const size_t n = length_of(ra_h, "ra_h");
    const double *dec = required_data(dec_deg, n, "dec_deg");
    const double *equinox = optional_data(equinox_tt_jd, n, "equinox_tt_jd");
    // The table only points into the arguments and into first, which all live until this function
    // returns.
    talvex_zone_table table{bands, band_low_deg.data(), first.data(), zone_end_h.data(),
                            zone_code.data()};
    Statuses out(static_cast<py::ssize_t>(n));
    int status;
    {
        py::gil_scoped_release release;
        // The call is made even for n = 0, with a null output, so a bad table is reported whether
        // or not there are places to look up.
        status = talvex_constellation_codes(&table, n, ra_h.data(), dec, equinox,
                                            n ? out.mutable_data() : nullptr);
    }
    // The throw waits until the interpreter lock is held again. A nonzero status rejects the table
    // as a whole; an unusable place is marked by its own code instead.
    if (status != 0) throw py::value_error("the zone table does not hold together");
    return out;
}

// The lambda is handed over now and run later, when the module body in engine_module.cpp goes
// through the collected parts.
const ModulePart part([](py::module_ &m) {
    m.def("to_b1875", &to_b1875, py::arg("ra_h"), py::arg("dec_deg"),
          py::arg("equinox_tt_jd") = py::none(),
          "Mean places of J2000.0 (or of each equinox_tt_jd) on the mean equator and equinox "
          "of B1875.0 (IAU 1976 precession): (ra_h, dec_deg) arrays; NaN for an unusable "
          "place.");
    m.def("constellation_codes", &constellation_codes, py::arg("band_low_deg"),
          py::arg("band_first"), py::arg("zone_end_h"), py::arg("zone_code"), py::arg("ra_h"),
          py::arg("dec_deg"), py::arg("equinox_tt_jd") = py::none(),
          "The zone code of each place of J2000.0 (or of the mean equator and equinox of each "
          "equinox_tt_jd) in a table of B1875.0 zones; -1 for an unusable place.");
});

}  // namespace
}  // namespace talvex_py
