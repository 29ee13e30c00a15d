# SPDX-License-Identifier: MIT
"""Passes of Earth satellites over a site: rise, culmination(s) and set at
an altitude threshold, for a whole catalog at once.

The search brackets the events on a grid of dates fine enough for each
orbit (a fraction of the time the satellite takes to cross its own perigee
height, so that no pass can fall between two grid points unseen), splits
the altitude at its extrema (located by golden-section and parabola steps
of :mod:`talvex.search`) into monotonic pieces, and refines each crossing
by Illinois steps to well under 0.1 s. Every evaluation is the engine's exact
altitude (SGP4 + TEME -> ITRS -> site), for all satellites in one call.

Altitudes are geometric (no refraction), of the satellite's centre, as
seen from a WGS84 site; the times are TT Julian dates with UTC for show.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import NamedTuple

import numpy as np

from ._native import engine
from .constants import DAY_S as _DAY_S
from .errors import TalvexError
from .search import check_span, golden_maximum, lagrange4, refine, vertex

__all__ = ["VISIBLE_SUN_ALT_DEG", "Pass", "PassEvent", "find_passes", "utc_texts"]

#: The site counts as dark for a visible pass with the Sun below this.
VISIBLE_SUN_ALT_DEG = -6.0
# Grid steps: twice (perigee height / perigee speed), within these (s):
# the altitude's highest point over a pass is wider than that, so each is
# a highest grid point (the ISS: 104 s, the whole pass 5-10 minutes).
_STEP_MIN_S, _STEP_MAX_S = 20.0, 600.0
# The grid is computed a day at a time (days).
_WINDOW_D = 1.0
# Earth orientation knots of the search (days): UT1 - UTC and the pole are
# interpolated linearly between them (they change by milliseconds and
# milliarcseconds a day).
_KNOT_D = 1.0 / 24.0
_MU_KM3_S2 = 398600.8
_RE_KM = 6378.135


class PassEvent(NamedTuple):
    """One event of a pass: ``event`` "rise", "culminate" or "set";
    ``tt_jd``; ``utc`` (ISO 8601, milliseconds); ``alt_deg``, ``az_deg``,
    ``range_km`` at the event; ``sunlit`` (the satellite in sunlight);
    ``sun_alt_deg`` (the Sun at the site); ``magnitude`` (NaN unless the
    catalog gives a standard magnitude and the satellite is lit)."""

    satellite: str
    number: int
    event: str
    tt_jd: float
    alt_deg: float
    az_deg: float
    range_km: float
    sunlit: bool
    sun_alt_deg: float
    magnitude: float
    tt1: float = 0.0  # the instant in two parts (TT Julian date)
    tt2: float = 0.0
    timescale: object = None  # the time scale that formats it

    @property
    def t(self):
        """The event's instant as a talvex Time."""
        return self.timescale.tt_jd(self.tt1, self.tt2)

    @property
    def utc(self) -> str:
        """UTC, ISO 8601 to the millisecond."""
        return self.t.utc_iso(3)

    @property
    def visible(self) -> bool:
        return self.sunlit and self.sun_alt_deg < VISIBLE_SUN_ALT_DEG

    def as_dict(self, utc: str | None = None) -> dict:
        return {
            "satellite": self.satellite,
            "number": self.number,
            "event": self.event,
            "utc": self.utc if utc is None else utc,
            "tt_jd": self.tt_jd,
            "alt_deg": self.alt_deg,
            "az_deg": self.az_deg,
            "range_km": self.range_km,
            "sunlit": self.sunlit,
            "sun_alt_deg": self.sun_alt_deg,
            "magnitude": None if math.isnan(self.magnitude) else self.magnitude,
        }


