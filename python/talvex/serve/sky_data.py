# SPDX-License-Identifier: MIT
"""What the sky page's API answers, as plain dicts made from the library's
own calls (places, horizon coordinates, magnitudes, the almanac), with the
units in the field names. The web layer only parses the query and turns
these into JSON; every refusal is a :class:`QueryError` with one line.

Limits, so that one request cannot hold the server for long:

* stars to magnitude :data:`MAX_MAG` at most (about 8 900 stars);
* an events span of :data:`MAX_EVENT_DAYS` days at most;
* a body name or site name of :data:`MAX_NAME` characters at most.
"""

from __future__ import annotations

import dataclasses
import datetime as _dt
import json
import math
import threading

import numpy as np

import talvex
from talvex import almanac, bodies, chart, magnitudes, sites
from talvex.data import hipparcos, skyculture
from talvex.errors import TalvexError

#: The faintest stars a request may ask for.
MAX_MAG = 6.5
#: The longest span of /api/events, days.
MAX_EVENT_DAYS = 400.0
#: The longest name of a body or a site.
MAX_NAME = 100
#: The solar-system bodies of the sky, in drawing order.
SKY_BODIES = bodies.SKY_PLANETS
EVENT_KINDS = almanac.KINDS


class QueryError(TalvexError, ValueError):
    """A request the API refuses: its message is the one line answered."""


@dataclasses.dataclass(frozen=True)
class Place:
    """A site of a request: its name (None for plain coordinates), the
    library's Site, and its time zone (IANA name)."""

    name: str | None
    site: talvex.Site
    zone: str


