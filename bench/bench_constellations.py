# SPDX-License-Identifier: MIT
"""Speed of the constellation look-up: a million random places of J2000.0
(uniform on the sphere) through ``talvex.constellation_of`` on one thread,
and Skyfield's ``load_constellation_map()`` on the same places for scale
when it is installed; and the galactic and ecliptic frames of the same
places against ERFA's ``icrs2g`` and ``eqec06``.

    PYTHONPATH=build/python:python python3 bench/bench_constellations.py [--points N]

Each figure is the best of several runs, in nanoseconds a place. The zone
table is built before the runs (its one-off cost is printed too).
"""
import argparse
import os
import time

import numpy as np
from timing import best_ns_per_call, cpu_name

import talvex
from talvex import constellations, frames


def best_s(fn, repeats):
    """Best of ``repeats`` runs of ``fn``, seconds."""
    return best_ns_per_call(fn, 1, repeats) / 1e9


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    n = args.points
    rng = np.random.default_rng(1875)
    ra = rng.uniform(0.0, 24.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    print(f"{cpu_name()}, {os.cpu_count()} logical CPUs; load average "
          f"{os.getloadavg()[0]:.1f}; {n} places, best of {args.repeats}")

    start = time.perf_counter()
    constellations.zones()
    print(f"zone table from the boundary file: {1e3 * (time.perf_counter() - start):.0f} ms "
          "(once per process)")
    rows = []
    ours = best_s(lambda: talvex.constellation_of(ra, dec), args.repeats) / n * 1e9
    native = best_s(lambda: constellations.zones().codes(ra, dec), args.repeats) / n * 1e9
    rows.append(("talvex.constellation_of (1 thread)", ours, "<= 100 ns"))
    rows.append(("  of which the native look-up", native, ""))
    try:
        from skyfield.api import load_constellation_map, position_of_radec
        skyfield_at = load_constellation_map()
        position = position_of_radec(ra, dec)
        theirs = best_s(lambda: skyfield_at(position), max(1, args.repeats // 2)) / n * 1e9
        rows.append(("Skyfield load_constellation_map() (positions made beforehand)", theirs, ""))
    except ImportError:
        theirs = None
    try:
        import erfa
    except ImportError:
        erfa = None
    ra_rad, dec_rad = np.radians(ra * 15.0), np.radians(dec)
    rows.append(("talvex.frames.galactic", best_s(lambda: frames.galactic(ra, dec),
                                                  args.repeats) / n * 1e9, ""))
    if erfa is not None:
        rows.append(("ERFA icrs2g", best_s(lambda: erfa.icrs2g(ra_rad, dec_rad),
                                           args.repeats) / n * 1e9, ""))
    rows.append(("talvex.frames.ecliptic (J2000)", best_s(lambda: frames.ecliptic(ra, dec),
                                                          args.repeats) / n * 1e9, ""))
    if erfa is not None:
        rows.append(("ERFA eqec06 at J2000", best_s(
            lambda: erfa.eqec06(2451545.0, 0.0, ra_rad, dec_rad), args.repeats) / n * 1e9, ""))
    width = max(len(r[0]) for r in rows)
    for name, ns, goal in rows:
        print(f"{name:<{width}}  {ns:8.1f} ns/place  {goal}")
    if theirs is not None:
        print(f"Skyfield / talvex: {theirs / ours:.1f}x")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
