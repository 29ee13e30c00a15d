# SPDX-License-Identifier: MIT
"""Lunar eclipses against NASA's Five Millennium Canon (Espenak & Meeus;
the catalog the saros-eclipse package carries: its times labelled UTC are
TD, i.e. TT) and against Skyfield's lunar_eclipses, on the same DE440.

The Canon uses Danjon's shadow, as the default here; its times come from
other ephemerides (VSOP87 and ELP-2000/82), so a few seconds are expected.
Its durations give the contacts: P4 - P1, U4 - U1 and U3 - U2."""
import datetime

import numpy as np
import pytest
import talvex
from talvex import eclipses

saros = pytest.importorskip("saros")

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")

DAY_S = 86400.0
J2000 = datetime.datetime(2000, 1, 1, 12, tzinfo=datetime.timezone.utc)
CANON_TYPE = {"N": "penumbral", "P": "partial", "T": "total"}



def canon(start_year, stop_year):
    """The Canon's lunar eclipses with greatest eclipse in [start, stop)."""
    out = []
    t = datetime.datetime(start_year, 1, 1, tzinfo=datetime.timezone.utc)
    stop = datetime.datetime(stop_year, 1, 1, tzinfo=datetime.timezone.utc)
    while True:
        e = saros.find_next_lunar_eclipse(t).eclipse
        if e is None or e.time >= stop:
            return out
        out.append(e)
        t = e.time + datetime.timedelta(days=1)


def contact_s(e, first, last):
    d = e.details
    if f"{first}_tt_jd" not in d:
        return None
    return (d[f"{last}_tt_jd"] - d[f"{first}_tt_jd"]) * DAY_S


def test_every_canon_eclipse_1900_2100_found_with_its_type_and_contacts(de440, ts):
    mine = eclipses.lunar_eclipses(de440, ts.utc(1900, 1, 1), ts.utc(2100, 1, 1))
    ref = canon(1900, 2100)
    assert len(mine) == len(ref)
    greatest_s, duration_s = [], []
    for m, r in zip(mine, ref, strict=True):
        tt = 2451545.0 + (r.time - J2000).total_seconds() / DAY_S
        greatest_s.append((m.tt_jd - tt) * DAY_S)
        assert m.type == CANON_TYPE[r.type.name[0]], (m.utc_iso(0), r.type)
        for (first, last), canon_s, magnitude in (
                (("P1", "P4"), r.penumbral_duration, m.penumbral_magnitude),
                (("U1", "U4"), r.partial_duration, m.umbral_magnitude),
                (("U2", "U3"), r.total_duration, m.umbral_magnitude - 1.0)):
            assert (contact_s(m, first, last) is None) == (canon_s is None)
            # A grazing phase's length goes as the square root of its
            # magnitude: a 0.001 magnitude is a minute there. Compared
            # where the phase is at least 0.05 deep.
            if canon_s is not None and magnitude > 0.05:
                duration_s.append(contact_s(m, first, last) - canon_s)
    assert np.max(np.abs(greatest_s)) < 5.0
    # The Canon gives whole seconds of durations; its ephemerides differ.
    assert np.max(np.abs(duration_s)) < 15.0
    assert np.median(np.abs(duration_s)) < 5.0


def test_eclipses_match_skyfield(de440, ts, skyfield_de440):
    eclipselib = pytest.importorskip("skyfield.eclipselib")
    sts, seph = skyfield_de440
    t, kinds, details = eclipselib.lunar_eclipses(sts.utc(2000, 1, 1), sts.utc(2030, 1, 1),
                                                  seph)
    mine = eclipses.lunar_eclipses(de440, ts.utc(2000, 1, 1), ts.utc(2030, 1, 1))
    assert len(mine) == len(t)
    assert np.max(np.abs(np.array([e.tt_jd for e in mine]) - t.tt)) * DAY_S < 3.0
    # Magnitudes within 0.005; the type then agrees but where the umbral
    # magnitude lies within that of 0 or 1 (2015 April 4: 1.0008 here,
    # 0.9995 there, 1.0001 in the Canon).
    umbral = np.array([e.umbral_magnitude for e in mine])
    assert np.max(np.abs(umbral - details["umbral_magnitude"])) < 0.005
    assert np.max(np.abs(np.array([e.penumbral_magnitude for e in mine])
                         - details["penumbral_magnitude"])) < 0.005
    clear = (np.abs(umbral) > 0.005) & (np.abs(umbral - 1.0) > 0.005)
    assert clear.sum() >= len(mine) - 2
    for e, k, c in zip(mine, kinds, clear, strict=True):
        if c:
            assert e.type == eclipselib.LUNAR_ECLIPSES[k].lower(), e.utc_iso(0)


