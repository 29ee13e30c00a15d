# SPDX-License-Identifier: MIT
"""Planetary and lunar phenomena: conjunctions with the Sun, oppositions
and quadratures, greatest elongations, stationary points, perihelia and
aphelia, the Moon's perigee, apogee, nodes and greatest declinations, and
conjunctions between the Moon, the planets and stars.

    eph = talvex.load()
    ts = talvex.timescale()
    t0, t1 = ts.utc(2026, 1, 1), ts.utc(2027, 1, 1)
    for e in phenomena.phenomena(eph, t0, t1):
        print(e.utc_iso(0), e.body, e.event, e.state, e.details)

Each event's defining condition, on the library's own places:

* Conjunction, opposition, quadrature: the geocentric apparent ecliptic
  longitude of date of the planet minus the Sun's is 0 (conjunction;
  ``state`` "inferior" when the planet is nearer than the Sun, else
  "superior"), 180 (opposition) or 90 / 270 degrees (quadrature, ``state``
  "east" / "west"). The same convention as the Moon's phases.
* Greatest elongation (Mercury, Venus): a maximum of the angle between the
  planet's and the Sun's geocentric apparent places; east when the planet's
  longitude exceeds the Sun's (an evening star), else west.
* Stationary point: the planet's geocentric apparent ecliptic longitude of
  date stops changing; ``station_retrograde`` where the motion turns
  westward, ``station_direct`` where it turns eastward again.
* Perihelion, aphelion: an extremum of the geometric distance from the
  Sun's centre (body minus Sun from the ephemeris; for the Earth, the
  Earth's centre, not the Earth-Moon barycentre); the Moon's perigee and
  apogee likewise of its geometric distance from the Earth's centre.
* The Moon's ascending and descending node: its geocentric apparent
  ecliptic latitude of date passes 0 going north, south; greatest
  declination: an extremum of its geocentric apparent declination
  (``state`` "north" or "south").
* Conjunction between two bodies (the Moon, planets, stars of a
  :class:`~talvex.Stars`): their geocentric apparent ecliptic longitudes
  of date (or right ascensions, ``coordinate="ra"``) are equal; the event
  carries the separation then, and ``closest_approach`` the least
  separation and its time.

Every search samples its quantity on a grid fine enough that no event can
fall between two points unseen (each function says why its step is), then
refines each bracket by Illinois steps on the exact quantity to 10 ms.
Extrema are roots of the rate: for distances the radial velocity (r.v, exact
from the ephemeris' velocities), for angles a centred difference of the
exact places. Dates are TT; the geometric distances are taken at TDB = TT
(they differ by under 2 ms, moving an extremum by nothing measurable).
"""

from __future__ import annotations

import math
import warnings

import numpy as np

from ._native import engine
from .almanac import (
    Event,
    _true_obliquity_deg,
)
from .bodies import BODY_NAMES
from .coarse_earth import model_obliquity_deg
from .errors import TalvexError
from .frames import unit_vectors
from .observer import (
    EARTH,
    JUPITER,
    MARS,
    MERCURY,
    MOON,
    NEPTUNE,
    SATURN,
    SUN,
    URANUS,
    VENUS,
    Observer,
    body_number,
)
from .search import Clock, centred_rate, refine, sign_changes, span
from .starset import Stars
from .statuses import check

__all__ = [
    "Phenomenon",
    "phenomena",
    "sun_conjunctions",
    "greatest_elongations",
    "stations",
    "apsides",
    "moon_apsides",
    "moon_nodes",
    "moon_declinations",
    "conjunctions",
    "KINDS",
    "PLANETS",
]

#: The planets of :func:`phenomena` by default (Pluto is left out: its
#: phenomena are seldom tabulated).
PLANETS = (MERCURY, VENUS, MARS, JUPITER, SATURN, URANUS, NEPTUNE)
#: The event names of this module (``event`` of a :class:`Phenomenon`).
KINDS = (
    "conjunction",
    "opposition",
    "quadrature",
    "greatest_elongation_east",
    "greatest_elongation_west",
    "station_retrograde",
    "station_direct",
    "perihelion",
    "aphelion",
    "perigee",
    "apogee",
    "ascending_node",
    "descending_node",
    "greatest_declination",
    "closest_approach",
)

