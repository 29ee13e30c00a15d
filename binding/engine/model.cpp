// SPDX-License-Identifier: MIT
// talvex._engine: frames and places after a chosen model (talvex_model.h).
// A model is given as a (model, equator, ellipsoid) tuple of the C enums.
#include <cstring>

#include "module_common.h"
#include "output_arrays.h"
#include "talvex_model.h"

namespace py = pybind11;
using namespace talvex_py;

namespace {

// Python entry points that work out reference frames and sky places under a chosen model and
// return numpy arrays, tuples or a dict. The array and frame functions share one path: turn the
// model tuple into options, check the inputs, convert the optional site, take a hold on the
// ephemeris, then call the C library with the GIL released. When many places share one date, a
// single frame is built and used for the whole batch; otherwise the dates are handled pair by pair
// or in runs. Results per place come back with a status array beside them. The registration block
// at the end publishes the functions and the integer constants their arguments take.
py::array_t<double> vec(const double (&v)[3]) {
    py::array_t<double> out(py::ssize_t{3});
    std::memcpy(out.mutable_data(), v, sizeof v);
    return out;
}

// Copies the nine doubles in one block, which works because a C 3x3 array and a default numpy
// array are both row-major: m[1][2] lands at out[1, 2]. The parameter is a reference to an array,
// so sizeof gives the full 72 bytes; with a pointer parameter it would give only the size of a
// pointer.
py::array_t<double> mat(const double (&m)[3][3]) {
    py::array_t<double> out({py::ssize_t{3}, py::ssize_t{3}});
    std::memcpy(out.mutable_data(), m, sizeof m);
    return out;
}

// Builds one frame and copies it field by field into a dict, so the result does not depend on the
// local struct once the function returns. A nonzero frame status is reported under "status"
// instead of being raised, and some keys are present only in certain cases, so callers must test
// for those before reading them.
py::dict frame_model(const Ephemeris &ephemeris, const ModelTuple &model, double tt1, double tt2,
                     double delta_t_s, double xp_arcsec, double yp_arcsec,
                     const std::optional<SiteTuple> &site_tuple) {
    const talvex_model_options o = to_options(model);
    const std::optional<site_info> site = to_site(site_tuple);
    // Kept in a local for the whole function, because held->eph is used while the GIL is released
    // and other Python threads may run.
    auto held = ephemeris.use();
    talvex_frame f;
    {
        // The inner braces bound the release: the GIL is taken back at the closing brace, before
        // the dict and arrays are created, since creating Python objects requires it.
        py::gil_scoped_release release;
        talvex_frame_init_model(held->eph, &o, tt1, tt2, delta_t_s, xp_arcsec, yp_arcsec,
                                site ? &*site : nullptr, &f);
    }
    py::dict d;
    d["status"] = f.status;
    d["model"] = f.model;
    d["tdb"] = py::make_tuple(f.tdb1, f.tdb2);
    d["ut1"] = py::make_tuple(f.ut1_1, f.ut1_2);
    d["earth_bary_pos_au"] = vec(f.earth_bary_pos);
    d["earth_bary_vel_au_day"] = vec(f.earth_bary_vel);
    d["earth_helio_pos_au"] = vec(f.earth_helio_pos);
    // Without a site the three site keys are left out altogether, not set to None.
    if (f.has_site) {
        d["site_bary_pos_au"] = vec(f.site_bary_pos);
        d["site_bary_vel_au_day"] = vec(f.site_bary_vel);
        d["site_helio_pos_au"] = vec(f.site_helio_pos);
    }
    d["precession"] = mat(f.precession);
    d["nutation"] = mat(f.nutation);
    d["gast_h"] = f.gast_h;
    d["mean_obliquity_deg"] = f.mean_obliquity_deg;
    d["true_obliquity_deg"] = f.true_obliquity_deg;
    d["eqeq_s"] = f.eqeq_s;
    // These fields are copied only for an IAU 2006 frame that was built with status 0. For the
    // classical model, or after a failure, the keys are missing.
    if (f.model == TALVEX_MODEL_IAU2006 && f.status == 0) {
        d["npb"] = mat(f.npb);
        d["gcrs_to_cirs"] = mat(f.gcrs_to_cirs);
        d["era_rad"] = f.era_rad;
        d["eo_rad"] = f.eo_rad;
        d["s_rad"] = f.s_rad;
        d["sp_rad"] = f.sp_rad;
        d["c_au_day"] = f.c_au_day;
        d["srs_au"] = f.srs_au;
        py::list bodies;
        // One tuple per deflecting body, in the order body, mass, limit, position, velocity. A
        // count of zero gives an empty list, still stored under "deflectors".
        for (int b = 0; b < f.deflector_count; ++b)
            bodies.append(py::make_tuple(f.deflector_body[b], f.deflector_mass[b],
                                         f.deflector_limit[b], vec(f.deflector_pos[b]),
                                         vec(f.deflector_vel[b])));
        d["deflectors"] = bodies;
    }
    return d;
}

// Handles two shapes of input: one date for all stars, or star k at date k. The length m taken
// from tt1 decides which, and each optional date array is checked against that same m, while the
// star arrays share the length n.
py::tuple star_places_model(const Ephemeris &ephemeris, const ModelTuple &model, int place,
                            const Doubles &tt1, const std::optional<Doubles> &tt2,
                            const std::optional<Doubles> &delta_t_s,
                            const std::optional<Doubles> &xp_arcsec,
                            const std::optional<Doubles> &yp_arcsec,
                            const std::optional<SiteTuple> &site_tuple, const Doubles &ra_h,
                            const Doubles &dec_deg, const std::optional<Doubles> &pm_ra_s_cy,
                            const std::optional<Doubles> &pm_dec_arcsec_cy,
                            const std::optional<Doubles> &parallax_arcsec,
                            const std::optional<Doubles> &rv_km_s, int threads) {
    const talvex_model_options o = to_options(model);
    check_place(place);
    const StarArrays s = star_arrays(ra_h, dec_deg, pm_ra_s_cy, pm_dec_arcsec_cy,
                                     parallax_arcsec, rv_km_s);
    const size_t n = s.n;
    const size_t m = dates_for(tt1, n);
    const double *t1 = tt1.data();
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const double *xp = optional_data(xp_arcsec, m, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, m, "yp_arcsec");
    const std::optional<site_info> site = to_site(site_tuple);
    // Points into the local optional, so site must stay alive and unchanged until the library
    // calls below are done. A null pointer stands for no site.
    const site_info *site_p = site ? &*site : nullptr;
    threads = checked_threads(threads);
    auto held = ephemeris.use();
    Doubles ra_out = output_array<Doubles>(n), dec_out = output_array<Doubles>(n);
    Statuses status = output_array<Statuses>(n);
    // Comes after the argument checks, so an empty star list still has its place, arrays and
    // thread count checked before three empty arrays are returned.
    if (n == 0) return py::make_tuple(ra_out, dec_out, status);
    // The output pointers are fetched while the GIL is still held, so the released block writes
    // through plain pointers instead of going through the array objects.
    double *ro = ra_out.mutable_data(), *dout = dec_out.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // One date needs just one frame, however many stars there are: 10000 stars at one date
        // cost one frame setup. A single star with a single date also comes this way, since m is
        // 1.
        if (m == 1) {
            talvex_frame frame;
            // The site enters the shared frame only for local and topocentric places. For any
            // other place the frame is built with a null site, even if the caller gave one.
            const bool at_site = place == TALVEX_LOCAL || place == TALVEX_TOPOCENTRIC;
            // Optional date values that were not given count as 0.0 here, since this call takes
            // plain doubles and not pointers that may be null.
            talvex_frame_init_model(held->eph, &o, t1[0], t2 ? t2[0] : 0.0, dt ? dt[0] : 0.0,
                                    xp ? xp[0] : 0.0, yp ? yp[0] : 0.0,
                                    at_site ? site_p : nullptr, &frame);
            talvex_star_places(&frame, place, n, s.ra, s.dec, s.pm_ra, s.pm_dec, s.parallax,
                               s.rv, ro, dout, st, threads);
        } else {
            // Here the optional arrays are passed on as pointers, null where absent, and the site
            // is passed whatever the place is.
            talvex_star_places_pairs_model(held->eph, &o, place, n, t1, t2, dt, xp, yp, site_p,
                                           s.ra, s.dec, s.pm_ra, s.pm_dec, s.parallax, s.rv, ro,
                                           dout, st, threads);
        }
    }
    return py::make_tuple(ra_out, dec_out, status);
}