def test_penumbral_eclipse_of_meeus_example_against_the_canon_and_skyfield(de440, ts,
                                                                          skyfield_de440):
    # Meeus, Astronomical Algorithms (2nd ed.), example 54.b: the penumbral
    # eclipse of 1973 June 15. Checked against the Canon (greatest eclipse
    # at 20:50:41 TD, penumbral phase 12276 s) and Skyfield's magnitudes.
    eclipselib = pytest.importorskip("skyfield.eclipselib")
    found = eclipses.lunar_eclipses(de440, ts.utc(1973, 6, 1), ts.utc(1973, 7, 1))
    assert [e.type for e in found] == ["penumbral"]
    e = found[0]
    assert set(e.contacts) == {"P1", "P4"}
    r = next(c for c in canon(1973, 1974) if c.time.month == 6)
    assert CANON_TYPE[r.type.name[0]] == "penumbral"
    tt = 2451545.0 + (r.time - J2000).total_seconds() / DAY_S
    assert abs(e.tt_jd - tt) * DAY_S < 5.0
    assert abs(contact_s(e, "P1", "P4") - r.penumbral_duration) < 15.0
    sts, seph = skyfield_de440
    t, kinds, details = eclipselib.lunar_eclipses(sts.utc(1973, 6, 1), sts.utc(1973, 7, 1), seph)
    assert abs(e.tt_jd - t.tt[0]) * DAY_S < 3.0
    assert abs(e.penumbral_magnitude - details["penumbral_magnitude"][0]) < 0.005
    assert abs(e.umbral_magnitude - details["umbral_magnitude"][0]) < 0.005
    # The Moon passes south of the shadow's centre: gamma negative, and
    # from the least distance Skyfield gives (radians, at the Moon's
    # distance: gamma = sin(m) r_m / R_E, and r_m from the Moon's radius).
    r_m = 0.272488 / np.sin(details["moon_radius_radians"][0])
    gamma = -np.sin(details["closest_approach_radians"][0]) * r_m
    assert e.gamma < 0.0 and abs(e.gamma - gamma) < 0.005


def test_contacts_lie_where_the_shadow_edges_touch_the_limb(de440, ts):
    """At each contact, the Moon's centre is a shadow radius +- its
    semi-diameter from the shadow's centre; computed again here from the
    library's apparent places."""
    obs = talvex.Observer(de440)
    e = eclipses.lunar_eclipses(de440, ts.utc(2025, 3, 1), ts.utc(2025, 4, 1))[0]
    assert e.type == "total" and set(e.contacts) == {"P1", "U1", "U2", "U3", "U4", "P4"}
    au = de440.native().au_km
    for name, t in e.contacts.items():
        moon, sun = obs.apparent("moon", t), obs.apparent("sun", t)
        ra_c, dec_c = np.radians((sun.ra_h + 12.0) * 15.0), -np.radians(sun.dec_deg)
        ra_m, dec_m = np.radians(moon.ra_h * 15.0), np.radians(moon.dec_deg)
        m = np.arccos(np.sin(dec_c) * np.sin(dec_m)
                      + np.cos(dec_c) * np.cos(dec_m) * np.cos(ra_m - ra_c))
        r_m, r_s = moon.dist_au * au, sun.dist_au * au
        p_m, p_s = np.arcsin(6378.137 / r_m), np.arcsin(6378.137 / r_s)
        s_s, s_m = np.arcsin(696000.0 / r_s), np.arcsin(0.272488 * 6378.137 / r_m)
        radius = 1.01 * p_m + p_s + (s_s if name[0] == "P" else -s_s)
        limb = radius + (-s_m if name in ("U2", "U3") else s_m)
        assert abs(np.degrees(m - limb)) * 3600.0 < 0.01, name
    order = [e.contacts[n].tt1 + e.contacts[n].tt2 for n in ("P1", "U1", "U2")]
    assert order == sorted(order) and order[-1] < e.tt_jd


