# SPDX-License-Identifier: MIT
"""``talvex sky``: the listing against the module's entries called directly,
its order and horizon cut, its formats, and the all-sky chart."""
import csv
import io
import json
import math
import struct
import xml.etree.ElementTree as ET

import pytest
import talvexc

from cli_support import (AU_KM, EARTH_TURN_DEG, RELATIVE_MOTION_KM, TT_MINUS_UTC_2017_ON,
                         azimuth_tol_deg, direct, motion_tol_deg, run)

DATE = "2026-12-20T21:00:00"
UTC_JD = 2461395.375  # 2026-12-20T21:00:00
TT_JD = UTC_JD + TT_MINUS_UTC_2017_ON / 86400
DELTA_T = TT_MINUS_UTC_2017_ON  # DUT1 = 0
#: The listings compared with entries called at DELTA_T and zero polar motion
#: ask for exactly that (the IERS values are checked in test_time_cli.py).
NO_EOP = ("--eop", "none")
PLANETS = {"Sun": 10, "Moon": 11, "Mercury": 1, "Venus": 2, "Mars": 4, "Jupiter": 5,
           "Saturn": 6, "Uranus": 7, "Neptune": 8}
ANGLE_TOL_DEG = 1e-8   # the same entries on the same dates: only the TT sum may differ
RA_TOL_H = ANGLE_TOL_DEG / 15
#: The listing's dates are two-part and the entries' one double: on top of
#: ANGLE_TOL_DEG, a body's place may differ by its motion in the rounding
#: (motion_tol_deg, 0.4 mas for the Moon), the horizon coordinates by the
#: Earth's turn in it (EARTH_TURN_DEG, 0.3 mas), the distance by the motion.
DIST_TOL_AU = RELATIVE_MOTION_KM / AU_KM


def place_tol(dist_au):
    return ANGLE_TOL_DEG + motion_tol_deg(dist_au)


def assert_horizon_close(got_alt, got_az, alt, az, dist_au, name):
    turn = place_tol(dist_au) + EARTH_TURN_DEG
    assert got_alt == pytest.approx(alt, abs=turn), name
    daz = (got_az - az + 180.0) % 360.0 - 180.0
    assert abs(daz) <= azimuth_tol_deg(alt, turn), name


#: The listings compared with the bright-star list ask for it by name.
BRIGHT_LIST = ("--stars", "/usr/share/aa/star.cat")


def catalog_stars(path="/usr/share/aa/star.cat"):
    """The J2000.0 stars of the catalog read here independently: name -> Cat fields."""
    def sexagesimal(d, m, s):
        value = abs(float(d)) + float(m) / 60 + float(s) / 3600
        return -value if d.startswith("-") else value
    stars = {}
    for line in open(path):
        w = line.split()
        if len(w) != 14 or w[0] != "2000":
            continue
        name = w[12].partition("(")[2].rstrip(")").replace("_", " ") or w[12]
        stars[name] = dict(ra=sexagesimal(*w[1:4]), dec=sexagesimal(*w[4:7]),
                           promora=float(w[7]), promodec=float(w[8]),
                           radialvelocity=float(w[9]), parallax=float(w[10]))
    return stars


@pytest.fixture(scope="module")
def listings(ephemeris_dir):
    """The JSON listing without and with --all, at the default site."""
    out = {}
    for key, extra in (("above", []), ("all", ["--all"])):
        result = run("sky", "--model", "classical", "--date", DATE, "--format", "json", *BRIGHT_LIST, *NO_EOP,
                     "--ephemeris", ephemeris_dir / "JPLEPH", *extra, check=True)
        out[key] = json.loads(result.stdout)
    return out


