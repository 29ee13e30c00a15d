# SPDX-License-Identifier: MIT
"""Speed of the time scales against Skyfield's, in the same run: one UTC
date (``ts.utc(2026, 12, 21, 21)``), a million TT Julian dates
(``ts.tt_jd``: making the Time, and then asking for Delta T, which works
out UTC, UT1 and the pole for all of them), ISO text of 100,000 instants
(``utc_iso``), and the formatting of a year of events at one site (one
call of the time scale for all of them, against one Time per event).

    PYTHONPATH=build/python:python python3 bench/bench_time.py [--ephemeris PATH]

Each figure is the best of several runs. Both libraries use the IERS files
of astropy-iers-data (Skyfield through its own loader, offline).
"""
import argparse
import os
import sys
import warnings

import numpy as np
import talvex

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import best_ns_per_call, cpu_name


def skyfield_timescale():
    try:
        from skyfield.api import load
    except ImportError:
        return None
    return load.timescale()


def row(task, ours_ns, theirs_ns, unit="µs"):
    scale = {"ns": 1.0, "µs": 1e3, "ms": 1e6}[unit]
    ours = f"{ours_ns / scale:10.3f} {unit}"
    if theirs_ns is None:
        print(f"{task:<44} {ours}")
        return
    print(f"{task:<44} {ours}  Skyfield {theirs_ns / scale:10.3f} {unit}  "
          f"ratio {ours_ns / theirs_ns:6.2f}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", default="build/data/de440/JPLEPH")
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    print(f"CPU: {cpu_name()}, {os.cpu_count()} CPUs; numpy {np.__version__}")
    ts = talvex.timescale()
    sky = skyfield_timescale()
    repeats = args.repeats

    n = 20000
    ours = best_ns_per_call(lambda: [ts.utc(2026, 12, 21, 21) for _ in range(n)], n, repeats)
    theirs = None if sky is None else best_ns_per_call(
        lambda: [sky.utc(2026, 12, 21, 21) for _ in range(n)], n, repeats)
    row("ts.utc(2026, 12, 21, 21), one date", ours, theirs)

    jd = np.linspace(2451545.0, 2462000.0, 1_000_000)
    ours = best_ns_per_call(lambda: ts.tt_jd(jd), jd.size, repeats)
    theirs = None if sky is None else best_ns_per_call(lambda: sky.tt_jd(jd), jd.size, repeats)
    row("ts.tt_jd(1e6 dates), per date", ours, theirs, "ns")
    ours = best_ns_per_call(lambda: ts.tt_jd(jd).delta_t_s, jd.size, 3)
    theirs = None if sky is None else best_ns_per_call(lambda: sky.tt_jd(jd).delta_t, jd.size, 3)
    row("ts.tt_jd(1e6 dates).delta_t, per date", ours, theirs, "ns")

    m = 100_000
    utc = ts.utc(2026, 1, 1, 0, 0, np.arange(m) * 61.25)
    ours = best_ns_per_call(lambda: utc.utc_iso(), m, 3)
    theirs = None
    if sky is not None:
        sky_utc = sky.utc(2026, 1, 1, 0, 0, np.arange(m) * 61.25)
        theirs = best_ns_per_call(lambda: sky_utc.utc_iso(), m, 3)
    row("utc_iso() of 1e5 instants, per instant", ours, theirs)

    if os.path.exists(args.ephemeris):
        from talvex import almanac
        from talvex.cli import events as events_cli

        eph = talvex.load(args.ephemeris)
        obs = talvex.Observer(eph, talvex.Site(48.8567, 2.3508, 35.0))
        found = almanac.events(obs, ["sun", "moon"], ts.utc(2026, 1, 1), ts.utc(2027, 1, 1),
                               ("rise", "set", "transit"))
        one_call = best_ns_per_call(lambda: events_cli._rows(found, "Europe/Paris", ts),
                                    len(found), 3)
        each = best_ns_per_call(lambda: [e.t.utc_iso(3) for e in found], len(found), 3)
        print(f"{'a year of Sun and Moon events at Paris':<44} {len(found)} events: one call "
              f"{one_call / 1e3:8.2f} µs/event (with local times), one Time each "
              f"{each / 1e3:8.2f} µs/event")
    else:
        print(f"(no ephemeris at {args.ephemeris}: events not measured)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