def test_the_shadow_rule_changes_the_shadow(de440, ts):
    t0, t1 = ts.utc(2025, 3, 1), ts.utc(2025, 4, 1)
    danjon = eclipses.lunar_eclipses(de440, t0, t1)[0]
    french = eclipses.lunar_eclipses(de440, t0, t1, shadow="french")[0]
    # The 1/50 rule's umbra is larger by about 0.01 of the Moon's parallax
    # plus 0.02 of the rest: a magnitude larger by a few hundredths.
    assert 0.005 < french.umbral_magnitude - danjon.umbral_magnitude < 0.05
    assert abs(french.tt_jd - danjon.tt_jd) * DAY_S < 1.0
    with pytest.raises(ValueError, match="unknown shadow rule"):
        eclipses.lunar_eclipses(de440, t0, t1, shadow="half")


def test_a_span_without_eclipses_is_empty(de440, ts):
    assert eclipses.lunar_eclipses(de440, ts.utc(2026, 4, 1), ts.utc(2026, 8, 1)) == []


# -- solar eclipses --------------------------------------------------------------------------

CANON_SOLAR_TYPE = {"P": "partial", "A": "annular", "T": "total", "H": "hybrid"}


def canon_solar(start_year, stop_year):
    out = []
    t = datetime.datetime(start_year, 1, 1, tzinfo=datetime.timezone.utc)
    stop = datetime.datetime(stop_year, 1, 1, tzinfo=datetime.timezone.utc)
    while True:
        e = saros.find_next_solar_eclipse(t).eclipse
        if e is None or e.time >= stop:
            return out
        out.append(e)
        t = e.time + datetime.timedelta(days=1)


def surface_km(lat1, lon1, lat2, lon2):
    p1, p2 = np.radians(lat1), np.radians(lat2)
    c = (np.sin(p1) * np.sin(p2) + np.cos(p1) * np.cos(p2) * np.cos(np.radians(lon1 - lon2)))
    return 6371.0 * np.arccos(np.clip(c, -1.0, 1.0))


def test_every_canon_solar_eclipse_1900_2100_found_with_type_place_and_duration(de440, ts):
    mine = eclipses.solar_eclipses(de440, ts.utc(1900, 1, 1), ts.utc(2100, 1, 1))
    ref = canon_solar(1900, 2100)
    assert len(mine) == len(ref)
    greatest_s, place_km, duration_s = [], [], []
    for m, r in zip(mine, ref, strict=True):
        tt = 2451545.0 + (r.time - J2000).total_seconds() / DAY_S
        greatest_s.append((m.tt_jd - tt) * DAY_S)
        assert m.type == CANON_SOLAR_TYPE[r.type.name[0]], (m.utc_iso(0), r.type)
        d = m.details
        place_km.append(surface_km(d["lat_deg"], d["lon_deg"], r.latitude, r.longitude))
        # The Canon's altitude is in whole degrees.
        assert abs(d["sun_alt_deg"] - r.sun_altitude) < 1.0, m.utc_iso(0)
        # A duration of 0 s in the Canon is a hybrid's instant of totality
        # (1986 October 3: 0.1 s), which may round either way here.
        if r.central_duration != 0:
            assert ("central_duration_s" in d) == (r.central_duration is not None)
        if r.central_duration is not None and "central_duration_s" in d:
            duration_s.append(d["central_duration_s"] - r.central_duration)
    assert np.max(np.abs(greatest_s)) < 5.0
    # The Canon's place is rounded to 0.1 degree (up to 8 km); its
    # durations to the second.
    assert np.max(place_km) < 10.0
    assert np.max(np.abs(duration_s)) < 2.0


def test_partial_solar_eclipse_of_meeus_example(de440, ts):
    # Meeus, Astronomical Algorithms (2nd ed.), example 54.a: the partial
    # eclipse of 1993 May 21 at JDE 2449129.0979 (14h21m TD), gamma
    # +1.1348, magnitude 0.740, from his mean-element series: his gamma and
    # magnitude are good to a few thousandths, the time to a minute or two.
    # The Canon (from full ephemerides) has 14:20:15 TD at 68.8 N 162.3 E,
    # the Sun on the horizon there.
    found = eclipses.solar_eclipses(de440, ts.utc(1993, 5, 1), ts.utc(1993, 6, 1))
    assert [e.type for e in found] == ["partial"]
    d = found[0].details
    assert abs(found[0].tt_jd - 2449129.0979) * DAY_S < 120.0
    assert abs(d["gamma"] - 1.1348) < 0.005
    assert abs(d["magnitude"] - 0.740) < 0.01
    r = next(c for c in canon_solar(1993, 1994) if c.time.month == 5)
    tt = 2451545.0 + (r.time - J2000).total_seconds() / DAY_S
    assert abs(found[0].tt_jd - tt) * DAY_S < 5.0
    assert surface_km(d["lat_deg"], d["lon_deg"], r.latitude, r.longitude) < 10.0
    assert abs(d["sun_alt_deg"]) < 0.5 and "central_duration_s" not in d


