// SPDX-License-Identifier: MIT
// Reads of a DE file, for the classical reader and the ephemeris objects.
#include "de_layout.h"

#include <unistd.h>

#include <cerrno>

namespace talvex::detail {

bool read_exactly(int fd, void *buffer, std::size_t size, long long offset) {
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

}  // namespace talvex::detail