@dataclass(frozen=True)
class Pass:
    """A pass: its events in time order (a pass already under way at the
    span's start has no rise, one still going at its end no set), whether
    it is ``visible`` (at some event or grid date the satellite is sunlit
    while the Sun is below -6 degrees at the site) and its highest
    altitude and brightest magnitude."""

    satellite: str
    number: int
    events: tuple[PassEvent, ...]
    visible: bool
    max_alt_deg: float
    brightest: float

    @property
    def rise(self) -> PassEvent | None:
        return next((e for e in self.events if e.event == "rise"), None)

    @property
    def set(self) -> PassEvent | None:
        return next((e for e in self.events if e.event == "set"), None)

    @property
    def culminations(self) -> tuple[PassEvent, ...]:
        return tuple(e for e in self.events if e.event == "culminate")


class _Clock:
    """Dates of one search as TT day offsets ``x`` from a base TT Julian
    date, with UTC, UT1 and the pole from the time scale at hourly knots."""

    def __init__(self, t0, t1):
        check_span(t0, t1)
        self.ts = t0.timescale
        self.base = float(t0.tt1)
        self.x0 = float(t0.tt2)
        self.x1 = (float(t1.tt1) - self.base) + float(t1.tt2)
        lo, hi = self.x0 - 2 * _KNOT_D, self.x1 + 2 * _KNOT_D
        n = math.ceil((hi - lo) / _KNOT_D) + 1
        self.knots = lo + np.arange(n) * _KNOT_D
        k = self.ts.tt_jd(np.full(n, self.base), self.knots)
        self.tt_minus_utc_d = np.asarray(k.tt_minus_utc_s, dtype=float) / _DAY_S
        # UT1 - TT as a fraction of a day: smooth (no leap seconds).
        self.ut1_minus_tt_d = ((np.asarray(k.ut1_1) - self.base) + np.asarray(k.ut1_2)) - self.knots
        self.xp = np.asarray(k.polar_x_arcsec, dtype=float)
        self.yp = np.asarray(k.polar_y_arcsec, dtype=float)
        self.leaps = bool(np.any(np.diff(self.tt_minus_utc_d) != 0.0))

    def parts(self, x):
        x = np.asarray(x, dtype=float)
        if self.leaps:
            t = self.ts.tt_jd(np.full(x.shape, self.base), x)
            dutc = np.asarray(t.tt_minus_utc_s, dtype=float) / _DAY_S
        else:
            dutc = self.tt_minus_utc_d[0]
        base = np.full(x.shape, self.base)
        utc2 = x - dutc
        ut1_2 = x + np.interp(x, self.knots, self.ut1_minus_tt_d)
        return (
            base,
            utc2,
            base,
            ut1_2,
            np.interp(x, self.knots, self.xp),
            np.interp(x, self.knots, self.yp),
        )

    def time(self, x):
        x = np.asarray(x, dtype=float)
        return self.ts.tt_jd(np.full(x.shape, self.base), x)


def _grid_steps_s(sats):
    """Grid step of each satellite (s): twice its perigee height over its
    perigee speed, within [20 s, 600 s]."""
    n_rad_s = sats.mean_motion_rev_day * 2.0 * math.pi / _DAY_S
    a = np.cbrt(_MU_KM3_S2 / n_rad_s**2)
    e = sats.elements[:, 3]
    rp = a * (1.0 - e)
    vp = np.sqrt(_MU_KM3_S2 * (1.0 + e) / np.maximum(rp, 1.0))
    height = np.maximum(rp - _RE_KM, 100.0)
    return np.clip(2.0 * height / vp, _STEP_MIN_S, _STEP_MAX_S)


