# SPDX-License-Identifier: MIT
"""The sky at one instant from one site: the Sun, the Moon, the planets
Mercury to Neptune and the catalog's bright stars, each with its
topocentric place on the true equator and equinox of date and its altitude
and azimuth.

Order of the listing: the solar-system bodies first, then the stars; within
each group the highest first. Without ``include_below`` only bodies whose
(refracted, if refraction is on) altitude is above 0 are kept — the
centre of the body, so a Sun half set still counts as up.

This module makes the listing; :mod:`talvex.chart` draws it, and the
command ``talvex sky`` (:mod:`talvex.cli.sky`) reads the options and
prints or draws.
"""

from __future__ import annotations

import dataclasses
import math

from . import bodies, magnitudes
from .data.bright_stars import Star
from .moment import Moment
from .places import Session, stars_of
from .timescales import Instant


@dataclasses.dataclass(frozen=True)
class Entry:
    name: str
    kind: str  # "sun", "moon", "planet", "star", "asteroid", "comet", "satellite"
    ra_h: float  # topocentric, true equator and equinox of date
    dec_deg: float
    dist_au: float | None  # None for stars
    alt_deg: float
    az_deg: float  # from north through east
    magnitude: float | None  # visual; None where no formula or catalogue gives one
    illuminated: float | None = None  # lit fraction of the disc, solar-system bodies
    hip: int | None = None  # Hipparcos number of a catalogue star
    # What the place is seen as from the site (None where not computed):
    constellation: str | None = None  # IAU abbreviation
    hour_angle_h: float | None = None  # [-12, 12), west positive
    parallactic_angle_deg: float | None = None
    airmass: float | None = None  # Kasten & Young 1989; None below the horizon
    # of the place seen from the site on the J2000.0 axes (the local place):
    galactic_l_deg: float | None = None
    galactic_b_deg: float | None = None
    ecliptic_lon_deg: float | None = None  # mean ecliptic and equinox of J2000.0
    ecliptic_lat_deg: float | None = None
    # Earth satellites (kind "satellite"): in sunlight, not in the Earth's shadow
    sunlit: bool | None = None

    @property
    def solar_system(self) -> bool:
        return self.kind != "star"


def _kind(name: str) -> str:
    return {"Sun": "sun", "Moon": "moon"}.get(name, "planet")


def time_of(instant: Instant):
    """The time the places take for ``instant``: its :class:`talvex.Time`
    (two-part TT), or its numbers where it has none (TT and UT1 given)."""
    if instant.time is not None:
        return instant.time
    return Moment(instant.tt_jd, 0.0, instant.delta_t, *instant.polar_motion)


def compute(
    obs: Session,
    instant: Instant,
    stars: list[Star],
    refraction: str = "standard",
    include_below: bool = False,
) -> list[Entry]:
    """The listing for ``instant`` (see the module's note on its order). The
    stars are computed together, in one call for their places and one for
    their horizon coordinates."""
    obs.check_date(instant.tt_jd, instant.label)
    t = time_of(instant)
    # Each entry's fields, gathered first: the entries are made once, with
    # their view from the site, rather than remade for each step.
    rows: list[dict] = []
    light = magnitudes.solar_system(obs, instant.tt_jd, bodies.SKY_PLANETS)
    for name in bodies.SKY_PLANETS:
        place = obs.body(bodies.PLANETS[name], t, what=name)
        horizon = obs.altaz(place, refraction, name)
        local = obs.check(obs.observer.local(bodies.PLANETS[name], t, threads=0), name)
        gl, gb, el, eb = (float(c[0]) for c in _frames_of(local.ra_h, local.dec_deg))
        magnitude, illuminated = light[name]
        rows.append(
            {
                "name": name,
                "kind": _kind(name),
                "ra_h": float(place.ra_h),
                "dec_deg": float(place.dec_deg),
                "dist_au": float(place.dist_au),
                "alt_deg": float(horizon.alt_deg),
                "az_deg": float(horizon.az_deg),
                "magnitude": magnitude,
                "illuminated": illuminated,
                "galactic_l_deg": gl,
                "galactic_b_deg": gb,
                "ecliptic_lon_deg": el,
                "ecliptic_lat_deg": eb,
            }
        )
    if stars:
        names = [star.name for star in stars]
        places = obs.stars(stars_of(stars), t, what=names)
        horizon = obs.altaz(places, refraction, names)
        local = obs.check(obs.observer.local(stars_of(stars), t, threads=0), names)
        columns = zip(
            stars,
            places.ra_h.tolist(),
            places.dec_deg.tolist(),
            horizon.alt_deg.tolist(),
            horizon.az_deg.tolist(),
            *(c.tolist() for c in _frames_of(local.ra_h, local.dec_deg)),
            strict=True,
        )
        rows += [
            {
                "name": star.name,
                "kind": "star",
                "ra_h": ra,
                "dec_deg": dec,
                "dist_au": None,
                "alt_deg": alt,
                "az_deg": az,
                "magnitude": star.magnitude,
                "hip": getattr(star, "hip", None),
                "galactic_l_deg": gl,
                "galactic_b_deg": gb,
                "ecliptic_lon_deg": el,
                "ecliptic_lat_deg": eb,
            }
            for star, ra, dec, alt, az, gl, gb, el, eb in columns
        ]
    if not include_below:
        rows = [r for r in rows if r["alt_deg"] > 0.0]
    entries = _viewed(rows, instant.tt_jd, obs.site.lat_deg)
    entries.sort(key=lambda e: (not e.solar_system, -e.alt_deg))
    return entries


def _frames_of(ra_j2000_h, dec_j2000_deg):
    """Galactic l, b and ecliptic (J2000.0) longitude, latitude, degrees, of
    places on the J2000.0 axes (arrays)."""
    import numpy as np

    from . import frames

    ra, dec = np.atleast_1d(ra_j2000_h), np.atleast_1d(dec_j2000_deg)
    return (*frames.galactic(ra, dec), *frames.ecliptic(ra, dec))


def _viewed(rows: list[dict], tt_jd: float, lat_deg: float) -> list[Entry]:
    """The entries of ``rows`` (each entry's fields), with their
    constellation (their places of date taken on the mean equator of date:
    within the nutation's 17 arcseconds), hour angle and parallactic angle
    (from the altitude and azimuth as listed, refracted or not) and air
    mass, all in one call each."""
    import numpy as np

    from . import frames
    from .constellations import constellation_of
    from .errors import TalvexError

    if not rows:
        return []
    ra = np.array([r["ra_h"] for r in rows])
    dec = np.array([r["dec_deg"] for r in rows])
    alt = np.array([r["alt_deg"] for r in rows])
    az = np.array([r["az_deg"] for r in rows])
    try:
        names = constellation_of(ra, dec, tt_jd).tolist()
    except TalvexError:  # no boundary file: the listing goes on without
        names = [None] * len(rows)
    ha, dec_seen = frames.equatorial_of_horizon(alt, az, lat_deg)
    q = frames.parallactic_angle_deg(ha, dec_seen, lat_deg)
    mass = frames.airmass(alt)
    return [
        Entry(
            **r,
            constellation=c or None,
            hour_angle_h=h,
            parallactic_angle_deg=p,
            airmass=None if not math.isfinite(x) else x,
        )
        for r, c, h, p, x in zip(rows, names, ha.tolist(), q.tolist(), mass.tolist(), strict=True)
    ]
