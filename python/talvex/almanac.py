# SPDX-License-Identifier: MIT
"""The almanac: when bodies rise, set and cross the meridian, twilight, the
Moon's phases and illumination, equinoxes and solstices.

    eph = talvex.load()
    ts = talvex.timescale()
    obs = talvex.Observer(eph, talvex.Site(48.85, 2.35))
    t0, t1 = ts.utc(2026, 6, 1), ts.utc(2026, 7, 1)
    for e in almanac.risings_and_settings(obs, "sun", t0, t1):
        print(e.event, e.utc_iso(), e.state)
    almanac.moon_phases(eph, t0, t1)
    almanac.seasons(eph, ts.utc(2026, 1, 1), ts.utc(2027, 1, 1))
    fraction, phase_angle_deg = almanac.moon_illumination(eph, t0)

Conventions (each event's defining condition):

* Rising and setting: the geometric (unrefracted) altitude of the body's
  centre, from its topocentric place (true equator and equinox of date,
  diurnal parallax included), crosses a threshold h0. The Sun: h0 = -0°50'
  (34' of standard refraction at the horizon plus 16' of semi-diameter).
  The Moon: h0 = -34' - s, s = asin(R_moon / distance) its topocentric
  semi-diameter at that instant (upper limb; the parallax is in the place).
  Planets and stars: h0 = -0°34' (the centre). ``dip=True`` lowers h0 by
  the dip of the sea horizon seen from the site's height, 1.76' sqrt(h/m).
* Twilight: the Sun's centre at -6° (civil), -12° (nautical), -18°
  (astronomical), geometric altitude from the topocentric place; dawn
  going up, dusk going down.
* Transit: the topocentric hour angle is 0 (upper) or 12 h (lower), on
  the site's meridian (polar motion included, as in the horizon
  coordinates).
* Phases: the Moon's geocentric apparent ecliptic longitude minus the
  Sun's is 0, 90, 180, 270 degrees; seasons: the Sun's is 0, 90, 180, 270
  degrees. Ecliptic longitude of date: the apparent places (true equator
  and equinox of date) turned about the equinox by the true obliquity.

Every event is found on the library's own places: a fast model of the
place (the engine's geocentric apparent places at knots, interpolated, plus
the site's parallax and sidereal time) brackets the events on a grid that
cannot miss one and locates them to milliseconds, then Newton steps on the
exact quantity (the engine's topocentric place and horizon coordinates at
a full :class:`~talvex.timescale.Time`) move each event until the last
step is under 0.05 s, leaving it within about a millisecond of its
condition (see docs/almanac.md for the steps and why they suffice).

Days on which the condition is never met are rows too: ``state`` is
``"above"`` when the body stays above the threshold through its lowest
point (a circumpolar day; the row is the setting or dusk event that did not
happen, at the lowest point) and ``"below"`` when it stays below through
its highest point (the row is the rising or dawn event, at the highest
point). Events that happen have ``state == "crossing"``.
"""

from __future__ import annotations

import math

import numpy as np

from ._native import engine
from .bodies import BODY_NAMES
from .coarse_earth import equation_of_equinoxes_deg, model_obliquity_deg
from .constants import DAY_S as _DAY_S
from .constants import J2000_JD as _J2000
from .constants import JULIAN_CENTURY_DAYS
from .frames import unit_vectors
from .models import model_code
from .observer import MOON, SUN, Observer, body_number
from .search import Clock, illinois, lagrange4, newton, refine, span, vertex
from .starset import Stars
from .statuses import SiteRequiredError, check

__all__ = [
    "Event",
    "risings_and_settings",
    "transits",
    "twilights",
    "moon_phases",
    "seasons",
    "moon_illumination",
    "events",
    "ecliptic_longitude_deg",
    "KINDS",
    "SUN_HORIZON_DEG",
    "REFRACTION_DEG",
    "TWILIGHT_DEG",
    "MOON_RADIUS_KM",
]

#: The Sun's centre at rising and setting: 34' of refraction + 16' radius.
SUN_HORIZON_DEG = -50.0 / 60.0
#: Standard refraction at the horizon, lifting every body by 34'.
REFRACTION_DEG = -34.0 / 60.0
#: The Sun's centre at the start and end of each twilight.
TWILIGHT_DEG = {"civil": -6.0, "nautical": -12.0, "astronomical": -18.0}
#: Mean radius of the Moon (IAU WGCCRE 2009), km.
MOON_RADIUS_KM = 1737.4
#: The event kinds of :func:`events`.
KINDS = ("rise", "set", "transit", "twilight", "phases", "seasons")