def reference(ephemeris_dir, refraction=1):
    """Every body's topocentric place and refracted altitude/azimuth, straight
    from TopoPlanet, TopoStar and Equ2Hor."""
    places = {}
    with direct(ephemeris_dir) as (earth, location, body, star):
        def horizon(ra, dec):
            zd, az, _, _ = talvexc.Equ2Hor(TT_JD, DELTA_T, 0.0, 0.0, location, ra, dec, refraction)
            return 90.0 - zd, az
        for name, number in PLANETS.items():
            status, ra, dec, dist = talvexc.TopoPlanet(TT_JD, body(number), earth, DELTA_T, location)
            assert status == 0
            places[name] = (ra, dec, dist) + horizon(ra, dec)
        for name, entry in catalog_stars().items():
            status, ra, dec = talvexc.TopoStar(TT_JD, earth, DELTA_T, star(entry), location)
            assert status == 0
            places[name] = (ra, dec, None) + horizon(ra, dec)
    return places


def test_listing_matches_the_entries_called_directly(listings, ephemeris_dir):
    want = reference(ephemeris_dir)
    bodies = listings["all"]["bodies"]
    assert {b["name"] for b in bodies} == set(want)
    for b in bodies:
        ra, dec, dist, alt, az = want[b["name"]]
        tol = place_tol(dist)
        assert b["ra_h"] == pytest.approx(ra, abs=tol / (15 * math.cos(math.radians(dec)))), b["name"]
        assert b["dec_deg"] == pytest.approx(dec, abs=tol), b["name"]
        assert_horizon_close(b["alt_deg"], b["az_deg"], alt, az, dist, b["name"])
        if dist is None:
            assert b["dist_au"] is None and b["kind"] == "star"
        else:
            assert b["dist_au"] == pytest.approx(dist, rel=1e-12, abs=DIST_TOL_AU), b["name"]


def test_sun_is_down_and_listed_only_with_all(listings):
    above = {b["name"] for b in listings["above"]["bodies"]}
    sun = [b for b in listings["all"]["bodies"] if b["name"] == "Sun"]
    assert "Sun" not in above
    assert len(sun) == 1 and sun[0]["alt_deg"] < 0  # 21:00 UTC in December at Greenwich
    assert sun[0]["alt_deg"] < -18  # astronomical night by then


def test_horizon_cut_and_order(listings):
    everything = listings["all"]["bodies"]
    above = listings["above"]["bodies"]
    assert [b["name"] for b in above] == [b["name"] for b in everything if b["alt_deg"] > 0]
    assert all(b["alt_deg"] > 0 for b in above) and len(above) > 10
    kinds = [b["kind"] == "star" for b in everything]
    assert kinds == sorted(kinds), "solar-system bodies come before stars"
    for group in (False, True):
        alts = [b["alt_deg"] for b in everything if (b["kind"] == "star") == group]
        assert alts == sorted(alts, reverse=True)


def test_instant_and_site_are_reported(listings):
    document = listings["above"]
    assert document["instant"]["tt_jd"] == pytest.approx(TT_JD, abs=1e-9)
    assert document["instant"]["delta_t_s"] == pytest.approx(DELTA_T, abs=1e-12)
    assert document["site"] == {"lat_deg": 51.4779, "lon_deg": 0.0, "height_m": 46.0,
                                "temp_c": 10.0, "pressure_mbar": 1010.0}
    assert document["refraction"] == "standard"


def test_refraction_options_reach_the_horizon_entry(ephemeris_dir, listings):
    result = run("sky", "--model", "classical", "--date", DATE, "--format", "json", "--all", "--refraction", "none", *BRIGHT_LIST,
                 *NO_EOP, "--ephemeris", ephemeris_dir, check=True)
    unrefracted = {b["name"]: b for b in json.loads(result.stdout)["bodies"]}
    want = reference(ephemeris_dir, refraction=0)
    for name, b in unrefracted.items():
        tol = place_tol(want[name][2]) + EARTH_TURN_DEG
        assert b["alt_deg"] == pytest.approx(want[name][3], abs=tol), name
    refracted = {b["name"]: b for b in listings["all"]["bodies"]}
    lift = [refracted[n]["alt_deg"] - unrefracted[n]["alt_deg"] for n in refracted
            if unrefracted[n]["alt_deg"] > 5]
    assert lift and all(0 < d < 0.2 for d in lift)


