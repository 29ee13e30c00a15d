// SPDX-License-Identifier: MIT
//
// talvex._engine: the engine's C API for Python, numpy arrays in and out.
//
// Every function converts its arguments (float64 arrays, C-contiguous,
// one-dimensional; a copy is made only when the caller's array is not
// already so), allocates its outputs, releases the interpreter lock for the
// whole computation and hands back fresh arrays. Nothing here creates a
// Python object per element. Statuses are returned, never raised: the
// functions raise only for malformed arguments (lengths that do not match,
// a closed ephemeris).
//
// Module initialisation is multi-phase (PEP 489). The module declares that
// it does not need the GIL (free-threaded Python may run it in parallel:
// the engine is reentrant and an Ephemeris guards its one mutable member, the
// owner pointer, with a mutex). It declares itself unsupported in
// sub-interpreters: its numpy access goes through the process-wide table of
// numpy's C API, which belongs to one interpreter's numpy.
#include "module_common.h"
#include "output_arrays.h"

namespace py = pybind11;
using namespace talvex_py;

namespace {

// ---------------------------------------------------------------------------
// Computations

py::tuple star_places(const Ephemeris &ephemeris, int place, const Doubles &tt1,
                      const std::optional<Doubles> &tt2, const std::optional<Doubles> &delta_t_s,
                      const std::optional<SiteTuple> &site_tuple, const Doubles &ra_h,
                      const Doubles &dec_deg, const std::optional<Doubles> &pm_ra_s_cy,
                      const std::optional<Doubles> &pm_dec_arcsec_cy,
                      const std::optional<Doubles> &parallax_arcsec,
                      const std::optional<Doubles> &rv_km_s, int threads) {
    // The checks that can throw come before the outputs are allocated and before the lock is
    // released, so a malformed call stops without any computation.
    check_place(place);
    const StarArrays s = star_arrays(ra_h, dec_deg, pm_ra_s_cy, pm_dec_arcsec_cy,
                                     parallax_arcsec, rv_km_s);
    const size_t n = s.n;
    // The branch below depends on m: 1 means one date for all stars, and otherwise the engine
    // reads n dates, so m has to be 1 or n.
    const size_t m = dates_for(tt1, n);
    const double *t1 = tt1.data();
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const std::optional<site_info> site = to_site(site_tuple);
    // Null stands for "no site". The pointer leads into the local optional, which lives until the
    // function returns.
    const site_info *site_p = site ? &*site : nullptr;
    threads = checked_threads(threads);
    // held keeps the file usable until this function returns: a close() from another thread lets
    // running computations finish first. It is taken while the interpreter lock is still held,
    // because a closed ephemeris raises here.
    auto held = ephemeris.use();

    Doubles ra_out = output_array<Doubles>(n), dec_out = output_array<Doubles>(n);
    Statuses status = output_array<Statuses>(n);
    double *ro = ra_out.mutable_data(), *dout = dec_out.mutable_data();
    short *st = status.mutable_data();
    // This comes after use(), so a closed ephemeris raises even for an empty list of stars.
    if (n == 0) return py::make_tuple(ra_out, dec_out, status);

    {
        py::gil_scoped_release release;
        const talvex_ephemeris *eph = held->eph;
        if (m == 1) {
            talvex_frame frame;
            // The work that depends only on the date is done once and shared by all stars: 10,000
            // stars at one date need one frame. A missing second date part or delta T counts as 0.
            talvex_frame_init(eph, t1[0], t2 ? t2[0] : 0.0, dt ? dt[0] : 0.0, site_p, &frame);
            talvex_star_places(&frame, place, n, s.ra, s.dec, s.pm_ra, s.pm_dec, s.parallax,
                               s.rv, ro, dout, st, threads);
        } else {
            // Element k at date k.
            talvex_star_places_pairs(eph, place, n, t1, t2, dt, site_p, s.ra, s.dec, s.pm_ra,
                                     s.pm_dec, s.parallax, s.rv, ro, dout, st, threads);
        }
    }
    return py::make_tuple(ra_out, dec_out, status);
}

// Throws for anything but the two known unit systems. Both callers use it only for that and ignore
// the value it returns.
int check_units(int units) {
    if (units != TALVEX_CATALOG_UNITS && units != TALVEX_MODERN_UNITS)
        throw py::value_error("unknown units " + std::to_string(units));
    return units;
}

// The six catalog fields of n stars, checked: ra and dec required, the
// others of length n or None.
struct FieldArrays {
    // The pointers are borrowed from the numpy arguments of the calling function and are valid
    // only while those live. A null one of the last four means that the whole field was left out.
    size_t n;
    const double *ra, *dec, *pm_ra, *pm_dec, *parallax, *rv;
};

FieldArrays field_arrays(const Doubles &ra, const Doubles &dec,
                         const std::optional<Doubles> &pm_ra,
                         const std::optional<Doubles> &pm_dec,
                         const std::optional<Doubles> &parallax,
                         const std::optional<Doubles> &rv) {
    // ra alone decides n; the other fields are measured against it.
    const size_t n = length_of(ra, "ra");
    // A braced list is evaluated from left to right, so when several arrays have the wrong length
    // the error names the first in this order.
    return {n,
            ra.data(),
            required_data(dec, n, "dec"),
            optional_data(pm_ra, n, "pm_ra"),
            optional_data(pm_dec, n, "pm_dec"),
            optional_data(parallax, n, "parallax"),
            optional_data(rv, n, "rv")};
}

// Catalog fields at J2000.0 of stars given in units at epoch_jd:
// (ra_h, dec_deg, pm_ra_s_cy, pm_dec_arcsec_cy, parallax_arcsec, rv_km_s,
// status).
py::tuple catalog_to_j2000(int units, double epoch_jd, const Doubles &ra, const Doubles &dec,
                           const std::optional<Doubles> &pm_ra,
                           const std::optional<Doubles> &pm_dec,
                           const std::optional<Doubles> &parallax,
                           const std::optional<Doubles> &rv, bool missing_as_zero,
                           int threads) {
    // No ephemeris is taken here: moving catalog fields to J2000.0 needs only the fields and their
    // epoch.
    check_units(units);
    const FieldArrays in = field_arrays(ra, dec, pm_ra, pm_dec, parallax, rv);
    threads = checked_threads(threads);
    const auto len = static_cast<py::ssize_t>(in.n);
    Doubles o_ra(len), o_dec(len), o_pmr(len), o_pmd(len), o_par(len), o_rv(len);
    Statuses status(len);
    // For empty input the engine call is skipped and the seven empty arrays fall through to the
    // one return below. The closing brace of this block also ends the lock release, so the tuple
    // is built with the lock held.
    if (in.n > 0) {
        double *p_ra = o_ra.mutable_data(), *p_dec = o_dec.mutable_data(),
               *p_pmr = o_pmr.mutable_data(), *p_pmd = o_pmd.mutable_data(),
               *p_par = o_par.mutable_data(), *p_rv = o_rv.mutable_data();
        short *st = status.mutable_data();
        py::gil_scoped_release release;
        // missing_as_zero decides what a NaN inside an array means. It is separate from leaving a
        // field out with None, which gives the engine a null pointer for that field.
        talvex_catalog_to_j2000(in.n, units, missing_as_zero ? TALVEX_NAN_IS_ZERO : TALVEX_NAN_FAILS,
                                epoch_jd, in.ra, in.dec, in.pm_ra, in.pm_dec,
                                in.parallax, in.rv, p_ra, p_dec, p_pmr, p_pmd, p_par, p_rv, st,
                                threads);
    }
    return py::make_tuple(o_ra, o_dec, o_pmr, o_pmd, o_par, o_rv, status);
}

// Places of catalog rows as stored (units, epoch) at one date: (ra_h,
// dec_deg, status). With missing_as_zero, a NaN motion, parallax or radial
// velocity counts as 0 ("not measured"; infinities still fail).
py::tuple catalog_places(const Ephemeris &ephemeris, int place, double tt1, double tt2,
                         double delta_t_s, const std::optional<SiteTuple> &site_tuple, int units,
                         double epoch_jd, const Doubles &ra, const Doubles &dec,
                         const std::optional<Doubles> &pm_ra,
                         const std::optional<Doubles> &pm_dec,
                         const std::optional<Doubles> &parallax,
                         const std::optional<Doubles> &rv, bool missing_as_zero, int threads) {
    check_place(place);
    check_units(units);
    // Unlike star_places, this takes the fields in the catalog's own units and the date as plain
    // numbers, so there is one date for all rows and no pairing of row k with date k.
    const FieldArrays in = field_arrays(ra, dec, pm_ra, pm_dec, parallax, rv);
    const std::optional<site_info> site = to_site(site_tuple);
    threads = checked_threads(threads);
    // Taken after the argument checks and before the early return, so even a call with no rows
    // needs an open ephemeris.
    auto held = ephemeris.use();
    Doubles ra_out = output_array<Doubles>(in.n), dec_out = output_array<Doubles>(in.n);
    Statuses status = output_array<Statuses>(in.n);
    if (in.n == 0) return py::make_tuple(ra_out, dec_out, status);
    double *ro = ra_out.mutable_data(), *dout = dec_out.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // One frame serves all rows. It lives on this thread's stack, which is enough because the
        // engine call below returns before the block ends.
        talvex_frame frame;
        talvex_frame_init(held->eph, tt1, tt2, delta_t_s, site ? &*site : nullptr, &frame);
        // Conversion and place happen in one engine call, so no intermediate J2000.0 arrays are
        // made as they would be with catalog_to_j2000 followed by star_places.
        talvex_catalog_places(&frame, place, in.n, units,
                              missing_as_zero ? TALVEX_NAN_IS_ZERO : TALVEX_NAN_FAILS, epoch_jd,
                              in.ra, in.dec, in.pm_ra,
                              in.pm_dec, in.parallax, in.rv, ro, dout, st, threads);
    }
    return py::make_tuple(ra_out, dec_out, status);
}

