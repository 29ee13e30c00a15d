# SPDX-License-Identifier: MIT
"""Earth satellites: element sets read into arrays, SGP4/SDP4 states in the
TEME frame, places seen from a site, shadows, and passes.

    sats = talvex.satellites.load_tle("/usr/share/gpredict/data/satdata/satellites.dat")
    iss = sats.named("ISS*")
    ts = talvex.timescale()
    t = ts.utc(2018, 1, 21, 18, 0, np.arange(0, 3600, 60))
    states, status = talvex.satellites.teme_states(iss, t)     # (N, M, 6) km, km/s
    obs = talvex.Observer(talvex.load(), talvex.Site(48.85, 2.35))
    view = obs.satellites(iss, t)                               # alt/az, range, sunlit, ...
    passes = talvex.satellites.find_passes(obs, sats, t0, t1, min_alt_deg=10)

Propagation runs in the engine on all cores, N satellites x M dates, with a
status per element (:data:`STATUS_TEXT`); a failed element has NaN values.
Element sets older than ``max_age_days`` (default 365) from a date give
``SAT_EPOCH_TOO_FAR`` there: SGP4's errors grow by kilometres a day.
"""

from __future__ import annotations

import fnmatch
import math
from dataclasses import dataclass

import numpy as np

from . import elements as _elements
from ._native import engine
from .constants import DAY_S, J2000_JD, JULIAN_CENTURY_DAYS
from .elements import ElementRecord
from .errors import TalvexError
from .sat_passes import Pass, PassEvent, find_passes  # part of this module's face

__all__ = [
    "DEFAULT_MAX_AGE_DAYS",
    "STATUS_TEXT",
    "Pass",
    "PassEvent",
    "SatelliteView",
    "Satellites",
    "find_passes",
    "from_records",
    "load_omm",
    "load_tle",
    "shadow_of",
    "teme_states",
    "view",
]

#: Largest distance of a date from the elements' epoch, days, by default.
DEFAULT_MAX_AGE_DAYS = 365.0

#: What each per-element status of the propagator means.
STATUS_TEXT = {
    0: "computed",
    4: "a date or element is not finite",
    61: "mean eccentricity out of range (the orbit has decayed or the elements are wrong)",
    62: "mean motion not positive",
    63: "perturbed eccentricity out of range",
    64: "semi-latus rectum negative",
    66: "decayed: the satellite lies below the Earth's surface",
    67: "the date lies too far from the epoch of the elements",
}

_ELEMENT_COLUMNS = (
    "epoch_jd1",
    "epoch_jd2",
    "bstar",
    "eccentricity",
    "inclination_deg",
    "raan_deg",
    "arg_perigee_deg",
    "mean_anomaly_deg",
    "mean_motion_rev_day",
)


class Satellites:
    """A catalog of element sets as arrays, with their SGP4/SDP4 models.

    ``len(sats)``; ``sats[k]``, ``sats[a:b]``, ``sats[mask]``, ``sats[[i, j]]``
    give catalogs too. Arrays: ``names``, ``numbers``, ``epoch_jd1``,
    ``epoch_jd2``, ``std_magnitude`` (NaN where the catalog gives none),
    ``elements`` (N x 9, the columns of :data:`_ELEMENT_COLUMNS`),
    ``status`` (0 where the model could be made). ``problems``: the lines
    of the file that could not be read, "FILE:LINE: what is wrong"."""

    def __init__(
        self, records: list[ElementRecord], problems: list[str] | None = None, _models=None
    ):
        self.records = tuple(records)
        self.problems = list(problems or [])
        self.names = np.array([r.name for r in records], dtype=object)
        self.numbers = np.array([r.number for r in records], dtype=np.int64)
        self.std_magnitude = np.array([r.std_magnitude for r in records], dtype=float)
        self.elements = np.array(
            [[getattr(r, c) for c in _ELEMENT_COLUMNS] for r in records], dtype=float
        ).reshape(len(records), len(_ELEMENT_COLUMNS))
        self.epoch_jd1 = self.elements[:, 0]
        self.epoch_jd2 = self.elements[:, 1]
        self.mean_motion_rev_day = self.elements[:, 8]
        self._models = _models if _models is not None else engine().sat_models(self.elements)
        self.status = np.asarray(self._models.status)

    def __len__(self) -> int:
        return len(self.records)

    def __getitem__(self, index) -> Satellites:
        if isinstance(index, (int, np.integer)):
            n = len(self)
            if not -n <= int(index) < n:
                raise IndexError(f"satellite {int(index)} of a catalog of {n}")
            picks = np.array([int(index) % n])
        elif isinstance(index, slice):
            picks = np.arange(len(self))[index]
        else:
            a = np.asarray(index)
            if a.dtype == bool:
                if a.shape != (len(self),):
                    raise IndexError(f"a mask of {a.shape} for a catalog of {len(self)}")
                picks = np.flatnonzero(a)
            else:
                picks = a.astype(np.int64).ravel()
        picks = np.asarray(picks, dtype=np.int64)
        models = self._models.take(picks)
        n = len(self)
        return Satellites([self.records[int(k) % n] for k in picks], self.problems, models)

    def __iter__(self):
        for k in range(len(self)):
            yield self[k]

    def __repr__(self) -> str:
        if len(self) == 1:
            return f"<talvex.satellites.Satellites {self.names[0]!r} ({self.numbers[0]})>"
        return f"<talvex.satellites.Satellites of {len(self)}>"

    def named(self, pattern: str) -> Satellites:
        """The satellites whose name matches a shell pattern (case-blind),
        or whose catalog number is ``pattern``."""
        p = pattern.strip()
        if p.isdigit():
            return self[self.numbers == int(p)]
        folded = p.casefold()
        mask = np.array(
            [fnmatch.fnmatchcase(str(n).casefold(), folded) for n in self.names], dtype=bool
        )
        return self[mask]

    @property
    def period_min(self) -> np.ndarray:
        """Orbital periods from the mean motions, minutes."""
        return 1440.0 / self.mean_motion_rev_day

    def native(self):
        """The engine's models (for the array functions of talvex._engine)."""
        return self._models


