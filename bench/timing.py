# SPDX-License-Identifier: MIT
"""Timing shared by the Python comparison scripts."""
import time


def best_ns_per_call(fn, calls, repeats):
    """Best of `repeats` runs of fn, which makes `calls` calls: nanoseconds per call."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter_ns()
        fn()
        best = min(best, (time.perf_counter_ns() - start) / calls)
    return best
