# SPDX-License-Identifier: MIT
"""Planetary and lunar phenomena against Skyfield (same DE440: its SPK file
for Skyfield, the file built from it for talvex), against dense searches on
each event's defining quantity, and against Meeus' worked example.

Skyfield's conjunctions and oppositions take the difference of two
apparent ecliptic longitudes of date, as here, so the two precession-
nutation models (IAU 2006/2000A there, 1976/1980 here) cancel but for their
obliquities; its lunar nodes are the Moon's apparent ecliptic latitude of
date passing 0, where the obliquities' 0.04" difference moves a node by up
to about a second: the nodes are compared with Skyfield's vectors turned to
the ecliptic of date of the IAU 1976/1980 models (ERFA's pnm80, obl80 and
nut80), which leaves the root finders and the time scales."""

import numpy as np
import pytest
import talvex
from talvex import phenomena

skyfield_api = pytest.importorskip("skyfield.api")
skyfield_almanac = pytest.importorskip("skyfield.almanac")
erfa = pytest.importorskip("erfa")

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")

DAY_S = 86400.0



@pytest.fixture(scope="module")
def sky(skyfield_de440):
    return skyfield_de440


def matched(mine_tt, ref_tt):
    """Differences (s) of each reference event from the nearest of mine,
    with the counts checked equal."""
    mine_tt, ref_tt = np.asarray(mine_tt), np.asarray(ref_tt)
    assert mine_tt.size == ref_tt.size, (mine_tt, ref_tt)
    return (np.sort(mine_tt) - np.sort(ref_tt)) * DAY_S


@pytest.mark.parametrize("planet, sky_name", [
    ("mercury", "mercury"), ("venus", "venus"),
    ("mars", "mars barycenter"), ("jupiter", "jupiter barycenter"),
    ("saturn", "saturn barycenter"),
])
def test_conjunctions_and_oppositions_match_skyfield(de440, ts, sky, planet, sky_name):
    sts, seph = sky
    t0, t1 = ts.utc(2018, 1, 1), ts.utc(2032, 1, 1)
    mine = [e for e in phenomena.sun_conjunctions(de440, planet, t0, t1)
            if e.event in ("conjunction", "opposition")]
    f = skyfield_almanac.oppositions_conjunctions(seph, seph[sky_name])
    times, kinds = skyfield_almanac.find_discrete(sts.utc(2018, 1, 1), sts.utc(2032, 1, 1), f)
    if planet in ("mercury", "venus"):
        # Skyfield's value is the half of the circle the longitude
        # difference is in: an inner planet's conjunctions alternate
        # between 1 (the difference falling through 0) and 0 (rising).
        pairs = (((0, 1), "conjunction"),)
    else:
        pairs = (((0,), "conjunction"), ((1,), "opposition"))
    for values, name in pairs:
        ref = times.tt[np.isin(kinds, values)]
        got = [e.tt_jd for e in mine if e.event == name]
        assert np.max(np.abs(matched(got, ref))) < 1.0, name
    assert len(mine) > 6


def test_conjunction_states_tell_inferior_from_superior(de440, ts):
    events = phenomena.sun_conjunctions(de440, "venus", ts.utc(2020, 1, 1), ts.utc(2026, 1, 1))
    states = [e.state for e in events]
    # Venus alternates: inferior (2020-06-03, 2022-01-09, 2023-08-13, 2025-03-23)
    # and superior (2021-03-26, 2022-10-22, 2024-06-04).
    assert states == ["inferior", "superior", "inferior", "superior", "inferior", "superior",
                      "inferior"]
    assert events[0].utc_iso(0).startswith("2020-06-03")
    # Each event names the constellation the planet is in: Venus in Taurus
    # at its inferior conjunction of 2020 June 3.
    assert events[0].details["constellation"] == "Tau"
    for e in events:
        near = e.details["distance_au"] < 1.0
        assert near == (e.state == "inferior")


