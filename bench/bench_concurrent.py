# SPDX-License-Identifier: MIT
"""Concurrent Python callers sharing the engine's pool.

K Python threads each call obs.apparent(1e6 stars) at once (all cores,
threads=0): the engine's pool serves their batches in turn, so together they
should take about as long as the same K calls one after another. Prints the
medians of both and their ratio, with each variant's single call. Run with
the built extension on the path:

    PYTHONPATH=build/python:python python3 bench/bench_concurrent.py

The ephemeris: --ephemeris, else $TALVEX_EPHEMERIS_DIR/JPLEPH (default
build/data/JPLEPH).
"""
from __future__ import annotations

import argparse
import os
import pathlib
import platform
import statistics
import threading
import time
import types

import numpy as np

import talvex

TT_JD = (2461030.5, 0.375)  # 2026-01-01 21:00 TT


def cpu_name() -> str:
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def catalog(n: int, seed: int) -> talvex.Stars:
    rng = np.random.default_rng(seed)
    return talvex.Stars.from_arrays(
        ra_deg=rng.uniform(0.0, 360.0, n), dec_deg=np.degrees(np.arcsin(rng.uniform(-1, 1, n))),
        pm_ra_cosdec_mas_yr=rng.normal(0.0, 20.0, n), pm_dec_mas_yr=rng.normal(0.0, 20.0, n),
        parallax_mas=rng.uniform(0.1, 20.0, n), rv_km_s=rng.normal(0.0, 30.0, n))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", type=pathlib.Path,
                        default=pathlib.Path(os.environ.get("TALVEX_EPHEMERIS_DIR", "build/data"))
                        / "JPLEPH")
    parser.add_argument("--stars", type=int, default=1_000_000)
    parser.add_argument("--callers", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    t = types.SimpleNamespace(tt1=TT_JD[0], tt2=TT_JD[1], delta_t_s=69.2)
    with talvex.load(args.ephemeris) as eph:
        obs = talvex.Observer(eph)
        catalogs = [catalog(args.stars, seed) for seed in range(args.callers)]
        want = [obs.apparent(c, t).ra_h for c in catalogs]

        def one(k: int) -> None:
            got = obs.apparent(catalogs[k], t).ra_h
            if not np.array_equal(got, want[k]):
                raise SystemExit("a concurrent caller got another answer than alone")

        def sequential() -> float:
            start = time.perf_counter()
            for k in range(args.callers):
                one(k)
            return time.perf_counter() - start

        def concurrent() -> float:
            barrier = threading.Barrier(args.callers + 1)

            def run(k: int) -> None:
                barrier.wait()
                one(k)

            threads = [threading.Thread(target=run, args=(k,)) for k in range(args.callers)]
            for thread in threads:
                thread.start()
            barrier.wait()
            start = time.perf_counter()
            for thread in threads:
                thread.join()
            return time.perf_counter() - start

        seq, conc, alone = [], [], []
        for _ in range(args.rounds):
            seq.append(sequential())
            conc.append(concurrent())
            start = time.perf_counter()
            one(0)
            alone.append(time.perf_counter() - start)

    s, c, a = (statistics.median(v) * 1e3 for v in (seq, conc, alone))
    print(f"{cpu_name()}, {os.cpu_count()} logical CPUs")
    print(f"obs.apparent of {args.stars} stars, all cores, medians of {args.rounds} rounds:")
    print(f"  one call alone                         {a:8.1f} ms")
    print(f"  {args.callers} calls one after another             {s:8.1f} ms")
    print(f"  {args.callers} calls from {args.callers} threads at once         {c:8.1f} ms")
    print(f"  concurrent / sequential                {c / s:8.2f}")


if __name__ == "__main__":
    main()
