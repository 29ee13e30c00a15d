// SPDX-License-Identifier: MIT
// The engine's thread pool: batches of concurrent callers share the workers
// (each gets helpers, none is left to its own thread), every caller gets
// the one-thread answer, and a process forked while the pool is starting
// can still compute.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "real_ephemeris.h"
#include "talvex_engine.h"
#include "thread_pool.h"

namespace {

using talvex::detail::hardware_threads;
using talvex::detail::parallel_for;

constexpr std::size_t kNoBlock = ~std::size_t{0};

// Two callers at once: while the first caller's long batch runs, a second
// caller's batch gets workers of its own (not only its calling thread), and
// the first keeps some while the second runs.
TEST(EngineSharedPool, ConcurrentBatchesShareTheWorkers) {
    if (hardware_threads() < 4) GTEST_SKIP() << "needs at least four cores";
    std::mutex mutex;
    std::set<std::thread::id> first_during_second, second;
    std::atomic<bool> first_started{false}, second_running{false}, second_done{false};
    auto id = [] { return std::this_thread::get_id(); };
    std::thread first([&] {
        parallel_for(100000, 1, 1, 0, [&](std::size_t, std::size_t) {
            first_started = true;
            if (second_done) return;
            if (second_running) {
                std::lock_guard<std::mutex> lock(mutex);
                first_during_second.insert(id());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
    });
    while (!first_started) std::this_thread::yield();
    second_running = true;
    parallel_for(400, 1, 1, 0, [&](std::size_t, std::size_t) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            second.insert(id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    });
    second_running = false;
    second_done = true;
    first.join();
    EXPECT_GE(second.size(), 3u) << "the second caller ran on its own thread only";
    EXPECT_GE(first_during_second.size(), 2u) << "the first caller lost its workers";
}

// A call returns only once every block has run, exactly once, and what the
// blocks wrote is there to read: whether the caller's own blocks end first
// and it waits for a worker's slow block (briefly, or past its spin into a
// sleep), or the workers come back to the turn because a second batch opens
// in the middle of the first.
struct SlowBlockCase {
    const char *name;
    int threads;              // of the call (0 = all cores)
    std::size_t slow_block;   // the block that sleeps
    int sleep_us;             // how long it sleeps
    bool second_caller;       // a concurrent batch opens while it runs
};

class PoolWaits : public ::testing::TestWithParam<SlowBlockCase> {};

TEST_P(PoolWaits, EveryBlockRunsOnceBeforeTheCallReturns) {
    const SlowBlockCase c = GetParam();
    if (hardware_threads() < 2) GTEST_SKIP() << "one core: no workers to wait for";
    constexpr std::size_t kBlocks = 64, kBlock = 16, n = kBlocks * kBlock - 5;
    for (int round = 0; round < 4; ++round) {
        std::vector<int> runs(kBlocks, 0);  // each block writes only its own
        std::vector<double> out(n, 0.0);
        std::atomic<bool> second_go{false};
        std::thread second;
        if (c.second_caller)
            second = std::thread([&] {
                while (!second_go) std::this_thread::yield();
                std::atomic<std::size_t> seen{0};
                parallel_for(4096, 8, 1, 0, [&](std::size_t b, std::size_t e) {
                    seen.fetch_add(e - b, std::memory_order_relaxed);
                });
                EXPECT_EQ(seen.load(), 4096u);
            });
        parallel_for(n, kBlock, 1, c.threads, [&](std::size_t begin, std::size_t end) {
            const std::size_t block = begin / kBlock;
            if (block == 1) second_go = true;
            if (block == c.slow_block)
                std::this_thread::sleep_for(std::chrono::microseconds(c.sleep_us));
            for (std::size_t k = begin; k < end; ++k) out[k] = static_cast<double>(k) + 0.5;
            ++runs[block];
        });
        if (second.joinable()) second.join();
        for (std::size_t b = 0; b < kBlocks; ++b)
            ASSERT_EQ(runs[b], 1) << c.name << ": block " << b << ", round " << round;
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(out[k], static_cast<double>(k) + 0.5) << c.name << ": index " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EngineSharedPool, PoolWaits,
    ::testing::Values(SlowBlockCase{"no slow block", 0, kNoBlock, 0, false},
                      SlowBlockCase{"last block within the spin", 0, 63, 50, false},
                      SlowBlockCase{"last block past the spin", 0, 63, 3000, false},
                      SlowBlockCase{"first block past the spin", 0, 0, 3000, false},
                      SlowBlockCase{"three threads, slow middle block", 3, 30, 2000, false},
                      SlowBlockCase{"a second caller meanwhile", 0, 40, 2000, true},
                      SlowBlockCase{"two threads and a second caller", 2, 63, 1000, true}),
    [](const ::testing::TestParamInfo<SlowBlockCase> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Callers with different thread counts and kinds of call at once, each equal
// to the one-thread answer bit for bit.
TEST(EngineSharedPool, MixedConcurrentCallersGetTheOneThreadAnswers) {
    const std::string path = (talvex::testing::real_ephemeris_dir() / "JPLEPH").string();
    talvex_ephemeris *eph = nullptr;
    char message[256];
    ASSERT_EQ(talvex_ephemeris_open(path.c_str(), &eph, message, sizeof message), 0) << message;
    const std::size_t n = 70000;
    std::vector<double> ra(n), dec(n), par(n), pm(n);
    for (std::size_t k = 0; k < n; ++k) {
        ra[k] = 24.0 * static_cast<double>(k) / static_cast<double>(n);
        dec[k] = -89.0 + 178.0 * static_cast<double>((k * 7919) % n) / static_cast<double>(n);
        par[k] = 1e-3 * static_cast<double>(k % 100);
        pm[k] = static_cast<double>(k % 13) - 6.0;
    }
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph, 2461395.5, 0.125, 69.184, nullptr, &f), 0);
    auto stars = [&](int threads, std::vector<double> &r, std::vector<double> &d) {
        std::vector<short> s(n);
        talvex_star_places(&f, TALVEX_APPARENT, n, ra.data(), dec.data(), pm.data(), pm.data(),
                           par.data(), nullptr, r.data(), d.data(), s.data(), threads);
    };
    auto catalog = [&](int threads, std::vector<double> &r, std::vector<double> &d) {
        std::vector<short> s(n);
        std::vector<double> ra_deg(n);
        for (std::size_t k = 0; k < n; ++k) ra_deg[k] = ra[k] * 15.0;
        talvex_catalog_places(&f, TALVEX_VIRTUAL, n, TALVEX_MODERN_UNITS, TALVEX_NAN_IS_ZERO,
                              2457389.0, ra_deg.data(), dec.data(), pm.data(), pm.data(),
                              par.data(), nullptr, r.data(), d.data(), s.data(), threads);
    };
    std::vector<double> want_r(n), want_d(n), want_cr(n), want_cd(n);
    stars(1, want_r, want_d);
    catalog(1, want_cr, want_cd);
    const int counts[] = {0, 2, 5, 0, 1, 3, 0, 0};
    std::vector<int> ok(std::size(counts), 0);
    std::vector<std::thread> callers;
    for (std::size_t t = 0; t < std::size(counts); ++t) {
        callers.emplace_back([&, t] {
            std::vector<double> r(n), d(n);
            bool same = true;
            for (int round = 0; round < 3; ++round) {
                if (t % 2 == 0) {
                    stars(counts[t], r, d);
                    same = same && r == want_r && d == want_d;
                } else {
                    catalog(counts[t], r, d);
                    same = same && r == want_cr && d == want_cd;
                }
            }
            ok[t] = same;
        });
    }
    for (auto &c : callers) c.join();
    for (std::size_t t = 0; t < std::size(counts); ++t) EXPECT_TRUE(ok[t]) << "caller " << t;
    talvex_ephemeris_close(eph);
}

// A child forked while another thread starts the pool (the first parallel
// call of a process) computes in parallel and ends: it never inherits the
// pool's lock held by a thread it does not have. Each trial is a fresh
// process whose main thread forks as fast as it can while its second thread
// makes the first parallel call.
TEST(ThreadPoolFork, AChildForkedWhileThePoolStartsFinishes) {
    if (hardware_threads() < 2) GTEST_SKIP() << "one core: no pool to start";
    auto work = [] {
        std::atomic<std::size_t> sum{0};
        parallel_for(1 << 16, 64, 1, 0, [&](std::size_t begin, std::size_t end) {
            sum.fetch_add(end - begin, std::memory_order_relaxed);
        });
        return sum.load() == (1u << 16);
    };
    constexpr int kTrials = 12;
    int hung_children = 0, forks = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        int pipe_fd[2];
        ASSERT_EQ(::pipe(pipe_fd), 0);
        const pid_t trial_pid = ::fork();
        ASSERT_GE(trial_pid, 0);
        if (trial_pid == 0) {
            ::close(pipe_fd[0]);
            std::atomic<bool> started{false}, done{false};
            std::thread starter([&] {
                started = true;
                work();
                done = true;
            });
            while (!started) {
            }
            std::vector<pid_t> children;
            while (!done && children.size() < 32) {
                const pid_t child = ::fork();
                if (child == 0) ::_exit(work() ? 0 : 2);
                if (child > 0) children.push_back(child);
            }
            starter.join();
            int hung = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            for (pid_t child : children) {
                int status = 0;
                while (::waitpid(child, &status, WNOHANG) == 0) {
                    if (std::chrono::steady_clock::now() > deadline) {
                        ::kill(child, SIGKILL);
                        ::waitpid(child, &status, 0);
                        ++hung;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            const int report[2] = {hung, static_cast<int>(children.size())};
            const bool written = ::write(pipe_fd[1], report, sizeof report) ==
                                 static_cast<ssize_t>(sizeof report);
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe_fd[1]);
        int report[2] = {0, 0};
        const bool read_all =
            ::read(pipe_fd[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
        ::close(pipe_fd[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(trial_pid, &status, 0), trial_pid);
        ASSERT_TRUE(read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        hung_children += report[0];
        forks += report[1];
    }
    EXPECT_EQ(hung_children, 0) << "of " << forks << " children forked while the pool started";
    EXPECT_GT(forks, 0);
}

}  // namespace
