# SPDX-License-Identifier: MIT
"""Eclipses of the Moon and the Sun: lunar eclipses (penumbral, partial,
total) with their contacts, magnitudes and gamma; solar eclipses (partial,
annular, total, hybrid) with the time and place of greatest eclipse, gamma,
magnitude and the central duration; and a solar eclipse's local
circumstances at a site (contacts C1-C4, maximum, magnitude, obscuration,
the Sun's altitude at each).

    eph = talvex.load()
    ts = talvex.timescale()
    for e in eclipses.lunar_eclipses(eph, ts.utc(2025, 1, 1), ts.utc(2027, 1, 1)):
        print(e.utc_iso(0), e.type, round(e.umbral_magnitude, 3),
              {k: t.utc_iso(0) for k, t in e.contacts.items()})

The geometry is that of the canons of eclipses, on the library's own places:
the Moon and the Sun at their geocentric apparent places (the Earth's
shadow points away from the apparent Sun: in the Earth's frame sunlight
arrives from there), ``m`` the angle from the Moon's centre to the centre of
the shadow, and at the Moon's distance

* the Moon's semi-diameter ``s_m = asin(k R_E / r_m)``, k = 0.272488 (the
  Moon's mean radius in Earth equatorial radii of the Five Millennium Canon
  of Lunar Eclipses, Espenak & Meeus 2009);
* the shadow's radii from the parallaxes of the Moon and the Sun
  (``p_m = asin(R_E / r_m)``, ``p_s = asin(R_E / r_s)``) and the Sun's
  semi-diameter ``s_s = asin(R_S / r_s)``:

  - Danjon's rule (the default; Danjon 1951, as in the Canon): the Earth's
    radius enlarged by 1/85 for its atmosphere, less its flattening at the
    latitudes the shadow's edge passes, which makes ``1.01 p_m``: umbra
    ``1.01 p_m + p_s - s_s``, penumbra ``1.01 p_m + p_s + s_s``;
  - the 1/50 rule of the French and American almanacs (Chauvenet; the
    Explanatory Supplement, 1961): umbra ``1.02 (p_m + p_s - s_s)``,
    penumbra ``1.02 (p_m + p_s + s_s)``.

Greatest eclipse is the least ``m``; gamma is that least distance in Earth
equatorial radii at the Moon (``sin m r_m / R_E``), positive when the Moon
passes north of the shadow's centre. The umbral and penumbral magnitudes
are the fractions of the Moon's diameter in each shadow at greatest
eclipse, ``(rho + s_m - m) / (2 s_m)``. The contacts are where ``m`` equals
the penumbra's radius plus ``s_m`` (P1, P4), the umbra's plus ``s_m`` (U1,
U4) and the umbra's less ``s_m`` (U2, U3).
"""

from __future__ import annotations

import math

import numpy as np

from .errors import TalvexError
from .observer import EARTH, MOON, SUN, Observer, Site
from .phenomena import Phenomenon, _constellations, _Search
from .search import refine

__all__ = [
    "LunarEclipse",
    "lunar_eclipses",
    "SolarEclipse",
    "solar_eclipses",
    "LocalCircumstances",
    "local_circumstances",
    "SHADOW_RULES",
    "EARTH_RADIUS_KM",
    "SUN_RADIUS_KM",
    "MOON_K",
    "MOON_K_SOLAR",
]

#: The Earth's equatorial radius (IERS 2010 / GRS80), km.
EARTH_RADIUS_KM = 6378.137
#: The Sun's radius (the canons' 959.63" at 1 au: Auwers), km.
SUN_RADIUS_KM = 696000.0
#: The Moon's mean radius in Earth equatorial radii, for lunar eclipses.
MOON_K = 0.272488
#: The Moon's radius in Earth equatorial radii for solar eclipses: the
#: mean radius for the penumbra and C1/C4 (IAU 1982, 0.2725076) and the
#: smaller one of the lowest valleys of the limb for the umbra and C2/C3
#: (0.2722810), as in the Five Millennium Canon of Solar Eclipses.
MOON_K_SOLAR = (0.2725076, 0.2722810)
#: WGS84 flattening, for the point of greatest eclipse.
EARTH_FLATTENING = 1.0 / 298.257223563
#: Shadow rules: name -> (factor on the Moon's parallax, factor on the whole
#: radius). Danjon: 1.01 p_m + p_s -+ s_s; the 1/50 rule: 1.02 (p_m + p_s -+ s_s).
SHADOW_RULES = {"danjon": (1.01, 1.0), "french": (1.0, 1.02)}