_INNER = (MERCURY, VENUS)
# Sidereal periods (days), for the grid of the apsides: a twentieth of a
# period cannot hold two extrema of the distance.
_PERIOD_D = {
    MERCURY: 87.97,
    VENUS: 224.70,
    EARTH: 365.26,
    MARS: 686.98,
    JUPITER: 4332.6,
    SATURN: 10759.2,
    URANUS: 30688.5,
    NEPTUNE: 60182.0,
    9: 90560.0,
}
# Grid steps (days) of the searches on the fast model, from the planets'
# fastest motions and closest events over 1550-2650 (see each search):
# conjunctions, oppositions and quadratures; greatest elongations;
# stations.
_CONJUNCTION_STEP_D = {
    MERCURY: 10.0,
    VENUS: 15.0,
    MARS: 20.0,
    JUPITER: 25.0,
    SATURN: 25.0,
    URANUS: 25.0,
    NEPTUNE: 25.0,
    9: 25.0,
}
_ELONGATION_STEP_D = {MERCURY: 4.0, VENUS: 20.0}
_STATION_STEP_D = {
    MERCURY: 6.0,
    VENUS: 12.0,
    MARS: 18.0,
    JUPITER: 36.0,
    SATURN: 40.0,
    URANUS: 45.0,
    NEPTUNE: 45.0,
    9: 45.0,
}


class Phenomenon(Event):
    """One phenomenon: an :class:`~talvex.almanac.Event` (``body``,
    ``event``, ``state``, ``tt1 + tt2``, ``t``; ``alt_deg`` and ``az_deg``
    are None: these events are geocentric) with ``details``, a dict of the
    values that go with the event, units in the names: ``elongation_deg``,
    ``separation_deg`` and ``other`` (the second body of a conjunction),
    ``distance_km`` (apsides), ``dec_deg`` (greatest declination)."""

    __slots__ = ("details",)

    def __init__(self, body, event, state, tt1, tt2, times, index, details):
        super().__init__(body, event, state, tt1, tt2, None, None, times, index)
        self.details = details


# -- the search ----------------------------------------------------------------------------