def test_site_options_move_the_observer(ephemeris_dir):
    site = dict(lat=-33.8688, lon=151.2093, h=58.0, temp=20.0, pres=1015.0)
    result = run("sky", "--model", "classical", "--date", DATE, "--format", "json", "--all", "--refraction", "site",
                 "--lat", site["lat"], "--lon", site["lon"], "--height", site["h"],
                 "--temp", site["temp"], "--pressure", site["pres"], *NO_EOP,
                 "--ephemeris", ephemeris_dir, check=True)
    moon = next(b for b in json.loads(result.stdout)["bodies"] if b["name"] == "Moon")
    with direct(ephemeris_dir, site) as (earth, location, body, _):
        _, ra, dec, dist = talvexc.TopoPlanet(TT_JD, body(11), earth, DELTA_T, location)
        zd, az, _, _ = talvexc.Equ2Hor(TT_JD, DELTA_T, 0.0, 0.0, location, ra, dec, 2)
    tol = place_tol(dist)
    assert moon["ra_h"] == pytest.approx(ra, abs=tol / (15 * math.cos(math.radians(dec))))
    assert moon["dec_deg"] == pytest.approx(dec, abs=tol)
    assert_horizon_close(moon["alt_deg"], moon["az_deg"], 90 - zd, az, dist, "Moon")


def test_csv_and_table_carry_the_same_bodies(ephemeris_dir, listings):
    names = [b["name"] for b in listings["above"]["bodies"]]
    as_csv = run("sky", "--model", "classical", "--date", DATE, "--format", "csv", *BRIGHT_LIST, *NO_EOP,
                 "--ephemeris", ephemeris_dir, check=True)
    rows = list(csv.DictReader(io.StringIO(as_csv.stdout)))
    assert [r["name"] for r in rows] == names
    for row, b in zip(rows, listings["above"]["bodies"]):
        assert float(row["alt_deg"]) == b["alt_deg"]
        assert (row["dist_au"] == "") == (b["dist_au"] is None)
    as_table = run("sky", "--model", "classical", "--date", DATE, *BRIGHT_LIST, *NO_EOP, "--ephemeris", ephemeris_dir,
                   check=True).stdout
    body_lines = as_table.splitlines()[3:]
    assert [line.split()[0] for line in body_lines] == [n.split()[0] for n in names]


@pytest.mark.parametrize("suffix", ["png", "svg"])
def test_chart_file_has_one_marker_per_listed_body(ephemeris_dir, listings, tmp_path, suffix):
    path = tmp_path / f"sky.{suffix}"
    run("sky", "--date", DATE, "--format", "json", "--chart", path, *BRIGHT_LIST,
        "--ephemeris", ephemeris_dir, check=True)
    names = [b["name"] for b in listings["above"]["bodies"]]
    data = path.read_bytes()
    if suffix == "png":
        assert data[:8] == b"\x89PNG\r\n\x1a\n"
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        assert width >= 600 and height >= 600
    else:
        root = ET.fromstring(data)
        ids = [e.get("id") for e in root.iter() if (e.get("id") or "").startswith("body-")]
        assert sorted(ids) == sorted(f"body-{n}" for n in names)