_CONTACTS = ("P1", "U1", "U2", "U3", "U4", "P4")


class LunarEclipse(Phenomenon):
    """One eclipse of the Moon, at its greatest (``t``, ``tt1 + tt2``):
    ``type`` "penumbral", "partial" or "total" (also ``state``),
    ``umbral_magnitude``, ``penumbral_magnitude``, ``gamma`` (Earth
    radii), and ``contacts``: a dict of the contacts that happen, P1, U1,
    U2, U3, U4, P4 -> scalar Time. ``details`` holds the same numbers with
    units in their names, and each contact's TT Julian date."""

    __slots__ = ("contacts",)

    def __init__(self, tt1, tt2, times, index, kind, details, contacts):
        super().__init__("moon", "lunar_eclipse", kind, tt1, tt2, times, index, details)
        self.contacts = contacts

    @property
    def type(self) -> str:
        return self.state

    @property
    def umbral_magnitude(self) -> float:
        return self.details["umbral_magnitude"]

    @property
    def penumbral_magnitude(self) -> float:
        return self.details["penumbral_magnitude"]

    @property
    def gamma(self) -> float:
        return self.details["gamma"]


def _near_minima(s, f, below):
    """Offsets of the grid points nearest the minima of f (a distance of
    the Moon from the shadow's centre, or the axis' from the Earth's) where
    f is under ``below``: candidates for an eclipse, one per syzygy. The
    nearest sample of a grid of 0.25 d lies within 3 hours of the true
    minimum, where f has grown by at most 1.7 (degrees; gamma: Earth
    radii, the axis crossing the Earth at 0.55 radii an hour): ``below``
    is an eclipse's limit (1.6 either way) plus more than that. The grid
    takes the geometric positions (:func:`_vectors` ``geometric``)."""
    g = s.grid(0.25)
    v = f(g)
    i = np.flatnonzero((v[1:-1] < v[:-2]) & (v[1:-1] <= v[2:]) & (v[1:-1] < below)) + 1
    return g[i]


class _Shadow:
    """The shadow's geometry at day offsets x of a search."""

    def __init__(self, s: _Search, rule: str):
        if rule not in SHADOW_RULES:
            raise ValueError(
                f"unknown shadow rule {rule!r}: give one of " + ", ".join(SHADOW_RULES)
            )
        self.s = s
        self.parallax_factor, self.radius_factor = SHADOW_RULES[rule]
        self.au_km = s.eph.native().au_km

    def at(self, x, fast=False):
        """(m, s_m, umbra, penumbra, north) in radians at offsets x; north
        is +1 where the Moon is north of the shadow's centre, else -1. With
        ``fast`` on the classical model's places: the same geometry (its
        angles and distances do not depend on the frame) to microarcseconds,
        for the first steps of a refinement."""
        u_m, _, dec_m, r_m = self.s.apparent(MOON, x, fast)
        u_s, _, dec_s, r_s = self.s.apparent(SUN, x, fast)
        centre = -u_s
        m = np.arctan2(
            np.linalg.norm(np.cross(u_m, centre), axis=-1), np.einsum("ij,ij->i", u_m, centre)
        )
        r_m_km, r_s_km = r_m * self.au_km, r_s * self.au_km
        p_m = np.arcsin(EARTH_RADIUS_KM / r_m_km)
        p_s = np.arcsin(EARTH_RADIUS_KM / r_s_km)
        s_s = np.arcsin(SUN_RADIUS_KM / r_s_km)
        s_m = np.arcsin(MOON_K * EARTH_RADIUS_KM / r_m_km)
        base = self.parallax_factor * p_m + p_s
        umbra = self.radius_factor * (base - s_s)
        penumbra = self.radius_factor * (base + s_s)
        north = np.where(dec_m >= -dec_s, 1.0, -1.0)
        return m, s_m, umbra, penumbra, north, r_m_km

    def distance_rate(self, x, k=None, fast=False):
        h = 0.002
        return (self.at(x + h, fast)[0] - self.at(x - h, fast)[0]) / (2.0 * h)


