// SPDX-License-Identifier: MIT
//
// Asteroids and comets in talvex._engine: orbits made from element arrays,
// their heliocentric states and their places at arrays of dates.
#include <string>
#include <vector>

#include "module_common.h"
#include "talvex_small_bodies.h"

namespace talvex_py {
namespace {

// The orbits of a set of elements, made once and shared read-only.
class Orbits {
public:
    // Takes over the vector that make_orbits or take has built. The orbits are not changed after
    // that, so several calls may read them at once without a lock.
    explicit Orbits(std::vector<talvex_orbit> orbits) : orbits_(std::move(orbits)) {}

    size_t size() const { return orbits_.size(); }
    const talvex_orbit *data() const { return orbits_.data(); }

    Statuses status() const {
        Statuses out(static_cast<py::ssize_t>(orbits_.size()));
        short *s = out.mutable_data();
        for (size_t k = 0; k < orbits_.size(); ++k) s[k] = orbits_[k].status;
        return out;
    }

    // The orbits at the given indices (negative ones count from the end).
    Orbits take(const py::array_t<long long, py::array::c_style | py::array::forcecast> &index) const {
        if (index.ndim() != 1) throw py::value_error("the indices must be a one-dimensional array");
        std::vector<talvex_orbit> out;
        out.reserve(static_cast<size_t>(index.shape(0)));
        const long long n = static_cast<long long>(orbits_.size());
        const long long *p = index.data();
        for (py::ssize_t k = 0; k < index.shape(0); ++k) {
            // Among 4 orbits, the indices -1, 0, 0 select orbits 3, 0 and 0. Only one turn is
            // added, so -5 gives -1 and is refused below.
            const long long i = p[k] < 0 ? p[k] + n : p[k];
            if (i < 0 || i >= n)
                throw py::index_error("orbit index " + std::to_string(p[k]) + " out of range for " +
                                      std::to_string(n) + " orbits");
            // The selection owns copies, in the order asked for, and does not depend on the
            // lifetime of this object.
            out.push_back(orbits_[static_cast<size_t>(i)]);
        }
        return Orbits(std::move(out));
    }

