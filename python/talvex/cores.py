# SPDX-License-Identifier: MIT
"""How many threads "all cores" means for this process, and the check of a
``threads`` argument.

"All cores" is what the process may actually run on: the CPUs of its
affinity mask (``taskset``, a container's cpuset), further limited by the
CPU quota of its control group where one is set (cgroup v2 ``cpu.max``, or
v1 ``cpu.cfs_quota_us`` / ``cpu.cfs_period_us``), rounded up. Counting the
machine's cores instead runs more threads than there are CPUs to run
them, which costs memory and time.
"""

from __future__ import annotations

import functools
import math
import operator
import os

from .errors import TalvexError

__all__ = ["ThreadCountError", "all_cores", "thread_count"]

#: The most threads a computation is given (far beyond any machine's cores;
#: a larger request is a mistake, not a wish).
MAX_THREADS = 4096


class ThreadCountError(TalvexError, ValueError):
    """A ``threads`` argument that is not a usable number of threads."""


def _quota_cpus() -> float | None:
    """The control group's CPU quota in CPUs, or None when none is set."""
    try:
        with open("/proc/self/cgroup", encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        parts = line.split(":", 2)
        if len(parts) != 3:
            continue
        _, controllers, path = parts
        if controllers == "":  # cgroup v2
            try:
                with open(f"/sys/fs/cgroup{path}/cpu.max", encoding="utf-8") as f:
                    quota, period = f.read().split()[:2]
            except (OSError, ValueError):
                try:  # inside a container the group is mounted as the root
                    with open("/sys/fs/cgroup/cpu.max", encoding="utf-8") as f:
                        quota, period = f.read().split()[:2]
                except (OSError, ValueError):
                    continue
            if quota == "max":
                return None
            try:
                return int(quota) / int(period)
            except (ValueError, ZeroDivisionError):
                return None
        if "cpu" in controllers.split(","):  # cgroup v1
            for base in (
                f"/sys/fs/cgroup/cpu,cpuacct{path}",
                f"/sys/fs/cgroup/cpu{path}",
                "/sys/fs/cgroup/cpu,cpuacct",
                "/sys/fs/cgroup/cpu",
            ):
                try:
                    with open(f"{base}/cpu.cfs_quota_us", encoding="utf-8") as f:
                        quota_us = int(f.read())
                    with open(f"{base}/cpu.cfs_period_us", encoding="utf-8") as f:
                        period_us = int(f.read())
                except (OSError, ValueError):
                    continue
                return quota_us / period_us if quota_us > 0 and period_us > 0 else None
    return None


@functools.lru_cache(maxsize=1)
def all_cores() -> int:
    """The threads "all cores" means here: the CPUs of the affinity mask,
    at most the control group's CPU quota (rounded up); at least 1. Read
    once per process."""
    try:
        cpus = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cpus = os.cpu_count() or 1
    quota = _quota_cpus()
    if quota is not None and quota > 0:
        cpus = min(cpus, math.ceil(quota))
    return max(1, cpus)


def thread_count(threads, what: str = "threads") -> int:
    """``threads`` as the number of threads to run: a whole number from 0
    to :data:`MAX_THREADS`, 0 meaning :func:`all_cores`. A float, a bool or
    a number out of range is refused with a :class:`ThreadCountError` (a
    TalvexError and a ValueError) naming ``what``."""
    if isinstance(threads, bool):
        raise ThreadCountError(f"{what} must be a whole number of threads, not {threads!r}")
    try:
        count = operator.index(threads)
    except TypeError:
        raise ThreadCountError(
            f"{what} must be a whole number of threads (0 for all cores), not {threads!r}"
        ) from None
    if not 0 <= count <= MAX_THREADS:
        raise ThreadCountError(
            f"{what} {count} is out of range: give 0 (all cores) to {MAX_THREADS}"
        )
    return count or all_cores()