def test_moon_nodes_match_skyfield(de440, ts, sky):
    sts, seph = sky
    t0, t1 = ts.utc(2026, 1, 1), ts.utc(2027, 1, 1)
    mine = phenomena.moon_nodes(de440, t0, t1)
    earth, moon = seph["earth"], seph["moon"]

    def latitude_1980(t):
        # Skyfield's apparent GCRS vector, turned to the true equator and
        # equinox of date and the true ecliptic of the 1976/1980 models.
        v = earth.at(t).observe(moon).apparent().position.au
        npb = erfa.pnm80(t.tt, 0.0)
        eps = erfa.obl80(t.tt, 0.0) + erfa.nut80(t.tt, 0.0)[1]
        w = np.einsum("...ij,j...->...i", npb, v)
        z = -w[..., 1] * np.sin(eps) + w[..., 2] * np.cos(eps)
        return z / np.linalg.norm(w, axis=-1)

    def north(t):
        return latitude_1980(t) > 0.0

    north.step_days = 1.0
    times, ups = skyfield_almanac.find_discrete(sts.utc(2026, 1, 1), sts.utc(2027, 1, 1), north)
    for up, name in ((1, "ascending_node"), (0, "descending_node")):
        got = [e.tt_jd for e in mine if e.event == name]
        assert np.max(np.abs(matched(got, times.tt[ups == up]))) < 1.0, name
    # Skyfield's own moon_nodes, on its IAU 2006 ecliptic: within the
    # models' few seconds.
    times, ups = skyfield_almanac.find_discrete(
        sts.utc(2026, 1, 1), sts.utc(2027, 1, 1), skyfield_almanac.moon_nodes(seph))
    diff = matched([e.tt_jd for e in mine], times.tt)
    assert np.max(np.abs(diff)) < 5.0


def dense_extremum(f, tt_jd, half_width_d, step_s):
    """The time of the extremum of f within half_width_d of tt_jd, from a
    parabola through the three best samples of a dense grid."""
    x = tt_jd + np.arange(-half_width_d, half_width_d, step_s / DAY_S)
    y = f(x)
    # The extremum is the maximum or the minimum that is not at an end.
    k = int(np.argmax(y))
    if k in (0, x.size - 1):
        k = int(np.argmin(y))
    assert 0 < k < x.size - 1, "no extremum inside the window"
    y0, y1, y2 = y[k - 1], y[k], y[k + 1]
    h = x[1] - x[0]
    return x[k] + 0.5 * h * (y0 - y2) / (y0 - 2 * y1 + y2)


def apparent_unit(obs, ts, body, tt_jd):
    p = obs.apparent(body, ts.tt_jd(tt_jd), strict=True)
    ra, dec = np.radians(p.ra_h * 15.0), np.radians(p.dec_deg)
    return np.stack([np.cos(dec) * np.cos(ra), np.cos(dec) * np.sin(ra), np.sin(dec)], -1), p


@pytest.mark.parametrize("kind, body, span", [
    ("elongation", "mercury", (2026, 2027)),
    ("elongation", "venus", (2025, 2027)),
    ("station", "mars", (2026, 2028)),
    ("station", "mercury", (2026, 2027)),
    ("station", "saturn", (2026, 2027)),
])
def test_extrema_match_a_dense_search(de440, ts, kind, body, span):
    obs = talvex.Observer(de440)
    t0, t1 = ts.utc(span[0], 1, 1), ts.utc(span[1], 1, 1)
    if kind == "elongation":
        events = phenomena.greatest_elongations(de440, body, t0, t1)

        def f(tt):
            u, _ = apparent_unit(obs, ts, body, tt)
            v, _ = apparent_unit(obs, ts, "sun", tt)
            return np.degrees(np.arccos(np.clip(np.sum(u * v, -1), -1, 1)))
    else:
        events = phenomena.stations(de440, body, t0, t1)

        def f(tt):
            # Longitude on the true ecliptic of date (the IAU 1980 obliquity
            # and nutation, the engine's), unwrapped across 0/360.
            _, p = apparent_unit(obs, ts, body, tt)
            eps = erfa.obl80(tt, 0.0) + erfa.nut80(tt, 0.0)[1]
            a, d = np.radians(p.ra_h * 15.0), np.radians(p.dec_deg)
            lon = np.arctan2(np.sin(a) * np.cos(eps) + np.tan(d) * np.sin(eps), np.cos(a))
            return np.degrees(np.unwrap(lon))
    assert events
    for e in events:
        ref = dense_extremum(f, e.tt_jd, 0.5, 60.0)
        assert abs(e.tt_jd - ref) * DAY_S < 1.0, (e.event, e.utc_iso(0))