def from_records(records: list[ElementRecord], problems: list[str] | None = None) -> Satellites:
    """A catalog of already-read element records."""
    return Satellites(records, problems)


def load_tle(path, *, checksum: bool = True, strict: bool = False) -> Satellites:
    """Element sets of a TLE file (2-line, 3-line with names, or gpredict's
    satellites.dat form), in one call. A damaged set is left out and its
    line noted in ``problems``; ``strict=True`` raises TalvexError instead.
    ``checksum=False`` accepts lines whose checksum digit is wrong."""
    records, problems = _elements.read_file(path, "tle", checksum)
    return _loaded(path, records, problems, strict)


def load_omm(path, *, strict: bool = False) -> Satellites:
    """Element sets of a CCSDS OMM file: KVN, XML, JSON or CSV."""
    records, problems = _elements.read_file(path, "omm")
    return _loaded(path, records, problems, strict)


def _loaded(path, records, problems, strict) -> Satellites:
    if strict and problems:
        raise TalvexError(problems[0])
    if not records:
        detail = f": {problems[0]}" if problems else ""
        raise TalvexError(f"no element set could be read from {path}{detail}")
    return Satellites(records, problems)


# -- times ------------------------------------------------------------------------------


def _utc_parts(t):
    """(utc1, utc2) arrays of a talvex Time (two-part UTC from TT and
    TT - UTC), or of UTC Julian dates given as numbers or a pair."""
    if hasattr(t, "tt1"):
        tt1 = np.atleast_1d(np.asarray(t.tt1, dtype=float))
        tt2 = np.atleast_1d(np.asarray(t.tt2, dtype=float))
        dtu = np.atleast_1d(np.asarray(t.tt_minus_utc_s, dtype=float))
        tt1, tt2, dtu = np.broadcast_arrays(tt1, tt2, dtu)
        return np.ravel(tt1), np.ravel(tt2 - dtu / DAY_S), np.shape(t.tt1)
    if isinstance(t, tuple) and len(t) == 2:
        a, b = np.broadcast_arrays(np.asarray(t[0], dtype=float), np.asarray(t[1], dtype=float))
        return np.ravel(a), np.ravel(b), a.shape
    a = np.asarray(t, dtype=float)
    whole = np.floor(a - 0.5) + 0.5
    return np.ravel(whole), np.ravel(a - whole), a.shape


def _ut1_parts(t, shape):
    u1 = np.ravel(np.broadcast_to(np.asarray(t.ut1_1, dtype=float), shape))
    u2 = np.ravel(np.broadcast_to(np.asarray(t.ut1_2, dtype=float), shape))
    xp, yp = (
        np.ravel(np.broadcast_to(np.asarray(getattr(t, name, 0.0), dtype=float), shape))
        for name in ("polar_x_arcsec", "polar_y_arcsec")
    )
    return u1, u2, xp, yp


def _max_age(max_age_days):
    if max_age_days is None:
        return 0.0
    value = float(max_age_days)
    if not value > 0.0:
        raise ValueError("max_age_days must be positive (or None for no limit)")
    return value