// Places of one body at m dates. The date array sets the length of every output, so entry k of
// each result belongs to tt1[k]. The dates go to the library in a single call, with no frame built
// here.
py::tuple body_places_model(const Ephemeris &ephemeris, const ModelTuple &model, int body,
                            int place, const Doubles &tt1, const std::optional<Doubles> &tt2,
                            const std::optional<Doubles> &delta_t_s,
                            const std::optional<Doubles> &xp_arcsec,
                            const std::optional<Doubles> &yp_arcsec,
                            const std::optional<SiteTuple> &site_tuple, int threads) {
    const talvex_model_options o = to_options(model);
    check_place(place);
    const size_t m = length_of(tt1, "tt1");
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const double *xp = optional_data(xp_arcsec, m, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, m, "yp_arcsec");
    const std::optional<site_info> site = to_site(site_tuple);
    threads = checked_threads(threads);
    auto held = ephemeris.use();
    Doubles ra(static_cast<py::ssize_t>(m)), dec(static_cast<py::ssize_t>(m));
    Doubles dist(static_cast<py::ssize_t>(m));
    Statuses status(static_cast<py::ssize_t>(m));
    {
        py::gil_scoped_release release;
        talvex_body_places_model(held->eph, &o, body, place, m, tt1.data(), t2, dt, xp, yp,
                                 site ? &*site : nullptr, ra.mutable_data(), dec.mutable_data(),
                                 dist.mutable_data(), status.mutable_data(), threads);
    }
    return py::make_tuple(ra, dec, dist, status);
}

