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
from .places import Moment, Session, stars_of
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


def time_of(instant: Instant):
    """The time the places take for ``instant``: its :class:`talvex.Time`
    (two-part TT), or its numbers where it has none (TT and UT1 given)."""
    if instant.time is not None:
        return instant.time
    return Moment(instant.tt_jd, 0.0, instant.delta_t, *instant.polar_motion)


def compute(obs: Session, instant: Instant, stars: list[Star], refraction: str = "standard",
            include_below: bool = False) -> list[Entry]:
    """The listing for ``instant`` (see the module's note on its order). The
    stars are computed together, in one call for their places and one for
    their horizon coordinates."""
    obs.check_date(instant.tt_jd, instant.label)
    t = time_of(instant)
    entries = []
    light = magnitudes.solar_system(obs, instant.tt_jd, bodies.SKY_PLANETS)
    for name in bodies.SKY_PLANETS:
        place = obs.body(bodies.PLANETS[name], t, what=name)
        horizon = obs.altaz(place, refraction, name)
        entries.append(Entry(name, _kind(name), float(place.ra_h), float(place.dec_deg),
                             float(place.dist_au), float(horizon.alt_deg), float(horizon.az_deg),
                             *light[name]))
    if stars:
        names = [star.name for star in stars]
        places = obs.stars(stars_of(stars), t, what=names)
        horizon = obs.altaz(places, refraction, names)
        columns = zip(stars, places.ra_h.tolist(), places.dec_deg.tolist(),
                      horizon.alt_deg.tolist(), horizon.az_deg.tolist())
        entries += [Entry(star.name, "star", ra, dec, None, alt, az, star.magnitude,
                          hip=getattr(star, "hip", None))
                    for star, ra, dec, alt, az in columns]
    if not include_below:
        entries = [e for e in entries if e.alt_deg > 0.0]
    entries.sort(key=lambda e: (not e.solar_system, -e.alt_deg))
    return entries