def _fast_then_exact(f, a, b, what, half_d=0.001):
    """Roots of ``f(x, k, fast)`` in the brackets [a, b]: first on the fast
    places, then on the exact ones within ``half_d`` of the fast root
    (inside [a, b]), or in the whole bracket where that narrow one holds no
    sign change (a grazing contact, where the distance barely moves)."""
    every = np.arange(np.size(a))
    x_fast = refine(lambda x, k: f(x, k, True), a, b, f(a, every, True), f(b, every, True), what)
    lo, hi = np.maximum(x_fast - half_d, a), np.minimum(x_fast + half_d, b)
    f_lo, f_hi = f(lo, every, False), f(hi, every, False)
    wide = np.flatnonzero(np.sign(f_lo) * np.sign(f_hi) > 0)
    if wide.size:
        lo[wide], hi[wide] = np.asarray(a)[wide], np.asarray(b)[wide]
        f_lo[wide], f_hi[wide] = f(lo[wide], wide, False), f(hi[wide], wide, False)
    return refine(lambda x, k: f(x, k, False), lo, hi, f_lo, f_hi, what)


def lunar_eclipses(eph, t0, t1, *, shadow: str = "danjon") -> list[LunarEclipse]:
    """The eclipses of the Moon whose greatest phase falls in [t0, t1), in
    time order; ``shadow`` the rule of the shadow's size: "danjon" or
    "french" (the 1/50 rule)."""
    s = _Search(eph, t0, t1, 1.0)
    shadow_geometry = _Shadow(s, shadow)
    # Candidates: the least m of each full Moon, estimated by the vertex of
    # the parabola through m^2 at the three samples of a half-day grid (of
    # the geometric positions, within an arcminute of the apparent m)
    # around each sampled minimum: m^2 is quadratic in time for a straight
    # path across the shadow, and over 1900-2100 the estimate lies within
    # 0.4 degrees of the least m. An eclipse needs m under the penumbra's
    # radius plus the Moon's semi-diameter, 1.6 degrees at most: the
    # candidates are those under 2.5.
    g = s.grid(0.5)
    sun_g, moon_g = _vectors(s, g, geometric=True)
    m_g = np.arctan2(
        np.linalg.norm(np.cross(moon_g, -sun_g), axis=-1), np.einsum("ij,ij->i", moon_g, -sun_g)
    )
    i = np.flatnonzero((m_g[1:-1] < m_g[:-2]) & (m_g[1:-1] <= m_g[2:])) + 1
    y0, y1, y2 = m_g[i - 1] ** 2, m_g[i] ** 2, m_g[i + 1] ** 2
    least = y1 - (y0 - y2) ** 2 / (8.0 * (y0 - 2.0 * y1 + y2))
    x_full = g[i[least < np.radians(2.5) ** 2]]
    if not x_full.size:
        return []
    # Greatest eclipse: the root of dm/dt within 0.4 d of the nearest
    # sample (it lies within a quarter day of it; the next root is a
    # synodic month away).
    a, b = np.maximum(x_full - 0.4, s.g0), np.minimum(x_full + 0.4, s.g1)
    x_g = _fast_then_exact(shadow_geometry.distance_rate, a, b, "the greatest lunar eclipses")
    m, s_m, umbra, penumbra, north, r_m_km = shadow_geometry.at(x_g)
    pen_mag = (penumbra + s_m - m) / (2.0 * s_m)
    umb_mag = (umbra + s_m - m) / (2.0 * s_m)
    happens = pen_mag > 0.0
    x_g, m, s_m, umbra, penumbra, north, r_m_km, pen_mag, umb_mag = (
        v[happens] for v in (x_g, m, s_m, umbra, penumbra, north, r_m_km, pen_mag, umb_mag)
    )
    gamma = north * np.sin(m) * r_m_km / EARTH_RADIUS_KM

    # Contacts: m falls to each radius before greatest and rises through it
    # after; on each side m is monotonic, so each bracket of a quarter day
    # (half the longest penumbral phase is 3.2 h) holds one root. All the
    # contacts of all the eclipses are refined together.
    contacts: list[dict[str, float]] = [{} for _ in range(x_g.size)]
    brackets = []  # (eclipse, contact name, radius kind 0 P, 1 U, 2 T, side)
    for kind, (first, last), needed in (
        (0, ("P1", "P4"), pen_mag > 0.0),
        (1, ("U1", "U4"), umb_mag > 0.0),
        (2, ("U2", "U3"), umb_mag > 1.0),
    ):
        for j in np.flatnonzero(needed).tolist():
            brackets += [(j, first, kind, -1.0), (j, last, kind, 1.0)]
    if brackets:
        which = np.array([b[0] for b in brackets])
        radius_kind = np.array([b[2] for b in brackets])
        side = np.array([b[3] for b in brackets])

        def excess(x, k, fast):
            g = shadow_geometry.at(x, fast)
            radius = np.choose(radius_kind[k], (g[3] + g[1], g[2] + g[1], g[2] - g[1]))
            return g[0] - radius

        near, far = x_g[which], x_g[which] + side * 0.25
        roots = _fast_then_exact(
            excess, np.minimum(near, far), np.maximum(near, far), "the lunar eclipse contacts"
        )
        for (j, name, _, _), root in zip(brackets, roots.tolist(), strict=True):
            contacts[j][name] = float(root)

    # One time-scale call for every instant.
    kinds = np.where(umb_mag >= 1.0, "total", np.where(umb_mag > 0.0, "partial", "penumbral"))
    if not x_g.size:
        return []
    every_x = list(x_g) + [c[n] for c in contacts for n in _CONTACTS if n in c]
    times = s.clock.time(np.array(every_x))
    where = _constellations(s.obs.astrometric(MOON, times[: x_g.size], threads=0))
    out = []
    offset = int(x_g.size)
    for j in range(x_g.size):
        if not s.x0 <= x_g[j] < s.x1:
            offset += len(contacts[j])
            continue
        contact_times = {}
        contact_tt = {}
        for name in _CONTACTS:
            if name in contacts[j]:
                contact_times[name] = times[offset]
                contact_tt[f"{name}_tt_jd"] = s.base + contacts[j][name]
                offset += 1
        details = {
            "umbral_magnitude": float(umb_mag[j]),
            "penumbral_magnitude": float(pen_mag[j]),
            "gamma": float(gamma[j]),
            "shadow": shadow,
            **contact_tt,
        }
        if where is not None:
            details["constellation"] = str(where[j])
        tt1 = float(np.ravel(times.tt1)[j])
        tt2 = float(np.ravel(times.tt2)[j])
        out.append(LunarEclipse(tt1, tt2, times, j, str(kinds[j]), details, contact_times))
    return out