class Sky:
    """The data of one server: the ephemeris, the time scale, the default
    site and the catalogue's stars to :data:`MAX_MAG` with the
    constellation figures' stars, read once."""

    def __init__(self, eph, ts, default: Place):
        self.eph, self.ts, self.default = eph, ts, default
        self._lock = threading.Lock()
        self._stars: _Catalogue | None = None

    # -- parsing ---------------------------------------------------------------------------

    def time(self, text: str | None):
        """A scalar Time from "now", None (now) or ISO 8601 (an offset or Z;
        without one, UTC)."""
        if text is None or text.strip().lower() in ("", "now"):
            return self.ts.now()
        if len(text) > 64:
            raise QueryError("time is too long to be an ISO 8601 date")
        try:
            moment = _dt.datetime.fromisoformat(text.strip())
        except ValueError:
            raise QueryError(
                f"time {text!r} is not an ISO 8601 date (e.g. 2026-12-21T21:00:00Z) or 'now'"
            ) from None
        if moment.tzinfo is None:
            moment = moment.replace(tzinfo=_dt.timezone.utc)
        try:
            t = self.ts.from_datetime(moment)
        except (TalvexError, ValueError, OverflowError) as exc:
            raise QueryError(f"time {text!r}: {_line(exc)}") from None
        self._check_span(t)
        return t

    def _check_span(self, t):
        span = self.eph.span
        tt = float(t.tt1) + float(t.tt2)
        if not span.start_jd + 2.0 <= tt <= span.end_jd - 2.0:
            first = self.ts.tt_jd(span.start_jd + 2.0).utc_iso(0)
            last = self.ts.tt_jd(span.end_jd - 2.0).utc_iso(0)
            raise QueryError(
                f"time {t.utc_iso(0)} is outside the ephemeris (give a time from {first} to {last})"
            )

    def place(
        self,
        name: str | None,
        lat: str | None = None,
        lon: str | None = None,
        height: str | None = None,
    ) -> Place:
        """The site of a request: a name of ``talvex sites``, or lat and lon
        (degrees) with an optional height (m), or the server's default."""
        if name is not None and (lat is not None or lon is not None):
            raise QueryError("give site=NAME or lat and lon, not both")
        if name is not None:
            if len(name) > MAX_NAME:
                raise QueryError("site name too long")
            try:
                found = sites.find(name)
            except TalvexError as exc:
                raise QueryError(_line(exc)) from None
            return Place(
                found.name,
                talvex.Site(found.lat_deg, found.lon_deg, found.height_m),
                found.zone or "UTC",
            )
        if lat is None and lon is None:
            return self.default
        if lat is None or lon is None:
            raise QueryError("give both lat and lon")
        values = [
            _number(lat, "lat"),
            _number(lon, "lon"),
            _number(height, "height") if height is not None else 0.0,
        ]
        if not -90.0 <= values[0] <= 90.0:
            raise QueryError(f"lat {values[0]:g} is not within -90 to 90 degrees")
        if not -180.0 <= values[1] <= 360.0:
            raise QueryError(f"lon {values[1]:g} is not within -180 to 360 degrees")
        if not -500.0 <= values[2] <= 10000.0:
            raise QueryError(f"height {values[2]:g} m is not within -500 to 10000 m")
        lon_deg = (values[1] + 180.0) % 360.0 - 180.0
        return Place(None, talvex.Site(values[0], lon_deg, values[2]), "UTC")

    def magnitude(self, text: str | None, default: float = 5.0) -> float:
        if text is None:
            return default
        value = _number(text, "mag")
        if not -2.0 <= value <= MAX_MAG:
            raise QueryError(f"mag {value:g} is not within -2 to {MAX_MAG:g}")
        return value

    # -- the sky ---------------------------------------------------------------------------

    def _catalogue(self) -> "_Catalogue":
        with self._lock:
            if self._stars is None:
                self._stars = _Catalogue()
            return self._stars

    def sky(self, t, place: Place, mag: float) -> dict:
        """The Sun, the Moon, the planets, the stars to ``mag`` (and those
        of the constellation figures) above the horizon, the figures and
        their names, and the sky's state, at ``t`` from ``place``. The stars
        come as columns (one list per field), in the catalogue's order."""
        obs = talvex.Observer(self.eph, place.site)
        solar = self._bodies(obs, t)
        sun = next(b for b in solar if b["name"] == "Sun")
        state = chart.sky_state(sun["alt_deg"])
        c = self._catalogue()
        topo = obs.topocentric(c.stars, t, strict=True)
        hor = obs.altaz(topo, "standard", strict=True)
        alt, az = np.asarray(hor.alt_deg), np.asarray(hor.az_deg)
        keep = np.flatnonzero((alt > -1.0) & ((c.mags <= mag) | c.in_figure))
        # Columns stay numpy arrays: :func:`encode` writes them without a
        # Python float per value (B-V is absent for some stars: null).
        stars = {
            "hip": c.hips[keep],
            "name": c.names[keep].tolist(),
            "ra_h": np.asarray(topo.ra_h)[keep],
            "dec_deg": np.asarray(topo.dec_deg)[keep],
            "alt_deg": alt[keep],
            "az_deg": az[keep],
            "mag": c.mags[keep],
            "bv": [None if not math.isfinite(v) else v for v in c.bvs[keep].tolist()],
            "listed": c.mags[keep] <= mag,
        }
        # Each figure's segments with both stars up, and its name at the mean
        # direction of its stars (all figures at once: one row per segment
        # and per member, grouped by figure).
        up = alt > -1.0
        shown = np.flatnonzero(up[c.seg_first] & up[c.seg_second])
        groups = np.split(shown, np.flatnonzero(np.diff(c.seg_figure[shown])) + 1)
        segments = {
            int(c.seg_figure[g[0]]): np.stack([c.hips[c.seg_first[g]], c.hips[c.seg_second[g]]], -1)
            for g in groups
            if g.size
        }
        a, z = np.radians(alt[c.members]), np.radians(az[c.members])
        sums = (
            np.add.reduceat(
                np.stack([np.cos(a) * np.cos(z), np.cos(a) * np.sin(z), np.sin(a)], -1),
                c.member_starts,
                axis=0,
            )
            if c.figure_abbrs
            else np.zeros((0, 3))
        )
        norms = np.linalg.norm(sums, axis=1)
        figures, labels = [], []
        for f, abbr in enumerate(c.figure_abbrs):
            if f not in segments:
                continue
            figures.append({"abbr": abbr, "segments": segments[f]})
            v, norm = sums[f], float(norms[f])
            if norm > 0.0 and v[2] > 0.0:
                labels.append(
                    {
                        "abbr": abbr,
                        "name": c.figure_names.get(abbr, abbr),
                        "alt_deg": math.degrees(math.asin(v[2] / norm)),
                        "az_deg": math.degrees(math.atan2(v[1], v[0])) % 360.0,
                    }
                )
        return {
            "time": self.time_fields(t, place),
            "site": self.site_fields(place),
            "sky": {
                "state": state.name,
                "colour": state.colour,
                "ink": state.ink,
                "faintest_mag": None if math.isinf(state.faintest_mag) else state.faintest_mag,
                "figures": state.figures,
            },
            "mag_limit": mag,
            "bodies": solar,
            "stars": stars,
            "constellations": figures,
            "constellation_names": labels,
        }

    def _bodies(self, obs, t) -> list[dict]:
        light = magnitudes.solar_system(
            _Geocentric(self.eph, t), float(t.tt1) + float(t.tt2), SKY_BODIES
        )
        out = []
        for name in SKY_BODIES:
            number = bodies.PLANETS[name]
            topo = obs.topocentric(number, t, strict=True)
            hor = obs.altaz(topo, "standard", strict=True)
            mag, lit = light[name]
            out.append(
                {
                    "name": name,
                    "kind": {"Sun": "sun", "Moon": "moon"}.get(name, "planet"),
                    "ra_h": float(topo.ra_h),
                    "dec_deg": float(topo.dec_deg),
                    "dist_au": float(topo.dist_au),
                    "alt_deg": float(hor.alt_deg),
                    "az_deg": float(hor.az_deg),
                    "mag": None if mag is None else float(mag),
                    "illuminated_fraction": float(lit),
                }
            )
        return out

    def time_fields(self, t, place: Place) -> dict:
        utc = t.utc_iso(3)
        return {
            "utc": utc,
            "tt_jd": float(t.tt1) + float(t.tt2),
            "zone": place.zone,
            "local": _local(t, place.zone),
        }

    @staticmethod
    def site_fields(place: Place) -> dict:
        s = place.site
        return {
            "name": place.name,
            "lat_deg": s.lat_deg,
            "lon_deg": s.lon_deg,
            "height_m": s.height_m,
            "zone": place.zone,
        }

    # -- one body ----------------------------------------------------------------------------

    def body(self, name: str, t, place: Place) -> dict:
        """One body's places, magnitude and phase, and its next rise,
        transit and set within a day of ``t``."""
        if len(name) > MAX_NAME:
            raise QueryError("body name too long")
        obs = talvex.Observer(self.eph, place.site)
        try:
            found = bodies.resolve(name)
            target, label, hip, star_mag = found.number, found.name, None, None
        except TalvexError:
            star = hipparcos.find(name)
            if star is None:
                hint = hipparcos.suggestions(name)
                raise QueryError(
                    f"unknown body {name!r}"
                    + (f": did you mean {', '.join(hint)}?" if hint else "")
                ) from None
            target = talvex.Stars(
                star.ra_h,
                star.dec_deg,
                star.promora,
                star.promodec,
                star.parallax,
                star.radialvelocity,
            )
            label, hip, star_mag = star.name, star.hip, float(star.magnitude)
        astrometric = obs.astrometric(target, t, strict=True)
        apparent = obs.apparent(target, t, strict=True)
        topo = obs.topocentric(target, t, strict=True)
        hor = obs.altaz(topo, "standard", strict=True)
        out = {
            "name": label,
            "time": self.time_fields(t, place),
            "site": self.site_fields(place),
            "astrometric": {"ra_h": float(astrometric.ra_h), "dec_deg": float(astrometric.dec_deg)},
            "apparent": {"ra_h": float(apparent.ra_h), "dec_deg": float(apparent.dec_deg)},
            "topocentric": {"ra_h": float(topo.ra_h), "dec_deg": float(topo.dec_deg)},
            "alt_deg": float(hor.alt_deg),
            "az_deg": float(hor.az_deg),
        }
        if hip is None:
            mag, lit = magnitudes.solar_system(
                _Geocentric(self.eph, t), float(t.tt1) + float(t.tt2), [label]
            )[label]
            out.update(
                {
                    "dist_au": float(topo.dist_au),
                    "mag": None if mag is None else float(mag),
                    "illuminated_fraction": float(lit),
                }
            )
        else:
            out.update({"hip": hip, "mag": star_mag})
        later = self.ts.tt_jd(float(t.tt1), float(t.tt2) + 1.0)
        try:
            rows = almanac.risings_and_settings(obs, target, t, later)
            rows += almanac.transits(obs, target, t, later)
        except TalvexError as exc:
            raise QueryError(_line(exc)) from None
        out["events"] = [
            self.event_fields(e, place) for e in sorted(rows, key=lambda e: e.tt1 + e.tt2)
        ]
        return out

    def event_fields(self, e, place: Place) -> dict:
        return {
            "body": e.body,
            "event": e.event,
            "state": e.state,
            "utc": e.utc_iso(3),
            "local": _local(e.t, place.zone),
            "tt_jd": e.tt1 + e.tt2,
            "alt_deg": e.alt_deg,
            "az_deg": e.az_deg,
        }

    # -- the almanac ------------------------------------------------------------------------

    def events(self, start, stop, kinds_text: str | None, place: Place) -> dict:
        kinds = tuple(k for k in (kinds_text or "rise,set,transit").split(",") if k)
        unknown = [k for k in kinds if k not in EVENT_KINDS]
        if unknown or not kinds:
            raise QueryError(
                f"unknown event kinds {','.join(unknown) or '(none)'}: give some of "
                + ",".join(EVENT_KINDS)
            )
        days = (float(stop.tt1) - float(start.tt1)) + (float(stop.tt2) - float(start.tt2))
        if not 0.0 < days <= MAX_EVENT_DAYS:
            raise QueryError(f"the span must run forward and last at most {MAX_EVENT_DAYS:g} days")
        obs = talvex.Observer(self.eph, place.site)
        try:
            rows = almanac.events(obs, ["sun", "moon"], start, stop, kinds)
        except TalvexError as exc:
            raise QueryError(_line(exc)) from None
        return {
            "site": self.site_fields(place),
            "start": start.utc_iso(3),
            "stop": stop.utc_iso(3),
            "kinds": list(kinds),
            "events": [self.event_fields(e, place) for e in rows],
        }


