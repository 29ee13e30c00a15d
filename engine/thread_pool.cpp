// SPDX-License-Identifier: MIT
#include "thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace talvex::detail {
namespace {

// One caller's batch, on the caller's stack for the length of its call.
struct Batch {
    const std::function<void(std::size_t, std::size_t)> *body = nullptr;
    std::size_t n = 0, block = 1;
    int helpers = 0;  // workers it may have at once
    // First index not yet handed out, on a cache line of its own: every
    // block taken writes it, and the fields above are read by every block.
    alignas(64) std::atomic<std::size_t> next{0};
    // Workers inside it now: raised under the pool's mutex, lowered by a
    // worker as its last touch of the batch, once its blocks are done.
    alignas(64) std::atomic<int> active{0};
};

// Set on the pool's own threads: a batch started from inside a block runs
// on the thread that started it.
thread_local bool on_worker = false;

// A short wait in a spin loop, telling the processor so.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Takes a mutex held only for a few instructions at a time by spinning
// briefly before sleeping on it: a thread that sleeps on a mutex must be
// woken by the holder, and threads queued on one mutex wake one after
// another, each after its processor has woken (30 to 200 microseconds on
// this virtual machine when idle).
void lock_briefly(std::mutex &m) {
    for (int k = 0; k < 512; ++k) {
        if (m.try_lock()) return;
        relax();
    }
    m.lock();
}

// Workers shared by every caller. Each open batch is served in turn, one
// block at a time, so that k batches at once get about 1/k of the workers
// each (within a batch's own thread limit), and a batch running alone is
// slowed by a newcomer only by the newcomer's share. While a batch is the
// only one open, a worker inside it takes block after block without the
// pool's mutex (the turn can only go back to the same batch); it returns
// to the turn as soon as another batch opens. The caller works through its
// own batch too, then waits for the blocks that workers hold.
//
// Idle workers sleep on a counter of batches opened (a futex), not on a
// condition variable: each wakes on its own, instead of waking into the
// condition variable's mutex behind the others.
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
        opened_.fetch_add(1, std::memory_order_release);
        opened_.notify_all();
        for (auto &t : threads_) t.join();
    }

    int workers() const { return static_cast<int>(threads_.size()); }

    void run(std::size_t n, std::size_t block, int helpers,
             const std::function<void(std::size_t, std::size_t)> &body) {
        Batch b;
        b.body = &body;
        b.n = n;
        b.block = block;
        b.helpers = helpers;
        lock_briefly(mutex_);
        open_.push_back(&b);
        open_count_.store(open_.size(), std::memory_order_relaxed);
        mutex_.unlock();
        opened_.fetch_add(1, std::memory_order_release);
        if (helpers >= workers())
            opened_.notify_all();
        else
            for (int k = 0; k < helpers; ++k) opened_.notify_one();
        for (;;) {
            const std::size_t begin = b.next.fetch_add(block, std::memory_order_relaxed);
            if (begin >= n) break;
            body(begin, n - begin < block ? n : begin + block);
        }
        // Every block is handed out: no worker may enter the batch any more
        // once it leaves the list, and those inside finish theirs.
        lock_briefly(mutex_);
        for (std::size_t k = 0; k < open_.size(); ++k)
            if (open_[k] == &b) {
                open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(k));
                open_count_.store(open_.size(), std::memory_order_relaxed);
                break;
            }
        mutex_.unlock();
        wait_for_workers(b);
    }

