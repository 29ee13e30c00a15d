# SPDX-License-Identifier: MIT
"""The perturbed motion of small bodies: what it costs and how close it
comes to DE440's own planets.

    PYTHONPATH=build/python:python python3 bench/bench_perturbed.py \
        [--ephemeris PATH] [--count 200] [--rounds 3]

Cost: KStars' first ``--count`` asteroids (epoch 2022-08-09) placed
astrometrically at 2024-01-01 on one thread, on their two-body conics, by
their integrated motion under the file's bodies, with the 166 asteroids
whose masses DE440's header keeps added as perturbers, and with the whole
of the release's minor-body model (its 343 asteroids and its Kuiper-belt
ring, ``smallbodies.integration_perturbers``). Each round runs every row
once; the medians of the rounds and of the same-round ratios to the
two-body row are printed, with the load average.

Fidelity: each of Mercury, Venus, Mars, Jupiter and Saturn integrated from
DE440's own state at 2023-02-25 to +-10 years with the other bodies of the
file as perturbers, alone and with the same two sets of minor bodies; the
largest distance from DE440's own position (km). Then Ceres ten years from
its KStars elements, perturbed against two-body.
"""

import argparse
import os
import sys

import numpy as np

import talvex
from talvex import smallbodies as sb
from talvex._native import engine

sys.path.insert(0, os.path.dirname(__file__))
from timing import best_ns_per_call, cpu_name

KSTARS = "/usr/share/kstars/asteroids.dat"
EPOCH = 2460000.5
TEN_YEARS = 3652.5
AU_KM = 149597870.7


def planet_miss_km(eph, body, extra):
    e = engine()
    nat = eph.native()
    p0, v0, _ = e.states(nat, body, 0, np.array([EPOCH]), None)
    dates = EPOCH + np.array([-TEN_YEARS, TEN_YEARS])
    kw = {} if extra is None else {"perturbers": extra[0].orbits(eph), "perturber_gm": extra[1]}
    pos, _, status = e.integrate_state(nat, EPOCH, 0.0, p0[0], v0[0], body, dates, **kw)
    ref, _, _ = e.states(nat, body, 0, dates, None)
    if status.any():
        return float("nan")
    return float(np.linalg.norm(pos - ref, axis=1).max() * nat.au_km)


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ephemeris", default=None, help="DE440 file (default: the library's)")
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    eph = talvex.load(args.ephemeris)
    if eph.denum != 440:
        print(f"needs DE440, not DE{eph.denum}", file=sys.stderr)
        return 2
    print(f"CPU: {cpu_name()}, {os.cpu_count()} logical CPUs")
    asteroids = sb.load_sbdb_json(KSTARS)
    header = sb.asteroid_masses(asteroids, eph)
    model = sb.integration_perturbers(asteroids, eph)
    ts = talvex.timescale()
    t = ts.tdb_jd(2460310.5)
    obs = talvex.Observer(eph)
    few = asteroids[: args.count]
    rows = {
        "two-body": few,
        "perturbed": few.with_perturbations(),
        f"+ {header[0].size} header asteroids": few.with_perturbations(
            perturbers=header[0], perturber_gm=header[1]
        ),
        f"+ {model[0].size} (343 asteroids, ring)": few.with_perturbations(
            perturbers=model[0], perturber_gm=model[1]
        ),
    }
    times: dict[str, list[float]] = {k: [] for k in rows}
    loads = []
    for _ in range(args.rounds):
        loads.append(os.getloadavg()[0])
        for label, these in rows.items():
            ns = best_ns_per_call(lambda b=these: obs.astrometric(b, t, threads=1), 1, 1)
            times[label].append(ns / few.size)
    base = np.array(times["two-body"])
    print(
        f"{few.size} of KStars' asteroids at 2024-01-01, 1 thread, median of "
        f"{args.rounds} rounds (load average {np.median(loads):.1f}):"
    )
    for label, v in times.items():
        ratio = np.median(np.array(v) / base)
        print(f"  {label:34s} {np.median(v) / 1e3:10.1f} us per body  ({ratio:7.1f} x two-body)")

    print("DE440's planets from their own states at 2023-02-25, largest miss over +-10 years (km):")
    print(f"  {'':10s} {'file only':>10s} {'+ header':>10s} {'+ 343, ring':>12s}")
    for body, name in ((1, "Mercury"), (2, "Venus"), (4, "Mars"), (5, "Jupiter"), (6, "Saturn")):
        miss = [planet_miss_km(eph, body, extra) for extra in (None, header, model)]
        print(f"  {name:10s} {miss[0]:10.3f} {miss[1]:10.3f} {miss[2]:12.3f}")

    ceres = asteroids[[asteroids.find("(1) Ceres")]]
    dates = float(ceres.elements[0, 2]) + np.array([365.25, TEN_YEARS])
    conic, _, _ = ceres.states(dates, eph=eph)
    alone, _, _ = ceres.states(dates, eph=eph, perturbed=True)
    pulled, _, _ = ceres.with_perturbations(perturbers=model[0], perturber_gm=model[1]).states(
        dates, eph=eph
    )
    off = np.linalg.norm(alone - conic, axis=2)[:, 0] * AU_KM
    more = np.linalg.norm(pulled - alone, axis=2)[:, 0] * AU_KM
    print(
        f"Ceres from KStars' elements: perturbed - two-body {off[0]:.0f} km after a year, "
        f"{off[1]:.0f} km after ten; the other minor bodies move it {more[0]:.2f} km "
        f"and {more[1]:.2f} km more"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