PHASE_NAMES = ("new_moon", "first_quarter", "full_moon", "last_quarter")
SEASON_NAMES = ("march_equinox", "june_solstice", "september_equinox", "december_solstice")

# Grid of the altitude and hour-angle search, days. The altitude of any body
# seen from the Earth has two extrema a (sidereal, solar or lunar) day, at
# least 11.9 h apart, so an hour holds at most one: between two grid points
# the altitude is monotonic or has one extremum, which is located and split
# off, and each monotonic piece holds at most one crossing.
_GRID_D = 1.0 / 24.0
# Knots of the interpolated geocentric places, days: four-point Lagrange
# interpolation on them is good to milliarcseconds (the Moon at 3 h, the
# others at a day).
_KNOT_D = {MOON: 0.125}
_KNOT_DEFAULT_D = 1.0
# Extrema whose model altitude lies within this of the threshold (degrees)
# are judged on the exact altitude: the model's error is well under it.
_GRAZE_DEG = 0.01
# WGS 84, for the site's geocentric place in the model.
_EARTH_A_KM = 6378.137
_EARTH_F = 1.0 / 298.257223563


class Event:
    """One almanac row.

    ``body``: "sun", "moon", a planet's name or a star's label; ``event``:
    rise, set, transit, lower_transit, civil_dawn, ..., new_moon, ...,
    march_equinox, ...; ``state``: "crossing" (the event happens at ``t``),
    "above" or "below" (it does not happen on this day: the body stays
    above or below the threshold; ``t`` is then its lowest or highest
    point). ``tt1 + tt2``: TT Julian date; ``t``: the instant as a
    :class:`~talvex.timescale.Time`; ``alt_deg`` and ``az_deg``: geometric
    altitude and azimuth at ``t`` (None for geocentric events)."""

    __slots__ = (
        "body",
        "event",
        "state",
        "tt1",
        "tt2",
        "alt_deg",
        "az_deg",
        "_times",
        "_index",
        "_t",
    )

    def __init__(self, body, event, state, tt1, tt2, alt_deg, az_deg, times, index):
        self.body, self.event, self.state = body, event, state
        self.tt1, self.tt2 = tt1, tt2
        self.alt_deg, self.az_deg = alt_deg, az_deg
        self._times, self._index, self._t = times, index, None

    @property
    def t(self):
        """The instant (a scalar Time), made from the search's Time array on
        first use."""
        if self._t is None:
            self._t = self._times[self._index]
        return self._t

    @property
    def tt_jd(self) -> float:
        return self.tt1 + self.tt2

    @property
    def occurs(self) -> bool:
        return self.state == "crossing"

    def utc_iso(self, places: int | None = 3) -> str:
        return self.t.utc_iso(places)

    def __repr__(self) -> str:
        return (
            f"<talvex.almanac.Event {self.body} {self.event} {self.state} TT JD {self.tt_jd:.8f}>"
        )


# -- the places: model and exact ---------------------------------------------------------------


def _gmst_deg(ut1_jd):
    """Greenwich mean sidereal time (IAU 1982 in Meeus' form), degrees."""
    d = ut1_jd - _J2000
    t = d / JULIAN_CENTURY_DAYS
    return 280.46061837 + 360.98564736629 * d + t * t * (0.000387933 - t / 38710000.0)


def _hour_angle_deg(alt_deg, az_deg, lat_deg):
    """Local hour angle (degrees, (-180, 180]) of horizon coordinates."""
    h, a, p = np.radians(alt_deg), np.radians(az_deg), math.radians(lat_deg)
    east = np.cos(h) * np.sin(a)
    north = np.cos(h) * np.cos(a)
    up = np.sin(h)
    return np.degrees(np.arctan2(-east, up * math.cos(p) - north * math.sin(p)))


