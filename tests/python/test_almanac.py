# SPDX-License-Identifier: MIT
"""The almanac: each event meets its defining condition when computed back
with the library's own places; polar days and nights, a day without
moonrise, two transits in a span, spans cut inside events, the ephemeris
file's ends; ``talvex events`` and its errors."""
import json
import math
import warnings

import numpy as np
import pytest

import talvex
from talvex import almanac, search
from talvex._native import engine

from cli_support import assert_one_line_error, run

# Spans past the leap-second list's expiry (2027) warn once; expected here.
pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")

ARCSEC_DEG = 1.0 / 3600.0
# The defining quantity at each event found, computed back: within 0.1".
CONDITION_TOL_DEG = 0.1 * ARCSEC_DEG


@pytest.fixture(scope="module")
def ts():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return talvex.timescale()


@pytest.fixture(scope="module")
def ts_fixed_pole():
    # The pole at its mean place: the hour angle of a transit is then
    # GAST + longitude - RA exactly, which the test computes on its own.
    return talvex.timescale(polar_motion_arcsec=(0.0, 0.0))


def exact_horizon(obs, body, tt1, tt2, ts):
    """Unrefracted altitude, azimuth and topocentric place at fresh Times."""
    t = ts.tt_jd(np.asarray(tt1, float), np.asarray(tt2, float))
    place = obs.topocentric(body, t, strict=True)
    hor = obs.altaz(place, refraction=None, strict=True)
    return np.asarray(hor.alt_deg), np.asarray(hor.az_deg), place, t


def threshold_deg(event, body, dist_au, dip_deg=0.0):
    """The altitude each event is defined by, written out from the
    conventions: the Sun's centre at -50', the Moon's upper limb (34' of
    refraction and its semi-diameter), others at -34'; twilights at -6,
    -12, -18 degrees."""
    for kind, depth in (("civil", -6.0), ("nautical", -12.0), ("astronomical", -18.0)):
        if event.startswith(kind):
            return np.full(np.shape(dist_au), depth)
    if body == "sun":
        return np.full(np.shape(dist_au), -50.0 / 60.0 - dip_deg)
    if body == "moon":
        semi = np.degrees(np.arcsin(1737.4 / (np.asarray(dist_au) * 149597870.7)))
        return -34.0 / 60.0 - semi - dip_deg
    return np.full(np.shape(dist_au), -34.0 / 60.0 - dip_deg)


SITES = {
    "Paris": talvex.Site(48.8567, 2.3508, 35.0),
    "65N": talvex.Site(65.0, 25.47, 15.0),
    "Cape Town": talvex.Site(-33.92, 18.42, 10.0),
    "Quito": talvex.Site(-0.22, -78.51, 2850.0),
    "Longyearbyen": talvex.Site(78.22, 15.65, 10.0),
}


@pytest.mark.parametrize("site_name, start, body, dip", [
    ("Paris", (2026, 3, 10), "sun", False),
    ("65N", (2026, 6, 10), "sun", False),       # twilight all night, no astronomical dusk
    ("Cape Town", (2026, 9, 20), "moon", False),
    ("Quito", (2026, 1, 5), "sun", True),        # the dip of 2850 m: 1.57 degrees
    ("Longyearbyen", (2026, 4, 15), "moon", True),
    ("Paris", (2026, 7, 1), "mars", False),
])
def test_altitude_at_each_event_is_its_threshold(de440, ts, site_name, start, body, dip):
    obs = talvex.Observer(de440, SITES[site_name])
    t0 = ts.utc(*start)
    t1 = ts.utc(start[0], start[1], start[2] + 8)
    found = almanac.events(obs, [body], t0, t1, ("rise", "set", "twilight"), dip=dip)
    crossings = [e for e in found if e.occurs]
    assert len(crossings) >= 5
    dip_deg = 1.76 / 60.0 * math.sqrt(SITES[site_name].height_m) if dip else 0.0
    for name in {e.event for e in crossings}:
        chosen = [e for e in crossings if e.event == name]
        target = "sun" if name.endswith(("_dawn", "_dusk")) else body
        alt, _, place, _ = exact_horizon(obs, target, [e.tt1 for e in chosen],
                                         [e.tt2 for e in chosen], ts)
        want = threshold_deg(name, target, place.dist_au, dip_deg)
        miss = np.abs(alt - want)
        assert miss.max() <= CONDITION_TOL_DEG, (name, miss.max() * 3600)
        # Going up at dawn and rise, down at dusk and set.
        later, _, _, _ = exact_horizon(obs, target, [e.tt1 for e in chosen],
                                       [e.tt2 + 60.0 / 86400 for e in chosen], ts)
        rising = name in ("rise",) or name.endswith("_dawn")
        assert np.all((later > alt) == rising), name


