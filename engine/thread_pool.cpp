// SPDX-License-Identifier: MIT
#include "thread_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace talvex::detail {
namespace {

// One caller's batch, on the caller's stack for the length of its call.
struct Batch {
    const std::function<void(std::size_t, std::size_t)> *body = nullptr;
    std::size_t n = 0, block = 1, blocks = 0;
    std::atomic<std::size_t> next{0};  // first index not yet handed out
    int helpers = 0;                   // workers it may have at once
    int active = 0;                    // workers inside it now (pool mutex)
    std::size_t finished = 0;          // blocks done (pool mutex)
};

// Set on the pool's own threads: a batch started from inside a block runs
// on the thread that started it.
thread_local bool on_worker = false;

// Workers shared by every caller. Each open batch is served in turn, one
// block at a time, so that k batches at once get about 1/k of the workers
// each (within a batch's own thread limit), and a batch running alone is
// slowed by a newcomer only by the newcomer's share. The caller works
// through its own batch too, then waits for the blocks that workers hold.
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

    void run(std::size_t n, std::size_t block, int helpers,
             const std::function<void(std::size_t, std::size_t)> &body) {
        Batch b;
        b.body = &body;
        b.n = n;
        b.block = block;
        b.blocks = (n + block - 1) / block;
        b.helpers = helpers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_.push_back(&b);
        }
        if (helpers >= workers())
            wake_.notify_all();
        else
            for (int k = 0; k < helpers; ++k) wake_.notify_one();
        std::size_t mine = 0;
        for (;;) {
            const std::size_t begin = b.next.fetch_add(block, std::memory_order_relaxed);
            if (begin >= n) break;
            body(begin, n - begin < block ? n : begin + block);
            ++mine;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        b.finished += mine;
        // Every block is handed out: no worker may enter the batch any more
        // once it leaves the list, and those inside finish theirs.
        for (std::size_t k = 0; k < open_.size(); ++k)
            if (open_[k] == &b) {
                open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(k));
                break;
            }
        done_.wait(lock, [&b] { return b.finished == b.blocks && b.active == 0; });
    }

private:
    // The next open batch after the last one served that has blocks left
    // and room for one more worker, or null (pool mutex held).
    Batch *pick() {
        const std::size_t count = open_.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = (turn_ + k) % count;
            Batch *b = open_[at];
            if (b->active < b->helpers && b->next.load(std::memory_order_relaxed) < b->n) {
                turn_ = at + 1;
                return b;
            }
        }
        return nullptr;
    }

    void work() {
        on_worker = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Batch *b = nullptr;
            wake_.wait(lock, [&] { return stopping_ || (b = pick()) != nullptr; });
            if (stopping_) return;
            ++b->active;
            lock.unlock();
            const std::size_t begin = b->next.fetch_add(b->block, std::memory_order_relaxed);
            const bool got = begin < b->n;
            if (got) (*b->body)(begin, b->n - begin < b->block ? b->n : begin + b->block);
            lock.lock();
            --b->active;
            if (got) ++b->finished;
            if (b->active == 0 && b->finished == b->blocks) done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    std::vector<Batch *> open_;  // batches with blocks still to hand out
    std::size_t turn_ = 0;       // where the next search for a batch starts
    bool stopping_ = false;
};

// The pool of this process. A child made by fork() has none of its
// parent's threads: it starts a pool of its own (the parent's record is
// left alone, never used again). pool_mutex is taken around every fork, so
// that a child never starts with it held by a thread it does not have
// (one that was starting the parent's workers).
std::mutex pool_mutex;
Pool *pool = nullptr;
pid_t pool_pid = 0;

void before_fork() { pool_mutex.lock(); }
void after_fork() { pool_mutex.unlock(); }
const int fork_handlers = ::pthread_atfork(before_fork, after_fork, after_fork);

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
    if (wanted <= 1 || n < min_parallel || blocks < 2 || on_worker || fork_handlers != 0) {
        for (std::size_t begin = 0; begin < n; begin += block)
            body(begin, n - begin < block ? n : begin + block);
        return;
    }
    Pool &p = the_pool();
    int helpers = wanted - 1;
    if (helpers > p.workers()) helpers = p.workers();
    if (static_cast<std::size_t>(helpers) >= blocks) helpers = static_cast<int>(blocks - 1);
    if (helpers > 0) {
        p.run(n, block, helpers, body);
        return;
    }
    for (std::size_t begin = 0; begin < n; begin += block)
        body(begin, n - begin < block ? n : begin + block);
}

}  // namespace talvex::detail
