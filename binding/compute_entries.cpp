// SPDX-License-Identifier: MIT
// Computation entries: one adapter per native computation. Each parses its
// arguments, reads its record handles in argument order (the first bad one
// raises the type error and nothing is computed), zeroes its output slots,
// calls the native function and returns (status, outputs...) or, for the
// functions without a status, the outputs alone.
#include <initializer_list>

#include "entries.h"
#include "handles.h"
#include "talvex.h"

namespace {

// Starts a result from a native status, then appends the outputs in order.
PyObject *status_result(short status, std::initializer_list<double> outputs) {
    // The status becomes a Python int first, so each later append finds a value already there and
    // the tuple keeps the order status, then outputs. A status of 0 with ra 1.5 and dec -2.0 comes
    // back as (0, 1.5, -2.0).
    PyObject *result = Py_BuildValue("i", static_cast<int>(status));
    for (double v : outputs) result = t_output_helper(result, PyFloat_FromDouble(v));
    return result;
}

// Outputs of a native function without a status: one value comes back bare,
// several as a tuple.
PyObject *outputs_result(std::initializer_list<double> outputs) {
    // Starting from None rather than from a number is what makes a single output come back bare:
    // the first value takes the place of None, and a tuple forms only when a second one arrives.
    // Py_NewRef gives result a reference of its own, since the loop replaces it on each turn.
    PyObject *result = Py_NewRef(Py_None);
    for (double v : outputs) result = t_output_helper(result, PyFloat_FromDouble(v));
    return result;
}

using StarPlace = short (*)(double, const body *, const cat_entry *, double *, double *);
using PlanetPlace = short (*)(double, const body *, const body *, double *, double *, double *);
using TopoStarPlace = short (*)(double, const body *, double, const cat_entry *,
                                const site_info *, double *, double *);
using TopoPlanetPlace = short (*)(double, const body *, const body *, double,
                                  const site_info *, double *, double *, double *);

// (tjd, earth, star) -> (status, ra, dec)
PyObject *star_entry(PyObject *args, const char *format, const char *name, StarPlace place) {
    // The "O" arguments are borrowed references, so nothing here has to release them on the early
    // returns. The text after the colon in format is the function name that Python puts in its own
    // argument errors, while name serves the handle errors.
    double tjd;
    PyObject *earth_obj, *star_obj;
    if (!PyArg_ParseTuple(args, format, &tjd, &earth_obj, &star_obj)) return nullptr;
    // The number is the argument's position in the Python call, counted from 1, with tjd as
    // argument 1.
    const body *earth = body_arg(earth_obj, 2, name);
    if (earth == nullptr) return nullptr;
    const cat_entry *star = cat_arg(star_obj, 3, name);
    if (star == nullptr) return nullptr;
    double ra = 0.0, dec = 0.0;
    const short status = place(tjd, earth, star, &ra, &dec);
    // A status that reports a failure is still an ordinary result: it goes out as the first
    // element with whatever the outputs hold, and no exception is set.
    return status_result(status, {ra, dec});
}

// (tjd, planet, earth) -> (status, ra, dec, distance)
PyObject *planet_entry(PyObject *args, const char *format, const char *name, PlanetPlace place) {
    // Both handles here are body records, so the type check cannot tell them apart: the planet has
    // to come before the earth in the Python call, just as it does in the native one.
    double tjd;
    PyObject *planet_obj, *earth_obj;
    if (!PyArg_ParseTuple(args, format, &tjd, &planet_obj, &earth_obj)) return nullptr;
    const body *planet = body_arg(planet_obj, 2, name);
    if (planet == nullptr) return nullptr;
    const body *earth = body_arg(earth_obj, 3, name);
    if (earth == nullptr) return nullptr;
    // Three outputs instead of the star entries' two; the distance comes last in the tuple. A slot
    // that the native function leaves alone is reported as 0.
    double ra = 0.0, dec = 0.0, distance = 0.0;
    const short status = place(tjd, planet, earth, &ra, &dec, &distance);
    return status_result(status, {ra, dec, distance});
}

// (tjd, earth, delta_t, star, location) -> (status, ra, dec)
PyObject *topo_star_entry(PyObject *args, const char *format, const char *name,
                          TopoStarPlace place) {
    // delta_t is a plain number sitting between two handles. It counts in the positions all the
    // same, so the star is argument 4 and the location argument 5.
    double tjd, delta_t;
    PyObject *earth_obj, *star_obj, *location_obj;
    if (!PyArg_ParseTuple(args, format, &tjd, &earth_obj, &delta_t, &star_obj, &location_obj))
        return nullptr;
    const body *earth = body_arg(earth_obj, 2, name);
    if (earth == nullptr) return nullptr;
    // Each handle is read only after the one before it has passed, so with both the star and the
    // location wrong the error names argument 4.
    const cat_entry *star = cat_arg(star_obj, 4, name);
    if (star == nullptr) return nullptr;
    const site_info *location = site_arg(location_obj, 5, name);
    if (location == nullptr) return nullptr;
    double ra = 0.0, dec = 0.0;
    const short status = place(tjd, earth, delta_t, star, location, &ra, &dec);
    return status_result(status, {ra, dec});
}

// (tjd, planet, earth, delta_t, location) -> (status, ra, dec, distance)
PyObject *topo_planet_entry(PyObject *args, const char *format, const char *name,
                            TopoPlanetPlace place) {
    // Here the two bodies are arguments 2 and 3 and delta_t is argument 4, after both of them; in
    // the topocentric star entry it is argument 3. The location is argument 5 in both.
    double tjd, delta_t;
    PyObject *planet_obj, *earth_obj, *location_obj;
    if (!PyArg_ParseTuple(args, format, &tjd, &planet_obj, &earth_obj, &delta_t, &location_obj))
        return nullptr;
    const body *planet = body_arg(planet_obj, 2, name);
    if (planet == nullptr) return nullptr;
    const body *earth = body_arg(earth_obj, 3, name);
    if (earth == nullptr) return nullptr;
    const site_info *location = site_arg(location_obj, 5, name);
    if (location == nullptr) return nullptr;
    double ra = 0.0, dec = 0.0, distance = 0.0;
    const short status = place(tjd, planet, earth, delta_t, location, &ra, &dec, &distance);
    return status_result(status, {ra, dec, distance});
}

}  // namespace