// Turns places already computed into zenith distance and azimuth. tt1 holds either one date for
// all places or one per place, and neighbouring places with equal date values share a frame. The
// site is a required argument here, unlike in the other functions.
py::tuple observed(const Ephemeris &ephemeris, const ModelTuple &model, const Doubles &tt1,
                   const std::optional<Doubles> &tt2, const std::optional<Doubles> &delta_t_s,
                   const std::optional<Doubles> &xp_arcsec,
                   const std::optional<Doubles> &yp_arcsec, const SiteTuple &site_tuple,
                   const Doubles &ra_h, const Doubles &dec_deg, int refraction, double humidity,
                   double wavelength_um, int threads) {
    const talvex_model_options o = to_options(model);
    if (o.model != TALVEX_MODEL_IAU2006)
        throw py::value_error("observed places are made for the IAU 2006 model");
    // A range test, so it relies on NONE being the lowest refraction value and REFCO the highest.
    // A mode added outside those ends needs these bounds changed too.
    if (refraction < TALVEX_REFRACTION_NONE || refraction > TALVEX_REFRACTION_REFCO)
        throw py::value_error("unknown refraction " + std::to_string(refraction));
    const size_t n = length_of(ra_h, "ra_h");
    const size_t m = length_of(tt1, "tt1");
    // With m equal to 1 and no places the call is still valid: the loop below does not run and
    // empty arrays are returned.
    if (m != 1 && m != n)
        throw py::value_error("tt1 has " + std::to_string(m) + " values, expected 1 or " +
                              std::to_string(n));
    const double *t1 = tt1.data();
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const double *xp = optional_data(xp_arcsec, m, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, m, "yp_arcsec");
    const double *ra = ra_h.data();
    const double *dec = required_data(dec_deg, n, "dec_deg");
    const site_info site = *to_site(site_tuple);
    threads = checked_threads(threads);
    auto held = ephemeris.use();
    Doubles zd(static_cast<py::ssize_t>(n)), az(static_cast<py::ssize_t>(n));
    Statuses status(static_cast<py::ssize_t>(n));
    double *z = zd.mutable_data(), *a = az.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // An absent optional array reads as 0.0 at every index, so it never splits a run.
        auto v = [](const double *p, size_t k) { return p ? p[k] : 0.0; };
        // One frame per run of equal dates.
        for (size_t k = 0; k < n;) {
            const size_t j = m == 1 ? 0 : k;
            // With one date the run covers all n places at once, so the loop makes a single pass
            // and the comparisons below, which would index past a one-element date array, are not
            // reached.
            size_t stop = m == 1 ? n : k + 1;
            // Only neighbours are merged. Dates 10, 10, 11, 11, 10 give the runs 0-1, 2-3 and 4,
            // so three frames, and grouping places by date beforehand saves work. The two date
            // parts are compared separately, so 10.5 + 0 and 10 + 0.5 do not share a frame. A NaN
            // equals nothing and gets a run of its own; k still advances because stop starts at k
            // + 1.
            while (stop < n && t1[stop] == t1[k] && v(t2, stop) == v(t2, k) &&
                   v(dt, stop) == v(dt, k) && v(xp, stop) == v(xp, k) && v(yp, stop) == v(yp, k))
                ++stop;
            talvex_frame f;
            talvex_frame_init_model(held->eph, &o, t1[j], v(t2, j), v(dt, j), v(xp, j), v(yp, j),
                                    &site, &f);
            // Inputs and outputs are shifted by the same k, so results keep the input order: the
            // run 2-3 passes a count of 2 and fills z[2] and z[3]. The thread count applies within
            // a run, as the runs themselves go one after another.
            talvex_observed(&f, stop - k, ra + k, dec + k, refraction, humidity, wavelength_um,
                            z + k, a + k, st + k, threads);
            k = stop;
        }
    }
    return py::make_tuple(zd, az, status);
}

