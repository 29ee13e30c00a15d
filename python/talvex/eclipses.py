# SPDX-License-Identifier: MIT
"""Eclipses of the Moon: penumbral, partial and total, with their contacts,
magnitudes and gamma.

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

import numpy as np

from .almanac import moon_phases
from .observer import MOON, SUN
from .phenomena import Phenomenon, _refine, _Search

__all__ = ["LunarEclipse", "lunar_eclipses", "SHADOW_RULES", "EARTH_RADIUS_KM",
           "SUN_RADIUS_KM", "MOON_K"]

#: The Earth's equatorial radius (IERS 2010 / GRS80), km.
EARTH_RADIUS_KM = 6378.137
#: The Sun's radius (the canons' 959.63" at 1 au: Auwers), km.
SUN_RADIUS_KM = 696000.0
#: The Moon's mean radius in Earth equatorial radii, for lunar eclipses.
MOON_K = 0.272488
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


class _Shadow:
    """The shadow's geometry at day offsets x of a search."""

    def __init__(self, s: _Search, rule: str):
        if rule not in SHADOW_RULES:
            raise ValueError(f"unknown shadow rule {rule!r}: give one of "
                             + ", ".join(SHADOW_RULES))
        self.s = s
        self.parallax_factor, self.radius_factor = SHADOW_RULES[rule]
        self.au_km = s.eph.native().au_km

    def at(self, x):
        """(m, s_m, umbra, penumbra, north) in radians at offsets x; north
        is +1 where the Moon is north of the shadow's centre, else -1."""
        u_m, _, dec_m, r_m = self.s.apparent(MOON, x)
        u_s, _, dec_s, r_s = self.s.apparent(SUN, x)
        centre = -u_s
        m = np.arctan2(np.linalg.norm(np.cross(u_m, centre), axis=-1),
                       np.einsum("ij,ij->i", u_m, centre))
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

    def distance_rate(self, x, k=None):
        h = 0.002
        return (self.at(x + h)[0] - self.at(x - h)[0]) / (2.0 * h)


def lunar_eclipses(eph, t0, t1, *, shadow: str = "danjon") -> list[LunarEclipse]:
    """The eclipses of the Moon whose greatest phase falls in [t0, t1), in
    time order; ``shadow`` the rule of the shadow's size: "danjon" or
    "french" (the 1/50 rule)."""
    s = _Search(eph, t0, t1, 1.0)
    shadow_geometry = _Shadow(s, shadow)
    ts = t0.timescale
    # The full Moons from a day before to a day after the span: greatest
    # eclipse lies within an hour or two of opposition in longitude.
    lo = ts.tt_jd(s.base, s.g0 + 0.5)
    hi = ts.tt_jd(s.base, s.g1 - 0.5)
    full = [e for e in moon_phases(eph, lo, hi) if e.event == "full_moon"]
    if not full:
        return []
    x_full = np.array([(e.tt1 - s.base) + e.tt2 for e in full])
    # An eclipse is possible only near a node: the Moon within 1.6 degrees
    # of the shadow's centre at full Moon (penumbra 1.3 degrees at most,
    # plus the Moon's 0.3): the others go now.
    m_full = shadow_geometry.at(x_full)[0]
    x_full = x_full[np.degrees(m_full) < 1.7]
    if not x_full.size:
        return []
    # Greatest eclipse: the root of dm/dt within 0.3 d of full Moon (the
    # Moon moves a degree in two hours against the shadow, which lies within
    # 0.3 degrees of the opposition in longitude there).
    a, b = np.maximum(x_full - 0.3, s.g0), np.minimum(x_full + 0.3, s.g1)
    x_g = _refine(shadow_geometry.distance_rate, a, b, shadow_geometry.distance_rate(a),
                  shadow_geometry.distance_rate(b), "the greatest lunar eclipses")
    m, s_m, umbra, penumbra, north, r_m_km = shadow_geometry.at(x_g)
    pen_mag = (penumbra + s_m - m) / (2.0 * s_m)
    umb_mag = (umbra + s_m - m) / (2.0 * s_m)
    happens = pen_mag > 0.0
    x_g, m, s_m, umbra, penumbra, north, r_m_km, pen_mag, umb_mag = (
        v[happens] for v in (x_g, m, s_m, umbra, penumbra, north, r_m_km, pen_mag, umb_mag))
    gamma = north * np.sin(m) * r_m_km / EARTH_RADIUS_KM

    # Contacts: m falls to each radius before greatest and rises through it
    # after; on each side m is monotonic, so each bracket of a quarter day
    # (half the longest penumbral phase is 3.2 h) holds one root.
    radii = {"P": lambda g: g[3] + g[1], "U": lambda g: g[2] + g[1],
             "T": lambda g: g[2] - g[1]}
    contacts: list[dict[str, float]] = [{} for _ in range(x_g.size)]
    for key, (first, last), needed in (("P", ("P1", "P4"), pen_mag > 0.0),
                                        ("U", ("U1", "U4"), umb_mag > 0.0),
                                        ("T", ("U2", "U3"), umb_mag > 1.0)):
        k = np.flatnonzero(needed)
        if not k.size:
            continue

        def excess(x, j, key=key, k=k):
            g = shadow_geometry.at(x)
            return g[0] - radii[key](g)

        for side, name in ((-1.0, first), (1.0, last)):
            end = x_g[k] + side * 0.25
            near, far = x_g[k], end
            idx = np.arange(k.size)
            roots = _refine(excess, np.minimum(near, far), np.maximum(near, far),
                            excess(np.minimum(near, far), idx), excess(np.maximum(near, far), idx),
                            f"the lunar eclipse contacts {name}")
            for n, j in enumerate(k):
                contacts[j][name] = float(roots[n])

    # One time-scale call for every instant.
    kinds = np.where(umb_mag >= 1.0, "total", np.where(umb_mag > 0.0, "partial", "penumbral"))
    every_x = list(x_g) + [c[n] for c in contacts for n in _CONTACTS if n in c]
    times = s.clock.time(np.array(every_x)) if every_x else None
    out = []
    offset = x_g.size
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
        details = {"umbral_magnitude": float(umb_mag[j]),
                   "penumbral_magnitude": float(pen_mag[j]), "gamma": float(gamma[j]),
                   "shadow": shadow, **contact_tt}
        tt1 = float(np.ravel(times.tt1)[j])
        tt2 = float(np.ravel(times.tt2)[j])
        out.append(LunarEclipse(tt1, tt2, times, j, str(kinds[j]), details, contact_times))
    return out