// The wrappers for star places share one function pointer type, so the compiler accepts any of
// them in place of another. The format's suffix, the name and the native function have to be kept
// in step by hand.
PyObject *_wrap_AppStar(PyObject *, PyObject *args) {
    return star_entry(args, "dOO:AppStar", "AppStar", app_star);
}
PyObject *_wrap_VirtualStar(PyObject *, PyObject *args) {
    return star_entry(args, "dOO:VirtualStar", "VirtualStar", virtual_star);
}
PyObject *_wrap_AstroStar(PyObject *, PyObject *args) {
    return star_entry(args, "dOO:AstroStar", "AstroStar", astro_star);
}
PyObject *_wrap_AppPlanet(PyObject *, PyObject *args) {
    // "dOO" is the format the star entries use too, but the second handle is read as a body here
    // and as a catalog record there. The helper decides that, not the format.
    return planet_entry(args, "dOO:AppPlanet", "AppPlanet", app_planet);
}
PyObject *_wrap_VirtualPlanet(PyObject *, PyObject *args) {
    return planet_entry(args, "dOO:VirtualPlanet", "VirtualPlanet", virtual_planet);
}
PyObject *_wrap_AstroPlanet(PyObject *, PyObject *args) {
    return planet_entry(args, "dOO:AstroPlanet", "AstroPlanet", astro_planet);
}
PyObject *_wrap_TopoStar(PyObject *, PyObject *args) {
    // The letters follow the helper's variables one by one: tjd, earth, delta_t, star, location.
    // PyArg_ParseTuple trusts them, so a "d" where the helper passes a PyObject pointer would
    // write a double into it.
    return topo_star_entry(args, "dOdOO:TopoStar", "TopoStar", topo_star);
}
PyObject *_wrap_LocalStar(PyObject *, PyObject *args) {
    return topo_star_entry(args, "dOdOO:LocalStar", "LocalStar", local_star);
}
PyObject *_wrap_TopoPlanet(PyObject *, PyObject *args) {
    // delta_t moves behind the two bodies, hence "dOOdO" and not the "dOdOO" of the star entries.
    return topo_planet_entry(args, "dOOdO:TopoPlanet", "TopoPlanet", topo_planet);
}
PyObject *_wrap_LocalPlanet(PyObject *, PyObject *args) {
    return topo_planet_entry(args, "dOOdO:LocalPlanet", "LocalPlanet", local_planet);
}

