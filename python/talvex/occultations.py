# SPDX-License-Identifier: MIT
"""Occultations by the Moon, seen from a site: the stars of the Hipparcos
catalogue to a magnitude (7 by default) and the planets, each with its
disappearance and reappearance, their position angles, and the Moon's and
the Sun's altitudes then.

    eph = talvex.load()
    ts = talvex.timescale()
    obs = talvex.Observer(eph, talvex.Site(48.85, 2.35))
    for e in occultations.occultations(obs, ts.utc(2026, 1, 1), ts.utc(2026, 2, 1)):
        print(e.details["other"], e.contacts["disappearance"].utc_iso(0),
              round(e.details["disappearance_pa_deg"]))

The condition: the angle between the topocentric apparent places of the
Moon's centre and of the star (or the planet's centre) equals the Moon's
topocentric semi-diameter, ``asin(k R_E / r)`` with k = 0.2725076 (the mean
limb; the valleys and mountains of the real limb move a contact by up to a
second or two, more at a graze). The position angle is the star's direction
from the Moon's centre, measured from north through east, on the true
equator of date.

The search: along the Moon's geocentric track (hourly places), the stars
whose ecliptic longitude the Moon passes within 1.5 degrees of latitude
(its parallax is at most 1.02 degrees, its radius 0.28) are candidates; for
each, the least topocentric separation is found near that conjunction, and
where it is under the Moon's radius the two contacts are refined to 10 ms.
"""

from __future__ import annotations

import numpy as np

from .bodies import BODY_NAMES
from .coarse_earth import model_obliquity_deg
from .data import hipparcos
from .frames import unit_vectors
from .observer import (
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
)
from .phenomena import (
    Phenomenon,
    _constellations,
    _Search,
    _wrap,
)
from .search import refine
from .starset import Stars
from .statuses import SiteRequiredError

__all__ = ["Occultation", "occultations", "MOON_K"]

#: The Moon's mean radius in Earth equatorial radii (IAU 1982).
MOON_K = 0.2725076
_EARTH_RADIUS_KM = 6378.137
_PLANETS = (MERCURY, VENUS, MARS, JUPITER, SATURN, URANUS, NEPTUNE)
# Candidates: within this of the Moon's geocentric latitude at conjunction.
_LATITUDE_MARGIN_DEG = 1.5
# Chunks of the span, days: the stars' places are taken once a chunk for
# the candidates (they move by under 5" a month).
_CHUNK_D = 30.0


class Occultation(Phenomenon):
    """One occultation: ``body`` "moon", ``event`` "occultation", ``t`` the
    least separation; ``contacts``: "disappearance" and "reappearance" ->
    scalar Time; ``details``: ``other`` (the star's name or the planet),
    ``hip`` (the star's HIP number, for stars), ``magnitude``,
    ``disappearance_pa_deg`` and ``reappearance_pa_deg``, the Moon's and the
    Sun's geometric altitudes at each contact (``..._moon_alt_deg``,
    ``..._sun_alt_deg``), and the TT Julian dates of the contacts."""

    __slots__ = ("contacts",)

    def __init__(self, tt1, tt2, times, index, details, contacts):
        super().__init__("moon", "occultation", "crossing", tt1, tt2, times, index, details)
        self.contacts = contacts


def _targets(limit_mag, stars, planets):
    """(labels, extra details, Stars or None, planet numbers)."""
    labels, extra = [], []
    if stars is None:
        catalogue_stars = hipparcos.brighter_than(limit_mag)
        stars = Stars(
            [s.ra_h for s in catalogue_stars],
            [s.dec_deg for s in catalogue_stars],
            [s.promora for s in catalogue_stars],
            [s.promodec for s in catalogue_stars],
            [s.parallax for s in catalogue_stars],
            [s.radialvelocity for s in catalogue_stars],
        )
        labels += [s.name for s in catalogue_stars]
        extra += [{"hip": s.hip, "magnitude": s.magnitude} for s in catalogue_stars]
    elif len(stars):
        names = stars.names
        labels += [str(names[j]) if names is not None else f"star {j}" for j in range(len(stars))]
        extra += [{} for _ in range(len(stars))]
    else:
        stars = None
    numbers = list(_PLANETS) if planets else []
    return labels, extra, stars, numbers


def occultations(
    obs: Observer,
    t0,
    t1,
    *,
    limit_mag: float = 7.0,
    stars: Stars | None = None,
    planets: bool = True,
) -> list[Occultation]:
    """The occultations by the Moon seen from ``obs``'s site in [t0, t1)
    (greatest phase in the span), of the Hipparcos stars to ``limit_mag``
    (or of ``stars``, a :class:`~talvex.Stars`, instead) and, when
    ``planets``, of the planets; below the horizon too (the altitudes say
    which can be seen)."""
    if obs.site is None:
        raise SiteRequiredError(
            "occultations are seen from a site: talvex.Observer(eph, talvex.Site(lat_deg, lon_deg))"
        )
    labels, extra, stars, numbers = _targets(limit_mag, stars, planets)
    s = _Search(obs.eph, t0, t1, 0.5)
    n_stars = 0 if stars is None else len(stars)
    out: list[Occultation] = []
    start = s.g0
    while start < s.g1:
        stop = min(start + _CHUNK_D, s.g1)
        out += _chunk(s, obs, start, stop, stars, n_stars, numbers, labels, extra)
        start = stop
    out.sort(key=lambda e: e.tt1 + e.tt2)
    return out