def test_greatest_elongations_alternate_and_name_their_side(de440, ts):
    events = phenomena.greatest_elongations(de440, "venus", ts.utc(2025, 1, 1),
                                            ts.utc(2027, 1, 1))
    # 2025-01-10 east (47.2), 2025-06-01 west (45.9), 2026-08-15 east.
    assert [e.event for e in events] == ["greatest_elongation_east", "greatest_elongation_west",
                                         "greatest_elongation_east"]
    assert [e.utc_iso(0)[:10] for e in events] == ["2025-01-10", "2025-06-01", "2026-08-15"]
    assert all(45.0 < e.details["elongation_deg"] < 48.0 for e in events)


def test_moon_apogee_of_meeus_example(de440, ts):
    # Meeus, Astronomical Algorithms (2nd ed.), example 50.a: the apogee of
    # 1988 October at JDE 2447442.3543 (TD), from his series, whose error
    # for the apogee he states as at most 3 minutes; parallax 3240.679".
    events = phenomena.moon_apsides(de440, ts.utc(1988, 10, 1), ts.utc(1988, 10, 12))
    apogee = [e for e in events if e.event == "apogee"]
    assert len(apogee) == 1
    assert abs(apogee[0].tt_jd - 2447442.3543) * DAY_S < 180.0
    distance_km = 6378.14 / np.sin(np.radians(3240.679 / 3600.0))
    assert abs(apogee[0].details["distance_km"] - distance_km) < 100.0


def test_inferior_conjunction_of_mercury_of_meeus_example(de440, ts, sky):
    # Meeus, Astronomical Algorithms (2nd ed.), example 36.a: the inferior
    # conjunction of Mercury nearest 1993 October 1 at JDE 2449297.645
    # (1993 November 6, 3h29m TD), from his mean-element series with their
    # periodic terms in the planets' mean anomalies, good to some minutes
    # (the example's own result is 5 minutes early): ours within 10 of his,
    # and within a second of Skyfield's on the same DE440.
    events = [e for e in phenomena.sun_conjunctions(de440, "mercury", ts.utc(1993, 10, 1),
                                                    ts.utc(1993, 12, 1))
              if e.event == "conjunction"]
    assert [e.state for e in events] == ["inferior"]
    assert abs(events[0].tt_jd - 2449297.645) * DAY_S < 600.0
    sts, seph = sky
    times, kinds = skyfield_almanac.find_discrete(
        sts.utc(1993, 10, 1), sts.utc(1993, 12, 1),
        skyfield_almanac.oppositions_conjunctions(seph, seph["mercury"]))
    assert abs(matched([events[0].tt_jd], times.tt)[0]) < 1.0
    # Mercury crossed the Sun's disc that day: within its 16' of the centre.
    assert events[0].details["elongation_deg"] < 16.0 / 60.0