# -- solar eclipses --------------------------------------------------------------------------


class SolarEclipse(Phenomenon):
    """One eclipse of the Sun, at its greatest (``t``): ``type`` "partial",
    "annular", "total" or "hybrid" (also ``state``); ``details``:
    ``gamma`` (the least distance of the shadow's axis from the Earth's
    centre, Earth equatorial radii, positive north), ``magnitude`` (at the
    point of greatest eclipse: the ratio of the Moon's apparent diameter to
    the Sun's where the eclipse is central there, else the fraction of the
    Sun's diameter covered), ``lat_deg`` and ``lon_deg`` of that point
    (geodetic, WGS84), ``sun_alt_deg`` there, and
    ``central_duration_s`` (totality or annularity seen from that point;
    absent for a partial eclipse)."""

    __slots__ = ()

    @property
    def type(self) -> str:
        return self.state


def _vectors(s, x, geometric=False):
    """Geocentric apparent positions of the Sun and the Moon (n, 3) in
    Earth equatorial radii, true equator and equinox of date; with
    ``geometric`` their geometric positions on the ephemeris' axes, for the
    candidates' grids: no frame to compute, and the angles and distances
    between the three bodies differ from the apparent ones by the
    aberration and the light time, under an arcminute (0.02 Earth radii at
    the Moon)."""
    au = s.eph.native().au_km / EARTH_RADIUS_KM
    if geometric:
        return s.relative(SUN, EARTH, x)[0] * au, s.relative(MOON, EARTH, x)[0] * au
    u_s, _, _, r_s = s.apparent(SUN, x)
    u_m, _, _, r_m = s.apparent(MOON, x)
    return u_s * (r_s * au)[:, None], u_m * (r_m * au)[:, None]


