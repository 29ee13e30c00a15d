// SPDX-License-Identifier: MIT
#include "thread_pool.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace talvex::detail {
namespace {

class Pool {
public:
    explicit Pool(int workers) {
        for (int k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
    }

    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto &t : threads_) t.join();
    }

    int workers() const { return static_cast<int>(threads_.size()); }

    // Runs one batch with up to helpers workers besides the caller; false
    // when another batch holds the pool.
    bool run(std::size_t n, std::size_t block, int helpers,
             const std::function<void(std::size_t, std::size_t)> &body) {
        std::unique_lock<std::mutex> owner(batch_, std::try_to_lock);
        if (!owner.owns_lock()) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            body_ = &body;
            n_ = n;
            block_ = block;
            next_.store(0, std::memory_order_relaxed);
            invited_ = helpers;
            active_ = 0;
            ++generation_;
        }
        wake_.notify_all();
        drain();
        std::unique_lock<std::mutex> lock(mutex_);
        // No worker may join this batch any more; wait for those that did.
        invited_ = 0;
        done_.wait(lock, [this] { return active_ == 0; });
        body_ = nullptr;
        return true;
    }

private:
    void drain() {
        for (;;) {
            const std::size_t begin = next_.fetch_add(block_, std::memory_order_relaxed);
            if (begin >= n_) return;
            const std::size_t end = n_ - begin < block_ ? n_ : begin + block_;
            (*body_)(begin, end);
        }
    }

    void work() {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && invited_ > 0); });
            if (stopping_) return;
            seen = generation_;
            --invited_;
            ++active_;
            lock.unlock();
            drain();
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex batch_;  // held by the caller whose batch runs
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(std::size_t, std::size_t)> *body_ = nullptr;
    std::size_t n_ = 0, block_ = 1;
    std::atomic<std::size_t> next_{0};
    int invited_ = 0, active_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

// The pool of this process. A child made by fork() has none of its
// parent's threads: it starts a pool of its own (the parent's record is
// left alone, never used again).
std::mutex pool_mutex;
Pool *pool = nullptr;
pid_t pool_pid = 0;

Pool &the_pool() {
    std::lock_guard<std::mutex> lock(pool_mutex);
    if (pool == nullptr || pool_pid != ::getpid()) {
        pool = new Pool(hardware_threads() - 1);  // lives as long as the process
        pool_pid = ::getpid();
    }
    return *pool;
}

}  // namespace

int hardware_threads() {
    // Asked of the system once: the query reads /sys and costs microseconds.
    static const int n = [] {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores == 0 ? 1 : static_cast<int>(cores);
    }();
    return n;
}

void parallel_for(std::size_t n, std::size_t block, std::size_t min_parallel, int threads,
                  const std::function<void(std::size_t, std::size_t)> &body) {
    if (n == 0) return;
    if (block == 0) block = 1;
    const int wanted = threads <= 0 ? hardware_threads() : threads;
    const std::size_t blocks = (n + block - 1) / block;
    if (wanted <= 1 || n < min_parallel || blocks < 2) {
        for (std::size_t begin = 0; begin < n; begin += block)
            body(begin, n - begin < block ? n : begin + block);
        return;
    }
    Pool &p = the_pool();
    int helpers = wanted - 1;
    if (helpers > p.workers()) helpers = p.workers();
    if (static_cast<std::size_t>(helpers) >= blocks) helpers = static_cast<int>(blocks - 1);
    if (helpers > 0 && p.run(n, block, helpers, body)) return;
    for (std::size_t begin = 0; begin < n; begin += block)
        body(begin, n - begin < block ? n : begin + block);
}

}  // namespace talvex::detail
