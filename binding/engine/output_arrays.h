// SPDX-License-Identifier: MIT
//
// Output arrays of the array calls. A large output (1 MiB and more: the
// places of a catalogue) lives in memory kept from an earlier output of its
// size class once that array is gone, so that a call repeated over one
// catalogue writes into pages already in place. A new numpy array of that
// size is new pages, and their first writes, spread over the pool's
// threads, cost page faults: 1e6 places (18 MB of outputs) took longer to
// fault in than to compute on all cores here. Every element of an output
// is written by the call that makes it, so no output shows an earlier
// call's values.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>

namespace talvex_py {

namespace py = pybind11;

// Memory of at least bytes for an output array (kept memory of the same
// size class, or new pages), or null when none can be mapped. *capacity is
// what the buffer holds, to hand back to release_output_buffer. Called with
// the GIL held, which guards the kept buffers.
void *output_buffer(std::size_t bytes, std::size_t *capacity);

// Takes back a buffer from output_buffer once no array uses it (GIL held):
// kept for the next output of its class while all kept memory stays within
// 64 MiB, else unmapped.
void release_output_buffer(void *buffer, std::size_t capacity);

// Outputs below this size are plain numpy arrays.
constexpr std::size_t kKeptOutputBytes = std::size_t{1} << 20;

// A C-ordered array (a py::array_t) of n elements for a call to fill.
template <class Array>
Array output_array(std::size_t n) {
    using T = typename Array::value_type;
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kKeptOutputBytes) return Array(static_cast<py::ssize_t>(n));
    std::size_t capacity = 0;
    void *buffer = output_buffer(bytes, &capacity);
    if (buffer == nullptr) return Array(static_cast<py::ssize_t>(n));
    // The capsule owns the buffer; numpy holds the capsule as the array's
    // base, so the buffer goes back when the last view of it does.
    struct Owned {
        void *buffer;
        std::size_t capacity;
    };
    auto *owned = new Owned{buffer, capacity};
    py::capsule owner(owned, [](void *p) {
        auto *o = static_cast<Owned *>(p);
        release_output_buffer(o->buffer, o->capacity);
        delete o;
    });
    return Array({static_cast<py::ssize_t>(n)}, {static_cast<py::ssize_t>(sizeof(T))},
                 static_cast<T *>(buffer), owner);
}

}  // namespace talvex_py
