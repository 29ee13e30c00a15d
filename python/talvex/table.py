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
before 1972. How the step is taken:

* steps of a day or more follow the calendar: each row at the same clock
  time, on the clock of the time zone given (so across a change to or
  from summer time the rows keep their local time; a clock time that the
  zone skips is shown as the clock reads then, an hour later), else of
  UTC (or TT);
* steps of a minute up to a day follow the UTC clock (a leap second lies
  between two rows, which are then a second longer apart);
* steps under a minute count elapsed seconds, a leap second as one: with
  ``--step 1s`` the leap second 23:59:60 is a row of its own and TT runs
  evenly.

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
from typing import Any, Callable

import numpy as np

from . import localtime, timelib, timescales
from .bodies import Planet
from .calendar import iso_date_of_mjd
from .constants import DAY_S
from .data.bright_stars import Star
from .errors import TalvexError
from .places import Session, stars_of

#: Tables with at least this many rows show a progress bar on a terminal.
PROGRESS_MIN_ROWS = 100
MAX_ROWS = 1_000_000
#: The longest step: a million days, some 2700 years.
MAX_STEP_DAYS = 1_000_000

#: Rows computed together by default.
CHUNK_ROWS = 4096

_STEP = re.compile(r"^\s*(\d+(?:\.\d*)?|\.\d+)\s*([dhms])\s*$")
_UNIT_S = {"d": 86400.0, "h": 3600.0, "m": 60.0, "s": 1.0}


def parse_step(text: str) -> _dt.timedelta:
    """A step such as ``1d``, ``6h``, ``30m``, ``90s`` or ``0.5d``."""
    match = _STEP.match(text)
    seconds = float(match.group(1)) * _UNIT_S[match.group(2)] if match else 0.0
    if not match or seconds < 1.0:
        shown = text if len(text) <= 40 else text[:40] + "..."
        raise TalvexError(
            f"cannot read the step {shown!r}: give a number and a unit d, h, m or s "
            "(e.g. 1d, 6h, 30m), at least one second"
        )
    if not seconds <= MAX_STEP_DAYS * 86400.0:
        number = match.group(1) if len(match.group(1)) <= 40 else match.group(1)[:40] + "..."
        raise TalvexError(
            f"the step {number}{match.group(2)} is longer than "
            f"{MAX_STEP_DAYS:,} days: take a shorter --step"
        )
    return _dt.timedelta(seconds=seconds)


@dataclasses.dataclass(frozen=True)
class Row:
    label: str  # the instant, ISO 8601 (UTC, or TT when marked so)
    tt_jd: float
    ra_h: float
    dec_deg: float
    dist_au: float | None
    alt_deg: float
    az_deg: float
    # The geocentric astrometric place (J2000.0 frame), for the columns
    # of that frame (galactic, ecliptic); None unless the rows were made
    # with ``astrometric``.
    astro_ra_h: float | None = None
    astro_dec_deg: float | None = None


#: Steps from which the rows follow the clock rather than elapsed seconds,
#: and from which they follow the calendar (seconds).
CLOCK_STEP_S = 60.0
CALENDAR_STEP_S = DAY_S


read_moment = timescales.read_moment
moment_jd = timescales.moment_jd