def _chunk(s, obs, start, stop, stars, n_stars, numbers, labels, extra):
    grid = np.arange(start, stop + 1.0 / 24.0, 1.0 / 24.0)
    eps = model_obliquity_deg(s.base + grid)
    moon_lon, moon_lat = s.ecliptic(MOON, grid, eps)
    track = moon_lon[0] + np.concatenate([[0.0], np.cumsum(_wrap(np.diff(moon_lon)))])
    # Candidates: (target index, conjunction offset). Stars at the chunk's
    # middle; planets at each hour (they move).
    candidates = []
    middle = np.array([0.5 * (start + stop)])
    if n_stars:
        t_mid = s.times(middle)
        p = Observer(obs.eph).apparent(stars, t_mid, threads=0)
        mid_eps = model_obliquity_deg(s.base + middle)[0]
        lon_s, lat_s = _ecliptic_of(np.asarray(p.ra_h), np.asarray(p.dec_deg), mid_eps)
        for turn in range(
            int(np.floor((track[0] - 360.0) / 360.0)), int(np.ceil(track[-1] / 360.0)) + 1
        ):
            target = lon_s + 360.0 * turn
            inside = (target >= track[0]) & (target < track[-1]) & np.isfinite(target)
            j = np.flatnonzero(inside)
            if not j.size:
                continue
            x = np.interp(target[j], track, grid)
            lat_m = np.interp(x, grid, moon_lat)
            near = np.abs(lat_m - lat_s[j]) < _LATITUDE_MARGIN_DEG
            candidates += list(zip(j[near].tolist(), x[near].tolist(), strict=True))
    for n, number in enumerate(numbers):
        lon_p, lat_p = s.ecliptic(number, grid, eps)
        d = _wrap(moon_lon - lon_p)
        i = np.flatnonzero((np.sign(d[:-1]) != np.sign(d[1:])) & (np.abs(d[:-1]) < 90.0))
        for k in i:
            x = grid[k] - d[k] * (grid[k + 1] - grid[k]) / (d[k + 1] - d[k])
            if abs(np.interp(x, grid, moon_lat) - np.interp(x, grid, lat_p)) < _LATITUDE_MARGIN_DEG:
                candidates.append((n_stars + n, float(x)))
    if not candidates:
        return []
    return _contacts(s, obs, candidates, stars, n_stars, numbers, labels, extra)


def _ecliptic_of(ra_h, dec_deg, eps_deg):
    a, d, e = np.radians(ra_h * 15.0), np.radians(dec_deg), np.radians(eps_deg)
    u = np.stack([np.cos(d) * np.cos(a), np.cos(d) * np.sin(a), np.sin(d)], -1)
    y = u[..., 1] * np.cos(e) + u[..., 2] * np.sin(e)
    z = -u[..., 1] * np.sin(e) + u[..., 2] * np.cos(e)
    return np.degrees(np.arctan2(y, u[..., 0])) % 360.0, np.degrees(np.arcsin(z))


class _Geometry:
    """Topocentric separations of the candidates from the Moon's centre,
    less the Moon's radius, at offsets x (one per candidate)."""

    def __init__(self, s, obs, targets, stars, n_stars, numbers):
        self.s, self.obs, self.targets = s, obs, np.asarray(targets)
        self.stars, self.n_stars, self.numbers = stars, n_stars, numbers
        self.au_km = obs.eph.native().au_km

    def places(self, x, idx):
        """(moon unit vectors, moon distance AU, target unit vectors) at
        offsets x of the candidates idx."""
        t = self.s.times(x)
        moon = self.obs.topocentric(MOON, t, threads=0, strict=True)
        u_m = unit_vectors(moon.ra_h, moon.dec_deg)
        u_t = np.empty_like(u_m)
        which = self.targets[idx]
        star_rows = np.flatnonzero(which < self.n_stars)
        if star_rows.size:
            sub = self.stars[which[star_rows]]
            p = self.obs.topocentric(sub, self.s.times(x[star_rows]), threads=0, strict=True)
            u_t[star_rows] = unit_vectors(p.ra_h, p.dec_deg)
        for n, number in enumerate(self.numbers):
            rows = np.flatnonzero(which == self.n_stars + n)
            if rows.size:
                p = self.obs.topocentric(number, self.s.times(x[rows]), threads=0, strict=True)
                u_t[rows] = unit_vectors(p.ra_h, p.dec_deg)
        return u_m, np.asarray(moon.dist_au, dtype=float), u_t

    def excess(self, x, idx):
        u_m, r_m, u_t = self.places(x, idx)
        sep = np.arctan2(
            np.linalg.norm(np.cross(u_m, u_t), axis=-1), np.einsum("ij,ij->i", u_m, u_t)
        )
        return sep - np.arcsin(MOON_K * _EARTH_RADIUS_KM / (r_m * self.au_km))

    def rate(self, x, idx):
        h = 0.0005
        return (self.excess(x + h, idx) - self.excess(x - h, idx)) / (2.0 * h)