    // (q_au, e, alpha, period_days, tp_tdb) columns, for the library's
    // derived quantities.
    py::tuple conics() const {
        const auto n = static_cast<py::ssize_t>(orbits_.size());
        Doubles q(n), e(n), alpha(n), period(n), tp(n);
        double *pq = q.mutable_data(), *pe = e.mutable_data(), *pa = alpha.mutable_data(),
               *pp = period.mutable_data(), *pt = tp.mutable_data();
        // Unusable orbits are not skipped, so row k of each column belongs to orbit k and can be
        // matched with status()[k].
        for (size_t k = 0; k < orbits_.size(); ++k) {
            const talvex_orbit &o = orbits_[k];
            pq[k] = o.q_au;
            pe[k] = o.e;
            pa[k] = o.alpha;
            pp[k] = o.period_days;
            // The two parts of the perihelion time are joined into one double here. For a Julian
            // date near 2.45 million that leaves steps of about 40 microseconds; the orbit itself
            // keeps both parts.
            pt[k] = o.tp1 + o.tp2;
        }
        return py::make_tuple(q, e, alpha, period, tp);
    }

private:
    std::vector<talvex_orbit> orbits_;
};

// Serves as both the width that is checked and the stride between rows. The reads of row[0] to
// row[13] in make_orbits have to change with it.
constexpr py::ssize_t kColumns = 14;

// The bodies added to the forces of the perturbed motion: orbits and their
// GMs (AU^3/day^2 of the file's AU), both given or neither.
struct Extra {
    // Holds borrowed pointers only: the GMs belong to the caller's numpy array and the orbits to
    // the caller's Orbits object. Both are arguments of the bound call and so outlive the engine's
    // use of them.
    talvex_perturbers record{0, nullptr, nullptr};
    // Null when there are no extra bodies, also when an empty set was given. The pointer leads
    // into this object, so callers keep the Extra in a local variable until the engine returns.
    const talvex_perturbers *get() const { return record.n > 0 ? &record : nullptr; }
};

// Turns the two Python arguments into the engine's record. An empty optional and one that holds a
// null pointer both count as no perturbers.
Extra extra_of(const std::optional<const Orbits *> &orbits, const std::optional<Doubles> &gm) {
    Extra e;
    const bool has_orbits = orbits && *orbits != nullptr;
    // True when just one of the two was given: orbits without GMs, or GMs without orbits.
    if (has_orbits != gm.has_value())
        throw py::value_error("perturbers and perturber_gm go together");
    if (!has_orbits) return e;
    const size_t n = (*orbits)->size();
    // One GM per perturbing orbit: two orbits with three values raise here. An empty Orbits with
    // an empty array passes and leaves n at 0, which get() reports as none.
    e.record.gm = required_data(*gm, n, "perturber_gm");
    e.record.n = n;
    e.record.orbits = (*orbits)->data();
    return e;
}

// Elements as an (n, 14) array: form, scale, epoch_jd, a_au,
// mean_anomaly_deg, q_au, tp_jd, e, i_deg, node_deg, peri_deg, mag_law,
// mag_p1, mag_p2 (form and scale as 0 or 1: talvex_element_form,
// talvex_time_scale; mag_law 0, 1 or 2: talvex_mag_law).
Orbits make_orbits(const Ephemeris *ephemeris, const Doubles &elements,
                   double gm, int threads) {
    if (elements.ndim() != 2 || elements.shape(1) != kColumns)
        throw py::value_error("elements must be an (n, 14) array");
    // NaN satisfies neither comparison and is refused along with negative values. A gm of 0 is
    // passed on unchanged, and the engine puts the constant in its place.
    if (!(gm == 0.0 || gm > 0.0) || gm != gm)
        throw py::value_error("gm must be positive (AU^3/day^2), or 0 for Gauss' constant");
    threads = checked_threads(threads);
    const size_t n = static_cast<size_t>(elements.shape(0));
    std::shared_ptr<const Owned> held;
    // None for the ephemeris arrives as a null pointer and is allowed; held then stays empty and
    // the engine gets null. A closed ephemeris raises here. Otherwise held keeps the file mapped,
    // even if another thread calls close() during the computation.
    if (ephemeris != nullptr) held = ephemeris->use();
    std::vector<talvex_elements> in(n);
    const double *e = elements.data();
    // The rows are copied into structs while the GIL is held. The engine reads only these copies,
    // so a Python thread that changes the array meanwhile has no effect on the orbits.
    for (size_t k = 0; k < n; ++k) {
        const double *row = e + kColumns * k;
        // A form or scale that is not 0 or 1 becomes -1: the engine refuses it.
        auto code = [](double x) { return x == 0.0 ? 0 : x == 1.0 ? 1 : -1; };
        // Unlike form and scale, an unknown law is not refused: any value other than 1 or 2, such
        // as 3 or NaN, means no magnitude law.
        const int law = row[11] == 1.0 ? TALVEX_MAG_HG : row[11] == 2.0 ? TALVEX_MAG_COMET
                                                                          : TALVEX_MAG_NONE;
        // Filled by position, so the columns must keep the order of the fields of talvex_elements.
        in[k] = talvex_elements{code(row[0]), code(row[1]), row[2], row[3], row[4], row[5],
                                row[6], row[7], row[8], row[9], row[10], law, row[12], row[13]};
    }
    std::vector<talvex_orbit> orbits(n);
    {
        py::gil_scoped_release release;
        // Elements the engine cannot use raise no exception; the caller finds out from the status
        // of each orbit.
        talvex_orbits_init(held ? held->eph : nullptr, n, in.data(), gm, orbits.data(), nullptr,
                           threads);
    }
    return Orbits(std::move(orbits));
}

// Heliocentric states at m TDB dates: (pos_au (m, n, 3), vel_au_day (m, n,
// 3), status (m, n)).
py::tuple orbit_states(const Orbits &orbits, const Doubles &tdb1,
                       const std::optional<Doubles> &tdb2, int threads) {
    const size_t m = length_of(tdb1, "tdb1");
    const double *t1 = tdb1.data();
    const double *t2 = optional_data(tdb2, m, "tdb2");
    threads = checked_threads(threads);
    const size_t n = orbits.size();
    const auto pm = static_cast<py::ssize_t>(m), pn = static_cast<py::ssize_t>(n);
    // Dates come first here, the reverse of the satellite arrays. Orbit k at date j starts at
    // offset 3 * (j * n + k): with n = 5, orbit 2 at date 1 starts at 21.
    Doubles pos({pm, pn, py::ssize_t{3}}), vel({pm, pn, py::ssize_t{3}});
    Statuses status({pm, pn});
    if (n * m == 0) return py::make_tuple(pos, vel, status);
    double *pp = pos.mutable_data(), *pv = vel.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        talvex_orbit_states(n, orbits.data(), m, t1, t2, pp, pv, st, threads);
    }
    return py::make_tuple(pos, vel, status);
}

// Places of the orbits at m dates: a dict of (m, n) arrays ra_h, dec_deg,
// dist_au, sun_dist_au, light_dist_au, elongation_deg, phase_deg, status.
// The frames are those of model (None: the classical one) with the pole's
// coordinates xp_arcsec, yp_arcsec (m values or None for zeros); perturbed
// places come from the integrated motion (talvex_orbit_places_perturbed).
py::dict orbit_places(const Ephemeris &ephemeris, const Orbits &orbits, int place,
                      const Doubles &tt1, const std::optional<Doubles> &tt2,
                      const std::optional<Doubles> &delta_t_s,
                      const std::optional<SiteTuple> &site_tuple, int threads,
                      const std::optional<ModelTuple> &model,
                      const std::optional<Doubles> &xp_arcsec,
                      const std::optional<Doubles> &yp_arcsec, bool perturbed,
                      const std::optional<const Orbits *> &perturbers,
                      const std::optional<Doubles> &perturber_gm) {
    // Called for its exception only. The tests of place further down can then rely on a known
    // kind.
    check_place(place);
    const talvex_model_options options =
        model ? to_options(*model) : talvex_model_options{TALVEX_MODEL_CLASSICAL, 0, 0};
    const size_t m = length_of(tt1, "tt1");
    const double *t1 = tt1.data();
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const double *xp = optional_data(xp_arcsec, m, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, m, "yp_arcsec");
    const std::optional<site_info> site = to_site(site_tuple);
    const Extra extra = extra_of(perturbers, perturber_gm);
    // An empty perturber set counts as none and passes. A real one must not be dropped silently,
    // and the conic call below has no argument for it.
    if (extra.get() != nullptr && !perturbed)
        throw py::value_error("perturbers act on the perturbed motion only (perturbed=True)");
    if ((place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC) && !site)
        throw py::value_error("local and topocentric places need a site");
    threads = checked_threads(threads);
    // Taken after the argument checks and held until the function returns. If close() is called
    // during the computation, the ephemeris is freed only when this reference goes.
    auto held = ephemeris.use();
    const size_t n = orbits.size();
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(m), static_cast<py::ssize_t>(n)};
    Doubles ra(shape), dec(shape), dist(shape), sun(shape), light(shape), elong(shape),
        phase(shape), mag(shape);
    Statuses status(shape);
    if (n * m > 0) {
        // Filled by position with pointers into the nine arrays. Eight of them are double
        // pointers, so the compiler would not notice two that were swapped. They are collected
        // before the GIL is released.
        talvex_orbit_places_out out{ra.mutable_data(),    dec.mutable_data(),
                                    dist.mutable_data(),  sun.mutable_data(),
                                    light.mutable_data(), elong.mutable_data(),
                                    phase.mutable_data(), mag.mutable_data(),
                                    status.mutable_data()};
        py::gil_scoped_release release;
        // One frame per date, shared by all orbits: 10 dates and 1000 orbits need 10 frames, not
        // 10000. They are built one after another on this thread; threads applies only to the
        // places.
        std::vector<talvex_frame> frames(m);
        // A site given for any other kind of place is ignored. The pointer leads into the local
        // site, which lives until the function returns.
        const site_info *site_p =
            place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC ? &*site : nullptr;
        // Optional inputs that were None count as 0.0 at each date.
        for (size_t j = 0; j < m; ++j)
            talvex_frame_init_model(held->eph, &options, t1[j], t2 ? t2[j] : 0.0,
                                    dt ? dt[j] : 0.0, xp ? xp[j] : 0.0, yp ? yp[j] : 0.0, site_p,
                                    &frames[j]);
        // Both calls use the same frames and fill the same outputs; only the perturbed one takes
        // the extra bodies.
        if (perturbed)
            talvex_orbit_places_perturbed(frames.data(), m, place, n, orbits.data(), extra.get(),
                                          &out, threads);
        else
            talvex_orbit_places(frames.data(), m, place, n, orbits.data(), &out, threads);
    }
    // Built after the block above has ended, since a dict needs the GIL. It refers to the arrays
    // without copying them.
    py::dict d;
    d["ra_h"] = ra;
    d["dec_deg"] = dec;
    d["dist_au"] = dist;
    d["sun_dist_au"] = sun;
    d["light_dist_au"] = light;
    d["elongation_deg"] = elong;
    d["phase_deg"] = phase;
    d["mag"] = mag;
    d["status"] = status;
    return d;
}