def teme_states(
    sats: Satellites, t, *, max_age_days: float | None = DEFAULT_MAX_AGE_DAYS, threads: int = 0
):
    """TEME states of every satellite at every date: ``(states, status)``,
    ``states`` of shape (N, M, 6) = x, y, z (km), vx, vy, vz (km/s), and
    ``status`` (N, M), 0 where computed (:data:`STATUS_TEXT`). ``t``: a
    talvex Time (any shape: M is its size), UTC Julian dates, or a pair
    (utc1, utc2) of two-part UTC Julian dates."""
    if not isinstance(sats, Satellites):
        raise TypeError(f"expected talvex.satellites.Satellites, not {type(sats).__name__}")
    u1, u2, _ = _utc_parts(t)
    return engine().sat_states(sats.native(), u1, u2, _max_age(max_age_days), threads)


# -- places -------------------------------------------------------------------------------

# Sun's radius (IAU 2015 nominal), Earth's equatorial radius (WGS84), km.
_SUN_RADIUS_KM = 695700.0
_EARTH_RADIUS_KM = 6378.137
_WGS84_F = 1.0 / 298.257223563


@dataclass(frozen=True)
class SatelliteView:
    """Satellites seen from a site, arrays of shape (N, M) (N satellites,
    M dates): ``alt_deg``, ``az_deg`` (geometric, no refraction), ``range_km``,
    ``range_rate_km_s``; ``ra_h``, ``dec_deg`` (topocentric, true equator
    and equinox of date); ``lat_deg``, ``lon_deg``, ``height_km`` (the
    sub-satellite point, geodetic on WGS84); ``sunlit`` (the Sun's centre
    above the Earth's limb as seen from the satellite), ``shadow`` (0 in
    sunlight, 1 penumbra, 2 umbra); ``sun_alt_deg`` (M: the Sun's altitude
    at the site); ``magnitude`` (an estimate from the standard magnitude,
    NaN where the catalog has none or the satellite is in the umbra);
    ``status``; ``teme`` (N, M, 6)."""

    alt_deg: np.ndarray
    az_deg: np.ndarray
    range_km: np.ndarray
    range_rate_km_s: np.ndarray
    ra_h: np.ndarray
    dec_deg: np.ndarray
    lat_deg: np.ndarray
    lon_deg: np.ndarray
    height_km: np.ndarray
    sunlit: np.ndarray
    shadow: np.ndarray
    sun_alt_deg: np.ndarray
    magnitude: np.ndarray
    status: np.ndarray
    teme: np.ndarray

    @property
    def ok(self) -> np.ndarray:
        return self.status == 0


def _geodetic(itrs):
    """Geodetic latitude, longitude (degrees) and height (km) on WGS84 of
    ITRS positions (..., 3), by Bowring's iteration (three rounds reach
    well under a millimetre for any height above the Earth's centre's
    neighbourhood)."""
    x, y, z = itrs[..., 0], itrs[..., 1], itrs[..., 2]
    a = _EARTH_RADIUS_KM
    e2 = _WGS84_F * (2.0 - _WGS84_F)
    p = np.hypot(x, y)
    lat = np.arctan2(z, p * (1.0 - e2))
    for _ in range(5):
        s = np.sin(lat)
        nu = a / np.sqrt(1.0 - e2 * s * s)
        lat = np.arctan2(z + e2 * nu * s, p)
    s, c = np.sin(lat), np.cos(lat)
    nu = a / np.sqrt(1.0 - e2 * s * s)
    with np.errstate(invalid="ignore", divide="ignore"):
        height = np.where(np.abs(c) > 1e-9, p / c - nu, np.abs(z) - nu * (1.0 - e2))
    return np.degrees(lat), np.degrees(np.arctan2(y, x)), height


def _sun_teme_km(obs, t, shape):
    """The Sun's geocentric place in TEME (km) at each date, from its
    apparent place of date (true equator and equinox) in the ephemeris,
    turned from the true to the mean equinox by the equation of the
    equinoxes; and the Sun's altitude at the site."""
    from .coarse_earth import equation_of_equinoxes_deg
    from .observer import Observer

    geo = Observer(obs.eph).apparent("sun", t)
    ra = np.radians(np.ravel(np.broadcast_to(geo.ra_h, shape)) * 15.0)
    dec = np.radians(np.ravel(np.broadcast_to(geo.dec_deg, shape)))
    dist = np.ravel(np.broadcast_to(geo.dist_au, shape)) * obs.eph.au_km
    tt = np.ravel(np.broadcast_to(np.asarray(t.tt1) + np.asarray(t.tt2), shape))
    eqeq = np.radians(equation_of_equinoxes_deg(tt))
    ra = ra - eqeq
    sun = np.stack(
        [dist * np.cos(dec) * np.cos(ra), dist * np.cos(dec) * np.sin(ra), dist * np.sin(dec)],
        axis=-1,
    )
    sun_alt = np.full(len(ra), np.nan)
    if obs.site is not None:
        hz = obs.altaz(obs.topocentric("sun", t), refraction=None)
        sun_alt = np.ravel(np.broadcast_to(hz.alt_deg, shape)).astype(float)
    return sun, sun_alt


