# SPDX-License-Identifier: MIT
"""Timing shared by the Python comparison scripts."""
import platform
import time


def best_ns_per_call(fn, calls, repeats):
    """Best of `repeats` runs of fn, which makes `calls` calls: nanoseconds per call."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter_ns()
        fn()
        best = min(best, (time.perf_counter_ns() - start) / calls)
    return best


def cpu_name():
    """The processor's model name, for the figures' heading."""
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"