def _axis(s, x, geometric=False):
    """The shadow's axis at offsets x: its direction a (from the Sun to the
    Moon), the Moon's position M, gamma's vector (the axis' nearest point
    to the Earth's centre), the Moon's distance along the axis from the
    fundamental plane, and the umbra's radius there (l2, Earth radii:
    negative where the umbral cone has its vertex beyond the plane, a
    total eclipse; positive for the antumbra, an annular one)."""
    sun, moon = _vectors(s, x, geometric)
    d = moon - sun
    length = np.linalg.norm(d, axis=-1)
    a = d / length[:, None]
    z = -np.einsum("ij,ij->i", moon, a)
    gamma_v = moon + z[:, None] * a
    sun_r = SUN_RADIUS_KM / EARTH_RADIUS_KM
    tan_f2 = np.tan(np.arcsin((sun_r - MOON_K_SOLAR[1]) / length))
    l2 = z * tan_f2 - MOON_K_SOLAR[1] / np.cos(np.arctan(tan_f2))
    return a, moon, gamma_v, z, l2, tan_f2


def _gamma(s, x, k=None, geometric=False):
    """The axis' distance from the Earth's centre, Earth radii; infinite at
    the full Moons, where the Moon lies beyond the Earth (the line from the
    Sun through the Moon passes near the Earth's centre then too)."""
    _, _, gamma_v, z, _, _ = _axis(s, x, geometric)
    return np.where(z > 0.0, np.linalg.norm(gamma_v, axis=-1), np.inf)


def _surface_point(a, moon):
    """Where the axis (through moon along a) first meets the WGS84
    ellipsoid (Earth radii), or None where it misses."""
    scale = np.array([1.0, 1.0, 1.0 / (1.0 - EARTH_FLATTENING)])
    p, q = moon * scale, a * scale
    b = np.dot(p, q)
    c = np.dot(p, p) - 1.0
    disc = b * b - np.dot(q, q) * c
    if disc < 0.0:
        return None
    lam = (-b - math.sqrt(disc)) / np.dot(q, q)
    return moon + lam * a


def _geodetic(point, gast_h):
    """Geodetic latitude and east longitude (degrees) of a point on the
    ellipsoid given in the true equator and equinox of date."""
    x, y, z = point
    lat = math.degrees(math.atan2(z, (1.0 - EARTH_FLATTENING) ** 2 * math.hypot(x, y)))
    lon = (math.degrees(math.atan2(y, x)) - gast_h * 15.0 + 180.0) % 360.0 - 180.0
    return lat, lon


def solar_eclipses(eph, t0, t1) -> list[SolarEclipse]:
    """The eclipses of the Sun whose greatest eclipse falls in [t0, t1), in
    time order. Greatest eclipse is the instant the shadow's axis passes
    nearest the Earth's centre; an eclipse happens where the penumbra then
    reaches the Earth."""
    s = _Search(eph, t0, t1, 1.0)
    # Only near a node can the penumbra touch the Earth, where gamma falls
    # under 1.6 (the penumbra's radius is 0.57 at most).
    x_new = _near_minima(s, lambda x: _gamma(s, x, geometric=True), 3.5)
    if not x_new.size:
        return []

    def gamma_rate(x, k=None):
        h = 0.001
        return (_gamma(s, x + h) - _gamma(s, x - h)) / (2.0 * h)

    a, b = np.maximum(x_new - 0.3, s.g0), np.minimum(x_new + 0.3, s.g1)
    x_g = refine(gamma_rate, a, b, gamma_rate(a), gamma_rate(b), "the greatest solar eclipses")
    axis, moon, gamma_v, z, l2, tan_f2 = _axis(s, x_g)
    gamma = np.linalg.norm(gamma_v, axis=-1)
    sun_r = SUN_RADIUS_KM / EARTH_RADIUS_KM
    length = np.linalg.norm(moon - _vectors(s, x_g)[0], axis=-1)
    tan_f1 = np.tan(np.arcsin((sun_r + MOON_K_SOLAR[0]) / length))
    l1 = z * tan_f1 + MOON_K_SOLAR[0] / np.cos(np.arctan(tan_f1))
    # The penumbra reaches the Earth where gamma < 1 + l1 (the sphere; the
    # flattening moves that limit by 0.3%, inside the catalogs' margin).
    happens = gamma < 1.0 + l1
    rows, details = [], []
    for j in np.flatnonzero(happens):
        found = _greatest(s, float(x_g[j]), axis[j], moon[j], gamma_v[j], l2[j], tan_f2[j])
        if found is None:
            continue
        detail, kind = found
        rows.append((float(x_g[j]), "solar_eclipse", kind))
        details.append(detail)
    out = s.events("sun", rows, details, SUN)
    return [
        SolarEclipse(e.body, e.event, e.state, e.tt1, e.tt2, e._times, e._index, e.details)
        for e in out
    ]