// Catalogue stars at a single date, given as plain doubles, so one frame serves all n rows. The
// optional columns must match the length of ra.
py::tuple catalog_places_model(const Ephemeris &ephemeris, const ModelTuple &model, int place,
                               double tt1, double tt2, double delta_t_s, double xp_arcsec,
                               double yp_arcsec, const std::optional<SiteTuple> &site_tuple,
                               int units, double epoch_jd, const Doubles &ra, const Doubles &dec,
                               const std::optional<Doubles> &pm_ra,
                               const std::optional<Doubles> &pm_dec,
                               const std::optional<Doubles> &parallax,
                               const std::optional<Doubles> &rv, bool missing_as_zero,
                               int threads) {
    const talvex_model_options o = to_options(model);
    check_place(place);
    if (units != TALVEX_CATALOG_UNITS && units != TALVEX_MODERN_UNITS)
        throw py::value_error("unknown units " + std::to_string(units));
    const size_t n = length_of(ra, "ra");
    const double *d = required_data(dec, n, "dec");
    const double *pr = optional_data(pm_ra, n, "pm_ra"), *pd = optional_data(pm_dec, n, "pm_dec");
    const double *px = optional_data(parallax, n, "parallax"), *v = optional_data(rv, n, "rv");
    const std::optional<site_info> site = to_site(site_tuple);
    threads = checked_threads(threads);
    auto held = ephemeris.use();
    Doubles ra_out = output_array<Doubles>(n), dec_out = output_array<Doubles>(n);
    Statuses status = output_array<Statuses>(n);
    if (n == 0) return py::make_tuple(ra_out, dec_out, status);
    {
        py::gil_scoped_release release;
        talvex_frame frame;
        talvex_frame_init_model(held->eph, &o, tt1, tt2, delta_t_s, xp_arcsec, yp_arcsec,
                                site ? &*site : nullptr, &frame);
        // missing_as_zero picks how the library treats NaN entries: counted as zero, or failing.
        // The columns are passed on unscaled, with units telling the library how to read them.
        talvex_catalog_places(&frame, place, n, units,
                              missing_as_zero ? TALVEX_NAN_IS_ZERO : TALVEX_NAN_FAILS, epoch_jd,
                              ra.data(), d, pr, pd, px, v, ra_out.mutable_data(),
                              dec_out.mutable_data(), status.mutable_data(), threads);
    }
    return py::make_tuple(ra_out, dec_out, status);
}