def test_chart_artists_orientation_and_sizes(ephemeris_dir):
    from talvex import chart
    from talvex.sky import Entry

    entries = [Entry("N", "planet", 0, 0, 1.0, 30.0, 0.0, None),
               Entry("E", "planet", 0, 0, 1.0, 30.0, 90.0, None),
               Entry("W", "star", 0, 0, None, 30.0, 270.0, -1.0),
               Entry("Faint", "star", 0, 0, None, 60.0, 200.0, 3.0),
               Entry("Zenith", "moon", 0, 0, 0.0026, 90.0, 0.0, None)]
    figure = chart.draw(entries)
    try:
        ax = figure.axes[0]
        markers = {line.get_gid()[5:]: line for line in ax.get_lines()
                   if (line.get_gid() or "").startswith("body-")}
        assert sorted(markers) == sorted(e.name for e in entries)
        horizon = [line for line in ax.get_lines() if line.get_gid() == "horizon"]
        assert len(horizon) == 1 and set(horizon[0].get_ydata()) == {90.0}

        def display(name):
            line = markers[name]
            return ax.transData.transform((line.get_xdata()[0], line.get_ydata()[0]))
        cx, cy = display("Zenith")
        north, east, west = display("N"), display("E"), display("W")
        assert north[1] > cy + 50 and abs(north[0] - cx) < 1       # north up
        assert east[0] < cx - 50 and abs(east[1] - cy) < 1         # east left
        assert west[0] > cx + 50
        assert markers["W"].get_markersize() > markers["Faint"].get_markersize()
    finally:
        import matplotlib.pyplot as plt
        plt.close(figure)


def test_planet_markers_follow_their_brightness():
    """On a dark sky Neptune (mag 7.8) is a small dot and Jupiter (-2.7) a
    large one, not the same marker; none vanishes."""
    from talvex import chart
    from talvex.sky import Entry

    entries = [Entry("Jupiter", "planet", 0, 0, 4.2, 40.0, 80.0, -2.7),
               Entry("Saturn", "planet", 0, 0, 9.2, 30.0, 270.0, 0.7),
               Entry("Neptune", "planet", 0, 0, 29.8, 20.0, 275.0, 7.8)]
    figure = chart.draw(entries)
    try:
        sizes = {line.get_gid()[5:]: line.get_markersize() for line in figure.axes[0].get_lines()
                 if (line.get_gid() or "").startswith("body-")}
        assert sizes["Jupiter"] > sizes["Saturn"] > sizes["Neptune"] >= 3.0
    finally:
        import matplotlib.pyplot as plt
        plt.close(figure)


def test_explicit_time_scales_reach_dates_before_the_leap_second_list(ephemeris_dir):
    tt_jd = 2438000.5  # 1962-11-20, before UTC took leap seconds
    delta_t = 34.0
    result = run("sky", "--model", "classical", "--tt", tt_jd, "--ut1", tt_jd - delta_t / 86400, "--format", "json",
                 "--all", "--ephemeris", ephemeris_dir, check=True)
    document = json.loads(result.stdout)
    assert document["instant"]["utc"] is None
    assert document["instant"]["delta_t_s"] == pytest.approx(delta_t, abs=1e-4)
    mars = next(b for b in document["bodies"] if b["name"] == "Mars")
    with direct(ephemeris_dir) as (earth, location, body, _):
        status, ra, dec, _ = talvexc.TopoPlanet(tt_jd, body(4), earth, document["instant"]["delta_t_s"],
                                                location)
    assert status == 0
    assert (mars["ra_h"], mars["dec_deg"]) == pytest.approx((ra, dec), abs=RA_TOL_H)
    assert math.isfinite(mars["alt_deg"])


def test_star_horizon_places_agree_with_erfa_observed_places(ephemeris_dir):
    """An independent pipeline: ERFA's ICRS-to-observed transformation (IAU
    2006/2000A, which differs from the classical models by tens of
    milliarcseconds) given the same star, UTC, DUT1 = 0, site and no
    refraction. Agreement to 0.5 arcsec shows the command line feeds the
    library the right time scales and site."""
    import erfa

    result = run("sky", "--date", DATE, "--format", "json", "--refraction", "none", *BRIGHT_LIST,
                 *NO_EOP, "--ephemeris", ephemeris_dir, check=True)
    listed = {b["name"]: b for b in json.loads(result.stdout)["bodies"] if b["kind"] == "star"}
    rad_per_arcsec = math.pi / (180 * 3600)
    utc1, utc2 = erfa.dtf2d("UTC", 2026, 12, 20, 21, 0, 0.0)
    worst_arcsec = 0.0
    for name, star in catalog_stars().items():
        if name not in listed:
            continue
        aob, zob, *_ = erfa.atco13(
            math.radians(star["ra"] * 15), math.radians(star["dec"]),
            star["promora"] * 15 / 100 * rad_per_arcsec, star["promodec"] / 100 * rad_per_arcsec,
            star["parallax"], star["radialvelocity"], utc1, utc2, 0.0,
            0.0, math.radians(51.4779), 46.0, 0.0, 0.0, 0.0, 10.0, 0.0, 0.55)
        alt = 90 - math.degrees(zob)
        daz = (listed[name]["az_deg"] - math.degrees(aob) + 180) % 360 - 180
        worst_arcsec = max(worst_arcsec, abs(listed[name]["alt_deg"] - alt) * 3600,
                           abs(daz) * math.cos(math.radians(alt)) * 3600)
    print(f"sky vs erfa.atco13: worst {worst_arcsec:.3f} arcsec over {len(listed)} stars")
    assert len(listed) > 20
    assert worst_arcsec < 0.5