class _Track:
    """One body or star seen from a site over a search: the model of its
    topocentric altitude and hour angle, and the exact ones."""

    def __init__(self, obs: Observer, target, clock: Clock, x0: float, x1: float):
        self.obs = obs
        self.target = target
        self.clock = clock
        self.is_star = isinstance(target, Stars)
        self.number = number = None if self.is_star else body_number(target)
        step = _KNOT_DEFAULT_D if number is None else _KNOT_D.get(number, _KNOT_DEFAULT_D)
        # Uniform knots from x0 to x1 exactly (never past the file's dates),
        # at most ``step`` apart, four at least for the interpolation.
        self.knots = np.linspace(x0, x1, max(4, int(math.ceil((x1 - x0) / step)) + 1))
        place = obs.apparent(target, clock.knot_time(self.knots), threads=0)
        check(place.status, f"the apparent place of {self.name}")
        vec = unit_vectors(place.ra_h, place.dec_deg)
        if not self.is_star:
            vec = vec * np.asarray(place.dist_au)[:, None]
        self.vec = vec
        # The equation of the equinoxes for the model's sidereal time, on
        # the clock's knots.
        tt = clock.base + clock.knots
        self.eqeq_deg = equation_of_equinoxes_deg(tt)
        site = obs.site
        assert site is not None, "_site_track refuses an Observer without a site"
        self.lat = math.radians(site.lat_deg)
        self.lon_deg = site.lon_deg
        self.au_km = au_km = float(obs.eph.native().au_km)
        c = 1.0 / math.sqrt(math.cos(self.lat) ** 2 + (1 - _EARTH_F) ** 2 * math.sin(self.lat) ** 2)
        h_km = site.height_m / 1000.0
        self.site_rho = (
            (_EARTH_A_KM * c + h_km) * math.cos(self.lat) / au_km,
            (_EARTH_A_KM * c * (1 - _EARTH_F) ** 2 + h_km) * math.sin(self.lat) / au_km,
        )

    @property
    def name(self) -> str:
        if self.number is None:
            names = getattr(self.target, "names", None)
            if names is not None and np.size(names):
                return str(np.ravel(names)[0])
            return "star"
        return BODY_NAMES[self.number]

    def model(self, x):
        """(altitude deg, hour angle deg, topocentric distance AU or None) of
        the model at day offsets ``x``."""
        x = np.asarray(x, dtype=float)
        tt = self.clock.base + x
        ut1 = tt - self.clock.delta_t(x) / _DAY_S
        eqeq = np.interp(x, self.clock.knots, self.eqeq_deg)
        theta = np.radians(_gmst_deg(ut1) + eqeq + self.lon_deg)
        v = lagrange4(self.knots, self.vec, x)
        ct, st = np.cos(theta), np.sin(theta)
        dist = None
        if not self.is_star:
            rxy, rz = self.site_rho
            v = v - np.stack([rxy * ct, rxy * st, np.full(ct.shape, rz)], axis=-1)
            dist = np.sqrt(np.einsum("...i,...i->...", v, v))
            v = v / dist[..., None]
        sin_alt = (v[..., 0] * ct + v[..., 1] * st) * math.cos(self.lat) + v[..., 2] * math.sin(
            self.lat
        )
        alt = np.degrees(np.arcsin(np.clip(sin_alt, -1.0, 1.0)))
        ha = np.degrees(theta - np.arctan2(v[..., 1], v[..., 0]))
        ha = (ha + 180.0) % 360.0 - 180.0
        return alt, ha, dist

    def exact(self, x):
        """(Time, altitude deg, azimuth deg, hour angle deg, topocentric
        distance AU or None) from the library's topocentric place and
        unrefracted horizon coordinates at full Times."""
        t = self.clock.time(x)
        place = self.obs.topocentric(self.target, t, threads=0)
        check(place.status, f"the topocentric place of {self.name}")
        hor = self.obs.altaz(place, refraction=None, threads=0)
        check(hor.status, f"the horizon coordinates of {self.name}")
        alt = np.asarray(hor.alt_deg, dtype=float)
        az = np.asarray(hor.az_deg, dtype=float)
        ha = _hour_angle_deg(alt, az, self.obs.site.lat_deg)
        dist = None if self.is_star else np.asarray(place.dist_au, dtype=float)
        return t, alt, az, ha, dist


# -- altitude events: rising, setting, twilight ---------------------------------------------


def _grid(x0, x1, lo, hi):
    """The search grid: the span widened by two steps each side (so that an
    event or extremum at the very start or end is bracketed), within the
    file's dates."""
    a = max(x0 - 2 * _GRID_D, lo)
    b = min(x1 + 2 * _GRID_D, hi)
    n = max(3, int(math.ceil((b - a) / _GRID_D)) + 1)
    return np.linspace(a, b, n)