def _greatest(s, x, axis, moon, gamma_v, l2, tan_f2):
    """Details and type of one eclipse at its greatest, x; None where the
    penumbra, reaching the sphere of the Earth's equatorial radius, misses
    the ellipsoid: no eclipse is seen even at the surface point nearest
    the axis."""
    gamma_abs = float(np.linalg.norm(gamma_v))
    north = 1.0 if gamma_v[2] >= 0.0 else -1.0
    gast_h = _gast_h(s, x)
    point = _surface_point(axis, moon)
    central = point is not None
    if point is None:
        # The axis misses the Earth: greatest eclipse is on the limb, at
        # the surface point nearest the axis, where the surface's normal
        # points at the axis: along gamma's vector. On the ellipsoid
        # x^2 + y^2 + z^2 / b^2 = 1 the point of normal n is
        # (n_x, n_y, b^2 n_z) / sqrt(n_x^2 + n_y^2 + b^2 n_z^2).
        n = gamma_v / gamma_abs
        b2 = (1.0 - EARTH_FLATTENING) ** 2
        point = np.array([n[0], n[1], b2 * n[2]]) / math.sqrt(
            n[0] ** 2 + n[1] ** 2 + b2 * n[2] ** 2
        )
    lat, lon = _geodetic(point, gast_h)
    detail = {"gamma": north * gamma_abs, "lat_deg": lat, "lon_deg": lon}
    # The umbra's radius at the surface point (it lies a distance
    # zeta = -point.a above the fundamental plane, toward the Moon).
    zeta = -float(np.dot(point, axis))
    l2_surface = l2 - zeta * tan_f2
    # The umbra (or antumbra) touches the Earth where its radius at the
    # nearest surface point exceeds that point's distance from the axis
    # (zero for a central eclipse).
    offset = point - moon
    miss = float(np.linalg.norm(offset - np.dot(offset, axis) * axis))
    umbra_touches = central or miss < abs(l2_surface)
    if not umbra_touches:
        kind = "partial"
    elif l2_surface < 0.0:
        # Total at greatest; hybrid where the path's ends (grazing the
        # limb, zeta = 0) see the antumbra.
        kind = "hybrid" if central and l2 > 0.0 else "total"
    else:
        kind = "annular"
    site = Site(lat, lon, 0.0)
    local = _local(s.eph, site, s, x)
    if local is None:
        return None
    detail["sun_alt_deg"] = local.details["max_sun_alt_deg"]
    if kind == "partial":
        detail["magnitude"] = local.magnitude
    else:
        detail["magnitude"] = local.details["moon_sun_diameter_ratio"]
        # The central duration is that of a central eclipse, whose axis
        # meets the Earth; a non-central total or annular eclipse (the
        # umbra grazing a polar region) has none, although the point of
        # greatest eclipse may see a short totality.
        if central and local.central_duration_s is not None:
            detail["central_duration_s"] = local.central_duration_s
    return detail, kind


def _gast_h(s, x):
    e_frame = _frame(s, x)
    return e_frame["gast_h"]


def _frame(s, x):
    from ._native import engine

    return engine().frame(s.eph.native(), s.base, float(x), float(s.clock.delta_t(x)), None)


# -- local circumstances -------------------------------------------------------------------


