# SPDX-License-Identifier: MIT
""""All cores" means the CPUs the process may run on: the affinity mask
(taskset, a container's cpuset), in the engine and in the library alike."""
import os
import subprocess
import sys

import pytest

PROBE = """
import os, sys
os.sched_setaffinity(0, {cpus})
import talvex._engine as engine
from talvex import cores
print(engine.thread_count(), cores.all_cores())
"""


@pytest.mark.parametrize("count", [1, 2])
def test_the_affinity_mask_sets_all_cores(count):
    mine = sorted(os.sched_getaffinity(0))
    if len(mine) < count:
        pytest.skip(f"this process may run on {len(mine)} CPU(s)")
    cpus = set(mine[:count])
    result = subprocess.run([sys.executable, "-c", PROBE.format(cpus=cpus)], capture_output=True,
                            text=True, timeout=120, env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    engine_count, library_count = map(int, result.stdout.split())
    assert engine_count == library_count == count
