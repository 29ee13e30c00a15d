// SPDX-License-Identifier: MIT
// The memory of large output arrays, kept between calls (output_arrays.h).
#include "output_arrays.h"

#include <sys/mman.h>

#include <vector>

namespace talvex_py {
namespace {

// Size classes are whole huge pages (2 MiB), so that outputs of nearly the
// same length share a class and every buffer is whole pages of the kind
// asked for below.
constexpr std::size_t kGranule = std::size_t{2} << 20;
// At most this much memory is kept for later outputs.
constexpr std::size_t kKeptBytes = std::size_t{64} << 20;

struct Kept {
    void *buffer;
    std::size_t capacity;
};

// Never destroyed: arrays may outlive the module's statics at exit.
std::vector<Kept> &kept() {
    static auto *k = new std::vector<Kept>();
    return *k;
}
std::size_t kept_bytes = 0;

}  // namespace

void *output_buffer(std::size_t bytes, std::size_t *capacity) {
    const std::size_t size = (bytes + kGranule - 1) / kGranule * kGranule;
    std::vector<Kept> &k = kept();
    for (std::size_t i = 0; i < k.size(); ++i)
        if (k[i].capacity == size) {
            void *buffer = k[i].buffer;
            kept_bytes -= size;
            k.erase(k.begin() + static_cast<std::ptrdiff_t>(i));
            *capacity = size;
            return buffer;
        }
    void *buffer =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (buffer == MAP_FAILED) return nullptr;
    // Huge pages where the system grants them on request: a fault per
    // 2 MiB instead of per 4 KiB (numpy asks the same for its large arrays).
    ::madvise(buffer, size, MADV_HUGEPAGE);
    *capacity = size;
    return buffer;
}

void release_output_buffer(void *buffer, std::size_t capacity) {
    if (kept_bytes + capacity > kKeptBytes) {
        ::munmap(buffer, capacity);
        return;
    }
    // Kept as they are: marking them free for the kernel to reclaim
    // (MADV_FREE) cost 1-2 ms per 1e6 places here; the bound above limits
    // what is kept instead.
    kept().push_back({buffer, capacity});
    kept_bytes += capacity;
}

}  // namespace talvex_py
