# SPDX-License-Identifier: MIT
"""Speed of the satellites: SGP4/SDP4 states of Debian gpredict's 979-TLE
catalog against the sgp4 package's SatrecArray (one thread, and all cores
against one), and one day of passes of the whole catalog over Paris against
Skyfield's EarthSatellite.find_events; all in the same run.

    PYTHONPATH=build/python:python python3 bench/bench_satellites.py [--ephemeris PATH]
        [--dates 1440] [--repeats 3] [--passes-rounds 3] [--skip-skyfield]

PATH: a DE440 file (default build/data/de440/JPLEPH). Ratios below 1 mean
talvex is faster. Each ratio is the median over the rounds of the ratio of
two timings taken one after the other (on a machine that others load, the
pairs share its load); the load average is printed with the figures.
"""
import argparse
import os
import platform
import statistics
import sys
import time
import warnings

# Nothing measured here multiplies matrices, but numpy's OpenBLAS starts a
# thread per core at import that spins for a while: on one thread, so that
# the timings are of the propagators' threads alone.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import talvex  # noqa: E402
from talvex import satellites  # noqa: E402
from talvex._native import engine  # noqa: E402

GPREDICT = "/usr/share/gpredict/data/satdata/satellites.dat"


def best_s(fn, repeats):
    best = float("inf")
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def load_average() -> str:
    """The 1, 5 and 15 minute load averages."""
    return ", ".join(f"{v:.1f}" for v in os.getloadavg())


def cpu_name() -> str:
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", default="build/data/de440/JPLEPH")
    parser.add_argument("--tle", default=GPREDICT)
    parser.add_argument("--dates", type=int, default=1440)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--passes-rounds", type=int, default=3,
                        help="same-run pairs of talvex's and Skyfield's passes")
    parser.add_argument("--skip-skyfield", action="store_true")
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    from sgp4.api import Satrec, SatrecArray

    cats = satellites.load_tle(args.tle)
    n, m = len(cats), args.dates
    cores = engine().thread_count()
    print(f"CPU: {cpu_name()}, {os.cpu_count()} logical CPUs, {cores} engine threads")
    print(f"catalog: {args.tle}: {n} satellites, {m} dates over one day")

    jd = np.full(m, 2458139.5)
    fr = np.arange(m) / m
    models = cats.native()
    arr = SatrecArray([Satrec.twoline2rv(*r.lines) for r in cats.records])
    print(f"load average at the start: {load_average()}")
    rounds = []
    for _ in range(max(args.repeats, 3)):
        theirs, _ = best_s(lambda: arr.sgp4(jd, fr), 1)
        one, _ = best_s(lambda: engine().sat_states(models, jd, fr, 0.0, 1), 1)
        every, _ = best_s(lambda: engine().sat_states(models, jd, fr, 0.0, 0), 1)
        rounds.append((theirs, one, every))
    theirs, one, every = (statistics.median(r[k] for r in rounds) for k in range(3))
    vs_sgp4 = statistics.median(r[1] / r[0] for r in rounds)
    scaling = statistics.median(r[1] / r[2] for r in rounds)
    per = 1e9 / (n * m)
    print(f"\npropagation (TEME states, medians of {len(rounds)} rounds)   ns/state   ratio")
    print(f"  sgp4 SatrecArray                {theirs * per:8.1f}")
    print(f"  talvex, 1 thread                {one * per:8.1f}   {vs_sgp4:.3f} x SatrecArray"
          "   (goal <= 0.5)")
    print(f"  talvex, all cores               {every * per:8.1f}   {scaling:.1f} x one thread"
          "   (goal >= 8)")
    print(f"  load average: {load_average()}")

    eph = talvex.load(args.ephemeris)
    ts = talvex.timescale()
    t0, t1 = ts.utc(2018, 1, 21), ts.utc(2018, 1, 22)
    lat, lon, h = 48.8567, 2.3508, 35.0
    obs = talvex.Observer(eph, talvex.Site(lat, lon, h))
    satellites.find_passes(obs, cats, t0, t1)  # the Sun's and the Earth's data read once
    ours, found = best_s(lambda: satellites.find_passes(obs, cats, t0, t1), args.repeats)
    rises = sum(1 for p in found for e in p.events if e.event == "rise")
    print("\none day of passes, the whole catalog, Paris, altitude 0")
    print(f"  talvex find_passes, all cores   {ours:8.3f} s   {len(found)} passes, {rises} rises")
    print(f"  load average: {load_average()}")
    if args.skip_skyfield:
        return 0
    try:
        from skyfield.api import EarthSatellite, load, wgs84
    except ImportError:
        print("  Skyfield is not installed")
        return 0
    sts = load.timescale(builtin=True)
    topos = wgs84.latlon(lat, lon, elevation_m=h)
    s0, s1 = sts.tt_jd(t0.tt1, t0.tt2), sts.tt_jd(t1.tt1, t1.tt2)
    sky = [EarthSatellite(*r.lines, ts=sts) for r in cats.records]

    def skyfield_passes():
        count = 0
        for s in sky:
            _, kinds = s.find_events(topos, s0, s1, altitude_degrees=0.0)
            count += int(np.count_nonzero(kinds == 0))
        return count

    pairs = []
    for _ in range(args.passes_rounds):
        mine, _ = best_s(lambda: satellites.find_passes(obs, cats, t0, t1), 1)
        their_s, their_rises = best_s(skyfield_passes, 1)
        pairs.append((mine, their_s))
    their_s = statistics.median(p[1] for p in pairs)
    ratio = statistics.median(p[0] / p[1] for p in pairs)
    print(f"  Skyfield find_events            {their_s:8.3f} s   {their_rises} rises "
          f"(median of {len(pairs)})")
    print(f"  ratio                           {ratio:8.3f} x Skyfield   (goal <= 0.05; "
          f"median of {len(pairs)} same-run pairs: "
          + ", ".join(f"{a / b:.3f}" for a, b in pairs) + ")")
    print(f"  load average: {load_average()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