// The place comes in as two plain numbers instead of a star record, so the earth is the only
// handle to check. That argument list fits none of the shared helpers.
PyObject *_wrap_MeanStar(PyObject *, PyObject *args) {
    double tjd, ra, dec;
    PyObject *earth_obj;
    if (!PyArg_ParseTuple(args, "dOdd:MeanStar", &tjd, &earth_obj, &ra, &dec)) return nullptr;
    const body *earth = body_arg(earth_obj, 2, "MeanStar");
    if (earth == nullptr) return nullptr;
    double mean_ra = 0.0, mean_dec = 0.0;
    const short status = mean_star(tjd, earth, ra, dec, &mean_ra, &mean_dec);
    return status_result(status, {mean_ra, mean_dec});
}

// The date comes in two parts that are passed on unsummed. A double near 2451545 has steps of
// about 4.7e-10 day, or 40 microseconds, so adding the parts here would throw away the finer
// digits of jd_low.
PyObject *_wrap_SiderealTime(PyObject *, PyObject *args) {
    double jd_high, jd_low, ee;
    if (!PyArg_ParseTuple(args, "ddd:SiderealTime", &jd_high, &jd_low, &ee)) return nullptr;
    double gst = 0.0;
    sidereal_time(jd_high, jd_low, ee, &gst);
    // One output and no status, so Python receives a plain float and not a tuple of one.
    return outputs_result({gst});
}

PyObject *_wrap_EarthTilt(PyObject *, PyObject *args) {
    double tjd;
    if (!PyArg_ParseTuple(args, "d:EarthTilt", &tjd)) return nullptr;
    // These names give the order of the returned tuple as well: the braces below list them just as
    // the native call fills them, and callers unpack by position.
    double mobl = 0.0, tobl = 0.0, eqeq = 0.0, dpsi = 0.0, deps = 0.0;
    earthtilt(tjd, &mobl, &tobl, &eqeq, &dpsi, &deps);
    return outputs_result({mobl, tobl, eqeq, dpsi, deps});
}

PyObject *_wrap_Equ2Hor(PyObject *, PyObject *args) {
    double tjd, delta_t, x, y, ra, dec;
    PyObject *location_obj;
    short ref_option;
    // The "h" fills a C short and raises OverflowError for an integer that does not fit, so
    // ref_option is not cut down silently. x and y come between delta_t and the location, which
    // makes the location argument 5.
    if (!PyArg_ParseTuple(args, "ddddOddh:Equ2Hor", &tjd, &delta_t, &x, &y, &location_obj, &ra,
                          &dec, &ref_option))
        return nullptr;
    const site_info *location = site_arg(location_obj, 5, "Equ2Hor");
    if (location == nullptr) return nullptr;
    // The azimuth slot starts at 0: an object exactly at the zenith or nadir,
    // which has no azimuth of its own, reports 0.
    double zd = 0.0, az = 0.0, rar = 0.0, decr = 0.0;
    equ2hor(tjd, delta_t, x, y, location, ra, dec, ref_option, &zd, &az, &rar, &decr);
    // All four values are returned whatever ref_option was, so the tuple has the same length with
    // and without refraction.
    return outputs_result({zd, az, rar, decr});
}