// The mirror image of star_places with one date: here the star is fixed and the dates vary. The
// star's fields are single numbers, and tt1 sets the length of all three outputs.
py::tuple star_places_at(const Ephemeris &ephemeris, int place, const Doubles &tt1,
                         const std::optional<Doubles> &tt2,
                         const std::optional<Doubles> &delta_t_s,
                         const std::optional<SiteTuple> &site_tuple, double ra_h, double dec_deg,
                         double pm_ra_s_cy, double pm_dec_arcsec_cy, double parallax_arcsec,
                         double rv_km_s, int threads) {
    check_place(place);
    const size_t m = length_of(tt1, "tt1");
    const double *t1 = tt1.data();
    // The optional date arrays are measured against tt1, not stretched: with 100 dates, a
    // delta_t_s of one value does not fit.
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const std::optional<site_info> site = to_site(site_tuple);
    threads = checked_threads(threads);
    auto held = ephemeris.use();

    Doubles ra_out(static_cast<py::ssize_t>(m)), dec_out(static_cast<py::ssize_t>(m));
    Statuses status(static_cast<py::ssize_t>(m));
    if (m == 0) return py::make_tuple(ra_out, dec_out, status);
    double *ro = ra_out.mutable_data(), *dout = dec_out.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // The engine gets the whole list of dates in one call and fills one status per date, so a
        // date that fails does not stop the others from being reported.
        talvex_star_places_at(held->eph, place, m, t1, t2, dt, site ? &*site : nullptr, ra_h,
                              dec_deg, pm_ra_s_cy, pm_dec_arcsec_cy, parallax_arcsec, rv_km_s, ro,
                              dout, st, threads);
    }
    return py::make_tuple(ra_out, dec_out, status);
}