class _Search:
    """One span: the time scale, the day offsets from a base TT date, the
    grid limits inside the file, Delta T for the places, and a geocentric
    observer.

    The grids that bracket the events take their places on the classical
    model (``fast``: the IAU 1976/1980 precession and nutation, a sixth of
    the cost of the IAU 2006/2000A frame), the refinement on the
    observer's own: the two frames differ by arcseconds at most over the
    file's span, which moves an event by under a minute, and each bracket
    from a fast grid is widened (or chosen) so that its ends lie well
    beyond that before the exact quantity is evaluated there."""

    def __init__(self, eph, t0, t1, margin_d):
        ts, self.base, self.x0, self.x1, lo, hi = span(eph, t0, t1)
        self.eph = eph
        self.lo, self.hi = lo, hi
        self.g0, self.g1 = max(self.x0 - margin_d, lo), min(self.x1 + margin_d, hi)
        self.clock = Clock(ts, self.g0, self.g1, self.base, step_d=5.0)
        self.obs = Observer(eph)
        self.fast = self.obs if self.obs.model == "classical" else Observer(eph, model="classical")

    def grid(self, step_d):
        n = max(3, int(math.ceil((self.g1 - self.g0) / step_d)) + 1)
        return np.linspace(self.g0, self.g1, n)

    def times(self, x):
        return self.clock.knot_time(x)

    def widen(self, a, b, by_d):
        """Brackets [a, b] widened by ``by_d`` days each way, inside the
        file's usable dates."""
        return np.maximum(np.asarray(a) - by_d, self.lo), np.minimum(np.asarray(b) + by_d, self.hi)

    def apparent(self, body, x, fast=False):
        """(unit vectors (n, 3), ra_h, dec_deg, dist_au) of the geocentric
        apparent places (true equator and equinox of date) at offsets x;
        on the classical model with ``fast``."""
        p = (self.fast if fast else self.obs).apparent(body, self.times(x), threads=0)
        what = "a star" if isinstance(body, Stars) else BODY_NAMES[body].capitalize()
        check(p.status, f"the apparent place of {what}")
        ra, dec = np.asarray(p.ra_h, dtype=float), np.asarray(p.dec_deg, dtype=float)
        dist = None if p.dist_au is None else np.asarray(p.dist_au, dtype=float)
        return unit_vectors(ra, dec), ra, dec, dist

    def ecliptic(self, body, x, eps_deg, fast=False):
        """Apparent ecliptic (longitude, latitude) of date, degrees."""
        u, _, _, _ = self.apparent(body, x, fast)
        e = np.radians(eps_deg)
        y = u[..., 1] * np.cos(e) + u[..., 2] * np.sin(e)
        z = -u[..., 1] * np.sin(e) + u[..., 2] * np.cos(e)
        lon = np.degrees(np.arctan2(y, u[..., 0])) % 360.0
        return lon, np.degrees(np.arcsin(np.clip(z, -1.0, 1.0)))

    def relative(self, target, centre, x):
        """Geometric position (n, 3) AU and velocity AU/day of target from
        centre, at TDB = TT offsets x."""
        pos, vel, status = engine().states(
            self.eph.native(),
            target,
            centre,
            np.full(np.shape(x), self.base),
            np.asarray(x),
            threads=0,
        )
        check(status, f"the state of {BODY_NAMES[target].capitalize()}")
        return pos, vel

    def events(self, body, rows, details, target=None):
        """Phenomena of rows (x, event, state) inside the span [x0, x1),
        in time order, with one time-scale call; each with the
        ``constellation`` of ``target`` (a body number or a one-star Stars)
        then, from its astrometric place."""
        keep = [j for j, r in enumerate(rows) if self.x0 <= r[0] < self.x1]
        if not keep:
            return []
        keep.sort(key=lambda j: rows[j][0])
        x = np.array([rows[j][0] for j in keep])
        times = self.clock.time(x)
        if target is not None:
            where = _constellations(self.obs.astrometric(target, times, threads=0))
            if where is not None:
                for n, j in enumerate(keep):
                    details[j] = {**details[j], "constellation": str(where[n])}
        tt1, tt2 = np.ravel(times.tt1).tolist(), np.ravel(times.tt2).tolist()
        return [
            Phenomenon(body, rows[j][1], rows[j][2], tt1[n], tt2[n], times, n, details[j])
            for n, j in enumerate(keep)
        ]


def _constellations(place):
    """The IAU constellations of an astrometric place's elements, or None
    (with a warning, once) where the boundary table is not installed."""
    from . import constellations

    try:
        return np.atleast_1d(constellations.constellation_of(place.ra_h, place.dec_deg))
    except TalvexError as exc:
        if not _constellations.warned:
            _constellations.warned = True
            warnings.warn(f"events come without their constellation: {exc}", stacklevel=3)
        return None


_constellations.warned = False  # type: ignore[attr-defined]


def _wrap(deg):
    """An angle difference in (-180, 180] degrees."""
    return 180.0 - (180.0 - np.asarray(deg)) % 360.0


def _exact_ends(f, a, b, what: str) -> tuple[np.ndarray, np.ndarray]:
    """(fa, fb): the exact quantity ``f(x, k)`` at the ends of brackets
    found on a fast grid, which must have opposite signs (an error names
    ``what`` otherwise: the grid's reasoning failed there)."""
    every = np.arange(np.size(a))
    fa, fb = f(np.asarray(a), every), f(np.asarray(b), every)
    bad = np.flatnonzero(np.sign(fa) * np.sign(fb) > 0)
    if bad.size:
        raise TalvexError(
            f"{what}: the bracket from TT JD offset {a[bad[0]]:.5f} to "
            f"{b[bad[0]]:.5f} holds no sign change of the exact quantity"
        )
    return fa, fb


def _sampled_extrema(values):
    """Indices i of the samples that are a strict local maximum or minimum
    of ``values`` against both neighbours (>= on the right: a flat pair is
    one extremum), and +1 for a maximum, -1 for a minimum."""
    v = np.asarray(values)
    up = (v[1:-1] > v[:-2]) & (v[1:-1] >= v[2:])
    down = (v[1:-1] < v[:-2]) & (v[1:-1] <= v[2:])
    i = np.flatnonzero(up | down) + 1
    return i, np.where(up[i - 1], 1, -1)


# -- conjunctions, oppositions, quadratures ------------------------------------------------