def _parabola_s(year):
    """Morrison and Stephenson's long-term Delta T, -20 + 32 u^2 s with u =
    (year - 1820) / 100: the model before -500 (Espenak and Meeus 2006)."""
    u = (year - 1820) / 100
    return -20 + 32 * u * u


@pytest.mark.parametrize("year, delta_t_s, accepted", [
    (2026, 69.2, True),
    (2026, 69.2 + 5.9 * 3600, True),       # the band is 6 hours wide on each side today
    (2026, 69.2 + 6.1 * 3600, False),
    (2026, -30000.0, False),
    (-3000, _parabola_s(-3000), True),     # 74324 s, 20.6 hours: DE422's first dates
    (-3000, _parabola_s(-3000) - 5.9 * 3600, True),
    (-3000, _parabola_s(-3000) + 6.1 * 3600, False),
    (-3000, 69.2, False),                  # today's value, 20 hours off there
    (-13000, _parabola_s(-13000) + 24 * 3600, True),   # 5 standard errors (0.8 u^2 s): 24.4 h
    (-13000, _parabola_s(-13000) - 25 * 3600, False),
])
def test_tt_minus_ut1_is_checked_against_delta_t_of_its_date(year, delta_t_s, accepted):
    from talvex.cli.options import check_delta_t as _check_delta_t
    from talvex.errors import TalvexError

    tt_jd = 2451544.5 + (year - 2000) * 365.2425  # the start of the (decimal) year
    if accepted:
        _check_delta_t(delta_t_s, "--delta-t", tt_jd)
    else:
        with pytest.raises(TalvexError, match=rf"TT - UT1 = .* s from --delta-t lies more than "
                                              rf".* hours from Delta T = .* s of the year {year}"):
            _check_delta_t(delta_t_s, "--delta-t", tt_jd)


def _renumbered_copy(ephemeris_dir, tmp_path, denum):
    """The test file with another DE number in header 1 (int32 at byte 2840),
    data unchanged: the specified reader prints "Opened wrong file" at every
    open and goes on with the data."""
    path = tmp_path / f"de{denum}"
    blob = bytearray((ephemeris_dir / "JPLEPH").read_bytes())
    struct.pack_into("<i", blob, 2840, denum)
    path.write_bytes(bytes(blob))
    return path


@pytest.mark.parametrize("command", [
    ["sky", "--date", DATE, "--format", "json", "--all"],
    ["sky", "--date", DATE, "--format", "csv"],
    ["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-03", "--format", "csv"],
])
def test_the_native_readers_messages_stay_out_of_the_output(ephemeris_dir, tmp_path, command):
    renumbered = _renumbered_copy(ephemeris_dir, tmp_path, 404)
    want = run(*command, "--ephemeris", ephemeris_dir / "JPLEPH", check=True)
    got = run(*command, "--ephemeris", renumbered, check=True)
    assert "Opened wrong file" not in got.stdout + got.stderr
    assert got.stdout == want.stdout  # the same data give the same, clean document
    if "json" in command:
        json.loads(got.stdout)