class Moments(Sequence):
    """The instants of a table: start, start + step, ... (see the module's
    note for how the step is taken), made a chunk at a time. Each is (UTC
    day as integer MJD, seconds past its 0 h), TT with ``as_tt``."""

    def __init__(
        self, start, step: _dt.timedelta, count: int, leaps=None, zone=None, as_tt: bool = False
    ):
        self.start, self.step, self._count = start, step, count
        self.step_s = step.total_seconds()
        self.leaps, self.as_tt = leaps, as_tt
        # (a start inside a leap second has no place on a local calendar)
        self.zone = zone if self.step_s >= CALENDAR_STEP_S and start[1] < 86400.0 else None
        self._wall = None
        if self.zone is not None:
            # the first row on the zone's clock, whole microseconds
            mjd, seconds = start
            utc = _dt.datetime(2000, 1, 1) + _dt.timedelta(days=mjd - 51544, seconds=seconds)
            self._wall = (
                utc.replace(tzinfo=_dt.timezone.utc)
                .astimezone(localtime.zone(self.zone))
                .replace(tzinfo=None)
            )

    def __len__(self) -> int:
        return self._count

    def __getitem__(self, index: int):  # type: ignore[override]  # no slices: chunk() has them
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError(index)
        mjd, seconds = self.chunk(index, index + 1)
        return int(mjd[0]), float(seconds[0])

    def chunk(self, first: int, stop: int) -> tuple[np.ndarray, np.ndarray]:
        """(MJD, seconds) arrays of the rows ``first`` to ``stop`` - 1."""
        k = np.arange(first, stop)
        mjd, seconds = self.start
        if self._wall is not None:
            where = localtime.zone(self.zone)
            out = [
                (self._wall + int(i) * self.step)
                .replace(tzinfo=where, fold=0)
                .astimezone(_dt.timezone.utc)
                for i in k
            ]
            days = np.array([d.toordinal() - timelib._ORDINAL_MJD for d in out], dtype=np.int64)
            secs = np.array(
                [d.hour * 3600 + d.minute * 60 + d.second + d.microsecond * 1e-6 for d in out]
            )
            return days, secs
        elapsed = k * self.step_s
        if self.elapsed:
            return timelib.clock_after(self.leaps, mjd, seconds, elapsed)
        return timelib.clock_after(None, mjd, seconds, elapsed)

    @property
    def elapsed(self) -> bool:
        """Whether the rows count elapsed seconds (leap seconds too): for
        steps under a minute, and for a grid that starts in a leap second."""
        return (
            not self.as_tt
            and self._wall is None
            and (self.step_s < CLOCK_STEP_S or self.start[1] >= 86400.0)
        )


