// SPDX-License-Identifier: MIT
// Record handles: the text form "_<hex address><type>" of a record address,
// the readers that turn a handle back into an address, and the registry of
// the records this module made, against which every handle is checked.
#ifndef TALVEX_BINDING_HANDLES_H
#define TALVEX_BINDING_HANDLES_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>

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

// Registers the built-in type equivalences; the initialiser's last step.
void talvex_register_mappings();

// Number of records made by the makers and not yet deleted. Exported with C
// linkage so that tests can watch the registry through ctypes.
extern "C" TALVEX_API std::size_t talvex_live_record_count(void);

namespace talvex::detail {

enum class RecordKind : unsigned char { body, site, cat };

// Deleted records whose memory the deleters keep allocated (the most
// recently deleted ones), so that a stale handle cannot name a record made
// later at the same address until this many more deletions have passed.
inline constexpr std::size_t quarantine_records = 1024;

// The type text and registry kind of each record type.
template <class Record> struct RecordTraits;
template <> struct RecordTraits<body> {
    static constexpr RecordKind kind = RecordKind::body;
    static constexpr const char *type = "_body_p";
};
template <> struct RecordTraits<site_info> {
    static constexpr RecordKind kind = RecordKind::site;
    static constexpr const char *type = "_site_info_p";
};
template <> struct RecordTraits<cat_entry> {
    static constexpr RecordKind kind = RecordKind::cat;
    static constexpr const char *type = "_cat_entry_p";
};

// Sets "Type error in argument <position> of <entry>. Expected <type>."
void set_type_error(int position, const char *entry, const char *type);

// The live record of kind `kind` named by handle argument `position` of
// `entry`, or nullptr with the type error set (null handles included).
void *live_record_arg(PyObject *obj, RecordKind kind, const char *type, int position,
                      const char *entry);

template <class Record>
Record *record_arg(PyObject *obj, int position, const char *entry) {
    return static_cast<Record *>(live_record_arg(obj, RecordTraits<Record>::kind,
                                                 RecordTraits<Record>::type, position, entry));
}

// Makes a zero-filled record and returns its handle text as a str; None
// when memory is short; nullptr with an error set if the str cannot be
// built.
PyObject *make_record(RecordKind kind, std::size_t size, const char *type);

// Deletes the live record named by handle argument 1 of `entry` (its memory
// is held back from reuse for the next quarantine_records deletions) and
// returns None; a null handle frees nothing. A handle naming no live record of the
// kind sets the type error and returns nullptr.
PyObject *delete_record(PyObject *obj, RecordKind kind, const char *type, const char *entry);

}  // namespace talvex::detail

#endif
