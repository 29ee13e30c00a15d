# SPDX-License-Identifier: MIT
"""The next event of each kind after an instant: what an almanac reader
asks of tonight's sky.

    eph = talvex.load()
    obs = talvex.Observer(eph, talvex.Site(48.85, 2.35, 35.0))
    for e in upcoming.next_events(obs, talvex.timescale().now()):
        print(e.utc_iso(0), e.body, e.event, e.state)

One call looks ahead from ``t`` for each kind far enough that the event
must happen (a planet's synodic period for its conjunctions, oppositions,
quadratures, elongations and stations; its orbital period for perihelion
and aphelion; a month for the Moon's; a year for the seasons) and keeps
the first of each. The eclipses and the occultations are those seen from
the observer's site:

* a lunar eclipse with the Moon's centre above the geometric horizon at
  some instant from P1 to P4 (sampled every 5 minutes and at the
  contacts); its ``details`` gain ``local_max_moon_alt_deg`` (the highest
  altitude then) and ``local_moon_alt_deg`` (at greatest eclipse);
* a solar eclipse whose local circumstances at the site exist with the Sun
  above the geometric horizon at C1, the maximum or C4; its ``details``
  gain ``local_type``, ``local_magnitude``, ``local_obscuration`` and the
  local contacts' TT dates and Sun altitudes (``local_C1_tt_jd``,
  ``local_max_sun_alt_deg``, ...);
* an occultation with the Moon above the horizon at its disappearance or
  its reappearance.

They are looked for in growing windows (eclipses up to
:data:`ECLIPSE_YEARS` years ahead, occultations up to
:data:`OCCULTATION_DAYS` days); a kind with no event inside its look-ahead
or inside the ephemeris file is left out. Without a site the eclipses are
the next anywhere (no visibility test) and there are no occultations.
"""

from __future__ import annotations

import math
from typing import TYPE_CHECKING

from .errors import TalvexError

if TYPE_CHECKING:
    import numpy as np

    from .almanac import Event
    from .observer import Observer
    from .phenomena import Phenomenon

# The searches (numpy, the engine) are imported when first used: the
# command line reads the kinds' names below at start-up.

__all__ = [
    "next_events",
    "local_details",
    "seen_occultations",
    "BODIES",
    "KINDS",
    "PLANET_KINDS",
    "MOON_KINDS",
    "SKY_KINDS",
    "ECLIPSE_YEARS",
    "OCCULTATION_DAYS",
]

#: The planets' phenomena (event names of :mod:`talvex.phenomena`).
PLANET_KINDS = (
    "conjunction",
    "opposition",
    "quadrature",
    "greatest_elongation_east",
    "greatest_elongation_west",
    "station_retrograde",
    "station_direct",
    "perihelion",
    "aphelion",
)
#: The Moon's.
MOON_KINDS = ("perigee", "apogee", "ascending_node", "descending_node", "greatest_declination")
#: Those seen from the site.
SKY_KINDS = ("lunar_eclipse", "solar_eclipse", "occultation")
#: Every kind :func:`next_events` knows: the Moon's four phases and the
#: four seasons as two kinds, then the names above.
KINDS = ("phases", "seasons") + PLANET_KINDS + MOON_KINDS + SKY_KINDS
#: The bodies of :func:`next_events` by default: the Sun, the Moon and the
#: planets of :data:`talvex.phenomena.PLANETS`.
BODIES = ("sun", "moon", "mercury", "venus", "mars", "jupiter", "saturn", "uranus", "neptune")
#: How far ahead the eclipses seen from the site are looked for, years.
ECLIPSE_YEARS = 25
#: How far ahead the occultations seen from the site are looked for, days.
OCCULTATION_DAYS = 60.0

# Synodic periods, days: each planet's conjunctions, oppositions,
# quadratures, greatest elongations and stations all happen within one.
_SYNODIC_D = {
    "mercury": 115.88,
    "venus": 583.92,
    "mars": 779.94,
    "jupiter": 398.88,
    "saturn": 378.09,
    "uranus": 369.66,
    "neptune": 367.49,
}
# Sidereal periods, days: a perihelion and an aphelion within one.
_ORBIT_D = {
    "mercury": 87.97,
    "venus": 224.70,
    "mars": 686.98,
    "jupiter": 4332.6,
    "saturn": 10759.2,
    "uranus": 30688.5,
    "neptune": 60182.0,
}
# The Moon's events all recur within a month (the anomalistic 27.55 days,
# the draconic 27.21), phases within a synodic month (29.53), the seasons
# within a year: looked for over a little more.
_MONTH_D = 32.0
_YEAR_D = 370.0
# Events whose state names a different phenomenon: the next of each state.
_BY_STATE = ("conjunction", "quadrature", "greatest_declination")
# Kept from the end of the ephemeris file, days (the searches' own margins).
_FILE_END_MARGIN_D = 5.0
# Sampling of a lunar eclipse for the Moon's altitude, days (5 minutes).
_ALTITUDE_STEP_D = 5.0 / 1440.0