class LocalCircumstances:
    """A solar eclipse seen from a site: ``type`` "partial", "annular" or
    "total" there (None when the eclipse is not seen from the site, even
    below its horizon); ``contacts``: C1, C2, C3, C4 and ``max`` -> scalar
    Time (C2 and C3 only for a central eclipse there); ``magnitude`` (the
    fraction of the Sun's diameter covered at the maximum), ``obscuration``
    (of its disc's area), ``central_duration_s``; ``sun_alt_deg``: the
    Sun's geometric altitude at each contact and the maximum (negative:
    below the horizon, so not seen). ``details`` holds these with the TT
    Julian dates."""

    __slots__ = (
        "type",
        "contacts",
        "magnitude",
        "obscuration",
        "central_duration_s",
        "sun_alt_deg",
        "details",
    )

    def __init__(self, kind, contacts, magnitude, obscuration, central_s, sun_alt, details):
        self.type, self.contacts = kind, contacts
        self.magnitude, self.obscuration = magnitude, obscuration
        self.central_duration_s, self.sun_alt_deg = central_s, sun_alt
        self.details = details

    def __repr__(self) -> str:
        return f"<talvex.eclipses.LocalCircumstances {self.type} magnitude {self.magnitude:.4f}>"


def _disc_overlap(r_sun, r_moon, sep):
    """The fraction of the Sun's disc (radius r_sun) covered by the Moon's
    (r_moon) at centre separation sep: the area of the lens of two
    circles."""
    if sep >= r_sun + r_moon:
        return 0.0
    if sep <= abs(r_moon - r_sun):
        return min(1.0, (r_moon / r_sun) ** 2)
    a = r_sun**2 * math.acos((sep**2 + r_sun**2 - r_moon**2) / (2 * sep * r_sun))
    b = r_moon**2 * math.acos((sep**2 + r_moon**2 - r_sun**2) / (2 * sep * r_moon))
    c = 0.5 * math.sqrt(
        max(
            0.0,
            (-sep + r_sun + r_moon)
            * (sep + r_sun - r_moon)
            * (sep - r_sun + r_moon)
            * (sep + r_sun + r_moon),
        )
    )
    return (a + b - c) / (math.pi * r_sun**2)


def local_circumstances(eph, site, t) -> LocalCircumstances | None:
    """The local circumstances at ``site`` (a :class:`~talvex.Site`) of the
    solar eclipse nearest ``t`` (within 12 hours of its maximum there), or
    None when no eclipse is seen from the site then (horizon aside)."""
    if not isinstance(site, Site):
        raise TypeError(f"site must be a talvex.Site, not {type(site).__name__}")
    ts = t.timescale
    s = _Search(
        eph,
        ts.tt_jd(float(t.tt1) + float(t.tt2) - 1.0),
        ts.tt_jd(float(t.tt1) + float(t.tt2) + 1.0),
        0.5,
    )
    return _local(eph, site, s, (float(t.tt1) - s.base) + float(t.tt2))