def find_passes(
    obs,
    sats,
    t0,
    t1,
    *,
    min_alt_deg: float = 0.0,
    visible: bool = False,
    max_age_days: float | None = 365.0,
    threads: int = 0,
) -> list[Pass]:
    """Every pass of every satellite of ``sats`` above ``min_alt_deg``
    (geometric altitude, degrees) over ``obs``'s site between the Times
    ``t0`` and ``t1``, in order of the first event. ``visible=True`` keeps
    the passes seen in a dark sky with the satellite lit. Satellites whose
    elements cannot give states over the span (decayed, too old) have no
    passes; ``max_age_days`` as for :func:`talvex.satellites.teme_states`."""
    from .satellites import Satellites, _max_age, shadow_of

    if not isinstance(sats, Satellites):
        raise TypeError(f"expected talvex.satellites.Satellites, not {type(sats).__name__}")
    site = getattr(obs, "site", None)
    if site is None:
        raise TalvexError(
            "passes need an Observer with a site: "
            "talvex.Observer(eph, talvex.Site(lat_deg, lon_deg))"
        )
    threshold = float(min_alt_deg)
    if not -90.0 <= threshold < 90.0:
        raise TalvexError(f"the altitude threshold {threshold:g} lies outside -90 to 90 degrees")
    clock = _Clock(t0, t1)
    age = _max_age(max_age_days)
    e = engine()
    models = sats.native()
    where = (site.lat_deg, site.lon_deg, site.height_m)

    def exact(idx, x, teme=False):
        # In satellite order, so that the engine propagates each satellite's
        # run of dates as one batch; back in the caller's order after.
        if idx.size < 2 or bool(np.all(idx[1:] >= idx[:-1])):
            return e.sat_topocentric_pairs(models, idx, *clock.parts(x), *where, age, teme, threads)
        order = np.argsort(idx, kind="stable")
        u1, u2, v1, v2, xp, yp = clock.parts(x[order])
        out = e.sat_topocentric_pairs(
            models, idx[order], u1, u2, v1, v2, xp, yp, *where, age, teme, threads
        )
        back = np.empty_like(order)
        back[order] = np.arange(order.size)
        return tuple(None if a is None else a[back] for a in out)

    def f(idx, x):
        alt, _, _, _, _, status = exact(idx, x)
        return np.where(status == 0, alt - threshold, np.nan)

    steps_s = _grid_steps_s(sats)
    # Satellites in groups of equal grid steps (rounded down to a whole
    # number of seconds from a short list), one engine call per group.
    ladder = np.array([20, 30, 40, 60, 90, 120, 180, 240, 300, 450, 600], dtype=float)
    group_step = ladder[np.clip(np.searchsorted(ladder, steps_s, side="right") - 1, 0, None)]
    rows = []  # (sat, kind, x) found
    sun_track = _SunTrack(obs, clock)
    seen_sat, seen_x = [], []  # the grid dates at which a satellite is seen lit in the dark
    for step in np.unique(group_step):
        members = np.flatnonzero(group_step == step)
        sub = models.take(members)
        h = step / _DAY_S
        # A day of grid at a time: the memory stays that of one day.
        for w0 in np.arange(clock.x0, clock.x1, _WINDOW_D):
            w1 = min(w0 + _WINDOW_D, clock.x1)
            n = math.ceil((w1 - w0) / h) + 3
            x = w0 - h + np.arange(n) * h
            u1, u2, v1, v2, xp, yp = clock.parts(x)
            alt, _, _, _, _, _, status = e.sat_topocentric(
                sub, u1, u2, v1, v2, xp, yp, *where, age, False, False, threads
            )
            alt = np.where(status == 0, alt - threshold, np.nan)
            found: list[tuple] = []
            _group_events(members, x, alt, h, f, found)
            last = w1 >= clock.x1
            rows += [r for r in found if w0 <= r[2] < w1 or (last and r[2] == w1)]
            inside = (x >= w0) & ((x < w1) | last)
            vs, vx = _lit_grid(sun_track, members, x, np.where(inside[None, :], alt, np.nan), exact)
            seen_sat.append(vs)
            seen_x.append(vx)

    if not rows:
        return []
    sat_i = np.array([r[0] for r in rows], dtype=np.int64)
    kinds = np.array([r[1] for r in rows])
    xs = np.array([r[2] for r in rows])
    keep = (xs >= clock.x0) & (xs <= clock.x1)
    sat_i, kinds, xs = sat_i[keep], kinds[keep], xs[keep]
    order = np.lexsort((xs, sat_i))
    sat_i, kinds, xs = sat_i[order], kinds[order], xs[order]
    if sat_i.size == 0:
        return []

    # The events' places, light and the Sun.
    alt, az, rng, _, teme, _ = exact(sat_i, xs, teme=True)
    sun, sun_alt = sun_track.at(xs)
    lit, shadow = shadow_of(teme[:, :3], sun)
    mags = _event_magnitudes(sats, sat_i, rng, teme[:, :3], sun, shadow, site, clock, xs)
    tt = clock.base + xs
    ts = clock.ts
    names = np.array([str(v) for v in sats.names], dtype=object)
    numbers = np.array([int(v) for v in sats.numbers], dtype=object)
    count = sat_i.size
    # The events as tuples made straight from their columns (PassEvent's
    # fields in order): thousands of them, made without a call each.
    columns = zip(
        names[sat_i].tolist(),
        numbers[sat_i].tolist(),
        kinds.tolist(),
        tt.tolist(),
        alt.tolist(),
        az.tolist(),
        rng.tolist(),
        lit.tolist(),
        sun_alt.tolist(),
        mags.tolist(),
        [clock.base] * count,
        xs.tolist(),
        [ts] * count,
        strict=True,
    )
    make = tuple.__new__
    events = [make(PassEvent, row) for row in columns]

    # Passes: runs of events of one satellite from a rise to its set.
    new = np.ones(sat_i.size, dtype=bool)
    new[1:] = (sat_i[1:] != sat_i[:-1]) | (kinds[1:] == "rise") | (kinds[:-1] == "set")
    starts = np.flatnonzero(new)
    ends = np.append(starts[1:], sat_i.size)
    seen_ev = lit & (sun_alt < VISIBLE_SUN_ALT_DEG)
    seen = np.logical_or.reduceat(seen_ev, starts)
    top = np.maximum.reduceat(alt, starts)
    brightest = np.fmin.reduceat(mags, starts)
    # Passes not seen at an event: the grid dates between their ends.
    unseen = np.flatnonzero(~seen)
    if unseen.size:
        xa = np.where(kinds[starts[unseen]] == "rise", xs[starts[unseen]], clock.x0)
        xb = np.where(kinds[ends[unseen] - 1] == "set", xs[ends[unseen] - 1], clock.x1)
        seen[unseen] = _seen_between(
            np.concatenate(seen_sat),
            np.concatenate(seen_x),
            sat_i[starts[unseen]],
            xa,
            xb,
            clock.x0,
        )
    passes = [
        Pass(events[a].satellite, events[a].number, tuple(events[a:b]), v, mx, mg)
        for a, b, v, mx, mg in zip(
            starts.tolist(),
            ends.tolist(),
            seen.tolist(),
            top.tolist(),
            brightest.tolist(),
            strict=True,
        )
    ]
    if visible:
        passes = [p for p in passes if p.visible]
    passes.sort(key=lambda p: (p.events[0].tt_jd, p.number))
    return passes