def shadow_of(teme_km, sun_teme_km):
    """(sunlit, shadow) of satellites at TEME positions (..., 3) with the
    Sun at ``sun_teme_km`` (broadcasting): ``sunlit`` when the Sun's centre
    stands above the Earth's limb seen from the satellite; ``shadow`` 0 in
    full sunlight, 1 in the penumbra, 2 in the umbra (spherical Earth of
    the equatorial radius, the Sun's disc)."""
    r = np.asarray(teme_km, dtype=float)
    to_sun = sun_teme_km - r
    d_earth = np.linalg.norm(r, axis=-1)
    d_sun = np.linalg.norm(to_sun, axis=-1)
    with np.errstate(invalid="ignore"):
        cos_sep = np.sum(-r * to_sun, axis=-1) / (d_earth * d_sun)
        sep = np.arccos(np.clip(cos_sep, -1.0, 1.0))
        earth_r = np.arcsin(np.clip(_EARTH_RADIUS_KM / d_earth, -1.0, 1.0))
        sun_r = np.arcsin(np.clip(_SUN_RADIUS_KM / d_sun, -1.0, 1.0))
    sunlit = ~(sep < earth_r)
    shadow = np.where(sep < earth_r - sun_r, 2, np.where(sep < earth_r + sun_r, 1, 0))
    bad = ~np.isfinite(sep)
    sunlit = np.where(bad, False, sunlit)
    shadow = np.where(bad, -1, shadow).astype(np.int8)
    return sunlit, shadow


def _magnitude(std_mag, range_km, to_sun, to_observer, shadow):
    """Visual magnitude from a standard magnitude (the satellite at 1000 km,
    half lit: a phase angle of 90 degrees): m = std + 5 log10(range / 1000
    km) - 2.5 log10(F(b) / F(90 deg)), F(b) = ((pi - b) cos b + sin b) / pi
    the light of a diffusely reflecting sphere at phase angle b (between
    the directions from the satellite to the Sun and to the observer,
    ``to_sun`` and ``to_observer``, (..., 3)); NaN in the umbra."""
    with np.errstate(invalid="ignore", divide="ignore"):
        cosb = np.sum(to_sun * to_observer, axis=-1) / (
            np.linalg.norm(to_sun, axis=-1) * np.linalg.norm(to_observer, axis=-1)
        )
        b = np.arccos(np.clip(cosb, -1.0, 1.0))
        phase = ((np.pi - b) * np.cos(b) + np.sin(b)) / np.pi
        mag = (
            np.asarray(std_mag)[:, None]
            + 5.0 * np.log10(range_km / 1000.0)
            - 2.5 * np.log10(np.maximum(phase, 1e-9) * np.pi)
        )
    return np.where(shadow == 2, np.nan, mag)