def _altitude_events(track: _Track, thresholds, x0, x1, lo, hi):
    """Crossings of each threshold in [x0, x1) and the days without one.

    ``thresholds``: list of (h0_deg, limb, up_name, down_name): the
    threshold is h0_deg, less the Moon's semi-diameter when ``limb``.
    Returns rows (x, name, state, alt_deg, az_deg)."""
    g = _grid(x0, x1, lo, hi)
    alt_g, _, dist_g = track.model(g)

    # Extrema of the altitude: the difference changes sign across a grid
    # point, and the extremum lies within a step of it.
    d = np.diff(alt_g)
    k = np.flatnonzero(np.sign(d[:-1]) != np.sign(d[1:])) + 1
    is_max = d[k - 1] > 0
    ext = np.empty(0)
    if k.size:
        # Parabolic steps from the grid's three points: the altitude near an
        # extremum is a parabola to well under a second of time after three
        # rounds, and its value then exact to micro-arcseconds.
        ext = vertex(lambda x: track.model(x)[0], g[k], g[k - 1], g[k + 1])
    alt_e, _, dist_e = track.model(ext)

    # The breakpoints: grid and extrema in time order; between consecutive
    # breakpoints the altitude is monotonic.
    points = np.concatenate([g, ext])
    order = np.argsort(points, kind="stable")
    points = points[order]
    alt_p = np.concatenate([alt_g, alt_e])[order]
    dist_p = None if dist_g is None else np.concatenate([dist_g, dist_e])[order]
    is_ext = np.concatenate([np.zeros(g.size, bool), np.ones(ext.size, bool)])[order]
    ext_max_p = np.concatenate([np.zeros(g.size, bool), is_max])[order]

    def h0(spec_h0, spec_limb, dist):
        if dist is None or not np.any(spec_limb):
            return spec_h0
        sd = np.degrees(np.arcsin(MOON_RADIUS_KM / (dist * track.au_km)))
        return spec_h0 - np.where(spec_limb, sd, 0.0)

    # Brackets of every threshold, refined together.
    a_all, b_all, fa_all, fb_all, up_all, which_all = [], [], [], [], [], []
    f_of = []
    for n, (spec_h0, limb, _, _) in enumerate(thresholds):
        f_p = alt_p - h0(spec_h0, limb, dist_p)
        # Grazing extrema: the model's sign is confirmed on the exact altitude.
        graze = np.flatnonzero(is_ext & (np.abs(f_p) < _GRAZE_DEG))
        if graze.size:
            _, alt_x, _, _, dist_x = track.exact(points[graze])
            f_p[graze] = alt_x - h0(spec_h0, limb, dist_x)
        f_of.append(f_p)
        s = np.sign(f_p)
        br = np.flatnonzero(s[:-1] * s[1:] < 0)
        a_all.append(points[br])
        b_all.append(points[br + 1])
        fa_all.append(f_p[br])
        fb_all.append(f_p[br + 1])
        up_all.append(f_p[br] < 0)
        which_all.append(np.full(br.size, n))
    a = np.concatenate(a_all)
    b = np.concatenate(b_all)
    up = np.concatenate(up_all)
    which = np.concatenate(which_all).astype(np.int64)
    h0_b = np.array([t[0] for t in thresholds], dtype=float)[which]
    limb_b = np.array([t[1] for t in thresholds], dtype=bool)[which]

    rows: list[list[tuple]] = [[] for _ in thresholds]
    if a.size:

        def model_f(x):
            alt, _, dist = track.model(x)
            return alt - h0(h0_b, limb_b, dist)

        # Illinois steps on the model to milliseconds (it converges
        # superlinearly on these smooth monotonic pieces); the exact Newton
        # steps take it from there.
        x = illinois(model_f, a, b, np.concatenate(fa_all), np.concatenate(fb_all), 8)
        eps = 10.0 / _DAY_S
        slope = (model_f(x + eps) - model_f(x - eps)) / (2 * eps)

        def exact_f(xs, idx):
            _, alt, az, _, dist = track.exact(xs)
            return alt - h0(h0_b[idx], limb_b[idx], dist), {"alt": alt, "az": az}

        x, last = newton(exact_f, x, slope, a, b, f"the horizon crossings of {track.name}")
        for j in range(x.size):
            n_j = int(which[j])
            rows[n_j].append(
                (
                    x[j],
                    thresholds[n_j][2] if up[j] else thresholds[n_j][3],
                    "crossing",
                    last["alt"][j],
                    last["az"][j],
                )
            )
    # Days without the event: an extremum on the threshold's far side.
    for n, spec in enumerate(thresholds):
        f_p = f_of[n]
        for j in np.flatnonzero(is_ext).tolist():
            if ext_max_p[j] and f_p[j] < 0:
                rows[n].append((points[j], spec[2], "below", None, None))
            elif not ext_max_p[j] and f_p[j] > 0:
                rows[n].append((points[j], spec[3], "above", None, None))
    return [[r for r in part if x0 <= r[0] < x1] for part in rows]