def sun_conjunctions(eph, body, t0, t1) -> list[Phenomenon]:
    """Conjunctions of a planet with the Sun in [t0, t1) (``state``
    inferior or superior) and, for the planets beyond the Earth,
    oppositions and quadratures (``state`` east or west)."""
    number = body_number(body)
    _check_planet(number)
    step = _CONJUNCTION_STEP_D[number]
    s = _Search(eph, t0, t1, step + 1.0)
    inner = number in _INNER
    # The longitude difference moves by at most 2.4 degrees a day (Mercury
    # near inferior conjunction; Venus 1.64, Mars 1.42, the others under
    # 1.16, over 1550-2650), so a grid step of _CONJUNCTION_STEP_D moves it
    # by under 30 degrees: each target is bracketed, and a difference
    # within 90 degrees of the target at both ends is a crossing of it, not
    # of the one opposite.
    g = s.grid(step)
    eps_g = model_obliquity_deg(s.base + g)
    targets = (0.0,) if inner else (0.0, 90.0, 180.0, 270.0)

    def difference(x, eps, fast=False):
        return s.ecliptic(number, x, eps, fast)[0] - s.ecliptic(SUN, x, eps, fast)[0]

    d_g = difference(g, eps_g, fast=True)
    # The brackets of every target, refined together.
    found = [(sign_changes(_wrap(d_g - t), np.abs(_wrap(d_g[:-1] - t)) < 90.0), t) for t in targets]
    i = np.concatenate([j for j, _ in found])
    if not i.size:
        return []
    target = np.concatenate([np.full(j.size, t) for j, t in found])
    what = f"the conjunctions of {BODY_NAMES[number]}"
    # First on the fast model (with the model obliquity, to 0.5"): its
    # crossing lies within a minute of the exact one, so brackets widened
    # by 0.1 d (the difference moves by 0.1 degree there at least) hold it.
    a, b = s.widen(g[i], g[i + 1], 0.1)

    def fast(x, k):
        return _wrap(difference(x, model_obliquity_deg(s.base + x), fast=True) - target[k])

    x_fast = refine(fast, a, b, *_exact_ends(fast, a, b, what), what)
    # Then on the exact places, with the engine's true obliquity there (it
    # changes by under 0.1 mas in the minute between), within 0.01 d (14
    # minutes) of the fast crossing.
    eps = _true_obliquity_deg(eph, s.clock, x_fast, s.obs.model)

    def f(x, k):
        return _wrap(difference(x, eps[k]) - target[k])

    a, b = s.widen(x_fast, x_fast, 0.01)
    x = refine(f, a, b, *_exact_ends(f, a, b, what), what)
    u_p, _, _, dist = s.apparent(number, x)
    u_s, _, _, sun_dist = s.apparent(SUN, x)
    elong = np.degrees(np.arccos(np.clip(np.einsum("ij,ij->i", u_p, u_s), -1.0, 1.0)))
    rows, details = [], []
    for k in range(x.size):
        if target[k] == 0.0:
            rows.append((x[k], "conjunction", "inferior" if dist[k] < sun_dist[k] else "superior"))
        elif target[k] == 180.0:
            rows.append((x[k], "opposition", "crossing"))
        else:
            rows.append((x[k], "quadrature", "east" if target[k] == 90.0 else "west"))
        details.append({"elongation_deg": float(elong[k]), "distance_au": float(dist[k])})
    return s.events(BODY_NAMES[number], rows, details, number)


# -- greatest elongations ------------------------------------------------------------------


