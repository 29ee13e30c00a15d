# SPDX-License-Identifier: MIT
"""Ephemeris tables: one body's place at evenly spaced instants.

Each row gives the instant, its TT Julian date, right ascension and
declination on the true equator and equinox of date (topocentric for the
site, or the geocentric apparent place), the distance for solar-system
bodies, and the altitude and azimuth at the site. Altitude and azimuth
always come from the topocentric place, since only it is seen from the
site; the mode chooses which right ascension and declination are listed.

The instants run from the start to the stop inclusive. They are UTC (TT
from the leap-second list) unless a fixed ``delta_t`` is given, in which
case they are read as TT and UT1 = TT - delta_t: the way to tabulate dates
before 1972.

The rows are computed a chunk at a time (one call of the library for the
places of a chunk's dates and one for their horizon coordinates) and
handed on as they are made, so a table is never held whole.
"""

from __future__ import annotations

import dataclasses
import datetime as _dt
import os
import re
import sys
from collections.abc import Iterator, Sequence

import numpy as np

from . import timescales
from .bodies import Planet
from .errors import TalvexError
from .places import Session, stars_of
from .stars import Star

#: Tables with at least this many rows show a progress bar on a terminal.
PROGRESS_MIN_ROWS = 100
MAX_ROWS = 1_000_000
#: The longest step: a million days, some 2700 years.
MAX_STEP_DAYS = 1_000_000

#: Rows computed together by default.
CHUNK_ROWS = 4096
#: Python's proleptic Gregorian ordinal of MJD 0 (1858-11-17).
_ORDINAL_MJD = 678576

_STEP = re.compile(r"^\s*(\d+(?:\.\d*)?|\.\d+)\s*([dhms])\s*$")
_UNIT_S = {"d": 86400.0, "h": 3600.0, "m": 60.0, "s": 1.0}


def parse_step(text: str) -> _dt.timedelta:
    """A step such as ``1d``, ``6h``, ``30m``, ``90s`` or ``0.5d``."""
    match = _STEP.match(text)
    seconds = float(match.group(1)) * _UNIT_S[match.group(2)] if match else 0.0
    if not match or seconds < 1.0:
        shown = text if len(text) <= 40 else text[:40] + "..."
        raise TalvexError(f"cannot read the step {shown!r}: give a number and a unit d, h, m or s "
                          "(e.g. 1d, 6h, 30m), at least one second")
    if not seconds <= MAX_STEP_DAYS * 86400.0:
        number = match.group(1) if len(match.group(1)) <= 40 else match.group(1)[:40] + "..."
        raise TalvexError(f"the step {number}{match.group(2)} is longer than "
                          f"{MAX_STEP_DAYS:,} days: take a shorter --step")
    return _dt.timedelta(seconds=seconds)


@dataclasses.dataclass(frozen=True)
class Row:
    label: str        # the instant, ISO 8601 (UTC, or TT when marked so)
    tt_jd: float
    ra_h: float
    dec_deg: float
    dist_au: float | None
    alt_deg: float
    az_deg: float


class Moments(Sequence):
    """Start, start + step, ... up to and including stop, made one at a
    time as they are asked for."""

    def __init__(self, start: _dt.datetime, step: _dt.timedelta, count: int):
        self.start, self.step, self.count = start, step, count

    def __len__(self) -> int:
        return self.count

    def __getitem__(self, index: int) -> _dt.datetime:
        if index < 0:
            index += self.count
        if not 0 <= index < self.count:
            raise IndexError(index)
        return self.start + index * self.step


def instants(start: _dt.datetime, stop: _dt.datetime, step: _dt.timedelta) -> Moments:
    """Start, start + step, ... up to and including stop."""
    if stop < start:
        raise TalvexError(f"--stop {stop.isoformat()} comes before --start {start.isoformat()}: swap them")
    count = (stop - start) // step + 1
    if count > MAX_ROWS:
        raise TalvexError(f"the table would have {count} rows, more than {MAX_ROWS}: take a longer --step")
    return Moments(start, step, count)