def encode(payload) -> bytes:
    """The JSON of an answer: numpy columns as lists, every float written
    exactly (the shortest text that reads back as the same double), and
    never a NaN or an infinity (JSON has none: ValueError instead)."""
    _check_finite(payload)
    if _orjson is not None:
        return _orjson.dumps(payload, option=_orjson.OPT_SERIALIZE_NUMPY)
    return json.dumps(payload, allow_nan=False, separators=(",", ":"), default=_plain).encode()


try:  # a fast encoder of the same JSON, where installed (talvex[serve] asks for it)
    import orjson as _orjson
except ImportError:  # pragma: no cover - the standard library's encoder
    _orjson = None  # type: ignore[assignment]  # an optional import


def _plain(value):
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, np.generic):
        return value.item()
    raise TypeError(f"{type(value).__name__} is not JSON")


_CONTAINERS = (dict, list, tuple, np.ndarray)


def _check_finite(value) -> None:
    if isinstance(value, dict):
        for v in value.values():
            _check_finite(v)
    elif isinstance(value, (list, tuple)):
        if value and type(value[0]) is str:  # a column of names
            return
        isfinite = math.isfinite
        for v in value:
            kind = type(v)
            if kind is float:
                if not isfinite(v):
                    raise ValueError("a value of the answer is not finite")
            elif kind in _CONTAINERS:
                _check_finite(v)
    elif isinstance(value, np.ndarray):
        if value.dtype.kind == "f" and not np.isfinite(value).all():
            raise ValueError("a value of the answer is not finite")
    elif isinstance(value, float) and not math.isfinite(value):
        raise ValueError("a value of the answer is not finite")