def greatest_elongations(eph, body, t0, t1) -> list[Phenomenon]:
    """Greatest elongations east and west of Mercury or Venus in [t0, t1)."""
    number = body_number(body)
    if number not in _INNER:
        raise TalvexError(
            f"greatest elongations are those of Mercury and Venus, not "
            f"{BODY_NAMES.get(number, number)}"
        )
    s = _Search(eph, t0, t1, _ELONGATION_STEP_D[number] + 1.0)

    def elongation(x, fast=False):
        u, _, _, _ = s.apparent(number, x, fast)
        v, _, _, _ = s.apparent(SUN, x, fast)
        # The angle from the cross and dot products: accurate at any angle.
        return np.degrees(
            np.arctan2(np.linalg.norm(np.cross(u, v), axis=-1), np.einsum("ij,ij->i", u, v))
        )

    # The elongation's extrema are at least 15 days apart (Mercury's
    # shortest swing from a greatest elongation to a conjunction; Venus'
    # 69): a maximum of the elongation sampled every _ELONGATION_STEP_D
    # days (a third of that or less) has the true one between its two
    # neighbours, and no other extremum there. The elongation is an angle
    # between two directions, the same on either model's frame. The rate's
    # centred step of 0.02 d is good to a millisecond (the elongation's
    # third derivative is small).
    rate = centred_rate(elongation, 0.02)
    fast_rate = centred_rate(lambda x: elongation(x, fast=True), 0.02)
    g = s.grid(_ELONGATION_STEP_D[number])
    i, kind = _sampled_extrema(elongation(g, fast=True))
    i = i[kind > 0]
    if not i.size:
        return []
    what = f"the greatest elongations of {BODY_NAMES[number]}"
    # First on the fast places, then on the exact ones within 0.002 d of
    # that root: the angle is the same on both frames to microarcseconds.
    a, b = g[i - 1], g[i + 1]
    x_fast = refine(
        lambda x, k: fast_rate(x), a, b, *_exact_ends(lambda x, k: fast_rate(x), a, b, what), what
    )
    a, b = s.widen(x_fast, x_fast, 0.002)
    x = refine(lambda x, k: rate(x), a, b, *_exact_ends(lambda x, k: rate(x), a, b, what), what)
    eps = model_obliquity_deg(s.base + x)
    lon_p = s.ecliptic(number, x, eps)[0]
    lon_s = s.ecliptic(SUN, x, eps)[0]
    value = elongation(x)
    rows = [
        (
            x[k],
            "greatest_elongation_east"
            if _wrap(lon_p[k] - lon_s[k]) > 0
            else "greatest_elongation_west",
            "crossing",
        )
        for k in range(x.size)
    ]
    details = [{"elongation_deg": float(v)} for v in value]
    return s.events(BODY_NAMES[number], rows, details, number)


# -- stations -----------------------------------------------------------------------------


def stations(eph, body, t0, t1) -> list[Phenomenon]:
    """Stationary points in ecliptic longitude of a planet in [t0, t1):
    ``station_retrograde`` (the motion turns westward) and
    ``station_direct``."""
    number = body_number(body)
    _check_planet(number)
    step = _STATION_STEP_D[number]
    s = _Search(eph, t0, t1, 2.0 * step + 1.0)
    # The rate's centred step, 0.02 d: its truncation error, h^2/6 of the
    # longitude's third derivative, moves a station by a few milliseconds,
    # and the places' rounding (1e-12 degrees) by less.
    h = 0.02

    def rate(x, obliquity, fast=False):
        lon_plus = s.ecliptic(number, x + h, obliquity(x + h), fast)[0]
        lon_minus = s.ecliptic(number, x - h, obliquity(x - h), fast)[0]
        return _wrap(lon_plus - lon_minus) / (2.0 * h)

    def true(x):
        return _true_obliquity_deg(eph, s.clock, x, s.obs.model)

    # Stations come in pairs around each opposition or inferior conjunction,
    # at least 19.7 days apart (Mercury; Venus 40, Mars 59, Jupiter 117,
    # Saturn 133, Uranus and Neptune 150, over 1550-2650). The longitude
    # sampled every _STATION_STEP_D days (a third of that or less) on the
    # fast model: where its steps turn from one sign to the other there is
    # a station between the first and the third sample, and no other. The
    # rate near a station is so small that the obliquity's own rate (the
    # nutation's, 0.01" a day) moves the station by a minute through the
    # planet's latitude: the refinement uses the engine's true obliquity
    # at every date.
    g = s.grid(step)
    lon_g = s.ecliptic(number, g, model_obliquity_deg(s.base + g), fast=True)[0]
    steps = _wrap(np.diff(lon_g))
    i = sign_changes(steps)
    if not i.size:
        return []
    what = f"the stations of {BODY_NAMES[number]}"

    def approximate(x, k):
        return rate(x, lambda x: model_obliquity_deg(s.base + x), fast=True)

    def exact(x, k):
        return rate(x, true)

    # First on the fast model with the model obliquity, whose neglected
    # nutation terms (0.02" at most, periods of a week and more) and the
    # models' nutations move a station by a few minutes at most; then on
    # the exact places within 0.02 d (29 minutes) of it.
    a, b = g[i], g[i + 2]
    x_fast = refine(approximate, a, b, *_exact_ends(approximate, a, b, what), what)
    a, b = s.widen(x_fast, x_fast, 0.02)
    x = refine(exact, a, b, *_exact_ends(exact, a, b, what), what)
    rows = [
        (x[k], "station_retrograde" if steps[i[k]] > 0 else "station_direct", "crossing")
        for k in range(x.size)
    ]
    lon = s.ecliptic(number, x, true(x))[0]
    return s.events(BODY_NAMES[number], rows, [{"longitude_deg": float(v)} for v in lon], number)


