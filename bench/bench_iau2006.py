# SPDX-License-Identifier: MIT
"""The IAU 2006/2000A engine against ERFA (pyerfa's C loops), in one run:

  - a new date's modern frame (one star at each of many distinct dates, so
    one frame per date) against eraApco13 at the same dates;
  - 1e6 stars at one date, one thread, against eraAtciqn with the Sun,
    Jupiter and Saturn as deflectors;
  - the same on all cores against one thread;
  - the classical engine path on the same stars, for comparison.

Run: PYTHONPATH=<build>/python:python python3 bench/bench_iau2006.py DE440-FILE
"""
import os
import platform
import sys

import erfa
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from timing import best_ns_per_call  # noqa: E402

from talvex import _engine  # noqa: E402

CIRS = (_engine.MODEL_IAU2006, _engine.EQUATOR_CIRS, _engine.WGS84)


def cpu_name():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


def main():
    path = sys.argv[1]
    status, message, eph = _engine.open_ephemeris(path)
    if status:
        sys.exit(f"bench_iau2006: {message}")
    print(f"CPU: {cpu_name()}, {os.cpu_count()} threads; engine threads {_engine.thread_count()}")
    rng = np.random.default_rng(1)

    # New dates: one star each, each date distinct.
    m = 20000
    tt2 = np.sort(rng.uniform(0, 3650, m))
    tt1 = np.full(m, 2460000.5)
    dt = np.full(m, 69.0)
    one = np.zeros(m)
    frame_ns = best_ns_per_call(
        lambda: _engine.star_places_model(eph, CIRS, _engine.APPARENT, tt1, tt2, dt, None, None,
                                          None, one + 6.0, one + 20.0, None, None, None, None,
                                          threads=1), m, 5)
    utc2 = tt2 - 69.184 / 86400
    apco_ns = best_ns_per_call(
        lambda: erfa.apco13(tt1, utc2, 0.1, np.radians(-155.0), np.radians(19.8), 4200.0, 0.0,
                            0.0, 615.0, 2.0, 0.5, 0.55), m, 5)
    print(f"new date's frame (+1 star): {frame_ns / 1e3:8.2f} us   eraApco13: {apco_ns / 1e3:8.2f} us"
          f"   ratio {frame_ns / apco_ns:.3f}")

    # 1e6 stars at one date.
    n = 1_000_000
    ra = rng.uniform(0, 24, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1, 1, n)))
    pmr, pmd = rng.normal(0, 1, n), rng.normal(0, 10, n)
    px, rv = np.abs(rng.normal(0, 0.01, n)), rng.normal(0, 20, n)
    d1 = np.array([2460676.5])
    d2 = np.array([0.25])
    args = (eph, CIRS, _engine.APPARENT, d1, d2, np.array([69.0]), None, None, None,
            ra, dec, pmr, pmd, px, rv)
    one_ns = best_ns_per_call(lambda: _engine.star_places_model(*args, threads=1), n, 3)
    all_ns = best_ns_per_call(lambda: _engine.star_places_model(*args, threads=0), n, 5)
    f = _engine.frame_model(eph, CIRS, 2460676.5, 0.25, 69.0, 0.0, 0.0, None)
    pv = np.zeros((), erfa.dt_pv)
    pv["p"], pv["v"] = f["earth_bary_pos_au"], f["earth_bary_vel_au_day"]
    astrom = erfa.apcs(f["tdb"][0], f["tdb"][1], np.zeros((), erfa.dt_pv), pv,
                       f["earth_helio_pos_au"])
    astrom["bpn"] = f["gcrs_to_cirs"]
    bodies = np.zeros(3, erfa.dt_eraLDBODY)
    for i, (_, bm, dl, p, v) in enumerate(f["deflectors"][:3]):
        bodies[i]["bm"], bodies[i]["dl"] = bm, dl
        bodies[i]["pv"]["p"], bodies[i]["pv"]["v"] = p, v
    rr, dr = np.radians(ra * 15), np.radians(dec)
    pr, pd = np.radians(pmr * 15 / 360000), np.radians(pmd / 360000)
    erfa_ns = best_ns_per_call(lambda: erfa.atciqn(rr, dr, pr, pd, px, rv, astrom, bodies), n, 3)
    classical_ns = best_ns_per_call(
        lambda: _engine.star_places(eph, _engine.APPARENT, d1, d2, np.array([69.0]), None, ra,
                                    dec, pmr, pmd, px, rv, threads=1), n, 3)
    print(f"1e6 stars, 1 thread: {one_ns:7.1f} ns/star   eraAtciqn (3 bodies): {erfa_ns:7.1f} ns/star"
          f"   ratio {one_ns / erfa_ns:.3f}")
    print(f"1e6 stars, all cores: {all_ns:7.1f} ns/star   speed-up {one_ns / all_ns:.1f}x")
    print(f"classical engine path, 1 thread: {classical_ns:7.1f} ns/star")


if __name__ == "__main__":
    main()