def test_bisection_where_newton_does_not_settle(de440, ts, monkeypatch):
    # Newton steps that never count as settled send every event to the
    # bisection on the exact altitude (the path of grazing crossings): the
    # same events, each meeting its condition.
    obs = talvex.Observer(de440, SITES["65N"])
    t0, t1 = ts.utc(2026, 5, 20), ts.utc(2026, 5, 23)
    newton = almanac.risings_and_settings(obs, "moon", t0, t1)
    monkeypatch.setattr(search, "_NEWTON_STOP_S", -1.0)
    bisected = almanac.risings_and_settings(obs, "moon", t0, t1)
    assert [(e.event, e.state) for e in bisected] == [(e.event, e.state) for e in newton]
    assert max(abs(a.tt_jd - b.tt_jd) for a, b in zip(bisected, newton)) * 86400 < 0.01
    crossings = [e for e in bisected if e.occurs]
    assert len(crossings) >= 3
    alt, _, place, _ = exact_horizon(obs, "moon", [e.tt1 for e in crossings],
                                     [e.tt2 for e in crossings], ts)
    assert np.max(np.abs(alt - threshold_deg("rise", "moon", place.dist_au))) <= CONDITION_TOL_DEG


@pytest.mark.parametrize("site_name, body", [("Paris", "sun"), ("Cape Town", "moon"),
                                             ("Longyearbyen", "jupiter")])
def test_hour_angle_at_each_transit_is_zero_or_twelve_hours(de440, ts_fixed_pole, site_name, body):
    site = SITES[site_name]
    obs = talvex.Observer(de440, site)
    found = almanac.transits(obs, body, ts_fixed_pole.utc(2026, 5, 1),
                             ts_fixed_pole.utc(2026, 5, 5), lower=True)
    assert {e.event for e in found} == {"transit", "lower_transit"}
    assert 7 <= len(found) <= 9
    e = engine()
    for ev in found:
        t = ts_fixed_pole.tt_jd(ev.tt1, ev.tt2)
        place = obs.topocentric(body, t, strict=True)
        gast_h = e.frame(de440.native(), t.tt1, t.tt2, float(t.delta_t_s), None)["gast_h"]
        hour_angle_deg = ((gast_h + site.lon_deg / 15.0 - place.ra_h) * 15.0) % 360.0
        target = 0.0 if ev.event == "transit" else 180.0
        miss = (hour_angle_deg - target + 180.0) % 360.0 - 180.0
        # The tolerance on the sky: the hour angle's arc at the declination.
        assert abs(miss) * math.cos(math.radians(place.dec_deg)) <= CONDITION_TOL_DEG, ev


def ecliptic_longitude_back(de440, ts, body, tt1, tt2):
    """The apparent place turned to the ecliptic of date by the engine's
    true obliquity, with a rotation matrix (not the almanac's formula)."""
    obs = talvex.Observer(de440)
    t = ts.tt_jd(tt1, tt2)
    p = obs.apparent(body, t, strict=True)
    eps = math.radians(engine().frame(de440.native(), t.tt1, t.tt2, float(t.delta_t_s),
                                      None)["true_obliquity_deg"])
    ra, dec = math.radians(p.ra_h * 15), math.radians(p.dec_deg)
    v = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
    rot = np.array([[1, 0, 0], [0, math.cos(eps), math.sin(eps)],
                    [0, -math.sin(eps), math.cos(eps)]])
    x, y, _ = rot @ v
    return math.degrees(math.atan2(y, x)) % 360.0


