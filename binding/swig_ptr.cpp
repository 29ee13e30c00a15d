// SPDX-License-Identifier: MIT
// Handle texts: writing "_<hex address><type>", reading it back with a type
// check, and the table of type equivalences with its lookup cache.
#include "swig_ptr.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace talvex::detail {

const SwigMapping _swig_mapping[] = {
    {"_signed_long", "_long", nullptr},
    {"_long", "_unsigned_long", nullptr},
    {"_long", "_signed_long", nullptr},
    {"_unsigned_long", "_long", nullptr},
    {"_signed_int", "_int", nullptr},
    {"_unsigned_short", "_short", nullptr},
    {"_signed_short", "_short", nullptr},
    {"_unsigned_int", "_int", nullptr},
    {"_short", "_unsigned_short", nullptr},
    {"_short", "_signed_short", nullptr},
    {"_int", "_unsigned_int", nullptr},
    {"_int", "_signed_int", nullptr},
    {nullptr, nullptr, nullptr},
};

std::vector<SwigPtrType> SwigPtrTable;
int SwigPtrN = 0;
int SwigPtrMax = 64;
bool SwigPtrSort = false;
std::deque<SwigPtrType> SwigPtrLinks;
int SwigStart[256] = {};
SwigCacheType SwigCache[SwigCacheSize];
int SwigLastCache = 0;
int SwigCacheIndex = 0;

}  // namespace talvex::detail