// The orbits' perturbed heliocentric states at m TDB dates: (pos_au (m, n,
// 3), vel_au_day (m, n, 3), status (m, n)).
py::tuple orbit_integrate(const Ephemeris &ephemeris, const Orbits &orbits, const Doubles &tdb1,
                          const std::optional<Doubles> &tdb2, int threads,
                          const std::optional<const Orbits *> &perturbers,
                          const std::optional<Doubles> &perturber_gm) {
    const size_t m = length_of(tdb1, "tdb1");
    const double *t1 = tdb1.data();
    const double *t2 = optional_data(tdb2, m, "tdb2");
    threads = checked_threads(threads);
    const Extra extra = extra_of(perturbers, perturber_gm);
    // Comes before the empty return below, so a closed ephemeris raises even when there are no
    // dates or no orbits.
    auto held = ephemeris.use();
    const size_t n = orbits.size();
    const auto pm = static_cast<py::ssize_t>(m), pn = static_cast<py::ssize_t>(n);
    Doubles pos({pm, pn, py::ssize_t{3}}), vel({pm, pn, py::ssize_t{3}});
    Statuses status({pm, pn});
    if (n * m == 0) return py::make_tuple(pos, vel, status);
    double *pp = pos.mutable_data(), *pv = vel.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        talvex_orbits_integrate(held->eph, n, orbits.data(), extra.get(), m, t1, t2, pp, pv, st,
                                threads);
    }
    return py::make_tuple(pos, vel, status);
}