def test_longitudes_at_phases_and_seasons_are_their_targets(de440, ts):
    phases = almanac.moon_phases(de440, ts.utc(2026, 1, 1), ts.utc(2026, 4, 1))
    seasons = almanac.seasons(de440, ts.utc(2026, 1, 1), ts.utc(2028, 1, 1))
    assert [e.event for e in seasons] == list(almanac.SEASON_NAMES) * 2
    assert len(phases) in (12, 13)
    for events, targets in ((phases, almanac.PHASE_NAMES), (seasons, almanac.SEASON_NAMES)):
        for e in events:
            sun = ecliptic_longitude_back(de440, ts, "sun", e.tt1, e.tt2)
            value = sun
            if e.body == "moon":
                value = ecliptic_longitude_back(de440, ts, "moon", e.tt1, e.tt2) - sun
            target = 90.0 * targets.index(e.event)
            miss = (value - target + 180.0) % 360.0 - 180.0
            assert abs(miss) <= CONDITION_TOL_DEG, (e.event, miss * 3600)
    # The quarters follow each other in order.
    order = [almanac.PHASE_NAMES.index(e.event) for e in phases]
    assert all((b - a) % 4 == 1 for a, b in zip(order, order[1:]))


def test_moon_illumination_at_the_phases(de440, ts):
    phases = almanac.moon_phases(de440, ts.utc(2026, 1, 1), ts.utc(2026, 3, 1))
    t = ts.tt_jd(np.array([e.tt1 for e in phases]), np.array([e.tt2 for e in phases]))
    fraction, angle = almanac.moon_illumination(de440, t)
    for e, f, a in zip(phases, fraction, angle):
        # The phase angle is the elongation's supplement to within the
        # Moon's latitude (5 degrees) and parallax of the Sun seen from the
        # Moon (0.15 degrees).
        elongation = 90.0 * almanac.PHASE_NAMES.index(e.event)
        assert abs(a - (180.0 - min(elongation, 360.0 - elongation))) <= 5.5, (e.event, a)
        assert f == pytest.approx((1 + math.cos(math.radians(a))) / 2, abs=1e-12)


# -- polar days and nights, days without an event --------------------------------------


@pytest.mark.parametrize("month, state, rows", [
    (6, "above", {"set"}),      # the midnight Sun: no sunset, no sunrise
    (12, "below", {"rise"}),    # the polar night
])
def test_polar_day_and_night_are_rows(de440, ts, month, state, rows):
    obs = talvex.Observer(de440, SITES["Longyearbyen"])
    found = almanac.risings_and_settings(obs, "sun", ts.utc(2026, month, 10),
                                         ts.utc(2026, month, 20))
    assert {e.event for e in found} == rows
    assert {e.state for e in found} == {state}
    # One row a day, at the Sun's lowest (midnight Sun) or highest (polar
    # night) point: local midnight or noon, which at 15.65 E falls 1.04 h
    # before 0 h or 12 h UT, moved by the equation of time (under 10 min in
    # June and December).
    assert len(found) == 10
    hours = np.array([(e.tt_jd - 0.5) % 1.0 * 24 for e in found])
    expected = 23.0 if state == "above" else 11.0
    assert np.all(np.abs(hours - expected) < 0.3), hours
    assert all((e.alt_deg > -50 / 60) == (state == "above") for e in found)


def test_polar_day_begins_with_a_last_sunset(de440, ts):
    # Longyearbyen's midnight Sun begins about 19-20 April: the last sunset
    # and first sunrise meet at local midnight, then days have rows above.
    obs = talvex.Observer(de440, SITES["Longyearbyen"])
    found = almanac.risings_and_settings(obs, "sun", ts.utc(2026, 4, 12), ts.utc(2026, 4, 28))
    states = [e.state for e in found]
    first_above = states.index("above")
    assert all(s == "crossing" for s in states[:first_above])
    assert all(s == "above" for s in states[first_above:])
    last_crossings = [e for e in found[:first_above]][-2:]
    gap_h = (last_crossings[1].tt_jd - last_crossings[0].tt_jd) * 24
    assert last_crossings[0].event == "set" and last_crossings[1].event == "rise"
    assert gap_h < 3.0  # the night shrank to a short dip below the horizon