class _SunTrack:
    """The Sun's TEME place (km) and its altitude at the site over a
    search, from exact places every 10 minutes and four-point Lagrange
    interpolation (:func:`talvex.search.lagrange4`): within metres and 1e-5 degrees."""

    def __init__(self, obs, clock):
        from .satellites import _sun_teme_km

        h = 10.0 / 1440.0
        n = math.ceil((clock.x1 - clock.x0) / h) + 7
        self.knots = clock.x0 - 3 * h + np.arange(n) * h
        sun, alt = _sun_teme_km(obs, clock.time(self.knots), (n,))
        self.values = np.concatenate([sun, alt[:, None]], axis=1)

    def at(self, x):
        v = lagrange4(self.knots, self.values, np.asarray(x, dtype=float))
        return v[..., :3], v[..., 3]


def utc_texts(events, places: int = 3) -> list[str]:
    """UTC (ISO 8601) of many events at once."""
    if not events:
        return []
    ts = events[0].timescale
    t = ts.tt_jd(np.array([e.tt1 for e in events]), np.array([e.tt2 for e in events]))
    return list(t.utc_iso(places))


def _lit_grid(sun_track, members, x, f_grid, exact):
    """(satellites, dates) of the grid points at which a satellite stands
    above the threshold, lit, with the Sun below -6 degrees at the site."""
    from .satellites import shadow_of

    rows, cols = np.nonzero(np.isfinite(f_grid) & (f_grid >= 0.0))
    if rows.size == 0:
        return np.zeros(0, dtype=np.int64), np.zeros(0)
    sun, sun_alt = sun_track.at(x)
    dark = sun_alt[cols] < VISIBLE_SUN_ALT_DEG
    rows, cols = rows[dark], cols[dark]
    if rows.size == 0:
        return np.zeros(0, dtype=np.int64), np.zeros(0)
    _, _, _, _, teme, status = exact(members[rows], x[cols], teme=True)
    lit, _ = shadow_of(teme[:, :3], sun[cols])
    keep = lit & (status == 0)
    return members[rows[keep]], x[cols[keep]]


