# SPDX-License-Identifier: MIT
"""Helpers of the Python library's tests: the opened ephemeris, times given
as plain TT and TT - UT1, and talvexc's entries called the classical way
(the reference the library's places must equal)."""
from __future__ import annotations

import dataclasses

import numpy as np
import pytest

import talvex

UAS_DEG = 1e-6 / 3600.0  # one micro-arcsecond in degrees


@dataclasses.dataclass(frozen=True)
class TT:
    """A time as the library reads one: two-part TT Julian date, TT - UT1 in
    seconds and polar motion in arcseconds (scalars or arrays)."""

    tt1: object
    tt2: object = 0.0
    delta_t_s: object = 69.184
    polar_x_arcsec: object = 0.0
    polar_y_arcsec: object = 0.0


@pytest.fixture(scope="session")
def eph(ephemeris_dir):
    with talvex.load(ephemeris_dir / "JPLEPH") as opened:
        yield opened


@pytest.fixture(scope="session")
def bright():
    return talvex.Stars.bright()


def inside_dates(eph, count):
    """``count`` TT dates spread across the file, 40 days clear of its ends
    (a body's light time and TDB - TT stay inside)."""
    return np.linspace(eph.span.start_jd + 40.0, eph.span.end_jd - 40.0, count)


def sky_separation_uas(ra1_h, dec1_deg, ra2_h, dec2_deg):
    """Angle between two directions, micro-arcseconds (haversine; exact for
    the tiny angles compared here)."""
    a1, d1 = np.radians(np.asarray(ra1_h) * 15.0), np.radians(dec1_deg)
    a2, d2 = np.radians(np.asarray(ra2_h) * 15.0), np.radians(dec2_deg)
    h = (np.sin((d2 - d1) / 2) ** 2
         + np.cos(d1) * np.cos(d2) * np.sin((a2 - a1) / 2) ** 2)
    return np.degrees(2 * np.arcsin(np.sqrt(h))) * 3600e6


class Classical:
    """talvexc's records and entries; use inside the ephemeris file's
    directory (the module reads JPLEPH from the current directory)."""

    def __init__(self, site: talvex.Site | None = None):
        import talvexc

        self.m = talvexc
        self._made = []
        self.earth = self._new("Body")
        talvexc.Body_type_set(self.earth, 0)
        talvexc.Body_number_set(self.earth, 3)
        talvexc.Body_name_set(self.earth, "Earth")
        self.location = self._new("Location")
        if site is not None:
            for name, value in zip(("lat", "lon", "h", "temp", "pres"), site.as_tuple()):
                getattr(talvexc, f"Location_{name}_set")(self.location, value)

    def _new(self, kind):
        handle = getattr(self.m, f"new_{kind}")()
        self._made.append((kind, handle))
        return handle

    def close(self):
        while self._made:
            kind, handle = self._made.pop()
            getattr(self.m, f"delete_{kind}")(handle)

    def cat(self, stars: talvex.Stars, k: int):
        c = self._new("Cat")
        for setter, field in (("ra", "ra_h"), ("dec", "dec_deg"), ("promora", "pm_ra_s_cy"),
                              ("promodec", "pm_dec_arcsec_cy"), ("parallax", "parallax_arcsec"),
                              ("radialvelocity", "rv_km_s")):
            getattr(self.m, f"Cat_{setter}_set")(c, float(stars.field(field).reshape(-1)[k]))
        return c

    def body(self, number: int):
        b = self._new("Body")
        self.m.Body_type_set(b, 0)
        self.m.Body_number_set(b, number)
        return b

    def star_place(self, kind, tjd, delta_t, cat):
        m = self.m
        if kind in ("local", "topocentric"):
            entry = m.LocalStar if kind == "local" else m.TopoStar
            return entry(tjd, self.earth, delta_t, cat, self.location)
        entry = {"astrometric": m.AstroStar, "virtual": m.VirtualStar,
                 "apparent": m.AppStar}[kind]
        return entry(tjd, self.earth, cat)

    def body_place(self, kind, tjd, delta_t, body):
        m = self.m
        if kind in ("local", "topocentric"):
            entry = m.LocalPlanet if kind == "local" else m.TopoPlanet
            return entry(tjd, body, self.earth, delta_t, self.location)
        entry = {"astrometric": m.AstroPlanet, "virtual": m.VirtualPlanet,
                 "apparent": m.AppPlanet}[kind]
        return entry(tjd, body, self.earth)
