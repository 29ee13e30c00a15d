// SPDX-License-Identifier: MIT
//
// What the parts of talvex._engine share: the array types, the ephemeris
// handle and the argument checks. Each part of the module (a source file in
// this folder) adds its functions through a ModulePart, so a new part needs
// no line in another part's file.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "talvex_engine.h"
#include "talvex_model.h"

namespace talvex_py {

namespace py = pybind11;

// Input arrays: float64, C order; forcecast converts other numeric types
// (and non-contiguous views) with one copy.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Statuses = py::array_t<short>;
// A site as (latitude deg, longitude deg, height m, temperature C,
// pressure mbar), or None for the Earth's centre.
using SiteTuple = std::tuple<double, double, double, double, double>;

// Owns one engine ephemeris object. Computations hold a shared reference for
// their whole length, so close() never frees a mapping still in use: the
// object goes when the last reference does, on whichever thread that is.
struct Owned {
    talvex_ephemeris *eph;
    explicit Owned(talvex_ephemeris *e) : eph(e) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { talvex_ephemeris_close(eph); }
};

class Ephemeris {
public:
    Ephemeris(talvex_ephemeris *eph, std::string path)
        : owned_(std::make_shared<const Owned>(eph)), path_(std::move(path)) {
        talvex_ephemeris_describe(eph, &info_);
    }

    // A reference that keeps the object alive; raises for a closed one.
    std::shared_ptr<const Owned> use() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!owned_) throw py::value_error("the ephemeris " + path_ + " is closed");
        return owned_;
    }

    void close() {
        std::shared_ptr<const Owned> last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last.swap(owned_);
        }
        // Unmapping a large file may take a moment: not under the lock.
        py::gil_scoped_release release;
        last.reset();
    }

    bool closed() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return !owned_;
    }

    const std::string &path() const { return path_; }
    const talvex_ephemeris_info &info() const { return info_; }

    std::optional<double> constant(const std::string &name) const {
        auto held = use();
        double value = 0.0;
        if (talvex_ephemeris_constant(held->eph, name.c_str(), &value) != 0) return std::nullopt;
        return value;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const Owned> owned_;
    std::string path_;
    talvex_ephemeris_info info_{};
};

// ---------------------------------------------------------------------------
// Argument helpers

inline size_t length_of(const Doubles &a, const char *name) {
    if (a.ndim() != 1)
        throw py::value_error(std::string(name) + " must be a one-dimensional array");
    return static_cast<size_t>(a.shape(0));
}

// An optional input of length n, or nullptr for None.
inline const double *optional_data(const std::optional<Doubles> &a, size_t n, const char *name) {
    if (!a) return nullptr;
    if (length_of(*a, name) != n)
        throw py::value_error(std::string(name) + " has " + std::to_string(a->shape(0)) +
                              " values, expected " + std::to_string(n));
    return a->data();
}

inline const double *required_data(const Doubles &a, size_t n, const char *name) {
    if (length_of(a, name) != n)
        throw py::value_error(std::string(name) + " has " + std::to_string(a.shape(0)) +
                              " values, expected " + std::to_string(n));
    return a.data();
}

inline std::optional<site_info> to_site(const std::optional<SiteTuple> &t) {
    if (!t) return std::nullopt;
    site_info s{};
    std::tie(s.latitude, s.longitude, s.height, s.temperature, s.pressure) = *t;
    return s;
}

inline int check_place(int place) {
    if (place < TALVEX_ASTROMETRIC || place > TALVEX_TOPOCENTRIC)
        throw py::value_error("unknown place kind " + std::to_string(place));
    return place;
}

// A threads argument, checked: 0 (all cores) or a positive count.
inline int checked_threads(int threads) {
    if (threads < 0) throw py::value_error("threads must be 0 (all cores) or a positive count");
    return threads;
}

// The star fields of an array call (catalog units), each checked against
// ra_h's length; a field given as None is NULL (zeros to the engine).
struct StarArrays {
    size_t n;
    const double *ra, *dec, *pm_ra, *pm_dec, *parallax, *rv;
};

inline StarArrays star_arrays(const Doubles &ra_h, const Doubles &dec_deg,
                              const std::optional<Doubles> &pm_ra_s_cy,
                              const std::optional<Doubles> &pm_dec_arcsec_cy,
                              const std::optional<Doubles> &parallax_arcsec,
                              const std::optional<Doubles> &rv_km_s) {
    const size_t n = length_of(ra_h, "ra_h");
    return {n,
            ra_h.data(),
            required_data(dec_deg, n, "dec_deg"),
            optional_data(pm_ra_s_cy, n, "pm_ra_s_cy"),
            optional_data(pm_dec_arcsec_cy, n, "pm_dec_arcsec_cy"),
            optional_data(parallax_arcsec, n, "parallax_arcsec"),
            optional_data(rv_km_s, n, "rv_km_s")};
}

// The number of dates of a call placing n elements: one date for all of
// them, or one date each.
inline size_t dates_for(const Doubles &tt1, size_t n) {
    const size_t m = length_of(tt1, "tt1");
    if (m != 1 && m != n)
        throw py::value_error("tt1 has " + std::to_string(m) + " values, expected 1 or " +
                              std::to_string(n));
    return m;
}

// ---------------------------------------------------------------------------
// Parts of the module

using PartInit = void (*)(py::module_ &);

// The parts, in the order their files were loaded; the module's initialiser
// runs each once, after the Ephemeris class is registered.
inline std::vector<PartInit> &module_parts() {
    static std::vector<PartInit> parts;
    return parts;
}

// A static ModulePart in a part's file registers its initialiser.
struct ModulePart {
    explicit ModulePart(PartInit init) { module_parts().push_back(init); }
};

// A model as Python passes it: the (model, equator, ellipsoid) codes of
// talvex_model.h, each checked.
using ModelTuple = std::tuple<int, int, int>;

inline talvex_model_options to_options(const ModelTuple &t) {
    talvex_model_options o{};
    std::tie(o.model, o.equator, o.ellipsoid) = t;
    if (o.model != TALVEX_MODEL_CLASSICAL && o.model != TALVEX_MODEL_IAU2006)
        throw py::value_error("unknown model " + std::to_string(o.model));
    if (o.equator != TALVEX_EQUATOR_CIRS && o.equator != TALVEX_EQUATOR_TETE)
        throw py::value_error("unknown equator " + std::to_string(o.equator));
    if (o.ellipsoid < TALVEX_WGS84 || o.ellipsoid > TALVEX_IAU1976)
        throw py::value_error("unknown ellipsoid " + std::to_string(o.ellipsoid));
    return o;
}

}  // namespace talvex_py