// Follows the same steps as star_places_at, with a body number in place of the star's fields and a
// distance as an extra output.
py::tuple body_places(const Ephemeris &ephemeris, int body, int place, const Doubles &tt1,
                      const std::optional<Doubles> &tt2, const std::optional<Doubles> &delta_t_s,
                      const std::optional<SiteTuple> &site_tuple, int threads) {
    check_place(place);
    const size_t m = length_of(tt1, "tt1");
    const double *t1 = tt1.data();
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const std::optional<site_info> site = to_site(site_tuple);
    threads = checked_threads(threads);
    auto held = ephemeris.use();

    // Three result arrays of one value per date, with the distance between the declination and the
    // status in the returned tuple.
    Doubles ra_out(static_cast<py::ssize_t>(m)), dec_out(static_cast<py::ssize_t>(m)),
        dist_out(static_cast<py::ssize_t>(m));
    Statuses status(static_cast<py::ssize_t>(m));
    if (m == 0) return py::make_tuple(ra_out, dec_out, dist_out, status);
    double *ro = ra_out.mutable_data(), *dout = dec_out.mutable_data(),
           *dist = dist_out.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // t2 and dt may be null here, as in the star functions; only the dates themselves are
        // required.
        talvex_body_places(held->eph, body, place, m, t1, t2, dt, site ? &*site : nullptr, ro,
                           dout, dist, st, threads);
    }
    return py::make_tuple(ra_out, dec_out, dist_out, status);
}