def _finish(track_or_clock, body, rows, exact_alt=True):
    """Event objects of rows (x, name, state, alt, az), with full Times
    (one time-scale call) and, for the rows without an exact evaluation,
    the exact altitude and azimuth."""
    if not rows:
        return []
    rows.sort(key=lambda r: r[0])
    x = np.array([r[0] for r in rows])
    clock = track_or_clock.clock if isinstance(track_or_clock, _Track) else track_or_clock
    times = clock.time(x)
    alt = [r[3] for r in rows]
    az = [r[4] for r in rows]
    need = [j for j, r in enumerate(rows) if exact_alt and r[4] is None]
    if need and isinstance(track_or_clock, _Track):
        _, alt_x, az_x, _, _ = track_or_clock.exact(x[need])
        for n, j in enumerate(need):
            alt[j], az[j] = float(alt_x[n]), float(az_x[n])
    tt1 = np.ravel(times.tt1).tolist()
    tt2 = np.ravel(times.tt2).tolist()
    alt = [None if v is None else float(v) for v in alt]
    az = [None if v is None else float(v) for v in az]
    return [
        Event(body, r[1], r[2], tt1[j], tt2[j], alt[j], az[j], times, j) for j, r in enumerate(rows)
    ]


def _site_track(obs, body, clock, lo, hi):
    if not isinstance(obs, Observer):
        raise TypeError(f"expected a talvex.Observer with a site, not {type(obs).__name__}")
    if obs.site is None:
        raise SiteRequiredError(
            "rising, setting, transit and twilight need an Observer with "
            "a site: talvex.Observer(eph, talvex.Site(lat_deg, lon_deg))"
        )
    return _Track(obs, body, clock, lo, hi)


def _setup(obs, t0, t1):
    ts, base, x0, x1, lo, hi = span(obs.eph, t0, t1)
    a = max(x0 - 3 * _GRID_D - 1.0, lo)
    b = min(x1 + 3 * _GRID_D + 1.0, hi)
    clock = Clock(ts, a, b, base)
    return clock, x0, x1, a, b


def _dip_deg(obs, dip):
    if not dip:
        return 0.0
    return 1.76 / 60.0 * math.sqrt(max(obs.site.height_m, 0.0))


def risings_and_settings(
    obs: Observer, body, t0, t1, *, dip: bool = False, horizon_deg: float | None = None
) -> list[Event]:
    """Risings and settings of ``body`` (a name, number or one-star
    :class:`~talvex.Stars`) seen by ``obs`` (with a site) in [t0, t1), in
    time order, with rows for the days it stays above ("above") or below
    ("below") the horizon. ``horizon_deg`` replaces the conventional
    threshold for the body's centre; ``dip`` lowers it by the dip of the
    horizon at the site's height."""
    clock, x0, x1, lo, hi = _setup(obs, t0, t1)
    track = _site_track(obs, body, clock, lo, hi)
    h0, limb = _rise_threshold(track, horizon_deg, _dip_deg(obs, dip))
    rows = _altitude_events(track, [(h0, limb, "rise", "set")], x0, x1, lo, hi)[0]
    return _finish(track, track.name, rows)


def _rise_threshold(track, horizon_deg, dip_deg):
    """(h0 in degrees, whether the Moon's semi-diameter comes off it)."""
    if horizon_deg is not None:
        return float(horizon_deg) - dip_deg, False
    if track.number == MOON:
        return REFRACTION_DEG - dip_deg, True
    if track.number == SUN:
        return SUN_HORIZON_DEG - dip_deg, False
    return REFRACTION_DEG - dip_deg, False