def _local(eph, site, s, x_near):
    """Local circumstances at site of the eclipse nearest the offset
    x_near of search s."""
    obs = Observer(eph, site)
    au_km = eph.native().au_km

    def geometry(x):
        t = s.times(np.atleast_1d(np.asarray(x, dtype=float)))
        sun = obs.topocentric(SUN, t, threads=0, strict=True)
        moon = obs.topocentric(MOON, t, threads=0, strict=True)
        u = _unit_of(sun)
        v = _unit_of(moon)
        sep = np.arctan2(np.linalg.norm(np.cross(u, v), axis=-1), np.einsum("ij,ij->i", u, v))
        r_sun = np.arcsin(SUN_RADIUS_KM / (np.asarray(sun.dist_au) * au_km))
        r_moon_p = np.arcsin(MOON_K_SOLAR[0] * EARTH_RADIUS_KM / (np.asarray(moon.dist_au) * au_km))
        r_moon_u = np.arcsin(MOON_K_SOLAR[1] * EARTH_RADIUS_KM / (np.asarray(moon.dist_au) * au_km))
        return sep, r_sun, r_moon_p, r_moon_u

    def rate(x, k=None):
        h = 0.0005
        return (geometry(x + h)[0] - geometry(x - h)[0]) / (2.0 * h)

    # The maximum: the least topocentric separation within 0.5 d.
    a = np.array([max(x_near - 0.5, s.g0)])
    b = np.array([min(x_near + 0.5, s.g1)])
    grid = np.linspace(a[0], b[0], 97)
    r_g = rate(grid)
    i = np.flatnonzero((r_g[:-1] < 0) & (r_g[1:] >= 0))
    if not i.size:
        return None
    sep_g = geometry(grid[i])[0]
    j = i[int(np.argmin(sep_g))]
    x_max = float(
        refine(
            rate,
            grid[j : j + 1],
            grid[j + 1 : j + 2],
            r_g[j : j + 1],
            r_g[j + 1 : j + 2],
            "the local eclipse maximum",
        )[0]
    )
    sep, r_sun, r_moon_p, r_moon_u = geometry(x_max)
    sep, r_sun, r_moon_p, r_moon_u = (
        float(sep[0]),
        float(r_sun[0]),
        float(r_moon_p[0]),
        float(r_moon_u[0]),
    )
    if sep >= r_sun + r_moon_p:
        return None
    contacts_x = {"max": x_max}

    def crossing(limit, side):
        def f(x, k=None):
            g = geometry(x)
            return g[0] - limit(g)

        near = np.array([x_max])
        far = np.array([x_max + side * 0.15])
        lo_, hi_ = np.minimum(near, far), np.maximum(near, far)
        f_lo, f_hi = f(lo_), f(hi_)
        if np.sign(f_lo[0]) == np.sign(f_hi[0]):
            raise TalvexError("a local eclipse contact was not bracketed within 3.6 hours")
        return float(refine(f, lo_, hi_, f_lo, f_hi, "the local eclipse contacts")[0])

    contacts_x["C1"] = crossing(lambda g: g[1] + g[2], -1.0)
    contacts_x["C4"] = crossing(lambda g: g[1] + g[2], 1.0)
    central = sep < abs(r_moon_u - r_sun)
    if central:
        contacts_x["C2"] = crossing(lambda g: np.abs(g[3] - g[1]), -1.0)
        contacts_x["C3"] = crossing(lambda g: np.abs(g[3] - g[1]), 1.0)
        kind = "total" if r_moon_u > r_sun else "annular"
    else:
        kind = "partial"
    names = [n for n in ("C1", "C2", "max", "C3", "C4") if n in contacts_x]
    xs = np.array([contacts_x[n] for n in names])
    times = s.clock.time(xs)
    # The Sun's altitudes at full times: the pole turns the horizon by
    # tenths of an arcsecond.
    sun_places = obs.topocentric(SUN, times, threads=0, strict=True)
    alt = obs.altaz(sun_places, refraction=None, threads=0).alt_deg
    sun_alt = {n: float(np.ravel(alt)[k]) for k, n in enumerate(names)}
    contacts = {n: times[k] for k, n in enumerate(names)}
    magnitude = (r_sun + r_moon_p - sep) / (2.0 * r_sun)
    obscuration = _disc_overlap(r_sun, r_moon_u if central else r_moon_p, sep)
    central_s = (contacts_x["C3"] - contacts_x["C2"]) * 86400.0 if central else None
    details = {f"{n}_tt_jd": s.base + contacts_x[n] for n in names}
    details.update(
        {
            "magnitude": magnitude,
            "obscuration": obscuration,
            "moon_sun_diameter_ratio": r_moon_u / r_sun if central else r_moon_p / r_sun,
            "max_sun_alt_deg": sun_alt["max"],
            **{f"{n}_sun_alt_deg": v for n, v in sun_alt.items()},
        }
    )
    if central_s is not None:
        details["central_duration_s"] = central_s
    return LocalCircumstances(kind, contacts, magnitude, obscuration, central_s, sun_alt, details)


def _unit_of(place):
    ra = np.radians(np.asarray(place.ra_h, dtype=float) * 15.0)
    dec = np.radians(np.asarray(place.dec_deg, dtype=float))
    return np.stack([np.cos(dec) * np.cos(ra), np.cos(dec) * np.sin(ra), np.sin(dec)], axis=-1)