// One body at one date, with floats in and out: the fixed cost of a single
// place without any array.
py::tuple body_place(const Ephemeris &ephemeris, int body, int place, double tt1, double tt2,
                     double delta_t_s, const std::optional<SiteTuple> &site_tuple) {
    // The same checks as body_places, without the lengths: every date argument is a single number,
    // so None is not accepted for tt2 or delta_t_s.
    check_place(place);
    const std::optional<site_info> site = to_site(site_tuple);
    auto held = ephemeris.use();
    // These locals act as output arrays of length 1. They start at 0, so the returned tuple holds
    // defined numbers even where the engine leaves one unwritten.
    double ra = 0.0, dec = 0.0, dist = 0.0;
    short status = 0;
    {
        py::gil_scoped_release release;
        // The count is 1 and the addresses of the scalars stand in for arrays. The thread count is
        // fixed at 1 too, since a single place cannot be divided among threads.
        talvex_body_places(held->eph, body, place, 1, &tt1, &tt2, &delta_t_s,
                           site ? &*site : nullptr, &ra, &dec, &dist, &status, 1);
    }
    return py::make_tuple(ra, dec, dist, status);
}

// Needs no ephemeris: the places are already computed, and the rest follows from the dates, the
// polar motion and the site.
py::tuple horizon(const Doubles &ra_h, const Doubles &dec_deg, const Doubles &tt1,
                  const std::optional<Doubles> &tt2, const std::optional<Doubles> &delta_t_s,
                  const std::optional<Doubles> &xp_arcsec,
                  const std::optional<Doubles> &yp_arcsec, const SiteTuple &site_tuple,
                  int refraction, int threads) {
    const size_t n = length_of(ra_h, "ra_h");
    const double *ra = ra_h.data();
    const double *dec = required_data(dec_deg, n, "dec_deg");
    const size_t m = length_of(tt1, "tt1");
    // One date serves all places, or each place has its own. With 5 places, 1 or 5 dates pass and
    // 3 dates raise "tt1 has 3 values, expected 1 or 5".
    if (m != 1 && m != n)
        throw py::value_error("tt1 has " + std::to_string(m) + " values, expected 1 or " +
                              std::to_string(n));
    if (refraction < 0 || refraction > 2)
        throw py::value_error("refraction must be 0 (none), 1 (standard) or 2 (site)");
    const double *t1 = tt1.data();
    // Everything that belongs to a date, polar motion included, must have m values and not n: for
    // 1,000 places at one date xp_arcsec holds a single value.
    const double *t2 = optional_data(tt2, m, "tt2");
    const double *dt = optional_data(delta_t_s, m, "delta_t_s");
    const double *xp = optional_data(xp_arcsec, m, "xp_arcsec");
    const double *yp = optional_data(yp_arcsec, m, "yp_arcsec");
    // The site is a required argument here, so the optional is read without a test and copied into
    // a local whose address goes to the engine.
    const site_info site = *to_site(site_tuple);
    threads = checked_threads(threads);

    Doubles zd(static_cast<py::ssize_t>(n)), az(static_cast<py::ssize_t>(n)),
        ra_r(static_cast<py::ssize_t>(n)), dec_r(static_cast<py::ssize_t>(n));
    Statuses status(static_cast<py::ssize_t>(n));
    if (n == 0) return py::make_tuple(zd, az, ra_r, dec_r, status);
    double *zo = zd.mutable_data(), *ao = az.mutable_data(), *ro = ra_r.mutable_data(),
           *dout = dec_r.mutable_data();
    short *st = status.mutable_data();
    {
        py::gil_scoped_release release;
        // Both lengths are passed on, since the engine must know whether to reuse date 0 or to
        // step through the dates along with the places.
        talvex_horizon(n, ra, dec, m, t1, t2, dt, xp, yp, &site, refraction, zo, ao, ro, dout, st,
                       threads);
    }
    return py::make_tuple(zd, az, ra_r, dec_r, status);
}