# -- apsides ------------------------------------------------------------------------------


def _distance_extrema(s, target, centre, step_d, names, label):
    """Extrema of the distance of target from centre: roots of the radial
    velocity r.v, minima named names[0], maxima names[1]."""

    def radial(x, k=None):
        pos, vel = s.relative(target, centre, x)
        return np.einsum("ij,ij->i", pos, vel)

    g = s.grid(step_d)
    r_g = radial(g)
    i = sign_changes(r_g)
    if not i.size:
        return []
    x = refine(radial, g[i], g[i + 1], r_g[i], r_g[i + 1], f"the apsides of {label}")
    pos, _ = s.relative(target, centre, x)
    km = np.linalg.norm(pos, axis=-1) * s.eph.native().au_km
    rows = [(x[k], names[0] if r_g[i[k]] < 0 else names[1], "crossing") for k in range(x.size)]
    return s.events(
        label, rows, [{"distance_km": float(v)} for v in km], None if target == EARTH else target
    )


def apsides(eph, body, t0, t1) -> list[Phenomenon]:
    """Perihelia and aphelia of a planet (or the Earth) in [t0, t1)."""
    number = body_number(body)
    if number in (SUN, MOON):
        raise TalvexError(
            "perihelion and aphelion are those of the planets and the Earth; "
            "the Moon's apsides are moon_apsides()"
        )
    s = _Search(eph, t0, t1, _PERIOD_D[number] / 20.0)
    return _distance_extrema(
        s, number, SUN, _PERIOD_D[number] / 20.0, ("perihelion", "aphelion"), BODY_NAMES[number]
    )


def moon_apsides(eph, t0, t1) -> list[Phenomenon]:
    """The Moon's perigees and apogees in [t0, t1)."""
    s = _Search(eph, t0, t1, 1.0)
    # Perigee and apogee are about 14 days apart (never under 12): a grid
    # of a day brackets each.
    return _distance_extrema(s, MOON, EARTH, 1.0, ("perigee", "apogee"), "moon")


# -- the Moon's nodes and declinations -----------------------------------------------------


def moon_nodes(eph, t0, t1) -> list[Phenomenon]:
    """The Moon's passages through the ecliptic of date in [t0, t1):
    ``ascending_node`` (going north) and ``descending_node``."""
    s = _Search(eph, t0, t1, 3.0)

    def latitude(x, k=None):
        return s.ecliptic(MOON, x, model_obliquity_deg(s.base + x), fast=True)[1]

    # The nodes are at least 12.2 days apart: a grid of 2 days brackets
    # each, on the fast model. The latitude there moves by over a degree a
    # day: brackets widened by 0.02 d hold the exact node.
    g = s.grid(2.0)
    lat_g = latitude(g)
    i = sign_changes(lat_g)
    if not i.size:
        return []
    what = "the Moon's nodes"
    a, b = s.widen(g[i], g[i + 1], 0.02)
    x_fast = refine(latitude, a, b, *_exact_ends(latitude, a, b, what), what)
    # Then on the exact places with the engine's true obliquity at the fast
    # node (it changes by under 0.1 mas in the minute between), within
    # 0.005 d (7 minutes) of it: the two models' ecliptics of date are
    # arcseconds apart at most, a minute of the Moon's motion in latitude.
    eps = _true_obliquity_deg(eph, s.clock, x_fast, s.obs.model)

    def exact(x, k):
        return s.ecliptic(MOON, x, eps[k])[1]

    a, b = s.widen(x_fast, x_fast, 0.005)
    x = refine(exact, a, b, *_exact_ends(exact, a, b, what), what)
    lon = s.ecliptic(MOON, x, eps)[0]
    rows = [
        (x[k], "ascending_node" if lat_g[i[k]] < 0 else "descending_node", "crossing")
        for k in range(x.size)
    ]
    return s.events("moon", rows, [{"longitude_deg": float(v)} for v in lon], MOON)