namespace {

using namespace talvex::detail;

// The byte after a type text's leading underscore, as an index; an empty
// text has none and files under 0, like a one-byte text.
unsigned second_byte(const char *text) {
    return text[0] == '\0' ? 0u : static_cast<unsigned char>(text[1]);
}

// Value of a lower-case hexadecimal digit, or -1 for any other character
// (upper-case digits end a handle's digit run on purpose).
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int text_length(const char *text) {
    return static_cast<int>(std::min<std::size_t>(std::strlen(text), INT_MAX));
}

// Copies at most SwigNameMax bytes of src into a 256-byte slot text.
void copy_slot_text(char (&dst)[256], const char *src) {
    std::size_t n = strnlen(src, SwigNameMax);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Sorts the entries by name in byte order, rebuilds the index of second
// bytes and empties the cache, whose links may now be found differently.
void sort_table() {
    std::sort(SwigPtrTable.begin(), SwigPtrTable.begin() + SwigPtrN,
              [](const SwigPtrType &a, const SwigPtrType &b) {
                  return std::strcmp(a.name, b.name) < 0;
              });
    std::fill(std::begin(SwigStart), std::end(SwigStart), SwigPtrN);
    for (int i = SwigPtrN - 1; i >= 0; --i) SwigStart[second_byte(SwigPtrTable[i].name)] = i;
    for (int b = 255; b >= 1; --b) {
        if (SwigStart[b - 1] > SwigStart[b]) SwigStart[b - 1] = SwigStart[b];
    }
    SwigPtrSort = true;
    for (SwigCacheType &slot : SwigCache) slot.stat = 0;
}

void apply_cast(const SwigPtrType *link, void **ptr) {
    if (link->cast != nullptr) *ptr = link->cast(*ptr);
}

}  // namespace

void SWIG_MakePtr(char *buf, const void *ptr, const char *type) {
    if (ptr == nullptr) {
        std::strcpy(buf, "NULL");
        return;
    }
    auto address = reinterpret_cast<std::uintptr_t>(ptr);
    char digits[2 * sizeof address];
    int n = 0;
    while (address != 0) {  // least significant digit first
        digits[n++] = "0123456789abcdef"[address & 0xf];
        address >>= 4;
    }
    *buf++ = '_';
    while (n > 0) *buf++ = digits[--n];
    std::strcpy(buf, type);
}

const char *SWIG_GetPtr(const char *c, void **ptr, const char *t) {
    if (std::strcmp(c, "NULL") == 0) {
        *ptr = nullptr;
        return nullptr;
    }
    if (*c == '\0') {  // no first character to skip, no address, no type
        *ptr = nullptr;
        return c;
    }
    ++c;  // the underscore, or whatever stands in its place
    // A run longer than an address keeps its last digits: the shift is on
    // an unsigned integer, so the leading ones simply fall off.
    std::uintptr_t address = 0;
    for (int d; (d = hex_digit(*c)) >= 0; ++c) {
        address = (address << 4) | static_cast<std::uintptr_t>(d);
    }
    *ptr = reinterpret_cast<void *>(address);
    if (std::strcmp(c, t) == 0) return nullptr;

    if (!SwigPtrSort) sort_table();

    for (int probed = 0; probed < SwigCacheSize; ++probed) {
        SwigCacheType &slot = SwigCache[SwigLastCache];
        if (slot.stat != 0 && std::strcmp(slot.name, t) == 0 &&
            std::strcmp(slot.mapped, c) == 0) {
            ++slot.stat;
            apply_cast(slot.tp, ptr);
            return nullptr;
        }
        SwigLastCache = (SwigLastCache + 1) % SwigCacheSize;
    }

    const unsigned b = second_byte(t);
    const int end = b == 255 ? SwigPtrN : SwigStart[b + 1];
    for (int i = SwigStart[b]; i < end; ++i) {
        const SwigPtrType &entry = SwigPtrTable[i];
        if (std::strncmp(t, entry.name, static_cast<std::size_t>(entry.len)) != 0) continue;
        const char *tail = t + entry.len;  // t is at least entry.len long here
        for (SwigPtrType *link = entry.next; link != nullptr; link = link->next) {
            if (link->len >= SwigNameMax) return c;
            // The accepted name in place of the expected prefix, same tail.
            char candidate[SwigNameMax + 1];
            std::memcpy(candidate, link->name, static_cast<std::size_t>(link->len));
            std::size_t room = static_cast<std::size_t>(SwigNameMax - link->len);
            std::size_t n = strnlen(tail, room);
            std::memcpy(candidate + link->len, tail, n);
            candidate[link->len + n] = '\0';
            if (std::strcmp(c, candidate) == 0) {
                SwigCacheType &slot = SwigCache[SwigCacheIndex];
                slot.stat = 1;
                slot.tp = link;
                copy_slot_text(slot.name, t);
                copy_slot_text(slot.mapped, c);
                SwigCacheIndex = (SwigCacheIndex + 1) % SwigCacheSize;
                apply_cast(link, ptr);
                return nullptr;
            }
        }
    }
    return c;
}

void SWIG_RegisterMapping(const char *expected, const char *accepted, void *(*cast)(void *)) {
    if (SwigPtrTable.empty()) SwigPtrTable.resize(static_cast<std::size_t>(SwigPtrMax));
    if (SwigPtrN == SwigPtrMax) {
        SwigPtrMax *= 2;
        SwigPtrTable.resize(static_cast<std::size_t>(SwigPtrMax));
    }
    SwigPtrType *entry = nullptr;
    for (int i = 0; i < SwigPtrN && entry == nullptr; ++i) {
        if (std::strcmp(SwigPtrTable[i].name, expected) == 0) entry = &SwigPtrTable[i];
    }
    if (entry == nullptr) {
        entry = &SwigPtrTable[SwigPtrN++];
        *entry = SwigPtrType{expected, text_length(expected), nullptr, nullptr};
    }
    SwigPtrType *last = entry;
    for (SwigPtrType *link = entry->next; link != nullptr; link = link->next) {
        if (std::strcmp(link->name, accepted) == 0) {
            if (cast != nullptr) link->cast = cast;
            return;
        }
        last = link;
    }
    last->next = &SwigPtrLinks.emplace_back(SwigPtrType{accepted, text_length(accepted), cast, nullptr});
    SwigPtrSort = false;
}