def instants(
    start, stop, step: _dt.timedelta, leaps=None, zone: str | None = None, as_tt: bool = False
) -> Moments:
    """Start, start + step, ... up to and including stop: (MJD, seconds)
    moments as :func:`read_moment` gives; ``leaps`` the time scale's
    leap-second list, ``zone`` the clock of steps of a day or more."""
    if leaps is not None and not as_tt:
        for mjd, seconds in (start, stop):
            if seconds >= 86400.0 and not leaps.day_length_s(mjd) > 86400.0:
                raise TalvexError(
                    f"{iso_date_of_mjd(mjd)}T23:59:60 names a leap second, "
                    f"but UTC day {iso_date_of_mjd(mjd)} has none: seconds "
                    "run to 59 on it"
                )
    if (
        moment_jd(stop) < moment_jd(start)
        or (stop[0] - start[0]) * 86400.0 + (stop[1] - start[1]) < 0
    ):
        raise TalvexError(
            f"--stop {_text(stop, as_tt)} comes before --start {_text(start, as_tt)}: swap them"
        )
    step_s = step.total_seconds()
    probe = Moments(start, step, 1, leaps, zone, as_tt)
    if probe._wall is not None:
        wall_stop = Moments(stop, step, 1, leaps, zone, as_tt)._wall
        assert wall_stop is not None  # the same zone and step as the start's
        count = (wall_stop - probe._wall) // step + 1
    elif probe.elapsed:
        (w0, f0), (w1, f1) = (timelib.clock_count(leaps, *m) for m in (start, stop))
        count = int(((int(w1) - int(w0)) + (float(f1) - float(f0))) // step_s) + 1
    else:
        span = (stop[0] - start[0]) * 86400.0 + (min(stop[1], 86400.0) - min(start[1], 86400.0))
        count = int(span // step_s) + 1
    if count > MAX_ROWS:
        raise TalvexError(
            f"the table would have {count} rows, more than {MAX_ROWS}: take a longer --step"
        )
    return Moments(start, step, count, leaps, zone, as_tt)


def _text(moment, as_tt: bool) -> str:
    return timelib.iso_text(int(moment[0]), float(moment[1])) + (" TT" if as_tt else "")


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
    return tqdm(
        total=total,
        file=sys.stderr,
        unit="row",
        leave=False,
        ncols=columns or 80,
        nrows=lines or 24,
    )


def times(mjd, seconds, ts, as_tt: bool):
    """The :class:`talvex.Time` of (MJD, seconds) moments (UTC, or TT with
    ``as_tt``) and their labels: ISO text ending in "Z", or marked "UT1"
    before 1961 and "TT" with ``as_tt``."""
    if as_tt:
        return ts._from_tt(mjd, seconds), [text + " TT" for text in timelib.iso_texts(mjd, seconds)]
    t = ts._from_utc(mjd, seconds)
    civil = np.ravel(t.before_utc).tolist()
    return t, [
        text if not before else text + " UT1"
        for text, before in zip(np.ravel(t.utc_iso()).tolist(), civil, strict=True)
    ]


def chunks(
    obs: Session,
    target: Planet | Star,
    moments: Moments,
    mode: str = "topocentric",
    refraction: str = "standard",
    dut1: float = 0.0,
    delta_t: float | None = None,
    progress: bool = True,
    ts=None,
    size: int = CHUNK_ROWS,
    astrometric: bool = False,
) -> Iterator[list[Row]]:
    """The table's rows in lists of up to ``size``, each computed when it is
    taken. ``ts``: the time scale (:func:`talvex.timescales.make_timescale`),
    by default one with ``dut1`` or ``delta_t``; with a fixed Delta T the
    moments are read as TT. With ``astrometric`` each row carries the
    geocentric astrometric place too. A failed place raises
    :class:`~talvex.errors.TalvexError` before its chunk is handed on."""
    if ts is None:
        ts = timescales.make_timescale(dut1=None if delta_t is not None else dut1, delta_t=delta_t)
    as_tt = ts.delta_t_s is not None
    ends = end_instants(moments, ts)
    for end in ends:
        obs.check_date(end.tt_jd, end.label)

    is_star = isinstance(target, Star)
    # the star's or the body's place, taken alike
    body: Any = stars_of(target) if is_star else target.number
    place_of: Callable[..., Any] = obs.stars if is_star else obs.body
    bar = _progress(len(moments), progress)
    try:
        for start in range(0, len(moments), size):
            t, labels = times(*moments.chunk(start, min(start + size, len(moments))), ts, as_tt)
            part = labels
            topo = place_of(body, t, True, target.name)
            shown = topo if mode == "topocentric" else place_of(body, t, False, target.name)
            horizon = obs.altaz(topo, refraction, target.name)
            tt = (np.asarray(t.tt1) + np.asarray(t.tt2)).tolist()
            dist = [None] * len(part) if is_star else shown.dist_au.tolist()
            astro: tuple[list, list] = ([None] * len(part), [None] * len(part))
            if astrometric:
                j2000 = obs.check(obs.geocentre.astrometric(body, t, threads=0), target.name)
                astro = (np.ravel(j2000.ra_h).tolist(), np.ravel(j2000.dec_deg).tolist())
            yield [
                Row(*values)
                for values in zip(
                    labels,
                    tt,
                    shown.ra_h.tolist(),
                    shown.dec_deg.tolist(),
                    dist,
                    horizon.alt_deg.tolist(),
                    horizon.az_deg.tolist(),
                    *astro,
                    strict=True,
                )
            ]
            if bar is not None:
                bar.update(len(part))
    finally:
        if bar is not None:
            bar.close()
    if ends[-1].warning:
        print(ends[-1].warning, file=sys.stderr)


def end_instants(moments: Moments, ts) -> list:
    """The :class:`talvex.timescales.Instant` of the first and last rows."""
    as_tt = ts.delta_t_s is not None
    mjd, seconds = (
        np.concatenate(parts)
        for parts in zip(
            moments.chunk(0, 1), moments.chunk(len(moments) - 1, len(moments)), strict=True
        )
    )
    t, labels = times(mjd, seconds, ts, as_tt)
    return [timescales.instant_of(t[k], ts, labels[k]) for k in range(2)]
