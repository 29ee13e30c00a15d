// SPDX-License-Identifier: MIT
//
// Earth satellites in talvex._engine: SGP4/SDP4 models made from element
// arrays, and their TEME states at arrays of dates.
#include <string>
#include <vector>

#include "module_common.h"
#include "talvex_satellites.h"

namespace talvex_py {
namespace {

// The models of a catalog's element sets, made once and shared read-only.
class SatModels {
public:
    // Taken by value and moved in, so sat_models and take hand over their vectors without copying
    // the models. No method changes models_ afterwards, which is what lets the engine read data()
    // while the GIL is released.
    explicit SatModels(std::vector<talvex_sat_model> models) : models_(std::move(models)) {}

    size_t size() const { return models_.size(); }
    const talvex_sat_model *data() const { return models_.data(); }

    // Copies the status codes into a new array, one per model in catalogue order, so a caller who
    // writes into the result does not touch the models.
    Statuses status() const {
        Statuses out(static_cast<py::ssize_t>(models_.size()));
        short *s = out.mutable_data();
        for (size_t k = 0; k < models_.size(); ++k) s[k] = models_[k].status;
        return out;
    }

    // The models at the given indices (negative ones count from the end).
    SatModels take(const py::array_t<long long, py::array::c_style | py::array::forcecast> &index) const {
        if (index.ndim() != 1) throw py::value_error("the indices must be a one-dimensional array");
        std::vector<talvex_sat_model> out;
        out.reserve(static_cast<size_t>(index.shape(0)));
        const long long n = static_cast<long long>(models_.size());
        const long long *p = index.data();
        for (py::ssize_t k = 0; k < index.shape(0); ++k) {
            // With n = 5, -1 becomes 4 and -5 becomes 0, while -6 becomes -1 and fails the check
            // below, as 5 does. The message there quotes p[k], the index as the caller gave it.
            long long i = p[k] < 0 ? p[k] + n : p[k];
            // Must come before the cast to size_t, which would turn a negative index into a huge
            // one. One bad index refuses the whole selection, and with no models at all every
            // index is refused.
            if (i < 0 || i >= n)
                throw py::index_error("satellite index " + std::to_string(p[k]) + " out of range for " +
                                      std::to_string(n) + " satellites");
            // Copies the model, so the selection stays valid after its source is gone. The result
            // follows the order of the indices, and a repeated index gives a repeated model.
            out.push_back(models_[static_cast<size_t>(i)]);
        }
        return SatModels(std::move(out));
    }

private:
    std::vector<talvex_sat_model> models_;
};

// Elements as an (n, 9) array: epoch_jd1, epoch_jd2, bstar, eccentricity,
// inclination_deg, raan_deg, arg_perigee_deg, mean_anomaly_deg,
// mean_motion_rev_day.
SatModels sat_models(const Doubles &elements) {
    // The order of the tests matters: shape(1) exists only once ndim is known to be 2. An array of
    // shape (0, 9) passes and gives an empty set.
    if (elements.ndim() != 2 || elements.shape(1) != 9)
        throw py::value_error("elements must be an (n, 9) array");
    const size_t n = static_cast<size_t>(elements.shape(0));
    std::vector<talvex_sat_model> models(n);
    // Doubles guarantees C order without gaps, so row k starts at e + 9 * k: column 3 of row 2 is
    // e[21]. The argument keeps the array alive while the loop runs without the GIL.
    const double *e = elements.data();
    {
        py::gil_scoped_release release;
        for (size_t k = 0; k < n; ++k) {
            const double *row = e + 9 * k;
            // Filled by position: the nine columns must stay in the order of the fields of
            // talvex_sat_elements. All are doubles, so the compiler would not notice two that were
            // swapped.
            talvex_sat_elements el{row[0], row[1], row[2], row[3], row[4],
                                   row[5], row[6], row[7], row[8]};
            // Nothing is raised for a set the engine cannot use. It keeps its place in the vector,
            // so indices still match the input rows, and the caller learns of it through status.
            talvex_sat_init(&el, &models[k]);
        }
    }
    return SatModels(std::move(models));
}

// TEME states of n satellites at m dates as (states (n, m, 6), status (n, m)). All arguments are
// checked before the outputs are allocated, and the engine then writes straight into the numpy
// memory. Satellite i at date j starts at offset 6 * (i * m + j): with m = 4, satellite 1 at date
// 2 starts at 36.
py::tuple sat_states(const SatModels &models, const Doubles &utc1, const std::optional<Doubles> &utc2,
                     double max_age_days, int threads) {
    const size_t m = length_of(utc1, "utc1");
    const double *t1 = utc1.data();
    // None becomes a null pointer. An array must have exactly m values: a single value is not
    // spread over all dates.
    const double *t2 = optional_data(utc2, m, "utc2");
    threads = checked_threads(threads);
    const size_t n = models.size();
    Doubles states({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(m), py::ssize_t{6}});
    Statuses status({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(m)});
    // Without satellites or without dates there is nothing to compute, but the arrays keep their
    // shapes, such as (0, m, 6), so callers need no special case.
    if (n * m == 0) return py::make_tuple(states, status);
    // Pointers are taken while the GIL is held, since mutable_data looks at the Python object and
    // raises if it is not writable. Past the release below, only raw memory may be touched.
    double *out = states.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        talvex_sat_states(models.data(), n, t1, t2, m, max_age_days, out, st, threads);
    }
    return py::make_tuple(states, status);
}

// Seen from a site: (alt_deg, az_deg, range_km, range_rate_km_s, teme
// (n, m, 6) or None, itrs (n, m, 3) or None, status), each (n, m).
py::tuple sat_topocentric(const SatModels &models, const Doubles &utc1,
                          const std::optional<Doubles> &utc2, const Doubles &ut1_1,
                          const std::optional<Doubles> &ut1_2,
                          const std::optional<Doubles> &xp_arcsec,
                          const std::optional<Doubles> &yp_arcsec, double lat_deg, double lon_deg,
                          double height_m, double max_age_days, bool teme, bool itrs,
                          int threads) {
    // The length of utc1 sets m, and each further date array must match it. The dates are common
    // to all satellites, so the engine fills a full grid of n rows and m columns.
    const size_t m = length_of(utc1, "utc1");
    const double *t1 = utc1.data();
    const double *t2 = optional_data(utc2, m, "utc2");
    const double *u1 = required_data(ut1_1, m, "ut1_1");
    const double *u2 = optional_data(ut1_2, m, "ut1_2");
    const double *xp = optional_data(xp_arcsec, m, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, m, "yp_arcsec");
    threads = checked_threads(threads);
    const size_t n = models.size();
    const py::ssize_t N = static_cast<py::ssize_t>(n), M = static_cast<py::ssize_t>(m);
    Doubles alt({N, M}), az({N, M}), range({N, M}), rate({N, M});
    Statuses status({N, M});
    // An output not asked for stays None in the tuple and null for the engine. The tuple thus has
    // seven places whatever the flags, and callers can unpack it by position.
    py::object teme_out = py::none(), itrs_out = py::none();
    double *teme_p = nullptr, *itrs_p = nullptr;
    if (teme) {
        Doubles a({N, M, py::ssize_t{6}});
        teme_p = a.mutable_data();
        // Shares the array with the local a rather than copying it. This reference keeps the
        // memory behind teme_p alive once a goes out of scope at the end of the block.
        teme_out = a;
    }
    if (itrs) {
        Doubles a({N, M, py::ssize_t{3}});
        itrs_p = a.mutable_data();
        itrs_out = a;
    }
    if (n * m != 0) {
        double *pa = alt.mutable_data(), *pz = az.mutable_data(), *pr = range.mutable_data(),
               *pv = rate.mutable_data();
        short *st = status.mutable_data();
        // Lasts to the end of the if block, so the GIL is held again before make_tuple creates
        // Python objects.
        py::gil_scoped_release release;
        // Here m follows n directly, while talvex_sat_states takes it after the dates. Both counts
        // are size_t, so a swap would compile and give wrong extents.
        talvex_sat_topocentric(models.data(), n, m, t1, t2, u1, u2, xp, yp, lat_deg, lon_deg,
                               height_m, max_age_days, pa, pz, pr, pv, teme_p, itrs_p, st, threads);
    }
    return py::make_tuple(alt, az, range, rate, teme_out, itrs_out, status);
}

// Satellite index[q] at date q: (alt_deg, az_deg, range_km, range_rate_km_s,
// teme (k, 6) or None, status), each of k values.
py::tuple sat_topocentric_pairs(const SatModels &models,
                                const py::array_t<long long, py::array::c_style | py::array::forcecast> &index,
                                const Doubles &utc1, const std::optional<Doubles> &utc2,
                                const Doubles &ut1_1, const std::optional<Doubles> &ut1_2,
                                const std::optional<Doubles> &xp_arcsec,
                                const std::optional<Doubles> &yp_arcsec, double lat_deg,
                                double lon_deg, double height_m, double max_age_days, bool teme,
                                int threads) {
    if (index.ndim() != 1) throw py::value_error("index must be a one-dimensional array");
    // The index array sets the count, and every date array must match it. Indices 3, 3, 0 with
    // three dates give three results, satellite 3 at the first two dates and satellite 0 at the
    // last, where sat_topocentric would fill a whole grid.
    const size_t k = static_cast<size_t>(index.shape(0));
    const double *t1 = required_data(utc1, k, "utc1");
    const double *t2 = optional_data(utc2, k, "utc2");
    const double *u1 = required_data(ut1_1, k, "ut1_1");
    const double *u2 = optional_data(ut1_2, k, "ut1_2");
    const double *xp = optional_data(xp_arcsec, k, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, k, "yp_arcsec");
    threads = checked_threads(threads);
    const py::ssize_t K = static_cast<py::ssize_t>(k);
    Doubles alt(K), az(K), range(K), rate(K);
    Statuses status(K);
    py::object teme_out = py::none();
    double *teme_p = nullptr;
    if (teme) {
        Doubles a({K, py::ssize_t{6}});
        teme_p = a.mutable_data();
        teme_out = a;
    }
    if (k != 0) {
        // The indices go to the engine as given, together with the number of models. Unlike in
        // take, a negative one is not turned here into a count from the end.
        const long long *ix = index.data();
        double *pa = alt.mutable_data(), *pz = az.mutable_data(), *pr = range.mutable_data(),
               *pv = rate.mutable_data();
        short *st = status.mutable_data();
        py::gil_scoped_release release;
        talvex_sat_topocentric_pairs(models.data(), models.size(), ix, k, t1, t2, u1, u2, xp, yp,
                                     lat_deg, lon_deg, height_m, max_age_days, pa, pz, pr, pv,
                                     teme_p, st, threads);
    }
    return py::make_tuple(alt, az, range, rate, teme_out, status);
}

// Loading the file only stores the function pointer, which is why the lambda captures nothing. Its
// body needs a module object and runs later, when the module's initialiser goes through
// module_parts().
const ModulePart part([](py::module_ &m) {
    // No constructor is bound, so Python obtains a SatModels only from sat_models or from take on
    // an existing one.
    py::class_<SatModels>(m, "SatModels", "SGP4/SDP4 models of a catalog's element sets.")
        .def("__len__", &SatModels::size)
        .def_property_readonly("status", &SatModels::status,
                               "Status of each model's initialisation (0 = usable).")
        .def("take", &SatModels::take, py::arg("index"), "The models at these indices.");
    m.def("sat_models", &sat_models, py::arg("elements"),
          "Models of n element sets, an (n, 9) array: epoch_jd1, epoch_jd2, bstar, eccentricity, "
          "inclination_deg, raan_deg, arg_perigee_deg, mean_anomaly_deg, mean_motion_rev_day.");
    m.def("sat_states", &sat_states, py::arg("models"), py::arg("utc1"), py::arg("utc2") = py::none(),
          py::arg("max_age_days") = 0.0, py::arg("threads") = 0,
          "TEME states of n satellites at m UTC dates: (states (n, m, 6) km and km/s, status (n, m)).");
    // The arguments up to height_m have no default: a caller without utc2, ut1_2 or pole
    // coordinates must pass None explicitly.
    m.def("sat_topocentric", &sat_topocentric, py::arg("models"), py::arg("utc1"),
          py::arg("utc2"), py::arg("ut1_1"), py::arg("ut1_2"), py::arg("xp_arcsec"),
          py::arg("yp_arcsec"), py::arg("lat_deg"), py::arg("lon_deg"), py::arg("height_m"),
          py::arg("max_age_days") = 0.0, py::arg("teme") = false, py::arg("itrs") = false,
          py::arg("threads") = 0,
          "Satellites seen from a WGS84 site: (alt_deg, az_deg, range_km, range_rate_km_s, "
          "teme (n, m, 6) or None, itrs (n, m, 3) or None, status), each (n, m).");
    m.def("sat_topocentric_pairs", &sat_topocentric_pairs, py::arg("models"), py::arg("index"),
          py::arg("utc1"), py::arg("utc2"), py::arg("ut1_1"), py::arg("ut1_2"),
          py::arg("xp_arcsec"), py::arg("yp_arcsec"), py::arg("lat_deg"), py::arg("lon_deg"),
          py::arg("height_m"), py::arg("max_age_days") = 0.0, py::arg("teme") = false,
          py::arg("threads") = 0,
          "Satellite index[q] at date q from a WGS84 site: (alt_deg, az_deg, range_km, "
          "range_rate_km_s, teme (k, 6) or None, status).");
    m.attr("SAT_MEAN_ECCENTRICITY") = TALVEX_SAT_MEAN_ECCENTRICITY;
    m.attr("SAT_MEAN_MOTION") = TALVEX_SAT_MEAN_MOTION;
    m.attr("SAT_ECCENTRICITY") = TALVEX_SAT_ECCENTRICITY;
    m.attr("SAT_SEMI_LATUS") = TALVEX_SAT_SEMI_LATUS;
    m.attr("SAT_DECAYED") = TALVEX_SAT_DECAYED;
    m.attr("SAT_EPOCH_TOO_FAR") = TALVEX_SAT_EPOCH_TOO_FAR;
});

}  // namespace
}  // namespace talvex_py