def twilights(obs: Observer, t0, t1, kinds=("civil", "nautical", "astronomical")) -> list[Event]:
    """Dawn and dusk of each twilight (``civil_dawn``, ``civil_dusk``, ...)
    in [t0, t1), with rows for the days without them."""
    for k in kinds:
        if k not in TWILIGHT_DEG:
            raise ValueError(f"unknown twilight {k!r}: give civil, nautical or astronomical")
    clock, x0, x1, lo, hi = _setup(obs, t0, t1)
    track = _site_track(obs, SUN, clock, lo, hi)
    specs = [(TWILIGHT_DEG[k], False, f"{k}_dawn", f"{k}_dusk") for k in kinds]
    rows = [r for part in _altitude_events(track, specs, x0, x1, lo, hi) for r in part]
    return _finish(track, "sun", rows)


def _sun_events(obs, t0, t1, rise_set=True, twilight=True, dip=False):
    """Sunrise, sunset and the twilights from one model of the Sun."""
    clock, x0, x1, lo, hi = _setup(obs, t0, t1)
    track = _site_track(obs, SUN, clock, lo, hi)
    specs = []
    if rise_set:
        specs.append((SUN_HORIZON_DEG - _dip_deg(obs, dip), False, "rise", "set"))
    if twilight:
        specs += [(v, False, f"{k}_dawn", f"{k}_dusk") for k, v in TWILIGHT_DEG.items()]
    rows = [r for part in _altitude_events(track, specs, x0, x1, lo, hi) for r in part]
    return _finish(track, "sun", rows)


# -- transits ------------------------------------------------------------------------------


def transits(obs: Observer, body, t0, t1, *, lower: bool = False) -> list[Event]:
    """Upper transits (``transit``: hour angle 0) of ``body`` in [t0, t1),
    and lower ones (``lower_transit``: 12 h) when ``lower``."""
    clock, x0, x1, lo, hi = _setup(obs, t0, t1)
    track = _site_track(obs, body, clock, lo, hi)
    rows = _transit_rows(track, x0, x1, lo, hi, lower)
    return _finish(track, track.name, rows)


def _transit_rows(track, x0, x1, lo, hi, lower):
    # The hour angle grows by about 15 degrees an hour, so the grid sees each
    # passage through 0 (or 180) degrees as one sign change between values
    # within 90 degrees of the target.
    g = _grid(x0, x1, lo, hi)
    _, ha_g, _ = track.model(g)
    rows = []
    for target, name in (
        ((0.0, "transit"), (180.0, "lower_transit")) if lower else ((0.0, "transit"),)
    ):
        f_g = (ha_g - target + 180.0) % 360.0 - 180.0
        br = np.flatnonzero((f_g[:-1] < 0) & (f_g[1:] >= 0) & (f_g[:-1] > -90) & (f_g[1:] < 90))
        if not br.size:
            continue
        a, b = g[br], g[br + 1]

        def model_f(x, target=target):
            return (track.model(x)[1] - target + 180.0) % 360.0 - 180.0

        x = illinois(model_f, a, b, f_g[br], f_g[br + 1], 8)
        eps = 10.0 / _DAY_S
        slope = (model_f(x + eps) - model_f(x - eps)) / (2 * eps)

        def exact_f(xs, idx, target=target):
            _, alt, az, ha, _ = track.exact(xs)
            return (ha - target + 180.0) % 360.0 - 180.0, {"alt": alt, "az": az}

        x, last = newton(
            exact_f, x, slope, a - 0.01, b + 0.01, f"the {name} of {track.name}", stepped=None
        )
        rows += [
            (x[j], name, "crossing", last["alt"][j], last["az"][j])
            for j in range(x.size)
            if x0 <= x[j] < x1
        ]
    return rows


# -- ecliptic longitudes: phases and seasons ----------------------------------------------


def ecliptic_longitude_deg(ra_h, dec_deg, obliquity_deg):
    """Ecliptic longitude (degrees, [0, 360)) of places on the true equator
    and equinox of date, turned by the (true) obliquity."""
    a = np.radians(np.asarray(ra_h, dtype=float) * 15.0)
    d = np.radians(np.asarray(dec_deg, dtype=float))
    e = np.radians(obliquity_deg)
    lon = np.degrees(np.arctan2(np.sin(a) * np.cos(e) + np.tan(d) * np.sin(e), np.cos(a)))
    return lon % 360.0


