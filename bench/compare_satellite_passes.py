# SPDX-License-Identifier: MIT
"""The passes of many satellites over a week at three sites against
Skyfield's find_events (same TLEs, same UT1 and pole): events equal in kind
and order, times within a tolerance; where the lists differ, each side's
extra interval above or below the threshold is judged on Skyfield's own
altitude at its middle, so that a pass one search misses is told from one
the other invents.

    PYTHONPATH=build/python:python python3 bench/compare_satellite_passes.py \\
        [--ephemeris PATH] [--count 100] [--days 7] [--min-alt 10]

The satellites: every k-th of Debian gpredict's catalog, the Molniya and
other highly elliptical orbits among them.
"""
import argparse
import itertools
import sys

import numpy as np
import talvex
from talvex import satellites

GPREDICT = "/usr/share/gpredict/data/satdata/satellites.dat"
SITES = {"Paris 48.9 N": (48.85, 2.35, 35.0), "Fairbanks 65 N": (65.0, -147.7, 130.0),
         "Cape Town 33.9 S": (-33.92, 18.42, 10.0)}
KIND = {0: "rise", 1: "culminate", 2: "set"}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", default="build/data/de440/JPLEPH")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--days", type=float, default=7.0)
    parser.add_argument("--min-alt", type=float, default=10.0)
    args = parser.parse_args()
    from skyfield.api import EarthSatellite, load, wgs84

    cat = satellites.load_tle(GPREDICT)
    step = max(1, len(cat) // args.count)
    pick = np.arange(0, len(cat), step)[:args.count]
    heo = np.flatnonzero(cat.elements[:, 3] > 0.5)
    pick = np.unique(np.concatenate([pick, heo[:5]]))
    sats = cat[pick]
    dut1, xp, yp = 0.2102, 0.0531, 0.2817
    tts = talvex.timescale(dut1_s=dut1, polar_motion_arcsec=(xp, yp))
    sts = load.timescale(builtin=True, delta_t=69.184 - dut1)
    sts.polar_motion_table = (np.array([2458000.5, 2458300.5]), np.array([xp] * 2),
                              np.array([yp] * 2))
    eph = talvex.load(args.ephemeris)
    t0 = tts.utc(2018, 1, 21)
    t1 = tts.tt_jd(t0.tt1, t0.tt2 + args.days)
    s0, s1 = sts.tt_jd(t0.tt1, t0.tt2), sts.tt_jd(t1.tt1, t1.tt2)
    print(f"{len(sats)} satellites ({int(np.count_nonzero(sats.elements[:, 3] > 0.5))} with "
          f"e > 0.5), {args.days:g} days from 2018-01-21, threshold {args.min_alt:g} deg")
    for name, (lat, lon, h) in SITES.items():
        obs = talvex.Observer(eph, talvex.Site(lat, lon, h))
        ours = {}
        for p in satellites.find_passes(obs, sats, t0, t1, min_alt_deg=args.min_alt):
            ours.setdefault(p.number, []).extend(p.events)
        topos = wgs84.latlon(lat, lon, elevation_m=h)
        equal = events = 0
        worst = {"rise": 0.0, "culminate": 0.0, "set": 0.0}
        # Each side's crossings on Skyfield's altitude: |alt - threshold|
        # over the altitude's rate, seconds.
        off = {"ours": 0.0, "Skyfield": 0.0}
        missed_by_skyfield = missed_by_us = invented = 0
        for k in range(len(sats)):
            sat = EarthSatellite(*sats.records[k].lines, ts=sts)
            tt, kinds = sat.find_events(topos, s0, s1, altitude_degrees=args.min_alt)
            theirs = [(KIND[int(c)], x) for c, x in zip(kinds, tt.tt)]
            mine = [(e.event, e.tt_jd) for e in ours.get(int(sats.numbers[k]), [])]
            if [a for a, _ in theirs] == [a for a, _ in mine]:
                equal += 1
                events += len(mine)
                for (a, x), (_, y) in zip(theirs, mine):
                    worst[a] = max(worst[a], abs(x - y) * 86400.0)
                for label, evs in (("ours", mine), ("Skyfield", theirs)):
                    xs = np.array([x for a, x in evs if a != "culminate"])
                    if xs.size:
                        d = 0.5 / 86400.0
                        alt = (sat - topos).at(sts.tt_jd(np.concatenate([xs, xs - d, xs + d])))
                        a3 = alt.altaz()[0].degrees.reshape(3, -1)
                        rate = np.abs(a3[2] - a3[1])  # degrees per second
                        off[label] = max(off[label],
                                         float(np.max(np.abs(a3[0] - args.min_alt) / rate)))
                continue
            # Intervals between consecutive crossings, judged at their middle.
            def crossings(evs):
                return [(x, a) for a, x in evs if a != "culminate"]

            for label, evs, other in (("ours", mine, theirs), ("theirs", theirs, mine)):
                cs = crossings(evs)
                other_cs = [x for x, _ in crossings(other)]
                for (xa, a), (xb, _) in itertools.pairwise(cs):
                    near = [x for x in other_cs if xa - 1e-4 < x < xb + 1e-4]
                    if len(near) >= 2:
                        continue  # the other side has this interval too
                    mid = 0.5 * (xa + xb)
                    alt = (sat - topos).at(sts.tt_jd(mid)).altaz()[0].degrees
                    right = (alt < args.min_alt) if a == "set" else (alt > args.min_alt)
                    if label == "ours":
                        if right:
                            missed_by_skyfield += 1
                        else:
                            invented += 1
                    elif right:
                        missed_by_us += 1
        print(f"\n{name}: {equal} of {len(sats)} satellites with the same events ({events} "
              "events), worst time differences " +
              ", ".join(f"{k} {v:.3f} s" for k, v in worst.items()))
        print(f"  rises and sets on Skyfield's altitude: ours within {off['ours']:.4f} s, "
              f"Skyfield's within {off['Skyfield']:.4f} s of the threshold")
        print(f"  intervals only we find, confirmed by Skyfield's altitude: {missed_by_skyfield}; "
              f"only we find, not confirmed (invented): {invented}; only Skyfield finds, "
              f"confirmed (we missed): {missed_by_us}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
