# SPDX-License-Identifier: MIT
"""The next event of each kind (talvex.upcoming) on the real DE440: the
first of each kind, never one before the instant, the eclipses those seen
from the site (checked with the Moon's and the Sun's altitudes there), and
bad requests refused."""

import numpy as np
import pytest

import talvex
from talvex import almanac, phenomena, upcoming

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")

DAY_S = 86400.0
PARIS = talvex.Site(48.85, 2.35, 35.0)


@pytest.fixture(scope="module")
def paris_2026(de440, ts):
    obs = talvex.Observer(de440, PARIS)
    return obs, upcoming.next_events(obs, ts.utc(2026, 1, 1))


def test_one_event_of_each_kind_the_first_after_the_instant(de440, ts, paris_2026):
    obs, found = paris_2026
    t0 = ts.utc(2026, 1, 1)
    assert all(e.tt_jd >= t0.tt1 + t0.tt2 for e in found)
    assert [e.tt_jd for e in found] == sorted(e.tt_jd for e in found)
    keys = [(e.body, e.event, e.state) for e in found]
    assert len(keys) == len(set(keys))
    # Every kind of every planet shows, once per state where the state is a
    # different event.
    for planet in ("mercury", "venus"):
        kinds = {(e.event, e.state) for e in found if e.body == planet}
        assert {("conjunction", "inferior"), ("conjunction", "superior"),
                ("greatest_elongation_east", "crossing"),
                ("greatest_elongation_west", "crossing"), ("station_retrograde", "crossing"),
                ("station_direct", "crossing"), ("perihelion", "crossing"),
                ("aphelion", "crossing")} == kinds
    for planet in ("mars", "jupiter", "saturn", "uranus", "neptune"):
        kinds = {(e.event, e.state) for e in found if e.body == planet}
        assert {("conjunction", "superior"), ("opposition", "crossing"),
                ("quadrature", "east"), ("quadrature", "west"),
                ("station_retrograde", "crossing"), ("station_direct", "crossing"),
                ("perihelion", "crossing"), ("aphelion", "crossing")} == kinds, planet
    moon = {(e.event, e.state) for e in found if e.body == "moon"}
    assert {("greatest_declination", "north"), ("greatest_declination", "south"),
            ("perigee", "crossing"), ("new_moon", "crossing"),
            ("full_moon", "crossing"), ("occultation", "crossing"),
            ("lunar_eclipse", "partial")} <= moon
    # Each is the first of its kind: the searches over the whole span from
    # t0 to it find none earlier.
    by_kind = {(e.body, e.event, e.state): e for e in found}
    for body, search in (("mars", lambda t0, t1: phenomena.sun_conjunctions(de440, "mars",
                                                                            t0, t1)
                          + phenomena.stations(de440, "mars", t0, t1)),
                         ("venus", lambda t0, t1: phenomena.sun_conjunctions(de440, "venus",
                                                                             t0, t1)
                          + phenomena.greatest_elongations(de440, "venus", t0, t1)),
                         ("moon", lambda t0, t1: almanac.moon_phases(de440, t0, t1)
                          + phenomena.moon_apsides(de440, t0, t1))):
        last = max(e.tt_jd for (b, _, _), e in by_kind.items() if b == body)
        for e in search(t0, ts.tt_jd(last + 1.0)):
            first = by_kind.get((e.body, e.event, e.state))
            if first is not None:
                assert first.tt_jd <= e.tt_jd + 1.0 / DAY_S, (e.body, e.event, e.utc_iso(0))