@pytest.mark.parametrize("year", [1656, 1718, 1761, 1787])
def test_a_penumbra_that_misses_the_ellipsoid_is_no_eclipse(de440, ts, year):
    # Years with a new Moon whose penumbra reaches the sphere of the
    # equatorial radius but not the flattened Earth (1656 June 21): no
    # eclipse, as in the Canon, which has each year's others.
    mine = eclipses.solar_eclipses(de440, ts.utc(year, 1, 1), ts.utc(year + 1, 1, 1))
    ref = canon_solar(year, year + 1)
    assert [m.type for m in mine] == [CANON_SOLAR_TYPE[r.type.name[0]] for r in ref]
    for m, r in zip(mine, ref, strict=True):
        tt = 2451545.0 + (r.time - J2000).total_seconds() / DAY_S
        assert abs(m.tt_jd - tt) * DAY_S < 5.0


SITES = [
    # (site, a time near the eclipse, the type seen there)
    (talvex.Site(36.97, -87.67), (2017, 8, 21, 18), "total"),       # greatest, 2017
    (talvex.Site(40.71, -74.01, 10.0), (2017, 8, 21, 18), "partial"),  # New York
    (talvex.Site(48.85, 2.35, 35.0), (2026, 8, 12, 18), "partial"),   # Paris, 2026
    (talvex.Site(39.47, -0.38), (2026, 8, 12, 18), "total"),          # Valencia
    (talvex.Site(-21.93, 114.13), (2023, 4, 20, 4), "total"),         # Exmouth, 2023
    (talvex.Site(29.0, -95.0), (2024, 10, 2, 18), None),              # not seen there
]


@pytest.mark.parametrize("site, near, kind", SITES)
def test_local_contacts_are_where_the_limbs_touch(de440, ts, site, near, kind):
    local = eclipses.local_circumstances(de440, site, ts.utc(*near))
    if kind is None:
        assert local is None
        return
    assert local.type == kind
    obs = talvex.Observer(de440, site)
    au = de440.native().au_km
    expected = {"C1", "C4", "max"} | ({"C2", "C3"} if kind != "partial" else set())
    assert set(local.contacts) == expected
    for name, t in local.contacts.items():
        sun, moon = obs.topocentric("sun", t), obs.topocentric("moon", t)
        a1, d1 = np.radians(sun.ra_h * 15.0), np.radians(sun.dec_deg)
        a2, d2 = np.radians(moon.ra_h * 15.0), np.radians(moon.dec_deg)
        sep = np.arccos(np.sin(d1) * np.sin(d2) + np.cos(d1) * np.cos(d2) * np.cos(a1 - a2))
        r_sun = np.arcsin(696000.0 / (sun.dist_au * au))
        k = 0.2725076 if name in ("C1", "C4") else 0.2722810
        r_moon = np.arcsin(k * 6378.137 / (moon.dist_au * au))
        limit = {"C1": r_sun + r_moon, "C4": r_sun + r_moon,
                 "C2": abs(r_sun - r_moon), "C3": abs(r_sun - r_moon)}.get(name)
        if limit is not None:
            assert abs(np.degrees(sep - limit)) * 3600.0 < 0.01, name
        alt = obs.altaz(sun, refraction=None).alt_deg
        assert abs(alt - local.sun_alt_deg[name]) < 1e-6
    order = [local.contacts[n].tt1 + local.contacts[n].tt2
             for n in ("C1", "C2", "max", "C3", "C4") if n in local.contacts]
    assert order == sorted(order)
    assert 0.0 < local.obscuration <= 1.0
    if kind == "total":
        assert local.magnitude > 1.0 and local.obscuration == 1.0
        assert local.central_duration_s > 0.0
    elif kind == "partial":
        assert 0.0 < local.magnitude < 1.0 and local.central_duration_s is None


def test_local_circumstances_refuse_a_non_site(de440, ts):
    with pytest.raises(TypeError, match="talvex.Site"):
        eclipses.local_circumstances(de440, (48.0, 2.0), ts.utc(2026, 8, 12, 18))