def _position_angle(u_m, u_t):
    """Position angle (degrees, N through E) of u_t from u_m."""
    ra_m, dec_m = np.arctan2(u_m[:, 1], u_m[:, 0]), np.arcsin(np.clip(u_m[:, 2], -1, 1))
    ra_t, dec_t = np.arctan2(u_t[:, 1], u_t[:, 0]), np.arcsin(np.clip(u_t[:, 2], -1, 1))
    da = ra_t - ra_m
    return (
        np.degrees(
            np.arctan2(
                np.sin(da) * np.cos(dec_t),
                np.cos(dec_m) * np.sin(dec_t) - np.sin(dec_m) * np.cos(dec_t) * np.cos(da),
            )
        )
        % 360.0
    )


def _contacts(s, obs, candidates, stars, n_stars, numbers, labels, extra):
    targets = [c[0] for c in candidates]
    x_c = np.array([c[1] for c in candidates])
    geo = _Geometry(s, obs, targets, stars, n_stars, numbers)
    every = np.arange(x_c.size)
    # The least separation: the parallax moves it by up to two hours from
    # the geocentric conjunction (a degree at half a degree an hour).
    a, b = np.maximum(x_c - 0.15, s.g0), np.minimum(x_c + 0.15, s.g1)
    r_a, r_b = geo.rate(a, every), geo.rate(b, every)
    ok = (r_a < 0) & (r_b > 0)
    idx = np.flatnonzero(ok)
    if not idx.size:
        return []
    x_min = refine(
        lambda x, k: geo.rate(x, idx[k]),
        a[idx],
        b[idx],
        r_a[idx],
        r_b[idx],
        "the occultations' least separations",
    )
    hit = geo.excess(x_min, idx) < 0.0
    idx, x_min = idx[hit], x_min[hit]
    if not idx.size:
        return []
    roots = {}
    for name, side in (("disappearance", -1.0), ("reappearance", 1.0)):
        # The Moon crosses a star in at most 1.2 h (its diameter at its
        # slowest apparent motion across a site's sky): a 0.1 d bracket
        # holds each contact.
        far = x_min + side * 0.1
        lo, hi = np.minimum(x_min, far), np.maximum(x_min, far)
        roots[name] = refine(
            lambda x, k: geo.excess(x, idx[k]),
            lo,
            hi,
            geo.excess(lo, idx),
            geo.excess(hi, idx),
            f"the occultations' {name}s",
        )
    names = ("disappearance", "reappearance")
    xs = np.concatenate([x_min] + [roots[n] for n in names])
    times = s.clock.time(xs)
    m = idx.size
    pa = {}
    for n in names:
        u_m, _, u_t = geo.places(roots[n], idx)
        pa[n] = _position_angle(u_m, u_t)
    # The Moon's and the Sun's altitudes at the contacts, at full times.
    contact_times = s.clock.time(np.concatenate([roots[n] for n in names]))
    alt_moon = np.ravel(
        obs.altaz(obs.topocentric(MOON, contact_times, strict=True), refraction=None).alt_deg
    )
    alt_sun = np.ravel(
        obs.altaz(obs.topocentric(SUN, contact_times, strict=True), refraction=None).alt_deg
    )
    where = _constellations(Observer(obs.eph).astrometric(MOON, times[:m], threads=0))
    out = []
    for k in range(m):
        if not s.x0 <= x_min[k] < s.x1:
            continue
        j = geo.targets[idx[k]]
        label = labels[j] if j < n_stars else BODY_NAMES[numbers[j - n_stars]]
        details = {"other": label, **(extra[j] if j < n_stars else {})}
        if where is not None:
            details["constellation"] = str(where[k])
        for c, n in enumerate(names):
            details[f"{n}_tt_jd"] = s.base + float(roots[n][k])
            details[f"{n}_pa_deg"] = float(pa[n][k])
            details[f"{n}_moon_alt_deg"] = float(alt_moon[c * m + k])
            details[f"{n}_sun_alt_deg"] = float(alt_sun[c * m + k])
        contacts = {n: times[(c + 1) * m + k] for c, n in enumerate(names)}
        out.append(
            Occultation(
                float(np.ravel(times.tt1)[k]),
                float(np.ravel(times.tt2)[k]),
                times,
                k,
                details,
                contacts,
            )
        )
    return out
