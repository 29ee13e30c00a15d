// SPDX-License-Identifier: MIT
// The record entries: a maker, a deleter, and a setter and getter per field
// for each of the records Body (body), Location (site_info) and
// Cat (cat_entry). Every accessor goes through one pattern, set_field or
// get_field, instantiated for the field it reaches.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "entries.h"
#include "handles.h"

namespace {

using namespace talvex::detail;

// An entry is named by the text after the colon of its argument format.
const char *entry_name(const char *format) { return std::strchr(format, ':') + 1; }

template <class Member> struct MemberOf;
template <class Record, class Value> struct MemberOf<Value Record::*> {
    using record = Record;
    using value = Value;
};

// What the argument parser writes for a field of type Value: "d" a double,
// "h" a short, "l" a long (the 32-bit star number), "s" a text.
template <class Value> struct Parsed { using type = Value; };
template <> struct Parsed<std::int32_t> { using type = long; };
template <std::size_t Width> struct Parsed<char[Width]> { using type = const char *; };

template <class Value> constexpr bool is_text = std::is_array_v<Value>;

// Stores text into a text field of Width bytes: a text too long for the
// field is cut after the last whole UTF-8 character that fits, so the field
// always holds valid, terminated text; the rest is zero-filled.
template <std::size_t Width>
void store_text(char (&field)[Width], const char *text) {
    std::size_t n = strnlen(text, Width);
    if (n == Width) {
        n = Width - 1;
        // text[n] is the first byte left out: a continuation byte there
        // means the character it belongs to started inside the field.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(field, text, n);
    std::memset(field + n, 0, Width - n);
}

template <std::size_t Width>
PyObject *build_text(const char (&field)[Width]) {
    return PyUnicode_FromStringAndSize(field, static_cast<Py_ssize_t>(strnlen(field, Width)));
}

// Builds a number with the value format of its field.
inline PyObject *build_number(double value) { return Py_BuildValue("d", value); }
inline PyObject *build_number(short value) { return Py_BuildValue("h", value); }
inline PyObject *build_number(long value) { return Py_BuildValue("l", value); }

template <class Record>
PyObject *make(PyObject *args, const char *format) {
    if (!PyArg_ParseTuple(args, format)) return nullptr;
    return make_record(RecordTraits<Record>::kind, sizeof(Record), RecordTraits<Record>::type);
}

template <class Record>
PyObject *destroy(PyObject *args, const char *format) {
    PyObject *handle = nullptr;
    if (!PyArg_ParseTuple(args, format, &handle)) return nullptr;
    return delete_record(handle, RecordTraits<Record>::kind, RecordTraits<Record>::type,
                         entry_name(format));
}

// Setter: parse the handle and one value, read the handle as a live record,
// store the value in the field and return the value received.
template <auto Field>
PyObject *set_field(PyObject *args, const char *format) {
    using Record = typename MemberOf<decltype(Field)>::record;
    using Value = typename MemberOf<decltype(Field)>::value;
    PyObject *handle = nullptr;
    typename Parsed<Value>::type value{};
    if (!PyArg_ParseTuple(args, format, &handle, &value)) return nullptr;
    Record *record = record_arg<Record>(handle, 1, entry_name(format));
    if (record == nullptr) return nullptr;
    if constexpr (is_text<Value>) {
        store_text(record->*Field, value);
        return Py_BuildValue("s", value);  // the whole text, even if cut
    } else {
        if constexpr (std::is_same_v<Value, std::int32_t>) {
            if (value < INT32_MIN || value > INT32_MAX) {
                PyErr_SetString(PyExc_OverflowError,
                                "starnumber must fit a 32-bit signed integer");
                return nullptr;
            }
        }
        record->*Field = static_cast<Value>(value);
        return build_number(value);
    }
}

// Getter: parse the handle, read it as a live record, return the field.
template <auto Field>
PyObject *get_field(PyObject *args, const char *format) {
    using Record = typename MemberOf<decltype(Field)>::record;
    using Value = typename MemberOf<decltype(Field)>::value;
    PyObject *handle = nullptr;
    if (!PyArg_ParseTuple(args, format, &handle)) return nullptr;
    const Record *record = record_arg<Record>(handle, 1, entry_name(format));
    if (record == nullptr) return nullptr;
    if constexpr (is_text<Value>) {
        return build_text(record->*Field);
    } else {
        return build_number(static_cast<typename Parsed<Value>::type>(record->*Field));
    }
}

}  // namespace

// ---- Body -----------------------------------------------------------------

PyObject *_wrap_new_Body(PyObject *, PyObject *args) { return make<body>(args, ":new_Body"); }
PyObject *_wrap_delete_Body(PyObject *, PyObject *args) { return destroy<body>(args, "O:delete_Body"); }
PyObject *_wrap_Body_type_set(PyObject *, PyObject *args) { return set_field<&body::type>(args, "Oh:Body_type_set"); }
PyObject *_wrap_Body_type_get(PyObject *, PyObject *args) { return get_field<&body::type>(args, "O:Body_type_get"); }
PyObject *_wrap_Body_number_set(PyObject *, PyObject *args) { return set_field<&body::number>(args, "Oh:Body_number_set"); }
PyObject *_wrap_Body_number_get(PyObject *, PyObject *args) { return get_field<&body::number>(args, "O:Body_number_get"); }
PyObject *_wrap_Body_name_set(PyObject *, PyObject *args) { return set_field<&body::name>(args, "Os:Body_name_set"); }
PyObject *_wrap_Body_name_get(PyObject *, PyObject *args) { return get_field<&body::name>(args, "O:Body_name_get"); }

// ---- Location -------------------------------------------------------------

PyObject *_wrap_new_Location(PyObject *, PyObject *args) { return make<site_info>(args, ":new_Location"); }
PyObject *_wrap_delete_Location(PyObject *, PyObject *args) { return destroy<site_info>(args, "O:delete_Location"); }
PyObject *_wrap_Location_lat_set(PyObject *, PyObject *args) { return set_field<&site_info::latitude>(args, "Od:Location_lat_set"); }
PyObject *_wrap_Location_lat_get(PyObject *, PyObject *args) { return get_field<&site_info::latitude>(args, "O:Location_lat_get"); }
PyObject *_wrap_Location_lon_set(PyObject *, PyObject *args) { return set_field<&site_info::longitude>(args, "Od:Location_lon_set"); }
PyObject *_wrap_Location_lon_get(PyObject *, PyObject *args) { return get_field<&site_info::longitude>(args, "O:Location_lon_get"); }
PyObject *_wrap_Location_h_set(PyObject *, PyObject *args) { return set_field<&site_info::height>(args, "Od:Location_h_set"); }
PyObject *_wrap_Location_h_get(PyObject *, PyObject *args) { return get_field<&site_info::height>(args, "O:Location_h_get"); }
PyObject *_wrap_Location_temp_set(PyObject *, PyObject *args) { return set_field<&site_info::temperature>(args, "Od:Location_temp_set"); }
PyObject *_wrap_Location_temp_get(PyObject *, PyObject *args) { return get_field<&site_info::temperature>(args, "O:Location_temp_get"); }
PyObject *_wrap_Location_pres_set(PyObject *, PyObject *args) { return set_field<&site_info::pressure>(args, "Od:Location_pres_set"); }
PyObject *_wrap_Location_pres_get(PyObject *, PyObject *args) { return get_field<&site_info::pressure>(args, "O:Location_pres_get"); }

// ---- Cat ------------------------------------------------------------------

PyObject *_wrap_new_Cat(PyObject *, PyObject *args) { return make<cat_entry>(args, ":new_Cat"); }
PyObject *_wrap_delete_Cat(PyObject *, PyObject *args) { return destroy<cat_entry>(args, "O:delete_Cat"); }
PyObject *_wrap_Cat_catalog_set(PyObject *, PyObject *args) { return set_field<&cat_entry::catalog>(args, "Os:Cat_catalog_set"); }
PyObject *_wrap_Cat_catalog_get(PyObject *, PyObject *args) { return get_field<&cat_entry::catalog>(args, "O:Cat_catalog_get"); }
PyObject *_wrap_Cat_starname_set(PyObject *, PyObject *args) { return set_field<&cat_entry::starname>(args, "Os:Cat_starname_set"); }
PyObject *_wrap_Cat_starname_get(PyObject *, PyObject *args) { return get_field<&cat_entry::starname>(args, "O:Cat_starname_get"); }
PyObject *_wrap_Cat_starnumber_set(PyObject *, PyObject *args) { return set_field<&cat_entry::starnumber>(args, "Ol:Cat_starnumber_set"); }
PyObject *_wrap_Cat_starnumber_get(PyObject *, PyObject *args) { return get_field<&cat_entry::starnumber>(args, "O:Cat_starnumber_get"); }
PyObject *_wrap_Cat_ra_set(PyObject *, PyObject *args) { return set_field<&cat_entry::ra>(args, "Od:Cat_ra_set"); }
PyObject *_wrap_Cat_ra_get(PyObject *, PyObject *args) { return get_field<&cat_entry::ra>(args, "O:Cat_ra_get"); }
PyObject *_wrap_Cat_dec_set(PyObject *, PyObject *args) { return set_field<&cat_entry::dec>(args, "Od:Cat_dec_set"); }
PyObject *_wrap_Cat_dec_get(PyObject *, PyObject *args) { return get_field<&cat_entry::dec>(args, "O:Cat_dec_get"); }
PyObject *_wrap_Cat_promora_set(PyObject *, PyObject *args) { return set_field<&cat_entry::promora>(args, "Od:Cat_promora_set"); }
PyObject *_wrap_Cat_promora_get(PyObject *, PyObject *args) { return get_field<&cat_entry::promora>(args, "O:Cat_promora_get"); }
PyObject *_wrap_Cat_promodec_set(PyObject *, PyObject *args) { return set_field<&cat_entry::promodec>(args, "Od:Cat_promodec_set"); }
PyObject *_wrap_Cat_promodec_get(PyObject *, PyObject *args) { return get_field<&cat_entry::promodec>(args, "O:Cat_promodec_get"); }
PyObject *_wrap_Cat_parallax_set(PyObject *, PyObject *args) { return set_field<&cat_entry::parallax>(args, "Od:Cat_parallax_set"); }
PyObject *_wrap_Cat_parallax_get(PyObject *, PyObject *args) { return get_field<&cat_entry::parallax>(args, "O:Cat_parallax_get"); }
PyObject *_wrap_Cat_radialvelocity_set(PyObject *, PyObject *args) { return set_field<&cat_entry::radialvelocity>(args, "Od:Cat_radialvelocity_set"); }
PyObject *_wrap_Cat_radialvelocity_get(PyObject *, PyObject *args) { return get_field<&cat_entry::radialvelocity>(args, "O:Cat_radialvelocity_get"); }