// Works on TDB dates, unlike the functions above that take TT. target and centre are body numbers,
// handed to the engine as they come.
py::tuple states(const Ephemeris &ephemeris, int target, int centre, const Doubles &tdb1,
                 const std::optional<Doubles> &tdb2, int threads) {
    const size_t m = length_of(tdb1, "tdb1");
    const double *t1 = tdb1.data();
    const double *t2 = optional_data(tdb2, m, "tdb2");
    threads = checked_threads(threads);
    auto held = ephemeris.use();

    const auto rows = static_cast<py::ssize_t>(m);
    // One row per date: component j of date k lies at double 3k + j, so the y value of date 4 is
    // double 13.
    Doubles pos({rows, py::ssize_t{3}}), vel({rows, py::ssize_t{3}});
    Statuses status(rows);
    if (m == 0) return py::make_tuple(pos, vel, status);
    double *po = pos.mutable_data(), *vo = vel.mutable_data();
    short *st = status.mutable_data();
    // Declared outside the inner block and filled only when tdb2 is None. t2 then points into it,
    // so it must outlive the engine call.
    std::vector<double> zeros;
    {
        py::gil_scoped_release release;
        // talvex_states is given a real second array each time, so None becomes m zeros. The
        // vector is plain C++ memory and needs no interpreter lock; should its allocation throw,
        // unwinding takes the lock back first.
        if (!t2) {
            zeros.assign(m, 0.0);
            t2 = zeros.data();
        }
        talvex_states(held->eph, target, centre, m, t1, t2, po, vo, st,
                      threads);
    }
    return py::make_tuple(pos, vel, status);
}

// Takes the array by reference so that its length is part of the type: sizeof v is then the whole
// array, 24 bytes for three doubles, and not the size of a pointer.
template <size_t N>
py::array_t<double> vector_of(const double (&v)[N]) {
    py::array_t<double> out(static_cast<py::ssize_t>(N));
    // The values are copied, so the Python array stays valid after the local frame it came from is
    // gone.
    std::memcpy(out.mutable_data(), v, sizeof v);
    return out;
}

py::array_t<double> matrix_of(const double (&m)[3][3]) {
    py::array_t<double> out({py::ssize_t{3}, py::ssize_t{3}});
    // A C matrix and a C-ordered numpy array both store row after row, so all 72 bytes can be
    // copied at once and element [i][j] keeps its place.
    std::memcpy(out.mutable_data(), m, sizeof m);
    return out;
}