def _true_obliquity_deg(eph, clock, x, model="classical"):
    """The engine's true obliquity of date at day offsets ``x`` for the
    model (IAU 1980 with its nutation, or IAU 2006 with IAU 2000A), the one
    the places of date are on."""
    e = engine()
    if model == "classical":
        native, dt = eph.native(), clock.delta_t(x)
        return np.array(
            [
                e.frame(native, clock.base, float(xi), float(di), None)["true_obliquity_deg"]
                for xi, di in zip(np.ravel(x), np.ravel(dt), strict=True)
            ]
        )
    # The IAU 2006 frames' true obliquity is the mean obliquity of the
    # Fukushima-Williams angles plus the IAU 2000A nutation in obliquity
    # (with its IAU 2006 adjustment): the engine's vectorised series, the
    # same numbers as a frame's, a date at a time.
    model_code(model)  # an unknown model is refused as the frames refuse it
    x = np.ascontiguousarray(np.ravel(x), dtype=float)
    base = np.full(x.shape, clock.base)
    _, deps = e.nutation_2006a(base, x)
    mean = e.precession_angles_2006(base, x)[3]
    return np.degrees(np.asarray(mean) + np.asarray(deps))


def _longitudes(obs, clock, x, obliquity_deg, bodies):
    t = clock.knot_time(x)
    out = []
    for b in bodies:
        p = obs.apparent(b, t, threads=0)
        check(p.status, f"the apparent place of {BODY_NAMES[b].capitalize()}")
        out.append(ecliptic_longitude_deg(p.ra_h, p.dec_deg, obliquity_deg))
    return out


def _longitude_events(eph, t0, t1, step_d, quantity, names, body_label):
    """Times in [t0, t1) where ``quantity`` (a geocentric ecliptic
    longitude, or a difference of two, degrees) passes 0, 90, 180, 270.

    The quantity grows monotonically by less than 90 degrees per
    ``step_d``: between two grid points it enters at most one new quadrant,
    and the quadrant's number tells which target it crossed."""
    ts, base, x0, x1, lo, hi = span(eph, t0, t1)
    # The grid reaches a step beyond each end of the span (inside the file),
    # so that an event within seconds of an end is bracketed too.
    g0, g1 = max(x0 - step_d, lo), min(x1 + step_d, hi)
    clock = Clock(ts, g0, g1, base, step_d=5.0)
    obs = Observer(eph)
    n = max(2, int(math.ceil((g1 - g0) / step_d)) + 1)
    g = np.linspace(g0, g1, n)
    q_g = np.floor(quantity(obs, clock, g, model_obliquity_deg(base + g)) / 90.0)
    q_g = q_g.astype(np.int64) % 4
    br = np.flatnonzero(q_g[1:] != q_g[:-1])
    if not br.size:
        return []
    target_q = q_g[br + 1]
    target = target_q * 90.0
    # The grid used the model obliquity (to 0.5"), which can move an event by
    # a second or two: the brackets are widened by two minutes.
    widen = 120.0 / _DAY_S
    a, b = np.maximum(g[br] - widen, lo), np.minimum(g[br + 1] + widen, hi)

    def offset(x, k, eps):
        return (quantity(obs, clock, x, eps) - target[k] + 180.0) % 360.0 - 180.0

    every = np.arange(a.size)
    # The engine's true obliquity of each event, at a first secant estimate
    # on the model obliquity: it changes by under 0.1 mas in the seconds
    # between that estimate and the event.
    eps = model_obliquity_deg(base + 0.5 * (a + b))
    fa, fb = offset(a, every, eps), offset(b, every, eps)
    eps = _true_obliquity_deg(eph, clock, a - fa * (b - a) / (fb - fa), obs.model)
    fa, fb = offset(a, every, eps), offset(b, every, eps)
    # Illinois steps on the exact quantity, each until it is within 1 mas of
    # its target (0.02 s of the Sun's longitude, 2 ms of the elongation) or
    # in a bracket of 10 ms.
    x = refine(
        lambda x, k: offset(x, k, eps[k]),
        a,
        b,
        fa,
        fb,
        lambda j: f"the {names[target_q[j]]}",
        value_tol=1e-3 / 3600.0,
        max_steps=60,
    )
    keep = (x >= x0) & (x < x1)
    rows = [(x[j], names[target_q[j]], "crossing", None, None) for j in np.flatnonzero(keep)]
    return _finish(clock, body_label, rows, exact_alt=False)