def _progress(total: int, enabled: bool):
    """A tqdm bar on stderr for long runs on a terminal; None otherwise."""
    if not enabled or total < PROGRESS_MIN_ROWS or not sys.stderr.isatty():
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        print("talvex: note: pip install 'talvex[progress]' for a progress bar", file=sys.stderr)
        return None
    try:
        size = os.get_terminal_size(sys.stderr.fileno())
        columns, lines = size.columns, size.lines
    except OSError:
        columns = lines = 0
    # A terminal that reports no size (a bare pseudo-terminal) would get no
    # bar at all: assume a classic 80 x 24 then.
    return tqdm(total=total, file=sys.stderr, unit="row", leave=False,
                ncols=columns or 80, nrows=lines or 24)


def compute(obs: Session, target: Planet | Star, moments: Sequence[_dt.datetime],
            mode: str = "topocentric", refraction: str = "standard", dut1: float = 0.0,
            delta_t: float | None = None, progress: bool = True) -> list[Row]:
    """The table's rows as a list. ``delta_t`` None: moments are UTC;
    otherwise TT."""
    return list(rows(obs, target, moments, mode, refraction, dut1, delta_t, progress))


def rows(obs: Session, target: Planet | Star, moments: Sequence[_dt.datetime],
         mode: str = "topocentric", refraction: str = "standard", dut1: float = 0.0,
         delta_t: float | None = None, progress: bool = True, ts=None) -> Iterator[Row]:
    """The table's rows, one at a time as they are taken (computed a chunk
    at a time): see :func:`chunks`."""
    for chunk in chunks(obs, target, moments, mode, refraction, dut1, delta_t, progress, ts):
        yield from chunk


def _times(part: list[_dt.datetime], ts, as_tt: bool):
    """The :class:`talvex.Time` of naive datetimes (UTC, or TT with
    ``as_tt``) and their labels: ISO text ending in "Z", or marked "UT1"
    before 1961 and "TT" with ``as_tt``."""
    mjd = [m.toordinal() - _ORDINAL_MJD for m in part]
    seconds = [m.hour * 3600 + m.minute * 60 + m.second + m.microsecond * 1e-6 for m in part]
    if as_tt:
        return ts._from_tt(mjd, seconds), [m.isoformat() + " TT" for m in part]
    t = ts._from_utc(mjd, seconds)
    civil = np.ravel(t.before_utc).tolist()
    return t, [text if not before else text + " UT1"
               for text, before in zip(np.ravel(t.utc_iso()).tolist(), civil)]


def chunks(obs: Session, target: Planet | Star, moments: Sequence[_dt.datetime],
           mode: str = "topocentric", refraction: str = "standard", dut1: float = 0.0,
           delta_t: float | None = None, progress: bool = True, ts=None,
           size: int = CHUNK_ROWS) -> Iterator[list[Row]]:
    """The table's rows in lists of up to ``size``, each computed when it is
    taken. ``ts``: the time scale (:func:`talvex.timescales.make_timescale`),
    by default one with ``dut1`` or ``delta_t``; with a fixed Delta T the
    moments are read as TT. A failed place raises
    :class:`~talvex.errors.TalvexError` before its chunk is handed on."""
    if ts is None:
        ts = timescales.make_timescale(dut1=None if delta_t is not None else dut1,
                                       delta_t=delta_t)
    as_tt = ts.delta_t_s is not None
    ends = list(timescales.instants([moments[0], moments[-1]], ts, as_tt))
    for end in ends:
        obs.check_date(end.tt_jd, end.label)

    is_star = isinstance(target, Star)
    body = stars_of(target) if is_star else target.number
    place_of = obs.stars if is_star else obs.body
    bar = _progress(len(moments), progress)
    try:
        for start in range(0, len(moments), size):
            part = [moments[k] for k in range(start, min(start + size, len(moments)))]
            t, labels = _times(part, ts, as_tt)
            topo = place_of(body, t, True, target.name)
            shown = topo if mode == "topocentric" else place_of(body, t, False, target.name)
            horizon = obs.altaz(topo, refraction, target.name)
            tt = (np.asarray(t.tt1) + np.asarray(t.tt2)).tolist()
            dist = [None] * len(part) if is_star else shown.dist_au.tolist()
            yield [Row(*values) for values in zip(labels, tt, shown.ra_h.tolist(),
                                                  shown.dec_deg.tolist(), dist,
                                                  horizon.alt_deg.tolist(),
                                                  horizon.az_deg.tolist())]
            if bar is not None:
                bar.update(len(part))
    finally:
        if bar is not None:
            bar.close()
    if ends[-1].warning:
        print(ends[-1].warning, file=sys.stderr)