def _seen_between(vis_sat, vis_x, sat, xa, xb, x0):
    """For each (satellite, xa, xb): whether one of the seen grid dates of
    that satellite lies strictly between xa and xb."""
    # One sorted key per point: the satellite, then the date (under 1000
    # days from x0, so the key keeps a millisecond).
    key = vis_sat * 1000.0 + (vis_x - x0)
    key.sort()
    lo = np.searchsorted(key, sat * 1000.0 + (xa - x0), side="right")
    hi = np.searchsorted(key, sat * 1000.0 + (xb - x0), side="left")
    return hi > lo


def _group_events(members, x, f_grid, h, f, rows):
    """Events of the satellites of one group from their altitudes on the
    grid ``x`` (rows of ``f_grid``: altitude minus threshold)."""
    d = np.diff(f_grid, axis=1)
    valid = np.isfinite(f_grid)
    # Extrema at interior grid points: the slope changes sign.
    rising, falling = d[:, :-1] > 0.0, d[:, 1:] <= 0.0
    is_max = rising & falling & valid[:, 1:-1]
    is_min = (d[:, :-1] < 0.0) & (d[:, 1:] >= 0.0) & valid[:, 1:-1]
    # Only the extrema that can matter: a maximum whose grid value lies
    # within 20 degrees of the threshold or above it (between grid points
    # the altitude rises by far less: at most 0.12 deg/s below the
    # horizon), and a minimum above the threshold or next to a grid value
    # above it (one below with its neighbours below has no crossing near).
    mid = f_grid[:, 1:-1]
    near_max = is_max & (mid > -20.0)
    near_min = is_min & ((mid >= 0.0) | (f_grid[:, :-2] >= 0.0) | (f_grid[:, 2:] >= 0.0))
    is_max, is_min = near_max, near_min
    ei, ek = np.nonzero(is_max | is_min)
    ek = ek + 1
    kind_max = is_max[ei, ek - 1]
    sat = members[ei]
    if sat.size:
        lo, hi = x[ek] - h, x[ek] + h

        def g(xx):
            return f(np.tile(sat, xx.size // sat.size), xx)

        sign = np.where(kind_max, 1.0, -1.0)
        xe = golden_maximum(lambda xx: f(sat, xx) * sign, lo, hi)
        xe = vertex(
            lambda xx: g(xx) * np.tile(sign, xx.size // sat.size),
            xe,
            xe - 2.0 / _DAY_S,
            xe + 2.0 / _DAY_S,
            rounds=3,
        )
        fe = f(sat, xe)
    else:
        xe = fe = np.zeros(0)
    # Crossings between two grid dates with no extremum at either end:
    # the altitude is monotonic there.
    valid2 = valid[:, :-1] & valid[:, 1:]
    sc = valid2 & ((f_grid[:, :-1] < 0.0) != (f_grid[:, 1:] < 0.0))
    ext = np.zeros(f_grid.shape, dtype=bool)
    ext[ei, ek] = True
    touch = ext[:, :-1] | ext[:, 1:]
    di, dk = np.nonzero(sc & ~touch)
    # Around the extrema: knots of the grid dates next to each extremum
    # and the extremum itself, in order; between two consecutive knots the
    # altitude is monotonic.
    ti, tk = np.nonzero(touch)
    rows_i = np.concatenate([ti, ti, ei])
    knot_x = np.concatenate([x[tk], x[tk + 1], xe])
    knot_f = np.concatenate([f_grid[ti, tk], f_grid[ti, tk + 1], fe])
    order = np.lexsort((knot_x, rows_i))
    rows_i, knot_x, knot_f = rows_i[order], knot_x[order], knot_f[order]
    fresh = np.ones(rows_i.shape, dtype=bool)
    fresh[1:] = (rows_i[1:] != rows_i[:-1]) | (knot_x[1:] != knot_x[:-1])
    rows_i, knot_x, knot_f = rows_i[fresh], knot_x[fresh], knot_f[fresh]
    same = (rows_i[1:] == rows_i[:-1]) & (knot_x[1:] - knot_x[:-1] <= h * 1.000001)
    a, b = knot_f[:-1], knot_f[1:]
    cross = same & np.isfinite(a) & np.isfinite(b) & ((a < 0.0) != (b < 0.0))
    k_c = np.flatnonzero(cross)
    rows_c = np.concatenate([di, rows_i[k_c]])
    xa = np.concatenate([x[dk], knot_x[k_c]])
    xb = np.concatenate([x[dk + 1], knot_x[k_c + 1]])
    fa = np.concatenate([f_grid[di, dk], a[k_c]])
    fb = np.concatenate([f_grid[di, dk + 1], b[k_c]])
    if rows_c.size:
        csat = members[rows_c]
        # Illinois steps, each crossing until its altitude is within 1e-6
        # degrees of the threshold (some microseconds) or its bracket under
        # a millisecond: four or five steps where a fixed count took nine.
        root = refine(
            lambda xx, k: f(csat[k], xx),
            xa,
            xb,
            fa,
            fb,
            "a satellite's crossing",
            bracket_d=1e-3 / _DAY_S,
            value_tol=1e-6,
        )
        for i, xr, up in zip(csat, root, fb >= 0.0, strict=True):
            rows.append((int(i), "rise" if up else "set", float(xr)))
    for i, xr, fv, mx in zip(sat, xe, fe, kind_max, strict=True):
        if mx and fv > 0.0:
            rows.append((int(i), "culminate", float(xr)))


def _event_magnitudes(sats, sat_i, rng, teme, sun, shadow, site, clock, xs):
    """Magnitudes at the events (NaN without a standard magnitude)."""
    from .satellites import _itrs_to_teme_dirs, _magnitude, _site_itrs

    std = sats.std_magnitude[sat_i]
    mags = np.full(sat_i.size, np.nan)
    known = np.flatnonzero(np.isfinite(std))
    if known.size:
        _, _, v1, v2, xp, yp = clock.parts(xs[known])
        here = np.broadcast_to(_site_itrs(site), (1, known.size, 3))
        site_teme = _itrs_to_teme_dirs(here, v1, v2, xp, yp)[0]
        mags[known] = _magnitude(
            std[known],
            rng[known][:, None],
            (sun[known] - teme[known])[:, None, :],
            (site_teme - teme[known])[:, None, :],
            shadow[known][:, None],
        )[:, 0]
    return mags