def _elongation(obs, clock, x, eps):
    moon, sun = _longitudes(obs, clock, x, eps, (MOON, SUN))
    return (moon - sun) % 360.0


def _sun_longitude(obs, clock, x, eps):
    return _longitudes(obs, clock, x, eps, (SUN,))[0]


def moon_phases(eph, t0, t1) -> list[Event]:
    """New Moon, first quarter, full Moon and last quarter in [t0, t1)."""
    # The elongation grows by 10 to 15.5 degrees a day: 2 days move it by
    # at most 31 degrees, under a quadrant.
    return _longitude_events(eph, t0, t1, 2.0, _elongation, PHASE_NAMES, "moon")


def seasons(eph, t0, t1) -> list[Event]:
    """Equinoxes and solstices in [t0, t1)."""
    # The Sun's longitude grows by about a degree a day: 30 days move it by
    # at most 31 degrees.
    return _longitude_events(eph, t0, t1, 30.0, _sun_longitude, SEASON_NAMES, "sun")


def moon_illumination(eph, t):
    """(illuminated fraction of the Moon's disc, phase angle in degrees) at
    ``t`` (scalar or array Time), seen from the Earth's centre: the phase
    angle is the angle at the Moon between the Sun and the Earth, from the
    geocentric apparent places; fraction = (1 + cos phase angle) / 2."""
    obs = Observer(eph)
    moon = obs.apparent(MOON, t, strict=True)
    sun = obs.apparent(SUN, t, strict=True)
    m = unit_vectors(moon.ra_h, moon.dec_deg) * np.asarray(moon.dist_au)[..., None]
    s = unit_vectors(sun.ra_h, sun.dec_deg) * np.asarray(sun.dist_au)[..., None]
    to_sun = s - m
    to_earth = -m
    cos_i = np.einsum("...i,...i->...", to_sun, to_earth) / (
        np.linalg.norm(to_sun, axis=-1) * np.linalg.norm(to_earth, axis=-1)
    )
    angle = np.degrees(np.arccos(np.clip(cos_i, -1.0, 1.0)))
    fraction = (1.0 + np.cos(np.radians(angle))) / 2.0
    if np.ndim(angle) == 0:
        return float(fraction), float(angle)
    return fraction, angle


# -- everything at once ----------------------------------------------------------------------


def events(
    obs: Observer,
    bodies,
    t0,
    t1,
    kinds=("rise", "set", "transit"),
    *,
    lower_transit: bool = False,
    dip: bool = False,
) -> list[Event]:
    """The events of ``kinds`` (see :data:`KINDS`) for each of ``bodies`` in
    [t0, t1), in time order (ties: the order of ``bodies``). Twilight,
    phases and seasons do not depend on the bodies."""
    kinds = tuple(kinds)
    for k in kinds:
        if k not in KINDS:
            raise ValueError(f"unknown event kind {k!r}: give some of {', '.join(KINDS)}")
    out = []
    want_rs = [k for k in ("rise", "set") if k in kinds]
    for body in bodies:
        if want_rs:
            if not isinstance(body, Stars) and body_number(body) == SUN:
                rows = _sun_events(obs, t0, t1, True, "twilight" in kinds, dip)
            else:
                rows = risings_and_settings(obs, body, t0, t1, dip=dip)
            out += [e for e in rows if _wanted(e, want_rs)]
        if "transit" in kinds:
            out += transits(obs, body, t0, t1, lower=lower_transit)
    if "twilight" in kinds and not any(e.event.endswith(("_dawn", "_dusk")) for e in out):
        out += twilights(obs, t0, t1)
    if "phases" in kinds:
        out += moon_phases(obs.eph, t0, t1)
    if "seasons" in kinds:
        out += seasons(obs.eph, t0, t1)
    out.sort(key=lambda e: e.tt1 + e.tt2)
    return out


def _wanted(e, want_rs):
    if e.event in ("rise", "set"):
        return e.event in want_rs
    return True
