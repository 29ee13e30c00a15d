// SPDX-License-Identifier: MIT
// Reading handle objects, and the registry of live records that makes a
// handle trustworthy: a handle is a bare address any script can forge, keep
// after its record is freed, or free twice, so an address is used only when
// the module itself made a record of the expected type there and has not
// freed it since.
//
// A handle kept after its record was deleted must not come to name a newer
// record that happens to be made at the same address. The handle text has no
// room for a generation count, so the deleters delay the reuse instead: a
// deleted record leaves the registry at once (its handle reads as a type
// error from then on) but its memory stays allocated, and so cannot be
// handed to a new record, until `quarantine_records` later deletions have
// passed. Residual risk: a stale handle kept across more than that many
// deletions may again name a live record of its type made at the same
// address, and reads and writes that record.
#include "handles.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>

namespace {

using talvex::detail::RecordKind;

// Addresses of the records the makers created and the deleters have not
// freed, with their types. Never destroyed: records outlive any teardown.
std::unordered_map<const void *, RecordKind> &live_records() {
    static auto *records = new std::unordered_map<const void *, RecordKind>();
    return *records;
}

// Deleted records whose memory is still held, oldest first; at most
// quarantine_records of them. Never destroyed, like the registry.
std::deque<void *> &dead_records() {
    static auto *records = new std::deque<void *>();
    return *records;
}

// Holds a deleted record's memory back from reuse, freeing the oldest held
// record once more than quarantine_records are held. Without memory for the
// queue itself the record is freed at once: only the delay is lost.
void retire(void *record) {
    auto &dead = dead_records();
    try {
        dead.push_back(record);
    } catch (const std::bad_alloc &) {
        std::free(record);
        return;
    }
    if (dead.size() > talvex::detail::quarantine_records) {
        std::free(dead.front());
        dead.pop_front();
    }
}

bool is_live(const void *record, RecordKind kind) {
    auto found = live_records().find(record);
    return found != live_records().end() && found->second == kind;
}

// Depth of "this" lookups in progress. A lookup runs script code, which
// could delete a record that an earlier argument of the same call already
// named; deleters refuse to free while one is running.
int attribute_reads = 0;

const char empty_type[] = "";
// The type text of a failed read through "this", kept past the lifetime of
// the attribute's value so the returned text stays valid.
char attribute_type[talvex::detail::SwigNameMax + 1];

// Drops an ordinary exception raised while a handle was looked up; the
// entry reports its own type error instead. Interrupts and exits stay set.
void drop_lookup_error() {
    if (PyErr_ExceptionMatches(PyExc_Exception)) PyErr_Clear();
}

// The UTF-8 text of an exact str, or nullptr when it has none to offer as a
// handle: it cannot be encoded, or it holds a zero byte, which would end
// the text early.
const char *handle_text(PyObject *str) {
    Py_ssize_t size = 0;
    const char *text = PyUnicode_AsUTF8AndSize(str, &size);
    if (text == nullptr) {
        drop_lookup_error();
        return nullptr;
    }
    if (std::strlen(text) != static_cast<std::size_t>(size)) return nullptr;
    return text;
}

// The error of a handle argument that did not read: the type error, unless
// the lookup left an interrupt that must propagate.
PyObject *handle_failure(int position, const char *entry, const char *type) {
    if (PyErr_Occurred() == nullptr) talvex::detail::set_type_error(position, entry, type);
    return nullptr;
}

}  // namespace

const char *SWIG_GetPtrObj(PyObject *obj, void **ptr, const char *type) {
    *ptr = nullptr;
    if (PyUnicode_CheckExact(obj)) {
        const char *text = handle_text(obj);
        return text == nullptr ? empty_type : SWIG_GetPtr(text, ptr, type);
    }
    ++attribute_reads;
    PyObject *self = PyObject_GetAttrString(obj, "this");
    --attribute_reads;
    if (self == nullptr) {
        drop_lookup_error();
        return empty_type;
    }
    const char *given = empty_type;
    if (PyUnicode_CheckExact(self)) {
        if (const char *text = handle_text(self)) {
            given = SWIG_GetPtr(text, ptr, type);
            if (given != nullptr) {
                std::size_t n = strnlen(given, talvex::detail::SwigNameMax);
                std::memcpy(attribute_type, given, n);
                attribute_type[n] = '\0';
                given = attribute_type;
            }
        }
    }
    Py_DECREF(self);
    return given;
}

void talvex_register_mappings() {
    try {
        for (const auto *m = talvex::detail::_swig_mapping; m->expected != nullptr; ++m) {
            SWIG_RegisterMapping(m->expected, m->accepted, m->cast);
        }
    } catch (const std::bad_alloc &) {
        // The built-in pairs relate integer types only, which no record
        // handle of this module carries; without them every read still works.
    }
}

extern "C" std::size_t talvex_live_record_count(void) { return live_records().size(); }

namespace talvex::detail {

void set_type_error(int position, const char *entry, const char *type) {
    PyErr_Format(PyExc_TypeError, "Type error in argument %d of %s. Expected %s.", position,
                 entry, type);
}

void *live_record_arg(PyObject *obj, RecordKind kind, const char *type, int position,
                      const char *entry) {
    void *record = nullptr;
    // None and null handles name no record: a field access needs one.
    if (obj != Py_None && SWIG_GetPtrObj(obj, &record, type) == nullptr && record != nullptr &&
        is_live(record, kind)) {
        return record;
    }
    handle_failure(position, entry, type);
    return nullptr;
}

PyObject *make_record(RecordKind kind, std::size_t size, const char *type) {
    void *record = std::calloc(1, size);  // numbers 0, doubles 0.0, texts empty
    if (record == nullptr) Py_RETURN_NONE;
    try {
        live_records().emplace(record, kind);
    } catch (const std::bad_alloc &) {
        std::free(record);
        Py_RETURN_NONE;
    }
    char handle[128];
    SWIG_MakePtr(handle, record, type);
    PyObject *result = Py_BuildValue("s", handle);
    if (result == nullptr) {
        live_records().erase(record);
        std::free(record);
    }
    return result;
}

PyObject *delete_record(PyObject *obj, RecordKind kind, const char *type, const char *entry) {
    void *record = nullptr;
    if (obj != Py_None && SWIG_GetPtrObj(obj, &record, type) != nullptr) {
        return handle_failure(1, entry, type);
    }
    if (record == nullptr) Py_RETURN_NONE;  // None and null handles free nothing
    if (!is_live(record, kind)) return handle_failure(1, entry, type);
    if (attribute_reads > 0) {
        PyErr_Format(PyExc_RuntimeError, "%s cannot free a record while a record handle is being read",
                     entry);
        return nullptr;
    }
    live_records().erase(record);
    retire(record);
    Py_RETURN_NONE;
}

}  // namespace talvex::detail

body *body_arg(PyObject *obj, int position, const char *entry) {
    return talvex::detail::record_arg<body>(obj, position, entry);
}

site_info *site_arg(PyObject *obj, int position, const char *entry) {
    return talvex::detail::record_arg<site_info>(obj, position, entry);
}

cat_entry *cat_arg(PyObject *obj, int position, const char *entry) {
    return talvex::detail::record_arg<cat_entry>(obj, position, entry);
}