// A namespace-scope object, so its constructor receives this lambda when the library is loaded;
// the lambda does its work when it is given the module to fill.
const ModulePart part([](py::module_ &m) {
    // The casts give Python plain integers. pybind11 cannot convert a C enum type that has not
    // been registered with it.
    m.attr("MODEL_CLASSICAL") = static_cast<int>(TALVEX_MODEL_CLASSICAL);
    m.attr("MODEL_IAU2006") = static_cast<int>(TALVEX_MODEL_IAU2006);
    m.attr("EQUATOR_CIRS") = static_cast<int>(TALVEX_EQUATOR_CIRS);
    m.attr("EQUATOR_TETE") = static_cast<int>(TALVEX_EQUATOR_TETE);
    m.attr("WGS84") = static_cast<int>(TALVEX_WGS84);
    m.attr("GRS80") = static_cast<int>(TALVEX_GRS80);
    m.attr("IAU1976") = static_cast<int>(TALVEX_IAU1976);
    m.attr("OUTSIDE_MODEL") = TALVEX_OUTSIDE_MODEL;
    m.attr("REFRACTION_NONE") = static_cast<int>(TALVEX_REFRACTION_NONE);
    m.attr("REFRACTION_STANDARD") = static_cast<int>(TALVEX_REFRACTION_STANDARD);
    m.attr("REFRACTION_SITE") = static_cast<int>(TALVEX_REFRACTION_SITE);
    m.attr("REFRACTION_REFCO") = static_cast<int>(TALVEX_REFRACTION_REFCO);
    m.def("frame_model", &frame_model, py::arg("eph"), py::arg("model"), py::arg("tt1"),
          py::arg("tt2"), py::arg("delta_t_s"), py::arg("xp_arcsec"), py::arg("yp_arcsec"),
          py::arg("site"), "A frame after a model, as a dict of its fields.");
    // The optional star columns have no defaults here, so callers must pass None explicitly for
    // those they lack; catalog_places_model does give them defaults.
    m.def("star_places_model", &star_places_model, py::arg("eph"), py::arg("model"),
          py::arg("place"), py::arg("tt1"), py::arg("tt2"), py::arg("delta_t_s"),
          py::arg("xp_arcsec"), py::arg("yp_arcsec"), py::arg("site"), py::arg("ra_h"),
          py::arg("dec_deg"), py::arg("pm_ra_s_cy"), py::arg("pm_dec_arcsec_cy"),
          py::arg("parallax_arcsec"), py::arg("rv_km_s"), py::arg("threads") = 0,
          "Star places after a model at one date or star k at date k: (ra_h, dec_deg, status).");
    m.def("body_places_model", &body_places_model, py::arg("eph"), py::arg("model"),
          py::arg("body"), py::arg("place"), py::arg("tt1"), py::arg("tt2"), py::arg("delta_t_s"),
          py::arg("xp_arcsec"), py::arg("yp_arcsec"), py::arg("site"), py::arg("threads") = 0,
          "Body places after a model at m dates: (ra_h, dec_deg, dist_au, status).");
    m.def("catalog_places_model", &catalog_places_model, py::arg("eph"), py::arg("model"),
          py::arg("place"), py::arg("tt1"), py::arg("tt2"), py::arg("delta_t_s"),
          py::arg("xp_arcsec"), py::arg("yp_arcsec"), py::arg("site"), py::arg("units"),
          py::arg("epoch_jd"), py::arg("ra"), py::arg("dec"), py::arg("pm_ra") = py::none(),
          py::arg("pm_dec") = py::none(), py::arg("parallax") = py::none(),
          py::arg("rv") = py::none(), py::arg("missing_as_zero") = false,
          py::arg("threads") = 0,
          "catalog_places after a model, with the pole: (ra_h, dec_deg, status).");
    m.def("observed", &observed, py::arg("eph"), py::arg("model"), py::arg("tt1"),
          py::arg("tt2"), py::arg("delta_t_s"), py::arg("xp_arcsec"), py::arg("yp_arcsec"),
          py::arg("site"), py::arg("ra_h"), py::arg("dec_deg"), py::arg("refraction"),
          py::arg("humidity") = 0.0, py::arg("wavelength_um") = 0.55, py::arg("threads") = 0,
          "Observed (zd_deg, az_deg, status) of topocentric places on the model's equator.");
    // The C function writes its two results through pointers, so a small lambda wraps it and
    // returns them as a tuple. At z = 45 degrees the tangent is 1 and the formula reduces to dz =
    // A + B.
    m.def(
        "refraction_constants",
        [](double phpa, double tc, double rh, double wl) {
            double a, b;
            talvex_refraction_constants(phpa, tc, rh, wl, &a, &b);
            return py::make_tuple(a, b);
        },
        py::arg("phpa"), py::arg("tc"), py::arg("rh"), py::arg("wl"),
        "Refraction constants (A, B), radians, of dz = A tan z + B tan^3 z.");
});

}  // namespace