def next_events(obs: Observer, t, bodies=BODIES, kinds=KINDS) -> list[Event]:
    """The first event of each kind at or after ``t`` (a scalar Time), in
    time order: the phenomena of the planets among ``bodies`` (names or
    numbers), the Moon's events, phases and lunar eclipses and occultations
    when the Moon is among them, the seasons and the solar eclipses when
    the Sun is. ``kinds``: some of :data:`KINDS`. A conjunction, a
    quadrature and a greatest declination are kept once for each state
    (inferior and superior, east and west, north and south)."""
    import numpy as np

    from . import almanac
    from .bodies import BODY_NAMES
    from .observer import MOON, SUN, body_number

    if not hasattr(t, "tt1") or np.ndim(t.tt1) != 0:
        raise TypeError("t must be a scalar talvex Time (from talvex.timescale())")
    kinds = tuple(kinds)
    unknown = [k for k in kinds if k not in KINDS]
    if unknown:
        raise ValueError(f"unknown event kind {unknown[0]!r}: give some of {', '.join(KINDS)}")
    numbers = []
    for b in bodies:
        n = body_number(b)
        if n not in numbers:
            numbers.append(n)
    look = _Lookahead(obs, t)
    wanted = set(kinds)
    found: list[Event] = []
    for n in numbers:
        if BODY_NAMES.get(n) in _SYNODIC_D and wanted & set(PLANET_KINDS):
            found += _planet(look, n, wanted)
    if MOON in numbers:
        found += _moon(look, wanted)
    if SUN in numbers:
        if "seasons" in wanted:
            found += look.first(lambda t0, t1: almanac.seasons(obs.eph, t0, t1), _YEAR_D)
        if "solar_eclipse" in wanted:
            found += look.growing(
                lambda t0, t1: _solar_seen(obs, t0, t1), 2.0 * 365.25, ECLIPSE_YEARS * 365.25
            )
    found.sort(key=lambda e: e.tt1 + e.tt2)
    return found


class _Lookahead:
    """Windows starting at ``t`` and clipped to the ephemeris file."""

    def __init__(self, obs: Observer, t):
        self.obs, self.t = obs, t
        self.ts = t.timescale
        self.tt1, self.tt2 = float(t.tt1), float(t.tt2)
        self.end_jd = obs.eph.span.end_jd - _FILE_END_MARGIN_D
        if self.tt1 + self.tt2 >= self.end_jd:
            raise TalvexError(
                f"TT JD {self.tt1 + self.tt2:.5f} is at or past the end of the "
                f"ephemeris file (TDB JD {obs.eph.span.end_jd}): nothing follows "
                "inside it"
            )

    def window(self, start_d: float, length_d: float):
        """(t0, t1) of [t + start_d, t + start_d + length_d), or None where
        it starts past the file's end."""
        begin = self.tt1 + self.tt2 + start_d
        if begin >= self.end_jd:
            return None
        stop_d = min(start_d + length_d, self.end_jd - (self.tt1 + self.tt2))
        return (
            self.ts.tt_jd(self.tt1, self.tt2 + start_d),
            self.ts.tt_jd(self.tt1, self.tt2 + stop_d),
        )

    def first(self, search, length_d: float) -> list[Event]:
        """The first event of each kind that ``search(t0, t1)`` finds in
        one window of ``length_d`` days."""
        span = self.window(0.0, length_d)
        return [] if span is None else _first_of_each(search(*span))

    def growing(self, search, first_d: float, most_d: float) -> list[Event]:
        """The first event ``search`` finds in windows of ``first_d`` days,
        then twice as long each, up to ``most_d`` days ahead in all."""
        start, length = 0.0, first_d
        while start < most_d:
            span = self.window(start, min(length, most_d - start))
            if span is None:
                return []
            events = search(*span)
            if events:
                return [min(events, key=lambda e: e.tt1 + e.tt2)]
            start += length
            length *= 2.0
        return []


def _key(e: Event):
    return (e.body, e.event, e.state) if e.event in _BY_STATE else (e.body, e.event)


def _first_of_each(events) -> list[Event]:
    first: dict = {}
    for e in sorted(events, key=lambda e: e.tt1 + e.tt2):
        first.setdefault(_key(e), e)
    return list(first.values())


def _planet(look: _Lookahead, n: int, wanted) -> list[Event]:
    from . import phenomena
    from .bodies import BODY_NAMES
    from .observer import MERCURY, VENUS

    eph = look.obs.eph
    out: list[Event] = []
    name = BODY_NAMES[n]
    synodic = _SYNODIC_D[name] * 1.05 + 5.0
    if wanted & {"conjunction", "opposition", "quadrature"}:
        out += look.first(lambda t0, t1: phenomena.sun_conjunctions(eph, n, t0, t1), synodic)
    if n in (MERCURY, VENUS) and wanted & {"greatest_elongation_east", "greatest_elongation_west"}:
        out += look.first(lambda t0, t1: phenomena.greatest_elongations(eph, n, t0, t1), synodic)
    if wanted & {"station_retrograde", "station_direct"}:
        out += look.first(lambda t0, t1: phenomena.stations(eph, n, t0, t1), synodic)
    if wanted & {"perihelion", "aphelion"}:
        out += look.first(lambda t0, t1: phenomena.apsides(eph, n, t0, t1), _ORBIT_D[name] * 1.05)
    return [e for e in out if e.event in wanted]


