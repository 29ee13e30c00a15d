// SPDX-License-Identifier: MIT
// Record handles: the text form "_<hex address><type>" of a record address,
// the readers that turn a handle back into an address, and the table of
// type equivalences they consult.
#ifndef TALVEX_BINDING_HANDLES_H
#define TALVEX_BINDING_HANDLES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "swig_ptr.h"
#include "talvex.h"

// Handle arguments of computation entries. Each reads argument `position`
// (1-based) of the entry `entry` and returns the live record it names; for
// None, a null handle, a handle of another type, or an address that names
// no live record of that type it sets the interpreter's TypeError
// "Type error in argument <position> of <entry>. Expected <type>." and
// returns nullptr.
body *body_arg(PyObject *obj, int position, const char *entry);
site_info *site_arg(PyObject *obj, int position, const char *entry);
cat_entry *cat_arg(PyObject *obj, int position, const char *entry);

// Reads a handle object: a str is read as handle text; any other object
// through its attribute "this", which must be a str. Returns nullptr on
// success, or the handle's type text on failure (empty when there is no
// text to read). *ptr is written on every path.
const char *SWIG_GetPtrObj(PyObject *obj, void **ptr, const char *type);

#endif
