# SPDX-License-Identifier: MIT
"""How 1e6 star places scale over the cores from Python, in one run.

For the classical model and for the IAU 2006 one (Sun, Jupiter and Saturn as
deflectors), through the binding (talvex._engine, float64 arrays in, new
arrays out) and through the library (Observer.apparent on a Stars table):
same-run pairs of one call on one thread and one on all cores, alternating
which goes first, then calls on all cores back to back. Prints the medians,
the median of the pairs' ratios and the one-minute load average beside each
row: other work on the machine moves the ratio, so take the figures from a
quiet machine and say what the load was.
The C-level pairs (no numpy) are talvex_bench's BM_StarScaling.

Run: PYTHONPATH=<build>/python:python python3 bench/bench_scaling.py [DE440-FILE]
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import sys
import time
from collections.abc import Callable

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from timing import cpu_name  # noqa: E402

import talvex  # noqa: E402
from talvex import _engine  # noqa: E402

N = 1_000_000
TT = (2461030.5, 0.375)


def pairs(call: Callable[[int], object], rounds: int) -> tuple[float, float, float, float, float]:
    """Medians of one thread, all cores and their ratio (ms, ms, x), then of as
    many calls on all cores back to back (ms; their workers not idle in
    between), and the load."""
    call(1)
    call(0)
    load = os.getloadavg()[0]
    one, every, ratio = [], [], []
    for i in range(rounds):
        t = {}
        for threads in (1, 0) if i % 2 == 0 else (0, 1):
            start = time.perf_counter()
            call(threads)
            t[threads] = time.perf_counter() - start
        one.append(t[1])
        every.append(t[0])
        ratio.append(t[1] / t[0])
    again = []
    for _ in range(rounds):
        start = time.perf_counter()
        call(0)
        again.append(time.perf_counter() - start)
    return (
        statistics.median(one) * 1e3,
        statistics.median(every) * 1e3,
        statistics.median(ratio),
        statistics.median(again) * 1e3,
        load,
    )


def main() -> None:
    default = pathlib.Path(os.environ.get("TALVEX_EPHEMERIS_DIR", "build/data")) / "de440/JPLEPH"
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ephemeris", nargs="?", type=pathlib.Path, default=default)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    status, message, eph = _engine.open_ephemeris(str(args.ephemeris))
    if status:
        sys.exit(f"bench_scaling: {message}")
    print(f"{cpu_name()}, {os.cpu_count()} logical CPUs; engine threads {_engine.thread_count()}")
    rng = np.random.default_rng(1)
    ra = rng.uniform(0.0, 24.0, N)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, N)))
    pmr, pmd = rng.normal(0.0, 1.0, N), rng.normal(0.0, 10.0, N)
    px, rv = np.abs(rng.normal(0.0, 0.01, N)), rng.normal(0.0, 20.0, N)
    d1, d2, dt = np.array([TT[0]]), np.array([TT[1]]), np.array([69.0])
    stars = talvex.Stars.from_arrays(
        ra_deg=ra * 15.0,
        dec_deg=dec,
        pm_ra_cosdec_mas_yr=rng.normal(0.0, 20.0, N),
        pm_dec_mas_yr=rng.normal(0.0, 20.0, N),
        parallax_mas=rng.uniform(0.1, 20.0, N),
        rv_km_s=rv,
    )
    lib = talvex.load(args.ephemeris)
    t = talvex.timescale().tt_jd(*TT)
    print(f"1e6 stars at one date, medians of {args.rounds} same-run pairs")
    print(
        f"{'':38s} {'1 thread':>10s} {'all cores':>10s} {'ratio':>7s}"
        f" {'back to back':>13s} {'ratio':>7s} {'load':>6s}"
    )
    for name, model in (("classical", _engine.MODEL_CLASSICAL), ("iau2006", _engine.MODEL_IAU2006)):
        options = (model, _engine.EQUATOR_CIRS, _engine.WGS84)
        observer = talvex.Observer(lib, model=name)
        rows = {
            f"{name}: _engine.star_places_model": lambda th, o=options: _engine.star_places_model(
                eph,
                o,
                _engine.APPARENT,
                d1,
                d2,
                dt,
                None,
                None,
                None,
                ra,
                dec,
                pmr,
                pmd,
                px,
                rv,
                threads=th,
            ),
            f"{name}: Observer.apparent": lambda th, o=observer: o.apparent(stars, t, threads=th),
        }
        for label, call in rows.items():
            one, every, ratio, again, load = pairs(call, args.rounds)
            print(
                f"{label:38s} {one:8.2f} ms {every:7.2f} ms {ratio:6.2f}x"
                f" {again:10.2f} ms {one / again:6.2f}x {load:6.1f}"
            )


if __name__ == "__main__":
    main()
