// SPDX-License-Identifier: MIT
// The Python module talvexc: its entry table, constants, result assembly,
// and the calendar and computation entries.
#include "entries.h"

#include "talvex.h"

// Folds one more output into an owned result and hands back an owned reference. Both arguments are
// consumed on each path, so callers must not release them afterwards and must carry on with the
// returned pointer. Starting from None, adding 2000, 1 and 15 gives 2000, then (2000, 1), then
// (2000, 1, 15).
PyObject *t_output_helper(PyObject *result, PyObject *value) {
    if (result == nullptr) return value;
    // None stands for "no output yet" and is replaced, not kept as an element. A null value passes
    // straight through here, so a failed first build is reported as null.
    if (result == Py_None) {
        Py_DECREF(result);
        return value;
    }
    if (value == nullptr) {  // a failed value build: keep the error set
        Py_DECREF(result);
        return nullptr;
    }
    // The first output is held bare, so the second one has to wrap it before joining. A result
    // that is already a tuple is extended instead of nested.
    if (!PyTuple_CheckExact(result)) {
        PyObject *wrapped = PyTuple_New(1);
        if (wrapped == nullptr) {
            Py_DECREF(result);
            Py_DECREF(value);
            return nullptr;
        }
        PyTuple_SET_ITEM(wrapped, 0, result);  // steals result
        result = wrapped;
    }
    PyObject *single = PyTuple_New(1);
    if (single == nullptr) {
        Py_DECREF(result);
        Py_DECREF(value);
        return nullptr;
    }
    PyTuple_SET_ITEM(single, 0, value);  // steals value
    // Concatenation builds a new tuple and steals nothing, so both operands are released whether
    // or not it succeeds; a failure travels on as null.
    PyObject *joined = PySequence_Concat(result, single);
    Py_DECREF(result);
    Py_DECREF(single);
    return joined;
}

// ---- calendar -------------------------------------------------------------

PyObject *_wrap_Cal2JD(PyObject *, PyObject *args) {
    short year, month, day;
    double hour;
    // The format letters must match the C types behind the pointers: h stores a short and raises
    // OverflowError outside its range, d stores a double.
    if (!PyArg_ParseTuple(args, "hhhd:Cal2JD", &year, &month, &day, &hour)) return nullptr;
    return Py_BuildValue("d", julian_date(year, month, day, hour));
}

PyObject *_wrap_JD2Cal(PyObject *, PyObject *args) {
    double tjd;
    if (!PyArg_ParseTuple(args, "d:JD2Cal", &tjd)) return nullptr;
    short year = 0, month = 0, day = 0;
    double hour = 0.0;
    cal_date(tjd, &year, &month, &day, &hour);
    // An owned None is needed because the helper releases it on the first fold. The order of the
    // calls below fixes the Python tuple as (year, month, day, hour).
    PyObject *result = Py_NewRef(Py_None);
    result = t_output_helper(result, PyLong_FromLong(year));
    result = t_output_helper(result, PyLong_FromLong(month));
    result = t_output_helper(result, PyLong_FromLong(day));
    result = t_output_helper(result, PyFloat_FromDouble(hour));
    return result;
}

// ---- module ---------------------------------------------------------------

#define ENTRY(name) {#name, _wrap_##name, METH_VARARGS, nullptr}