private:
    // Returns once no worker is inside b. The blocks still running take at
    // most a block's time: spin for up to 200 microseconds, then sleep
    // until a worker leaves a batch.
    void wait_for_workers(const Batch &b) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (unsigned k = 1;; ++k) {
            if (b.active.load(std::memory_order_acquire) == 0) return;
            relax();
            if (k % 64 == 0 && std::chrono::steady_clock::now() > until) break;
        }
        for (;;) {
            const unsigned seen = left_.load(std::memory_order_acquire);
            if (b.active.load(std::memory_order_acquire) == 0) return;
            left_.wait(seen, std::memory_order_acquire);
        }
    }

    // The next open batch after the last one served that has blocks left
    // and room for one more worker, or null (pool mutex held).
    Batch *pick() {
        const std::size_t count = open_.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t at = (turn_ + k) % count;
            Batch *b = open_[at];
            if (b->active.load(std::memory_order_relaxed) < b->helpers &&
                b->next.load(std::memory_order_relaxed) < b->n) {
                turn_ = at + 1;
                return b;
            }
        }
        return nullptr;
    }

    void work() {
        on_worker = true;
        for (;;) {
            // Read before looking for a batch: one opened after the look
            // has moved the counter, and the sleep below returns at once.
            const unsigned seen = opened_.load(std::memory_order_acquire);
            lock_briefly(mutex_);
            if (stopping_) {
                mutex_.unlock();
                return;
            }
            Batch *b = pick();
            if (b) b->active.fetch_add(1, std::memory_order_relaxed);
            mutex_.unlock();
            if (b == nullptr) {
                opened_.wait(seen, std::memory_order_acquire);
                continue;
            }
            const std::size_t n = b->n, block = b->block;
            for (;;) {
                const std::size_t begin = b->next.fetch_add(block, std::memory_order_relaxed);
                if (begin >= n) break;
                (*b->body)(begin, n - begin < block ? n : begin + block);
                // Another batch is waiting for its turn (or this one has
                // left the list, its blocks all handed out).
                if (open_count_.load(std::memory_order_relaxed) != 1) break;
            }
            // The last touch of b: its caller may return as soon as it
            // sees no worker inside.
            b->active.fetch_sub(1, std::memory_order_release);
            left_.fetch_add(1, std::memory_order_release);
            left_.notify_all();
        }
    }

    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<Batch *> open_;  // batches with blocks still to hand out
    std::size_t turn_ = 0;       // where the next search for a batch starts
    bool stopping_ = false;
    // open_.size(), readable without the mutex (written under it).
    std::atomic<std::size_t> open_count_{0};
    // Batches opened and workers' exits from a batch, counted (wrapping)
    // for the sleeps of idle workers and of callers waiting for workers.
    std::atomic<unsigned> opened_{0}, left_{0};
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

namespace {

// The CPU quota of the process's control group in CPUs (cgroup v2
// cpu.max "QUOTA PERIOD", or v1 cpu.cfs_quota_us / cpu.cfs_period_us),
// or 0 when none is set or none can be read.
double quota_cpus() {
    auto read_pair = [](const std::string &path, double &a, double &b) {
        std::ifstream f(path);
        std::string first, second;
        if (!(f >> first >> second) || first == "max") return false;
        char *end = nullptr;
        a = std::strtod(first.c_str(), &end);
        if (*end != '\0') return false;
        b = std::strtod(second.c_str(), &end);
        return *end == '\0' && a > 0.0 && b > 0.0;
    };
    auto read_one = [](const std::string &path, double &v) {
        std::ifstream f(path);
        return static_cast<bool>(f >> v);
    };
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        const auto first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        double quota = 0.0, period = 0.0;
        if (controllers.empty()) {  // v2; inside a container the group is the root
            if (read_pair("/sys/fs/cgroup" + path + "/cpu.max", quota, period) ||
                read_pair("/sys/fs/cgroup/cpu.max", quota, period))
                return quota / period;
        } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            for (const std::string &base : {"/sys/fs/cgroup/cpu,cpuacct" + path,
                                           "/sys/fs/cgroup/cpu" + path,
                                           std::string("/sys/fs/cgroup/cpu,cpuacct"),
                                           std::string("/sys/fs/cgroup/cpu")}) {
                if (read_one(base + "/cpu.cfs_quota_us", quota) &&
                    read_one(base + "/cpu.cfs_period_us", period))
                    return quota > 0.0 && period > 0.0 ? quota / period : 0.0;
            }
        }
    }
    return 0.0;
}

}  // namespace

int hardware_threads() {
    // What "all cores" means: the CPUs of the affinity mask (taskset, a
    // container's cpuset), at most the control group's CPU quota rounded
    // up, at least one. Asked of the system once: it reads /proc and /sys.
    static const int n = [] {
        int cpus = 0;
        cpu_set_t mask;
        if (::sched_getaffinity(0, sizeof mask, &mask) == 0) cpus = CPU_COUNT(&mask);
        if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
        if (cpus <= 0) cpus = 1;
        const double quota = quota_cpus();
        if (quota > 0.0 && std::ceil(quota) < cpus) cpus = static_cast<int>(std::ceil(quota));
        return cpus < 1 ? 1 : cpus;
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