// Shows Python the same per-date frame that star_places and catalog_places build for themselves;
// the dict is a copy, and changing it affects no computation.
py::dict frame(const Ephemeris &ephemeris, double tt1, double tt2, double delta_t_s,
               const std::optional<SiteTuple> &site_tuple) {
    const std::optional<site_info> site = to_site(site_tuple);
    auto held = ephemeris.use();
    talvex_frame f;
    {
        py::gil_scoped_release release;
        // Only the engine call runs without the lock. Building the dict creates Python objects, so
        // it has to wait until the block has closed.
        talvex_frame_init(held->eph, tt1, tt2, delta_t_s, site ? &*site : nullptr, &f);
    }
    py::dict d;
    // The status is stored like any other field and nothing is raised for a bad one, so a caller
    // should look at it before using the rest.
    d["status"] = f.status;
    d["has_site"] = f.has_site != 0;
    // Each time scale stays a pair of parts, because their sum in one double would lose the
    // precision the split keeps.
    d["tt"] = py::make_tuple(f.tt1, f.tt2);
    d["tdb"] = py::make_tuple(f.tdb1, f.tdb2);
    d["ut1"] = py::make_tuple(f.ut1_1, f.ut1_2);
    d["delta_t_s"] = f.delta_t_s;
    d["earth_bary_pos_au"] = vector_of(f.earth_bary_pos);
    d["earth_bary_vel_au_day"] = vector_of(f.earth_bary_vel);
    d["earth_helio_pos_au"] = vector_of(f.earth_helio_pos);
    // Without a site these three keys are absent, not filled with zeros. A caller must test
    // has_site before reading them.
    if (f.has_site) {
        d["site_bary_pos_au"] = vector_of(f.site_bary_pos);
        d["site_bary_vel_au_day"] = vector_of(f.site_bary_vel);
        d["site_helio_pos_au"] = vector_of(f.site_helio_pos);
    }
    d["precession"] = matrix_of(f.precession);
    d["nutation"] = matrix_of(f.nutation);
    d["mean_obliquity_deg"] = f.mean_obliquity_deg;
    d["true_obliquity_deg"] = f.true_obliquity_deg;
    d["eqeq_s"] = f.eqeq_s;
    d["dpsi_arcsec"] = f.dpsi_arcsec;
    d["deps_arcsec"] = f.deps_arcsec;
    d["gast_h"] = f.gast_h;
    return d;
}

// Opens a file: (0, "", Ephemeris) or (status, message, None); the status is
// talvex_ephemeris_open's (1 cannot be opened, 2 not a usable file, 3 out of
// memory).
py::tuple open_ephemeris(const std::string &path) {
    // Both start out empty, so the tests and the message below are well defined even if the engine
    // writes to neither.
    talvex_ephemeris *eph = nullptr;
    char message[512] = "";
    int status;
    {
        // Opening reads from disk, so other Python threads may run meanwhile; path is a C++ string
        // and needs no lock.
        py::gil_scoped_release release;
        status = talvex_ephemeris_open(path.c_str(), &eph, message, sizeof message);
    }
    // Success requires both a zero status and a handle. A zero status without a handle is reported
    // as 2, so Python can rely on status 0 coming with an Ephemeris.
    if (status != 0 || eph == nullptr) {
        // Whatever handle was set is given back here, since on this path no Ephemeris takes it
        // over.
        talvex_ephemeris_close(eph);
        return py::make_tuple(status != 0 ? status : 2, std::string(message), py::none());
    }
    // From here on the Ephemeris object holds the handle, and the unique_ptr passes that object to
    // Python, which decides how long it lives.
    return py::make_tuple(0, std::string(), py::cast(std::make_unique<Ephemeris>(eph, path)));
}

}  // namespace

