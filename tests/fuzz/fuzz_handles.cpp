// SPDX-License-Identifier: MIT
// The handle reader on arbitrary text and expected types, with equivalences
// registered: no crash, no read past the text, and a successful read of an
// exact type gives back the address the text spells.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "swig_ptr.h"

namespace {
// A conversion that moves the address, to see it applied through a link.
void *shift_by_one(void *p) {
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(p) + 1);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SWIG_RegisterMapping("_body_p", "_planet_p", nullptr);
    SWIG_RegisterMapping("_cat", "_star", shift_by_one);
    SWIG_RegisterMapping("_long", "_unsigned_long", nullptr);
    SWIG_RegisterMapping("_x", "_y", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const std::string expected = in.text(300);
    const std::string handle = in.text(400);
    void *ptr = nullptr;
    const char *given = SWIG_GetPtr(handle.c_str(), &ptr, expected.c_str());
    if (given == nullptr && handle.size() > 1 && handle != "NULL" &&
        handle.substr(1) == "0" + expected) {
        if (ptr != nullptr) std::abort();  // "_0<type>" is the null address
    }
    // Writing a handle and reading it back with its own type is exact.
    char buf[128];
    const void *address = reinterpret_cast<const void *>(in.take<uintptr_t>());
    SWIG_MakePtr(buf, address, "_cat_entry_p");
    void *back = nullptr;
    if (SWIG_GetPtr(buf, &back, "_cat_entry_p") != nullptr || back != address) std::abort();
    return 0;
}