def test_a_day_without_moonrise(de440, ts):
    # The Moon rises about 50 minutes later each day, so about once a month
    # a calendar day has no moonrise; that day has no rise row, and the
    # altitude sampled every minute on it never goes up through the limb's
    # threshold.
    site = SITES["Paris"]
    obs = talvex.Observer(de440, site)
    found = almanac.risings_and_settings(obs, "moon", ts.utc(2026, 3, 1), ts.utc(2026, 4, 1))
    rises = [e for e in found if e.event == "rise"]
    days = {int(math.floor(e.tt_jd - 0.5 - 69.184 / 86400)) for e in rises}
    first = int(math.floor(found[0].tt_jd - 0.5))
    missing = [d for d in range(first + 1, first + 30) if d not in days]
    assert len(missing) == 1
    # Minute by minute through that UTC day (TT - UTC = 69.184 s).
    tt2 = (np.arange(0, 1441) / 1440.0) + 69.184 / 86400
    alt, _, place, _ = exact_horizon(obs, "moon", np.full(tt2.shape, missing[0] + 0.5), tt2, ts)
    f = alt - threshold_deg("rise", "moon", place.dist_au)
    assert not np.any((f[:-1] < 0) & (f[1:] >= 0))
    assert np.any((f[:-1] > 0) & (f[1:] <= 0))  # it does set that day


def test_two_transits_in_a_span_of_a_day(de440, ts):
    # A star returns to the meridian after one sidereal day (23 h 56 m 4.09 s
    # of UT1): a span of 24 h starting just before a transit holds two.
    sirius = talvex.Stars.bright()
    names = list(sirius.names)
    star = talvex.Stars(*(np.asarray([getattr(sirius, f)[names.index("Sirius")]])
                          for f in ("ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy",
                                    "parallax_arcsec", "rv_km_s")), names=["Sirius"])
    obs = talvex.Observer(de440, SITES["Paris"])
    first = almanac.transits(obs, star, ts.utc(2026, 1, 10), ts.utc(2026, 1, 11))[0]
    t0 = ts.tt_jd(first.tt1, first.tt2 - 30.0 / 86400)
    t1 = ts.tt_jd(first.tt1, first.tt2 + 1.0 - 30.0 / 86400)
    two = almanac.transits(obs, star, t0, t1)
    assert len(two) == 2
    interval_s = (two[1].tt_jd - two[0].tt_jd) * 86400
    # Sidereal day in UT1 (IERS Conventions: 86164.0905 s); TT - UT1 and the
    # star's apparent motion in a day change it by well under 0.1 s.
    assert interval_s == pytest.approx(86164.0905, abs=0.1)