// One barycentric state integrated to m TDB dates: (pos_au (m, 3),
// vel_au_day (m, 3), status (m)).
py::tuple integrate_state(const Ephemeris &ephemeris, double ep1, double ep2,
                          const Doubles &pos0, const Doubles &vel0, int exclude,
                          const Doubles &tdb1, const std::optional<Doubles> &tdb2,
                          double tolerance, const std::optional<const Orbits *> &perturbers,
                          const std::optional<Doubles> &perturber_gm) {
    const Extra extra = extra_of(perturbers, perturber_gm);
    // Position and velocity must have exactly three values each, as the engine gets bare pointers
    // without a length.
    const double *p0 = required_data(pos0, 3, "pos0");
    const double *v0 = required_data(vel0, 3, "vel0");
    const size_t m = length_of(tdb1, "tdb1");
    const double *t1 = tdb1.data();
    const double *t2 = optional_data(tdb2, m, "tdb2");
    auto held = ephemeris.use();
    const auto pm = static_cast<py::ssize_t>(m);
    // There is a single body, so the arrays have no orbit axis: row j is the state at date j.
    Doubles pos({pm, py::ssize_t{3}}), vel({pm, py::ssize_t{3}});
    Statuses status(pm);
    if (m == 0) return py::make_tuple(pos, vel, status);
    double *pp = pos.mutable_data(), *pv = vel.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // Takes no thread count, unlike the calls over many orbits. The values of exclude and
        // tolerance are passed on without a check here.
        talvex_integrate_state(held->eph, ep1, ep2, p0, v0, exclude, extra.get(), m, t1, t2,
                               tolerance, pp, pv, st);
    }
    return py::make_tuple(pos, vel, status);
}