def _moon(look: _Lookahead, wanted) -> list[Event]:
    from . import almanac, phenomena

    obs, eph = look.obs, look.obs.eph
    out: list[Event] = []
    if "phases" in wanted:
        out += look.first(lambda t0, t1: almanac.moon_phases(eph, t0, t1), _MONTH_D)
    if wanted & {"perigee", "apogee"}:
        out += [
            e
            for e in look.first(lambda t0, t1: phenomena.moon_apsides(eph, t0, t1), _MONTH_D)
            if e.event in wanted
        ]
    if wanted & {"ascending_node", "descending_node"}:
        out += [
            e
            for e in look.first(lambda t0, t1: phenomena.moon_nodes(eph, t0, t1), _MONTH_D)
            if e.event in wanted
        ]
    if "greatest_declination" in wanted:
        out += look.first(lambda t0, t1: phenomena.moon_declinations(eph, t0, t1), _MONTH_D)
    if "lunar_eclipse" in wanted:
        out += look.growing(lambda t0, t1: _lunar_seen(obs, t0, t1), 365.25, ECLIPSE_YEARS * 365.25)
    if "occultation" in wanted and obs.site is not None:
        out += look.growing(lambda t0, t1: seen_occultations(obs, t0, t1), 3.0, OCCULTATION_DAYS)
    return out


def _lunar_seen(obs: Observer, t0, t1) -> list[Phenomenon]:
    """The lunar eclipses in [t0, t1) during which the Moon stands above
    the site's horizon (all of them without a site)."""
    import numpy as np

    from . import eclipses
    from .observer import MOON

    found: list[Phenomenon] = list(eclipses.lunar_eclipses(obs.eph, t0, t1))
    if obs.site is None:
        return found
    seen: list[Phenomenon] = []
    for e in found:
        p1, p4 = e.details["P1_tt_jd"], e.details["P4_tt_jd"]
        n = max(2, int(math.ceil((p4 - p1) / _ALTITUDE_STEP_D)) + 1)
        tt = np.concatenate([np.linspace(p1, p4, n), [e.tt_jd]])
        tt = np.concatenate([tt, [v for k, v in e.details.items() if k.endswith("_tt_jd")]])
        alt = _altitudes(obs, MOON, e.t.timescale.tt_jd(tt))
        if np.max(alt) > 0.0:
            e.details["local_max_moon_alt_deg"] = float(np.max(alt))
            e.details["local_moon_alt_deg"] = float(alt[n])
            seen.append(e)
    return seen


def _altitudes(obs: Observer, body: int, t) -> np.ndarray:
    """Geometric altitudes (degrees) of ``body`` at the site at times t."""
    import numpy as np

    place = obs.topocentric(body, t, threads=0, strict=True)
    return np.ravel(np.asarray(obs.altaz(place, refraction=None, threads=0).alt_deg, dtype=float))


def _solar_seen(obs: Observer, t0, t1) -> list[Phenomenon]:
    """The solar eclipses in [t0, t1) seen from the site with the Sun above
    its horizon (all of them without a site), with their local
    circumstances in ``details``."""
    from . import eclipses

    found: list[Phenomenon] = list(eclipses.solar_eclipses(obs.eph, t0, t1))
    if obs.site is None:
        return found
    seen: list[Phenomenon] = []
    for e in found:
        local = eclipses.local_circumstances(obs.eph, obs.site, e.t)
        if local is None or max(local.sun_alt_deg[n] for n in ("C1", "max", "C4")) <= 0.0:
            continue
        e.details.update(local_details(local))
        seen.append(e)
    return seen


def local_details(local) -> dict:
    """The fields a solar eclipse's ``details`` take from its local
    circumstances at a site (a :class:`~talvex.eclipses.LocalCircumstances`,
    or None where it is not seen there): ``local_type`` (None then),
    ``local_magnitude``, ``local_obscuration``, and each local contact's TT
    date and Sun altitude (``local_C1_tt_jd``, ``local_max_sun_alt_deg``,
    ...)."""
    if local is None:
        return {"local_type": None}
    return {
        "local_type": local.type,
        "local_magnitude": local.magnitude,
        "local_obscuration": local.obscuration,
        **{
            f"local_{k}": v
            for k, v in local.details.items()
            if k.endswith(("_tt_jd", "_sun_alt_deg"))
        },
    }


def seen_occultations(obs: Observer, t0, t1) -> list[Phenomenon]:
    """The occultations in [t0, t1) seen from ``obs``'s site: the Moon
    above the horizon at a contact."""
    from . import occultations

    return [
        e
        for e in occultations.occultations(obs, t0, t1)
        if max(e.details["disappearance_moon_alt_deg"], e.details["reappearance_moon_alt_deg"])
        > 0.0
    ]