def test_eclipses_are_those_seen_from_the_site(de440, ts, paris_2026):
    obs, found = paris_2026
    lunar = [e for e in found if e.event == "lunar_eclipse"]
    solar = [e for e in found if e.event == "solar_eclipse"]
    assert len(lunar) == 1 and len(solar) == 1
    # 2026 March 3 (total) happens with the Moon below the horizon of Paris:
    # the next seen there is the partial eclipse of August 28.
    assert lunar[0].utc_iso(0).startswith("2026-08-28")
    march = [e for e in upcoming.next_events(talvex.Observer(de440), ts.utc(2026, 1, 1),
                                             ["moon"], ["lunar_eclipse"])]
    assert [e.utc_iso(0)[:10] for e in march] == ["2026-03-03"]
    greatest = march[0].t
    assert obs.altaz(obs.topocentric("moon", greatest), refraction=None).alt_deg < 0.0
    d = lunar[0].details
    assert 0.0 < d["local_max_moon_alt_deg"] < 90.0
    alt = obs.altaz(obs.topocentric("moon", lunar[0].t), refraction=None).alt_deg
    assert abs(alt - d["local_moon_alt_deg"]) < 1e-6
    # The annular eclipse of 2026 February 17 is seen from Antarctica only;
    # Paris sees August 12 as a partial one, the Sun setting before its end.
    assert solar[0].utc_iso(0).startswith("2026-08-12")
    d = solar[0].details
    assert d["local_type"] == "partial" and 0.8 < d["local_magnitude"] < 1.0
    assert d["local_max_sun_alt_deg"] > 0.0 > d["local_C4_sun_alt_deg"]
    sun = obs.altaz(obs.topocentric("sun", ts.tt_jd(d["local_max_tt_jd"])),
                    refraction=None).alt_deg
    assert abs(sun - d["local_max_sun_alt_deg"]) < 1e-6
    occultation = next(e for e in found if e.event == "occultation")
    assert max(occultation.details["disappearance_moon_alt_deg"],
               occultation.details["reappearance_moon_alt_deg"]) > 0.0


def test_an_event_at_the_instant_is_next_one_just_after_is_not(de440, ts, paris_2026):
    obs, found = paris_2026
    full = next(e for e in found if e.event == "full_moon")
    for offset_s, same in ((-1.0, True), (0.0, True), (1.0, False)):
        t = ts.tt_jd(full.tt1, full.tt2 + offset_s / DAY_S)
        (again,) = [e for e in upcoming.next_events(obs, t, ["moon"], ["phases"])
                    if e.event == "full_moon"]
        if same:
            assert abs(again.tt_jd - full.tt_jd) * DAY_S < 0.01
        else:
            assert 29.0 < again.tt_jd - full.tt_jd < 30.0


def test_a_kind_beyond_the_file_is_left_out(de440, ts):
    # Neptune's next perihelion after 2600 (about 2700) lies beyond DE440's
    # end (2650), its aphelion (2623) inside.
    obs = talvex.Observer(de440)
    found = upcoming.next_events(obs, ts.utc(2600, 1, 1), ["neptune"],
                                 ["perihelion", "aphelion"])
    assert [e.event for e in found] == ["aphelion"]
    assert ts.utc(2600, 1, 1).tt1 < found[0].tt_jd < de440.span.end_jd
    # Without a site there are no occultations.
    assert upcoming.next_events(obs, ts.utc(2026, 1, 1), ["moon"], ["occultation"]) == []


@pytest.mark.parametrize("args, error, message", [
    ((["moon"], ["eclipse"]), ValueError, "unknown event kind 'eclipse'"),
    ((["vulcan"], ["phases"]), talvex.TalvexError, "unknown body"),
])
def test_bad_requests_are_refused(de440, ts, args, error, message):
    with pytest.raises(error, match=message):
        upcoming.next_events(talvex.Observer(de440), ts.utc(2026, 1, 1), *args)


def test_bad_instants_are_refused(de440, ts):
    obs = talvex.Observer(de440)
    with pytest.raises(TypeError, match="scalar talvex Time"):
        upcoming.next_events(obs, ts.utc(2026, 1, np.array([1.0, 2.0])))
    with pytest.raises(talvex.TalvexError, match="end of the ephemeris"):
        upcoming.next_events(obs, ts.tt_jd(de440.span.end_jd))
