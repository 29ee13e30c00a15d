# SPDX-License-Identifier: MIT
"""Real element sets for the small-body tests, and the MPC's one-line
formats written from them.

KStars' data package (Debian kstars-data) keeps JPL's elements of about
7,100 asteroids and 3,800 comets; they are read at test time, never copied.
The writers below print such elements in the MPC's column layouts (the
MPC's documented F77 formats), so that the readers of both this library and
the peers read the very same lines."""

from __future__ import annotations

import math
import os

import numpy as np
import pytest
from talvex import iers
from talvex import smallbody_elements as sbe
from talvex.calendar import date_of_mjd

KSTARS_ASTEROIDS = "/usr/share/kstars/asteroids.dat"
KSTARS_COMETS = "/usr/share/kstars/comets.dat"
STELLARIUM_MINOR = "/usr/share/stellarium/data/ssystem_minor.ini"
STELLARIUM_COMETS = "/usr/share/stellarium/data/ssystem_1000comets.ini"

_B62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
_CENTURY = {18: "I", 19: "J", 20: "K"}


def need(path: str) -> str:
    if not os.path.isfile(path):
        pytest.skip(f"{path} is missing (Debian: kstars-data, stellarium-data)")
    return path


def kstars_records(path: str) -> list[sbe.SmallBodyRecord]:
    records, _ = sbe.read_file(need(path), "sbdb-json")
    return records


def calendar(jd: float) -> tuple[int, int, float]:
    """Gregorian (year, month, day with fraction) of a Julian date."""
    mjd = jd - iers.MJD_ZERO
    whole = math.floor(mjd)
    y, m, d = date_of_mjd(np.int64(whole))
    return int(y), int(m), int(d) + (mjd - whole)


def pack_epoch(jd: float) -> str:
    y, m, d = calendar(jd)
    return f"{_CENTURY[y // 100]}{y % 100:02d}{_B62[m]}{_B62[int(d)]}"


def pack_number(n: int) -> str:
    if n < 100000:
        return f"{n:05d}"
    return f"{_B62[n // 10000]}{n % 10000:04d}"


def mpcorb_line(number: int, name: str, r: sbe.SmallBodyRecord, epoch_jd: float | None = None,
                h: float = math.nan, g: float = math.nan) -> str:
    """An MPCORB line (export format for minor-planet orbits) of record r,
    whose epoch must fall at 0h TT of a day."""
    a = r.a_au
    n = sbe.K_DEG / a ** 1.5
    hs = f"{h:5.2f}" if math.isfinite(h) else " " * 5
    gs = f"{g:5.2f}" if math.isfinite(g) else " " * 5
    line = (f"{pack_number(number):<7s} {hs} {gs} {pack_epoch(epoch_jd or r.epoch_jd)} "
            f"{r.mean_anomaly_deg % 360.0:9.5f}  {r.peri_deg % 360.0:9.5f}  "
            f"{r.node_deg % 360.0:9.5f}  {r.i_deg:9.5f}  {r.e:9.7f} {n:11.8f} {a:11.7f}  0 "
            f"{'MPO000000':9s} {100:5d} {10:3d} 1990-2020 0.50 M-v 30h MPCLINUX   0000 "
            f" {name:<28s}20200101")
    return line


def comet_line(r: sbe.SmallBodyRecord, designation: str, name: str) -> str:
    """A CometEls line (export format for comet orbits) of a record in
    perihelion form; designation is "0001P" style (cols 1-12)."""
    y, m, d = calendar(r.tp_jd)
    ey, em, ed = calendar(r.epoch_jd)
    m1 = f"{r.m1:4.1f}" if math.isfinite(r.m1) else "    "
    return (f"{designation:<12s}  {y:4d} {m:02d} {d:7.4f} {r.q_au:9.6f}  {r.e:8.6f}  "
            f"{r.peri_deg % 360.0:8.4f}  {r.node_deg % 360.0:8.4f}  {r.i_deg:8.4f}  "
            f"{ey:4d}{em:02d}{int(ed):02d}  {m1}  4.0  {name:<56s} MPC 00000")