def test_apsides_and_moon_events_alternate(de440, ts):
    t0, t1 = ts.utc(2026, 1, 1), ts.utc(2027, 1, 1)
    earth = phenomena.apsides(de440, "earth", t0, t1)
    assert [(e.event, e.utc_iso(0)[:10]) for e in earth] == [
        ("perihelion", "2026-01-03"), ("aphelion", "2026-07-06")]
    for events, names in ((phenomena.moon_apsides(de440, t0, t1), ("perigee", "apogee")),
                          (phenomena.moon_nodes(de440, t0, t1),
                           ("ascending_node", "descending_node")),
                          (phenomena.moon_declinations(de440, t0, t1), None)):
        assert 24 <= len(events) <= 28
        kinds = [e.event if names else e.state for e in events]
        assert all(a != b for a, b in zip(kinds[:-1], kinds[1:], strict=True)), kinds
    perigee = [e.details["distance_km"] for e in phenomena.moon_apsides(de440, t0, t1)
               if e.event == "perigee"]
    assert 356000 < min(perigee) and max(perigee) < 371000


def test_conjunctions_between_bodies(de440, ts):
    events = phenomena.conjunctions(de440, ["venus", "mars"], ts.utc(2026, 1, 1),
                                    ts.utc(2026, 2, 1))
    # Venus and Mars, 2026 January 8, 10' apart: the conjunction in
    # longitude and the closest approach half an hour later.
    assert [e.event for e in events] == ["conjunction", "closest_approach"]
    conj, close = events
    assert conj.utc_iso(0).startswith("2026-01-08")
    assert close.details["separation_deg"] <= conj.details["separation_deg"]
    assert close.details["separation_deg"] < 0.2
    assert conj.details["other"] == "mars"


@pytest.mark.parametrize("model", ["iau2006", "iau2006-cirs", "classical"])
def test_the_searches_true_obliquity_is_the_frames(de440, ts, model):
    # The ecliptic of date of the searches: the true obliquity of each
    # model's frame (1550 to 2650), taken for many dates at once.
    from talvex import almanac, models, search
    from talvex._native import engine

    clock = search.Clock(ts, -160000.0, 230000.0, 2451544.5, step_d=5000.0)
    x = np.linspace(-160000.0, 230000.0, 23)
    got = almanac._true_obliquity_deg(de440, clock, x, model)
    code = models.model_code(model)
    for xi, value in zip(x, got, strict=True):
        frame = (engine().frame(de440.native(), 2451544.5, float(xi), 69.0, None)
                 if model == "classical" else
                 engine().frame_model(de440.native(), code, 2451544.5, float(xi), 69.0, 0.0, 0.0,
                                      None))
        assert abs(value - frame["true_obliquity_deg"]) * 3.6e9 < 1.0  # microarcseconds
    with pytest.raises(ValueError, match="model must be one of"):
        almanac._true_obliquity_deg(de440, clock, x, "iau2000")


@pytest.mark.parametrize("call, message", [
    (lambda eph, t0, t1: phenomena.sun_conjunctions(eph, "moon", t0, t1), "give a planet"),
    (lambda eph, t0, t1: phenomena.greatest_elongations(eph, "mars", t0, t1),
     "Mercury and Venus"),
    (lambda eph, t0, t1: phenomena.apsides(eph, "moon", t0, t1), "moon_apsides"),
    (lambda eph, t0, t1: phenomena.conjunctions(eph, ["sun", "moon"], t0, t1),
     "sun_conjunctions"),
    (lambda eph, t0, t1: phenomena.conjunctions(eph, ["venus", "moon"], t0, t1,
                                                coordinate="alt"), "coordinate"),
    (lambda eph, t0, t1: phenomena.stations(eph, "vulcan", t0, t1), "unknown body"),
    (lambda eph, t0, t1: phenomena.moon_nodes(eph, t1, t0), "before it starts"),
])
def test_bad_requests_are_refused(de440, ts, call, message):
    with pytest.raises((talvex.TalvexError, ValueError), match=message):
        call(de440, ts.utc(2026, 1, 1), ts.utc(2026, 6, 1))


def test_a_span_outside_the_file_is_refused(de440, ts):
    with pytest.raises(talvex.TalvexError, match="not inside the ephemeris"):
        phenomena.moon_apsides(de440, ts.utc(2649, 6, 1), ts.utc(2651, 1, 1))