// The order in which files add their parts is not fixed, so nothing in this body may depend on
// another part having run. It may depend on the Ephemeris class, which is registered before the
// parts.
const ModulePart part([](py::module_ &m) {
    py::class_<Orbits>(m, "Orbits", "Orbits of asteroids and comets about the Sun, read-only.")
        .def("__len__", &Orbits::size)
        .def_property_readonly("status", &Orbits::status, "Each orbit's status (0 usable).")
        .def("take", &Orbits::take, py::arg("index"), "The orbits at the given indices.")
        .def("conics", &Orbits::conics, "(q_au, e, alpha, period_days, tp_tdb) columns.");
    // none(true) lets Python pass None for eph, which make_orbits receives as a null pointer. The
    // other functions here take the ephemeris by reference, so None is refused there.
    m.def("make_orbits", &make_orbits, py::arg("eph").none(true), py::arg("elements"), py::arg("gm") = 0.0,
          py::arg("threads") = 0,
          "Orbits of an (n, 14) element array (form, scale, epoch_jd, a_au, mean_anomaly_deg, "
          "q_au, tp_jd, e, i_deg, node_deg, peri_deg, mag_law, mag_p1, mag_p2); eph (or None) "
          "bounds the epochs.");
    // vectorize broadcasts the arguments against each other, so one law can be applied to arrays
    // of distances and phases, and scalars alone give a scalar. The loop runs with the GIL held.
    m.def("small_body_magnitude", py::vectorize(talvex_small_body_magnitude), py::arg("law"),
          py::arg("p1"), py::arg("p2"), py::arg("r_au"), py::arg("delta_au"),
          py::arg("phase_deg"), "Visual magnitude of a law (1 H, G; 2 comet) at r, delta, phase.");
    m.def("orbit_states", &orbit_states, py::arg("orbits"), py::arg("tdb1"),
          py::arg("tdb2") = py::none(), py::arg("threads") = 0,
          "Heliocentric ICRF states at m TDB dates: (pos_au (m, n, 3), vel_au_day, status).");
    // The arguments up to site have no default, so None must be passed for a missing tt2,
    // delta_t_s or site.
    m.def("orbit_places", &orbit_places, py::arg("eph"), py::arg("orbits"), py::arg("place"),
          py::arg("tt1"), py::arg("tt2"), py::arg("delta_t_s"), py::arg("site"),
          py::arg("threads") = 0, py::arg("model") = py::none(),
          py::arg("xp_arcsec") = py::none(), py::arg("yp_arcsec") = py::none(),
          py::arg("perturbed") = false, py::arg("perturbers") = py::none(),
          py::arg("perturber_gm") = py::none(),
          "Places of n orbits at m dates in a model (None: classical), on their conics or "
          "(perturbed) from their integrated motion, perturbers (Orbits, with perturber_gm) "
          "added to its forces: a dict of (m, n) arrays.");
    m.def("orbit_integrate", &orbit_integrate, py::arg("eph"), py::arg("orbits"),
          py::arg("tdb1"), py::arg("tdb2") = py::none(), py::arg("threads") = 0,
          py::arg("perturbers") = py::none(), py::arg("perturber_gm") = py::none(),
          "Perturbed heliocentric ICRF states at m TDB dates: (pos_au (m, n, 3), vel_au_day, "
          "status); perturbers (Orbits, with perturber_gm) added to the forces.");
    m.def("integrate_state", &integrate_state, py::arg("eph"), py::arg("ep1"), py::arg("ep2"),
          py::arg("pos0"), py::arg("vel0"), py::arg("exclude"), py::arg("tdb1"),
          py::arg("tdb2") = py::none(), py::arg("tolerance") = 0.0,
          py::arg("perturbers") = py::none(), py::arg("perturber_gm") = py::none(),
          "A barycentric state integrated under the file's bodies: (pos_au (m, 3), vel_au_day, "
          "status).");
    // Exported from the engine's header so that Python code can compare against these names and
    // keep no copies of the numbers.
    m.attr("ORBIT_BAD_ELEMENTS") = TALVEX_ORBIT_BAD_ELEMENTS;
    m.attr("ORBIT_A_MISMATCH") = TALVEX_ORBIT_A_MISMATCH;
    m.attr("ORBIT_BAD_PERIHELION") = TALVEX_ORBIT_BAD_PERIHELION;
    m.attr("ORBIT_EPOCH_OUTSIDE") = TALVEX_ORBIT_EPOCH_OUTSIDE;
    m.attr("ORBIT_NOT_CONVERGED") = TALVEX_ORBIT_NOT_CONVERGED;
    m.attr("GM_SUN_GAUSS") = TALVEX_GM_SUN_GAUSS;
});

}  // namespace
}  // namespace talvex_py