def moon_declinations(eph, t0, t1) -> list[Phenomenon]:
    """The Moon's greatest declinations north and south in [t0, t1)."""
    s = _Search(eph, t0, t1, 4.0)

    def declination(x, fast=False):
        return s.apparent(MOON, x, fast)[2]

    # The extrema are at least 12.2 days apart: the declination sampled
    # every 3 days on the fast model has each between the neighbours of
    # its sampled extremum, and no other there, where the rate is over a
    # degree a day; the declination's rate changes smoothly, so a centred
    # step of 0.01 d places them to milliseconds.
    rate = centred_rate(declination, 0.01)
    fast_rate = centred_rate(lambda x: declination(x, fast=True), 0.01)
    g = s.grid(3.0)
    i, kind = _sampled_extrema(declination(g, fast=True))
    if not i.size:
        return []
    what = "the Moon's greatest declinations"
    # First on the fast places, then on the exact ones within 0.005 d (7
    # minutes) of that root: the frames' arcseconds move the extremum by
    # under 20 s.
    a, b = g[i - 1], g[i + 1]
    x_fast = refine(
        lambda x, k: fast_rate(x), a, b, *_exact_ends(lambda x, k: fast_rate(x), a, b, what), what
    )
    a, b = s.widen(x_fast, x_fast, 0.005)
    x = refine(lambda x, k: rate(x), a, b, *_exact_ends(lambda x, k: rate(x), a, b, what), what)
    dec = declination(x)
    rows = [
        (x[k], "greatest_declination", "north" if kind[k] > 0 else "south") for k in range(x.size)
    ]
    return s.events("moon", rows, [{"dec_deg": float(v)} for v in dec], MOON)


# -- conjunctions between bodies ------------------------------------------------------------


def conjunctions(
    eph,
    bodies,
    t0,
    t1,
    *,
    coordinate: str = "longitude",
    stars: Stars | None = None,
    max_separation_deg: float = 10.0,
) -> list[Phenomenon]:
    """Conjunctions in [t0, t1) between each pair of ``bodies`` (names or
    numbers: the Moon and the planets) and between each body and each star
    of ``stars``: ``conjunction`` where their apparent ecliptic longitudes
    of date (``coordinate="longitude"``) or right ascensions
    (``coordinate="ra"``) are equal, with ``separation_deg`` then, and
    ``closest_approach`` at each least separation; both only where the
    separation is under ``max_separation_deg`` (a star far from the
    ecliptic shares the Moon's longitude at 60 degrees from it: no event
    people look for)."""
    if not 0.0 < max_separation_deg <= 180.0:
        raise ValueError(f"max_separation_deg must lie in (0, 180], not {max_separation_deg}")
    if coordinate not in ("longitude", "ra"):
        raise ValueError(f"coordinate must be 'longitude' or 'ra', not {coordinate!r}")
    numbers = [body_number(b) for b in bodies]
    for n in numbers:
        if n in (SUN, EARTH):
            raise TalvexError(
                "conjunctions with the Sun are sun_conjunctions(); the Earth is the observer"
            )
    s = _Search(eph, t0, t1, 1.0)
    others: list[tuple[str, object]] = [(BODY_NAMES[n], n) for n in numbers]
    star_items = []
    if stars is not None:
        for j in range(len(stars)):
            label = str(stars.names[j]) if stars.names is not None else f"star {j}"
            star_items.append((label, stars[j]))
    # The Moon moves by up to 15.4 degrees a day against the stars, a
    # planet by under 2.2: a grid of 0.25 d holds a relative move under 4
    # degrees, so each crossing is bracketed and each minimum of the
    # separation resolved.
    g = s.grid(0.25)
    pairs = [(others[p], others[q]) for p in range(len(others)) for q in range(p + 1, len(others))]
    pairs += [(o, st) for o in others for st in star_items]
    out: list[Phenomenon] = []
    for a, b in pairs:
        out += _Pair(s, a, b, coordinate).events(g, max_separation_deg)
    out.sort(key=lambda e: e.tt1 + e.tt2)
    return out