// The interpreter keeps pointers into this table, hence static storage; the null row ends its
// scan.
static PyMethodDef talvexcMethods[] = {
    ENTRY(Cat_radialvelocity_get), ENTRY(Cat_radialvelocity_set),
    ENTRY(Cat_parallax_get), ENTRY(Cat_parallax_set),
    ENTRY(Cat_promodec_get), ENTRY(Cat_promodec_set),
    ENTRY(Cat_promora_get), ENTRY(Cat_promora_set),
    ENTRY(Cat_dec_get), ENTRY(Cat_dec_set),
    ENTRY(Cat_ra_get), ENTRY(Cat_ra_set),
    ENTRY(Cat_starnumber_get), ENTRY(Cat_starnumber_set),
    ENTRY(Cat_starname_get), ENTRY(Cat_starname_set),
    ENTRY(Cat_catalog_get), ENTRY(Cat_catalog_set),
    ENTRY(delete_Cat), ENTRY(new_Cat),
    ENTRY(Location_pres_get), ENTRY(Location_pres_set),
    ENTRY(Location_temp_get), ENTRY(Location_temp_set),
    ENTRY(Location_h_get), ENTRY(Location_h_set),
    ENTRY(Location_lon_get), ENTRY(Location_lon_set),
    ENTRY(Location_lat_get), ENTRY(Location_lat_set),
    ENTRY(delete_Location), ENTRY(new_Location),
    ENTRY(Body_name_get), ENTRY(Body_name_set),
    ENTRY(Body_number_get), ENTRY(Body_number_set),
    ENTRY(Body_type_get), ENTRY(Body_type_set),
    ENTRY(delete_Body), ENTRY(new_Body),
    ENTRY(EarthTilt), ENTRY(JD2Cal), ENTRY(Cal2JD),
    ENTRY(Equ2Hor), ENTRY(SiderealTime), ENTRY(MeanStar),
    ENTRY(AstroPlanet), ENTRY(AstroStar),
    ENTRY(LocalPlanet), ENTRY(LocalStar),
    ENTRY(VirtualPlanet), ENTRY(VirtualStar),
    ENTRY(TopoPlanet), ENTRY(TopoStar),
    ENTRY(AppPlanet), ENTRY(AppStar),
    {nullptr, nullptr, 0, nullptr},
};

#undef ENTRY

// The size -1 tells Python that the module keeps its state in C globals and does not support
// sub-interpreters.
static PyModuleDef talvexc_module = {
    PyModuleDef_HEAD_INIT, "talvexc", nullptr, -1, talvexcMethods,
    nullptr, nullptr, nullptr, nullptr,
};

// Registers the handle layer's built-in type equivalences (handles.cpp).
void talvex_register_mappings();

// The import system looks this function up by name, so its suffix must equal the module name.
PyMODINIT_FUNC PyInit_talvexc(void) {
    PyObject *module = PyModule_Create(&talvexc_module);
    if (module == nullptr) return nullptr;
    PyObject *dict = PyModule_GetDict(module);  // borrowed

    struct IntConstant { const char *name; short value; };
    struct FloatConstant { const char *name; double value; };
    const IntConstant ints[] = {{"FN1", FN1}, {"FN0", FN0}};
    const FloatConstant floats[] = {
        {"T0", T0}, {"KMAU", KMAU}, {"MAU", MAU}, {"C", C}, {"GS", GS},
        {"EARTHRAD", EARTHRAD}, {"F", F}, {"OMEGA", OMEGA}, {"TWOPI", TWOPI},
        {"RAD2SEC", RAD2SEC}, {"DEG2RAD", DEG2RAD}, {"RAD2DEG", RAD2DEG},
    };
    bool ok = true;
    for (const auto &c : ints) {
        PyObject *v = PyLong_FromLong(c.value);
        // Once ok is false, the short circuit skips later insertions and keeps it false. The
        // dictionary takes its own reference, so ours is dropped either way, with the X form
        // because v may be null.
        ok = ok && v != nullptr && PyDict_SetItemString(dict, c.name, v) == 0;
        Py_XDECREF(v);
    }
    for (const auto &c : floats) {
        PyObject *v = PyFloat_FromDouble(c.value);
        ok = ok && v != nullptr && PyDict_SetItemString(dict, c.name, v) == 0;
        Py_XDECREF(v);
    }
    if (!ok) {
        Py_DECREF(module);
        return nullptr;
    }
    // Runs after the last failure exit, so an import that fails above registers nothing.
    talvex_register_mappings();
    return module;
}
