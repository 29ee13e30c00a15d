# SPDX-License-Identifier: MIT
"""Per-call cost of the module's sidereal-time, Earth-tilt and horizon
entries, against scalar pyerfa calls of the same models in the same run.

Run with the built module on the path, for example:
    PYTHONPATH=build/python:python python3 bench/compare_orientation.py
Every call gets its own date, so EarthTilt never reuses its cached
nutation series.
"""
import sys

import erfa

import talvexc
from timing import best_ns_per_call

N = 20000
REPEATS = 5
T0 = 2451545.0
# Dates 1.37 days apart: far beyond the nutation cache's 1e-6 day.
DATES = [T0 - 10000.0 + 1.37 * i for i in range(N)]


def per_call_ns(fn):
    """Best of REPEATS runs of N calls, nanoseconds per call."""
    return best_ns_per_call(fn, N, REPEATS)


def loop_only():
    for d in DATES:
        pass


def sidereal_time():
    f = talvexc.SiderealTime
    for d in DATES:
        f(d, 0.0, 0.0)


def earth_tilt():
    f = talvexc.EarthTilt
    for d in DATES:
        f(d)


def gmst82():
    f = erfa.gmst82
    for d in DATES:
        f(d, 0.0)


def nut80():
    f = erfa.nut80
    for d in DATES:
        f(d, 0.0)


def make_equ2hor():
    site = talvexc.new_Location()
    talvexc.Location_lat_set(site, 38.9)
    talvexc.Location_lon_set(site, -77.0)
    talvexc.Location_h_set(site, 125.0)
    talvexc.Location_temp_set(site, 12.0)
    talvexc.Location_pres_set(site, 1005.0)

    def equ2hor():
        f = talvexc.Equ2Hor
        for d in DATES:
            f(d, 69.2, 0.1, 0.3, site, 5.5, 20.0, 2)
    return site, equ2hor


def main():
    needed = ["SiderealTime", "EarthTilt", "Equ2Hor", "new_Location",
              "Location_lat_set", "Location_lon_set", "Location_h_set",
              "Location_temp_set", "Location_pres_set", "delete_Location"]
    missing = [name for name in needed if not hasattr(talvexc, name)]
    if missing:
        print("talvexc lacks " + ", ".join(missing) + ": nothing to compare")
        return 1

    site, equ2hor = make_equ2hor()
    loop = per_call_ns(loop_only)
    t = {name: per_call_ns(fn) for name, fn in [
        ("talvexc.SiderealTime", sidereal_time), ("erfa.gmst82", gmst82),
        ("talvexc.EarthTilt (uncached)", earth_tilt), ("erfa.nut80", nut80),
        ("talvexc.Equ2Hor (refraction)", equ2hor)]}
    talvexc.delete_Location(site)

    print(f"{N} calls per run, best of {REPEATS}; loop overhead {loop:.0f} ns/call "
          "(included below)")
    for name, ns in t.items():
        print(f"  {name:32s} {ns:8.0f} ns/call")
    print("ratios:")
    print(f"  SiderealTime / gmst82      {t['talvexc.SiderealTime'] / t['erfa.gmst82']:.3f}"
          "   (target <= 0.5)")
    print(f"  EarthTilt / nut80          {t['talvexc.EarthTilt (uncached)'] / t['erfa.nut80']:.3f}"
          "   (target <= 0.3)")
    print(f"  Equ2Hor / nut80            {t['talvexc.Equ2Hor (refraction)'] / t['erfa.nut80']:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