@pytest.mark.parametrize("body", ["sun", "moon"])
def test_spans_cut_anywhere_give_the_same_events(de440, ts, body):
    # The events of [a, c) are those of [a, b) and [b, c), whether b falls
    # inside a day, a second after an event, or inside a polar day's row.
    kinds = ("rise", "set", "transit", "twilight")
    obs = talvex.Observer(de440, SITES["65N"])
    a, c = ts.utc(2026, 6, 14), ts.utc(2026, 6, 24)
    whole = almanac.events(obs, [body], a, c, kinds)
    event = whole[len(whole) // 2]
    for b in (ts.utc(2026, 6, 18, 13, 17), ts.tt_jd(event.tt1, event.tt2 + 1.0 / 86400)):
        parts = almanac.events(obs, [body], a, b, kinds) + almanac.events(obs, [body], b, c, kinds)
        assert [(e.event, e.state) for e in parts] == [(e.event, e.state) for e in whole]
        assert np.max(np.abs(np.array([e.tt_jd for e in parts])
                             - np.array([e.tt_jd for e in whole]))) * 86400 < 0.01
    # A span starting 10 ms before an event holds it; 10 ms after, not.
    for shift_s, first in ((-0.01, event), (0.01, whole[len(whole) // 2 + 1])):
        again = almanac.events(obs, [body], ts.tt_jd(event.tt1, event.tt2 + shift_s / 86400), c,
                               kinds)
        assert (again[0].event, again[0].state) == (first.event, first.state)
        assert again[0].tt_jd == pytest.approx(first.tt_jd, abs=0.01 / 86400)


def test_the_ephemeris_files_ends(ephemeris_dir, ts):
    # The DE405 test file: JD 2436912.5 to 2473488.5 (1960-2060). Spans
    # reaching to a day of each end give events that meet their
    # conditions; a span beyond an end is refused with the file's dates.
    with talvex.load(ephemeris_dir / "JPLEPH") as eph:
        obs = talvex.Observer(eph, SITES["Paris"])
        for start, stop in ((eph.span.start_jd + 1.0, eph.span.start_jd + 31.0),
                            (eph.span.end_jd - 31.0, eph.span.end_jd - 1.0)):
            t0, t1 = ts.tt_jd(start), ts.tt_jd(stop)
            found = almanac.risings_and_settings(obs, "moon", t0, t1)
            assert len([e for e in found if e.occurs]) >= 50
            alt, _, place, _ = exact_horizon(obs, "moon", [e.tt1 for e in found],
                                             [e.tt2 for e in found], ts)
            assert np.max(np.abs(alt - threshold_deg("rise", "moon", place.dist_au))) \
                <= CONDITION_TOL_DEG
            assert len(almanac.moon_phases(eph, t0, t1)) >= 3
        with pytest.raises(talvex.OutOfRangeError, match="not inside the ephemeris"):
            almanac.seasons(eph, ts.tt_jd(eph.span.end_jd - 100.0), ts.tt_jd(eph.span.end_jd + 10))
        with pytest.raises(talvex.OutOfRangeError, match="events from 1959-12-1"):
            almanac.risings_and_settings(obs, "sun", ts.tt_jd(eph.span.start_jd - 1.0),
                                         ts.tt_jd(eph.span.start_jd + 2.0))


def test_observer_without_site_and_bad_kinds(de440, ts):
    t0, t1 = ts.utc(2026, 1, 1), ts.utc(2026, 1, 2)
    with pytest.raises(talvex.SiteRequiredError):
        almanac.risings_and_settings(talvex.Observer(de440), "sun", t0, t1)
    with pytest.raises(ValueError, match="unknown event kind"):
        almanac.events(talvex.Observer(de440, SITES["Paris"]), ["sun"], t0, t1, ("sunrise",))
    with pytest.raises(talvex.TalvexError, match="before it starts"):
        almanac.moon_phases(de440, t1, t0)


# -- the command line ---------------------------------------------------------------------


def events_json(*args):
    result = run("events", *args, "--format", "json", check=True)
    return json.loads(result.stdout)


@pytest.fixture(scope="module")
def de440_env(de440_path):
    return ["--ephemeris", str(de440_path)]


def test_command_json_matches_the_library(de440, ts, de440_env):
    doc = events_json("sun", "moon", "--start", "2026-06-20", "--stop", "2026-06-23",
                      "--site", "Paris", "--kinds", "rise,set,transit,twilight,phases,seasons",
                      "--tz", "Europe/Paris", *de440_env)
    events = doc["events"]
    kinds = {e["event"] for e in events}
    assert {"rise", "set", "transit", "civil_dawn", "nautical_dusk", "june_solstice",
            "first_quarter"} <= kinds
    assert {"body", "event", "utc", "tt_jd", "state", "local"} <= set(events[0])
    # Paris in June: no astronomical night; those rows say so.
    dusk = [e for e in events if e["event"] == "astronomical_dusk"]
    assert dusk and all(e["state"] == "above" for e in dusk)
    solstice = next(e for e in events if e["event"] == "june_solstice")
    assert solstice["utc"].endswith("Z") and "." in solstice["utc"]
    assert solstice["local"].endswith("+02:00")
    library = almanac.seasons(de440, ts.utc(2026, 6, 20), ts.utc(2026, 6, 23))
    # Found from another span's grid: the same instant to the Sun's
    # convergence (1 mas of longitude, 0.03 s).
    assert solstice["tt_jd"] == pytest.approx(library[0].tt_jd, abs=0.05 / 86400)
    assert [e["tt_jd"] for e in events] == sorted(e["tt_jd"] for e in events)


def test_command_csv_and_table(de440_env):
    csv_out = run("events", "mars", "--start", "2026-03-01", "--stop", "2026-03-03",
                  "--lower-transit", "--format", "csv", *de440_env, check=True).stdout
    lines = csv_out.strip().splitlines()
    assert lines[0] == "body,event,state,utc,local,tt_jd,alt_deg,az_deg,model"
    assert {line.rsplit(",", 1)[1] for line in lines[1:]} == {"iau2006"}
    assert sorted({line.split(",")[1] for line in lines[1:]}) == \
        ["lower_transit", "rise", "set", "transit"]
    text = run("events", "--start", "2026-12-10", "--stop", "2026-12-12", "--lat", "78.2",
               "--lon", "15.6", *de440_env, check=True).stdout
    assert "does not rise" in text and "moon" in text


def test_sky_lists_the_next_rise_and_set(de440, ts, de440_env):
    doc = json.loads(run("sky", "--date", "2026-12-20T21:00:00Z", "--site", "Paris", "--events",
                         "--format", "json", *de440_env, check=True).stdout)
    start = ts.utc(2026, 12, 20, 21)
    listed = [b["name"] for b in doc["bodies"]]
    rows = doc["events"]
    assert {r["body"] for r in rows} == set(listed)
    assert all(0 < (r["tt_jd"] - start.tt) < 1.1 for r in rows)
    moon = [r for r in rows if r["body"] == "Moon"]
    obs = talvex.Observer(de440, talvex.Site(doc["site"]["lat_deg"], doc["site"]["lon_deg"],
                                             doc["site"]["height_m"]))
    library = almanac.risings_and_settings(obs, "moon", start, ts.utc(2026, 12, 22))
    assert [r["event"] for r in moon] == [e.event for e in library[:2]]
    assert moon[0]["tt_jd"] == pytest.approx(library[0].tt_jd, abs=0.05 / 86400)
    assert_one_line_error(run("sky", "--events", "--format", "csv", *de440_env), "--events")


def test_sky_lists_the_next_event_of_each_kind(de440, ts, de440_env):
    doc = json.loads(run("sky", "--date", "2026-12-20T21:00:00Z", "--site", "Paris", "--events",
                         "--format", "json", *de440_env, check=True).stdout)
    start = ts.utc(2026, 12, 20, 21)
    planets = {"Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune"}
    listed = {b["name"] for b in doc["bodies"]} & (planets | {"Sun", "Moon"})
    rows = doc["next_of_each_kind"]
    assert {r["body"] for r in rows} == listed
    assert all(r["tt_jd"] >= start.tt for r in rows)
    assert [r["tt_jd"] for r in rows] == sorted(r["tt_jd"] for r in rows)
    # One of each kind: the Moon's next full Moon is the almanac's first
    # after the instant; each listed planet has its next opposition.
    full = [r for r in rows if r["event"] == "full_moon"]
    phases = almanac.moon_phases(de440, start, ts.utc(2027, 1, 20))
    first_full = next(e for e in phases if e.event == "full_moon")
    assert len(full) == 1 and full[0]["tt_jd"] == pytest.approx(first_full.tt_jd, abs=1e-6)
    for planet in listed & planets:
        assert [r["event"] for r in rows if r["body"] == planet].count("opposition") == 1
    # The occultation is one seen from Paris: the Moon up at a contact.
    (occultation,) = [r for r in rows if r["event"] == "occultation"]
    d = occultation["details"]
    assert max(d["disappearance_moon_alt_deg"], d["reappearance_moon_alt_deg"]) > 0.0
    assert "disappearance_utc" in d
    text = run("sky", "--date", "2026-12-20T21:00:00Z", "--site", "Paris", "--events",
               *de440_env, check=True).stdout
    assert "next of each kind" in text and "full_moon" in text


@pytest.mark.parametrize("args, needles", [
    (["--start", "2026-01-02", "--stop", "2026-01-01"], ["not after"]),
    (["pluto2", "--start", "2026-01-01", "--stop", "2026-01-02"], ["pluto2"]),
    (["earth", "--start", "2026-01-01", "--stop", "2026-01-02"], ["Earth"]),
    (["--start", "2026-01-01", "--stop", "2026-01-02", "--tz", "Mars/Olympus"], ["time zone"]),
    (["--start", "2700-01-01", "--stop", "2700-01-02"], ["not inside the ephemeris"]),
    (["--start", "yesterday", "--stop", "2026-01-02"], ["cannot read the date"]),
    (["--start", "2026-01-01", "--stop", "2026-01-02", "--kinds", "rise,eclipse"], ["--kinds"]),
])
def test_command_errors_are_one_line(args, needles, de440_env):
    assert_one_line_error(run("events", *args, *de440_env), *needles)
