// SPDX-License-Identifier: MIT
// A persistent pool of worker threads for the array computations: started
// on first use, woken per batch, handing out blocks of indices.
#ifndef TALVEX_ENGINE_THREAD_POOL_H
#define TALVEX_ENGINE_THREAD_POOL_H

#include <cstddef>
#include <functional>

namespace talvex::detail {

// Calls body(begin, end) for consecutive blocks covering [0, n) of at most
// block indices each, on up to threads threads (0 = all cores, 1 = this
// thread only), the calling thread included. Batches of fewer than
// min_parallel indices run on the calling thread, as do batches started
// from inside a block. Batches of several callers at once share the
// workers, served in turn a block at a time. Which thread computes a block
// never changes what it computes.
void parallel_for(std::size_t n, std::size_t block, std::size_t min_parallel, int threads,
                  const std::function<void(std::size_t, std::size_t)> &body);

// The number of threads "all cores" means (at least 1).
int hardware_threads();

}  // namespace talvex::detail

#endif
