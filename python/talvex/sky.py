# SPDX-License-Identifier: MIT
"""The sky at one instant from one site: the Sun, the Moon, the planets
Mercury to Neptune and the catalog's bright stars, each with its
topocentric place on the true equator and equinox of date and its altitude
and azimuth.

Order of the listing: the solar-system bodies first, then the stars; within
each group the highest first. Without ``include_below`` only bodies whose
(refracted, if refraction is on) altitude is above 0 are kept — the
centre of the body, so a Sun half set still counts as up.
"""

from __future__ import annotations

import dataclasses

from . import bodies, magnitudes
from .places import Observatory
from .stars import Star
from .timescales import Instant


@dataclasses.dataclass(frozen=True)
class Entry:
    name: str
    kind: str                  # "sun", "moon", "planet" or "star"
    ra_h: float                # topocentric, true equator and equinox of date
    dec_deg: float
    dist_au: float | None      # None for stars
    alt_deg: float
    az_deg: float              # from north through east
    magnitude: float | None    # visual; None where no formula or catalogue gives one
    illuminated: float | None = None  # lit fraction of the disc, solar-system bodies
    hip: int | None = None     # Hipparcos number of a catalogue star

    @property
    def solar_system(self) -> bool:
        return self.kind != "star"


def _kind(name: str) -> str:
    return {"Sun": "sun", "Moon": "moon"}.get(name, "planet")


def compute(obs: Observatory, instant: Instant, stars: list[Star], refraction: str = "standard",
            include_below: bool = False) -> list[Entry]:
    """The listing for ``instant`` (see the module's note on its order)."""
    obs.check_date(instant.tt_jd, instant.label)
    tt, delta_t = instant.tt_jd, instant.delta_t
    entries = []
    light = magnitudes.solar_system(obs, tt, bodies.SKY_PLANETS)
    for name in bodies.SKY_PLANETS:
        ra, dec, dist = obs.planet(bodies.PLANETS[name], tt, delta_t)
        alt, az = obs.horizon(tt, delta_t, ra, dec, refraction, *instant.polar_motion)
        entries.append(Entry(name, _kind(name), ra, dec, dist, alt, az, *light[name]))
    for star in stars:
        ra, dec = obs.star(star, tt, delta_t)
        alt, az = obs.horizon(tt, delta_t, ra, dec, refraction, *instant.polar_motion)
        entries.append(Entry(star.name, "star", ra, dec, None, alt, az, star.magnitude,
                             hip=getattr(star, "hip", None)))
    if not include_below:
        entries = [e for e in entries if e.alt_deg > 0.0]
    entries.sort(key=lambda e: (not e.solar_system, -e.alt_deg))
    return entries