class _Pair:
    """Two bodies (or a body and a star) of a conjunction search; ``a`` and
    ``b`` are (label, body number or one-star Stars)."""

    def __init__(self, s: _Search, a, b, coordinate):
        self.s, self.coordinate = s, coordinate
        (self.name_a, self.a), (self.name_b, self.b) = a, b

    def coord(self, item, x, eps):
        if self.coordinate == "ra":
            return self.s.apparent(item, x)[1] * 15.0
        return self.s.ecliptic(item, x, eps)[0]

    def difference(self, x, eps):
        return _wrap(self.coord(self.a, x, eps) - self.coord(self.b, x, eps))

    def separation(self, x):
        u = self.s.apparent(self.a, x)[0]
        v = self.s.apparent(self.b, x)[0]
        return np.degrees(
            np.arctan2(np.linalg.norm(np.cross(u, v), axis=-1), np.einsum("ij,ij->i", u, v))
        )

    def separation_rate(self, x, k=None):
        h = 0.005
        return (self.separation(x + h) - self.separation(x - h)) / (2.0 * h)

    def events(self, g, max_separation_deg):
        s = self.s
        rows, details = [], []
        d_g = self.difference(g, model_obliquity_deg(s.base + g))
        i = sign_changes(d_g, np.abs(d_g[:-1]) < 90.0)
        what = f"{self.name_a} and {self.name_b}"
        if i.size:
            xs = g[i] - d_g[i] * (g[i + 1] - g[i]) / (d_g[i + 1] - d_g[i])
            eps = _true_obliquity_deg(s.eph, s.clock, xs, s.obs.model)
            x = refine(
                lambda x, k: self.difference(x, eps[k]),
                g[i],
                g[i + 1],
                self.difference(g[i], eps),
                self.difference(g[i + 1], eps),
                f"the conjunctions of {what}",
            )
            sep = self.separation(x)
            for k in np.flatnonzero(sep < max_separation_deg):
                rows.append((x[k], "conjunction", self.coordinate))
                details.append({"other": self.name_b, "separation_deg": float(sep[k])})
        # Closest approaches: minima of the separation (found on the grid
        # with a degree of slack for its coarseness).
        near = self.separation(g) < max_separation_deg + 1.0
        r_g = self.separation_rate(g)
        j = np.flatnonzero((r_g[:-1] < 0) & (r_g[1:] >= 0) & near[:-1])
        if j.size:
            x = refine(
                self.separation_rate,
                g[j],
                g[j + 1],
                r_g[j],
                r_g[j + 1],
                f"the closest approaches of {what}",
            )
            sep = self.separation(x)
            for k in np.flatnonzero(sep < max_separation_deg):
                rows.append((x[k], "closest_approach", "crossing"))
                details.append({"other": self.name_b, "separation_deg": float(sep[k])})
        return s.events(self.name_a, rows, details, self.a)


# -- everything at once --------------------------------------------------------------------


def phenomena(eph, t0, t1, bodies=PLANETS, *, moon: bool = True) -> list[Phenomenon]:
    """Every planetary phenomenon of ``bodies`` in [t0, t1) (conjunctions,
    oppositions, quadratures, greatest elongations, stations, perihelia and
    aphelia) and, when ``moon``, the Moon's perigees, apogees, nodes and
    greatest declinations, in time order."""
    out: list[Phenomenon] = []
    for body in bodies:
        number = body_number(body)
        _check_planet(number)
        out += sun_conjunctions(eph, number, t0, t1)
        if number in _INNER:
            out += greatest_elongations(eph, number, t0, t1)
        out += stations(eph, number, t0, t1)
        out += apsides(eph, number, t0, t1)
    if moon:
        out += moon_apsides(eph, t0, t1) + moon_nodes(eph, t0, t1)
        out += moon_declinations(eph, t0, t1)
    out.sort(key=lambda e: e.tt1 + e.tt2)
    return out


def _check_planet(number: int) -> None:
    if number in (SUN, MOON, EARTH):
        raise TalvexError(
            f"{BODY_NAMES[number]} has no planetary phenomena seen from the Earth: give a planet"
        )