def view(
    obs, sats: Satellites, t, *, max_age_days: float | None = DEFAULT_MAX_AGE_DAYS, threads: int = 0
) -> SatelliteView:
    """Satellites from ``obs``'s site at the dates ``t`` (a talvex Time of
    any shape; M is its size): :class:`SatelliteView` of (N, M) arrays."""
    if not isinstance(sats, Satellites):
        raise TypeError(f"expected talvex.satellites.Satellites, not {type(sats).__name__}")
    site = getattr(obs, "site", None)
    if site is None:
        raise TalvexError(
            "satellites seen from the Earth's centre have no altitude: give the "
            "Observer a site, talvex.Observer(eph, talvex.Site(lat_deg, lon_deg))"
        )
    u1, u2, shape = _utc_parts(t)
    m = u1.size
    ut1_1, ut1_2, xp, yp = _ut1_parts(t, shape)
    e = engine()
    alt, az, rng, rate, teme, itrs, status = e.sat_topocentric(
        sats.native(),
        u1,
        u2,
        ut1_1,
        ut1_2,
        xp,
        yp,
        site.lat_deg,
        site.lon_deg,
        site.height_m,
        _max_age(max_age_days),
        True,
        True,
        threads,
    )
    sun, sun_alt = _sun_teme_km(obs, t, shape)
    sunlit, shadow = shadow_of(teme[..., :3], sun[None, :, :])
    lat, lon, height = _geodetic(itrs)
    # Topocentric RA/Dec of date: the site's TEME place from its terrestrial
    # one, by the inverse of the satellite's rotation.
    site_itrs = _site_itrs(site)
    sat_minus = _itrs_to_teme_dirs(itrs - site_itrs, ut1_1, ut1_2, xp, yp)
    x, y, z = sat_minus[..., 0], sat_minus[..., 1], sat_minus[..., 2]
    eqeq_h = _equation_of_equinoxes_h(obs, t, shape)
    ra_h = np.mod(np.degrees(np.arctan2(y, x)) / 15.0 + eqeq_h[None, :], 24.0)
    dec = np.degrees(np.arctan2(z, np.hypot(x, y)))
    mag = _magnitude(sats.std_magnitude, rng, sun[None, :, :] - teme[..., :3], -sat_minus, shadow)
    bad = status != 0
    for a in (ra_h, dec, lat, lon, height, mag):
        a[bad] = np.nan
    del m
    return SatelliteView(
        alt, az, rng, rate, ra_h, dec, lat, lon, height, sunlit, shadow, sun_alt, mag, status, teme
    )


def _equation_of_equinoxes_h(obs, t, shape):
    """The equation of the equinoxes (IAU 1980 nutation, hours) at each
    date, from the engine's frames of the dates; for many dates, from
    frames every 0.05 day interpolated linearly (its shortest terms of
    note, 13.7 days, leave under 0.1 mas between knots)."""
    e = engine()
    native = obs.eph.native()
    tt1 = np.ravel(np.broadcast_to(np.asarray(t.tt1, dtype=float), shape))
    tt2 = np.ravel(np.broadcast_to(np.asarray(t.tt2, dtype=float), shape))
    dt = np.ravel(np.broadcast_to(np.asarray(t.delta_t_s, dtype=float), shape))

    def eqeq(a, b, d):
        return e.frame(native, float(a), float(b), float(d), None)["eqeq_s"] / 3600.0

    if tt1.size <= 64:
        return np.array([eqeq(a, b, d) for a, b, d in zip(tt1, tt2, dt, strict=True)])
    base = tt1[0]
    x = (tt1 - base) + tt2
    lo, hi = float(np.min(x)), float(np.max(x))
    n = max(2, int(np.ceil((hi - lo) / 0.05)) + 1)
    knots = np.linspace(lo, hi, n)
    values = np.array([eqeq(base, k, dt[0]) for k in knots])
    return np.interp(x, knots, values)


def _site_itrs(site):
    lat, lon = math.radians(site.lat_deg), math.radians(site.lon_deg)
    e2 = _WGS84_F * (2.0 - _WGS84_F)
    nu = _EARTH_RADIUS_KM / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    h = site.height_m / 1000.0
    return np.array(
        [
            (nu + h) * math.cos(lat) * math.cos(lon),
            (nu + h) * math.cos(lat) * math.sin(lon),
            (nu * (1.0 - e2) + h) * math.sin(lat),
        ]
    )


def _itrs_to_teme_dirs(v, ut1_1, ut1_2, xp_arcsec, yp_arcsec):
    """ITRS vectors (N, M, 3) turned back into TEME (the inverse of the
    engine's rotation: polar motion, then GMST 1982)."""
    xp = np.radians(xp_arcsec / 3600.0)[None, :]
    yp = np.radians(yp_arcsec / 3600.0)[None, :]
    a0, a1, a2 = v[..., 0], v[..., 1], v[..., 2]
    # Undo R1(-yp), then R2(-xp).
    b1 = np.cos(yp) * a1 + np.sin(yp) * a2
    b2 = -np.sin(yp) * a1 + np.cos(yp) * a2
    c0 = np.cos(xp) * a0 - np.sin(xp) * b2
    c2 = np.sin(xp) * a0 + np.cos(xp) * b2
    d1 = ut1_1 - J2000_JD
    t = (d1 + ut1_2) / JULIAN_CENTURY_DAYS
    g = 67310.54841 + (8640184.812866 + (0.093104 + (-6.2e-6) * t) * t) * t
    turns = (d1 - np.floor(d1)) + (ut1_2 - np.floor(ut1_2)) + g / DAY_S
    theta = (turns - np.floor(turns)) * 2.0 * np.pi
    c, s = np.cos(theta)[None, :], np.sin(theta)[None, :]
    return np.stack([c * c0 - s * b1, s * c0 + c * b1, c2], axis=-1)
