// SPDX-License-Identifier: MIT
// The handle text layer, independent of the interpreter.
#ifndef TALVEX_BINDING_SWIG_PTR_H
#define TALVEX_BINDING_SWIG_PTR_H

#include <deque>
#include <vector>

// Writes the handle text of ptr with type text type ("_body_p", ...) into
// buf (128 bytes is always enough): "_" + lower-case hex digits + type, or
// "NULL" for a null address.
void SWIG_MakePtr(char *buf, const void *ptr, const char *type);

// Reads handle text c expecting type text t. Returns nullptr on success,
// otherwise the handle's own type text (the part after the digits).
// *ptr is written on every path.
const char *SWIG_GetPtr(const char *c, void **ptr, const char *t);

// Lets a handle of type accepted (followed by any tail) stand where type
// expected (followed by the same tail) is asked for; cast, if given, is
// applied to the address. The texts must outlive the table.
void SWIG_RegisterMapping(const char *expected, const char *accepted,
                          void *(*cast)(void *));

// The state behind the readers, visible to the handle layer and its tests.
// Everything here is process-wide, never freed, and changed only under the
// interpreter lock.
namespace talvex::detail {

using SwigCast = void *(*)(void *);

// A table entry (an expected type text, head of its chain) or a link (an
// accepted type text). Texts are borrowed from the registering caller.
struct SwigPtrType {
    const char *name = nullptr;
    int len = 0;
    SwigCast cast = nullptr;  // links only: applied on a successful read
    SwigPtrType *next = nullptr;
};

// One lookup-cache slot: the link that accepted `mapped` where `name` was
// expected. stat 0 means empty, otherwise 1 + the hits since filling.
struct SwigCacheType {
    int stat = 0;
    SwigPtrType *tp = nullptr;
    char name[256] = {};
    char mapped[256] = {};
};

// One row of the built-in list of equivalences; the list ends with a row
// of null texts.
struct SwigMapping {
    const char *expected;
    const char *accepted;
    SwigCast cast;
};

inline constexpr int SwigCacheSize = 8;
inline constexpr int SwigNameMax = 255;  // longest text a cache slot keeps

// The built-in integer-type equivalences, twelve pairs and the end row.
extern const SwigMapping _swig_mapping[];

// The table: SwigPtrTable holds SwigPtrMax slots of which the first
// SwigPtrN are in use; it is empty until the first registration.
extern std::vector<SwigPtrType> SwigPtrTable;
extern int SwigPtrN;
extern int SwigPtrMax;
extern bool SwigPtrSort;  // the table is sorted and SwigStart is valid
// Storage of the links; a deque keeps their addresses stable as it grows.
extern std::deque<SwigPtrType> SwigPtrLinks;

// SwigStart[b]: first sorted position whose name's second byte is >= b.
extern int SwigStart[256];

extern SwigCacheType SwigCache[SwigCacheSize];
extern int SwigLastCache;   // where the next probe starts
extern int SwigCacheIndex;  // the slot the next insertion fills

}  // namespace talvex::detail

#endif