PYBIND11_MODULE(_engine, m, py::mod_gil_not_used(), py::multiple_interpreters::not_supported()) {
    m.doc() =
        "The talvex engine's C API over numpy arrays. The interpreter lock is released during "
        "every computation; statuses come back per element, never as exceptions.";

    // The class is registered before the functions that take it, so that their generated
    // signatures show its Python name. It has no constructor for Python: open_ephemeris is the way
    // to get one, and it reports failures as a status.
    py::class_<Ephemeris>(m, "Ephemeris",
                          "An open ephemeris file, read-only and shared by threads.")
        .def_property_readonly("path", &Ephemeris::path)
        .def_property_readonly("closed", &Ephemeris::closed)
        .def_property_readonly("denum", [](const Ephemeris &e) { return e.info().denum; })
        .def_property_readonly("start_jd", [](const Ephemeris &e) { return e.info().start_jd; })
        .def_property_readonly("end_jd", [](const Ephemeris &e) { return e.info().end_jd; })
        .def_property_readonly("span_days", [](const Ephemeris &e) { return e.info().span_days; })
        .def_property_readonly("record_count",
                               [](const Ephemeris &e) { return e.info().record_count; })
        .def_property_readonly("au_km", [](const Ephemeris &e) { return e.info().au_km; })
        .def_property_readonly("emrat", [](const Ephemeris &e) { return e.info().emrat; })
        .def_property_readonly("has_nutations",
                               [](const Ephemeris &e) { return e.info().has_nutations != 0; })
        .def_property_readonly("has_librations",
                               [](const Ephemeris &e) { return e.info().has_librations != 0; })
        .def_property_readonly("constant_count",
                               [](const Ephemeris &e) { return e.info().constant_count; })
        .def("constant", &Ephemeris::constant, py::arg("name"),
             "The header constant called name, or None when the file has none.")
        .def("close", &Ephemeris::close,
             "Releases the file; computations still running finish first.");

    m.def("open_ephemeris", &open_ephemeris, py::arg("path"),
          "(status, message, Ephemeris or None) for the file at path.");
    // tt2, delta_t_s, site and the optional star fields have no defaults, so a caller names each
    // one and passes None for what is missing; only threads may be left out.
    m.def("star_places", &star_places, py::arg("eph"), py::arg("place"), py::arg("tt1"),
          py::arg("tt2"), py::arg("delta_t_s"), py::arg("site"), py::arg("ra_h"),
          py::arg("dec_deg"), py::arg("pm_ra_s_cy"), py::arg("pm_dec_arcsec_cy"),
          py::arg("parallax_arcsec"), py::arg("rv_km_s"), py::arg("threads") = 0,
          "Places of n stars at one date (dates of length 1) or star k at date k: "
          "(ra_h, dec_deg, status).");
    // Here the optional fields do default to None, so a catalog with positions alone can be
    // converted with just units, epoch_jd, ra and dec.
    m.def("catalog_to_j2000", &catalog_to_j2000, py::arg("units"), py::arg("epoch_jd"),
          py::arg("ra"), py::arg("dec"), py::arg("pm_ra") = py::none(),
          py::arg("pm_dec") = py::none(), py::arg("parallax") = py::none(),
          py::arg("rv") = py::none(), py::arg("missing_as_zero") = false,
          py::arg("threads") = 0,
          "Catalog fields at J2000.0 of stars given in units at the TDB date epoch_jd: "
          "(ra_h, dec_deg, pm_ra_s_cy, pm_dec_arcsec_cy, parallax_arcsec, rv_km_s, status).");
    // The dates and the site must be written out, while the catalog fields after dec may be left
    // out as in catalog_to_j2000.
    m.def("catalog_places", &catalog_places, py::arg("eph"), py::arg("place"), py::arg("tt1"),
          py::arg("tt2"), py::arg("delta_t_s"), py::arg("site"), py::arg("units"),
          py::arg("epoch_jd"), py::arg("ra"), py::arg("dec"), py::arg("pm_ra") = py::none(),
          py::arg("pm_dec") = py::none(), py::arg("parallax") = py::none(),
          py::arg("rv") = py::none(), py::arg("missing_as_zero") = false,
          py::arg("threads") = 0,
          "Places at one date of stars given in units at epoch_jd, converted and moved to "
          "J2000.0 on the way: (ra_h, dec_deg, status).");
    // The motion, parallax and velocity are single numbers here, so their default is 0.0 and not
    // None.
    m.def("star_places_at", &star_places_at, py::arg("eph"), py::arg("place"), py::arg("tt1"),
          py::arg("tt2"), py::arg("delta_t_s"), py::arg("site"), py::arg("ra_h"),
          py::arg("dec_deg"), py::arg("pm_ra_s_cy") = 0.0, py::arg("pm_dec_arcsec_cy") = 0.0,
          py::arg("parallax_arcsec") = 0.0, py::arg("rv_km_s") = 0.0, py::arg("threads") = 0,
          "Places of one star at m dates: (ra_h, dec_deg, status).");
    m.def("body_places", &body_places, py::arg("eph"), py::arg("body"), py::arg("place"),
          py::arg("tt1"), py::arg("tt2"), py::arg("delta_t_s"), py::arg("site"),
          py::arg("threads") = 0,
          "Places of one body at m dates: (ra_h, dec_deg, dist_au, status).");
    // Has no threads argument, because body_place fixes the count at 1.
    m.def("body_place", &body_place, py::arg("eph"), py::arg("body"), py::arg("place"),
          py::arg("tt1"), py::arg("tt2"), py::arg("delta_t_s"), py::arg("site"),
          "Place of one body at one date: (ra_h, dec_deg, dist_au, status) as numbers.");
    m.def("horizon", &horizon, py::arg("ra_h"), py::arg("dec_deg"), py::arg("tt1"),
          py::arg("tt2"), py::arg("delta_t_s"), py::arg("xp_arcsec"), py::arg("yp_arcsec"),
          py::arg("site"), py::arg("refraction"), py::arg("threads") = 0,
          "Horizon coordinates of n places: (zd_deg, az_deg, ra_refr_h, dec_refr_deg, status).");
    m.def("states", &states, py::arg("eph"), py::arg("target"), py::arg("centre"),
          py::arg("tdb1"), py::arg("tdb2"), py::arg("threads") = 0,
          "Barycentric-frame states at m TDB dates: (pos_au (m, 3), vel_au_day (m, 3), status).");
    m.def("frame", &frame, py::arg("eph"), py::arg("tt1"), py::arg("tt2"),
          py::arg("delta_t_s"), py::arg("site"), "The per-date frame's fields as a dict.");
    // The engine function is exported directly: it takes no arrays, so there is nothing to convert
    // and no lock to release.
    m.def("thread_count", &talvex_thread_count, "The number of threads 'all cores' means.");

    // The enumerators are cast to plain ints because the functions above take place and units as
    // int; Python code passes these attributes straight in.
    m.attr("ASTROMETRIC") = static_cast<int>(TALVEX_ASTROMETRIC);
    m.attr("VIRTUAL") = static_cast<int>(TALVEX_VIRTUAL);
    m.attr("APPARENT") = static_cast<int>(TALVEX_APPARENT);
    m.attr("LOCAL") = static_cast<int>(TALVEX_LOCAL);
    m.attr("TOPOCENTRIC") = static_cast<int>(TALVEX_TOPOCENTRIC);
    m.attr("CATALOG_UNITS") = static_cast<int>(TALVEX_CATALOG_UNITS);
    m.attr("MODERN_UNITS") = static_cast<int>(TALVEX_MODERN_UNITS);
    // Status codes to compare with the values in the returned status arrays, which is where
    // failures of single elements show up.
    m.attr("BAD_INPUT") = TALVEX_BAD_INPUT;
    m.attr("BAD_ARGUMENT") = TALVEX_BAD_ARGUMENT;
    m.attr("LIGHT_TIME_DIVERGED") = TALVEX_LIGHT_TIME_DIVERGED;
    m.attr("SSB") = TALVEX_SSB;
    m.attr("EMB") = TALVEX_EMB;

    // The functions defined in other source files, such as the constellation and Earth orientation
    // parts, are added to the same module here. They come last, so Ephemeris is already registered
    // when they run.
    for (PartInit init : module_parts()) init(m);
}