class _Geocentric:
    """The astrometric places magnitudes.solar_system reads: (ra_h, dec_deg,
    dist_au) of a body number from the Earth's centre at one time."""

    def __init__(self, eph, t):
        self.obs, self.t = talvex.Observer(eph), t

    def astrometric(self, number, tt_jd, name):
        p = self.obs.astrometric(number, self.t, strict=True)
        return float(p.ra_h), float(p.dec_deg), float(p.dist_au)


def sites_list() -> list[dict]:
    return [
        {
            "name": s.name,
            "lat_deg": s.lat_deg,
            "lon_deg": s.lon_deg,
            "height_m": s.height_m,
            "zone": s.zone,
        }
        for s in sites.all_sites()
    ]


def _figures():
    try:
        return skyculture.constellation_lines()
    except TalvexError:
        return {}


def _figure_names():
    try:
        return skyculture.constellation_names()
    except TalvexError:
        return {}


class _Catalogue:
    """The catalogue's stars to MAX_MAG and those of the constellation
    figures, as arrays, with each figure's segments and members as rows of
    them; made once per server."""

    def __init__(self):
        lines = _figures()
        wanted = {h for pairs in lines.values() for pair in pairs for h in pair}
        chosen = list(hipparcos.brighter_than(MAX_MAG))
        have = {s.hip for s in chosen}
        chosen += [s for h in sorted(wanted - have) if (s := hipparcos.star(h)) is not None]
        self.stars = talvex.Stars(
            [s.ra_h for s in chosen],
            [s.dec_deg for s in chosen],
            [s.promora for s in chosen],
            [s.promodec for s in chosen],
            [s.parallax for s in chosen],
            [s.radialvelocity for s in chosen],
        )
        self.hips = np.array([s.hip for s in chosen], dtype=np.int64)
        self.names = np.array([s.name for s in chosen], dtype=object)
        self.mags = np.array([s.magnitude for s in chosen])
        self.bvs = np.array([s.bv for s in chosen])
        self.in_figure = np.isin(self.hips, list(wanted))
        row = {int(h): k for k, h in enumerate(self.hips)}
        # The figures as flat rows: each segment's two stars and its figure,
        # and each figure's member stars from member_starts[f] on.
        self.figure_abbrs: list[str] = []
        first, second, figure, members, starts = [], [], [], [], []
        for abbr, pairs in lines.items():
            kept = [(row[a], row[b]) for a, b in pairs if a in row and b in row]
            if kept:
                f = len(self.figure_abbrs)
                self.figure_abbrs.append(abbr)
                first += [k[0] for k in kept]
                second += [k[1] for k in kept]
                figure += [f] * len(kept)
                starts.append(len(members))
                members += sorted({k for pair in kept for k in pair})
        self.seg_first = np.array(first, dtype=np.intp)
        self.seg_second = np.array(second, dtype=np.intp)
        self.seg_figure = np.array(figure, dtype=np.intp)
        self.members = np.array(members, dtype=np.intp)
        self.member_starts = np.array(starts, dtype=np.intp)
        self.figure_names = _figure_names()


def _local(t, zone: str) -> str | None:
    """The instant on the clock of ``zone`` (ISO 8601 with its offset), or
    None before 1961 (no UTC) or for an unknown zone."""
    import zoneinfo

    try:
        moment = t.utc_datetime()
        return moment.astimezone(zoneinfo.ZoneInfo(zone)).isoformat(timespec="seconds")
    except (TalvexError, ValueError, OverflowError, zoneinfo.ZoneInfoNotFoundError):
        return None


def _number(text: str, name: str) -> float:
    try:
        value = float(text)
    except (TypeError, ValueError):
        raise QueryError(f"{name} {text!r} is not a number") from None
    if not math.isfinite(value):
        raise QueryError(f"{name} {text!r} is not a finite number")
    return value


def _line(exc: BaseException) -> str:
    return " ".join(str(exc).split()) or type(exc).__name__
