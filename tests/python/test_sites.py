# SPDX-License-Identifier: MIT
"""Sites by name and dates in a time zone: the zone table's coordinates,
close matches for unknown names, and --tz changing what is shown, never
what is computed."""
import datetime as dt
import json
import math
import os
import re

import pytest

from cli_support import assert_one_line_error, run
from talvex import localtime, sites

ZONE_TABLE = "/usr/share/zoneinfo/zone1970.tab"


def zone_table_line(zone):
    """The coordinates field of ``zone``'s line, read here independently."""
    for line in open(ZONE_TABLE, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if not line.startswith("#") and len(fields) >= 3 and fields[2] == zone:
            return fields[1]
    raise LookupError(zone)


# ISO 6709 as tzdata writes it: +DDMM+DDDMM or +DDMMSS+DDDMMSS.
@pytest.mark.parametrize("text, lat, lon", [
    ("+4852+00220", 48 + 52 / 60, 2 + 20 / 60),
    ("-3352+15113", -(33 + 52 / 60), 151 + 13 / 60),
    ("+404251-0740023", 40 + 42 / 60 + 51 / 3600, -(74 + 0 / 60 + 23 / 3600)),
    ("-0010+03040", -(10 / 60), 30 + 40 / 60),
])
def test_zone_table_coordinates(text, lat, lon):
    assert sites.parse_iso6709(text) == pytest.approx((lat, lon), abs=1e-12)


@pytest.mark.parametrize("bad", ["4852+00220", "+48520+00220", "+4852+0022", ""])
def test_malformed_zone_table_coordinates_are_refused(bad):
    with pytest.raises(ValueError):
        sites.parse_iso6709(bad)


CITYDB = "/usr/share/kstars/citydb.sqlite"
needs_citydb = pytest.mark.skipif(not os.path.isfile(CITYDB), reason="needs apt-get install kstars-data")


def gazetteer_row(name, country):
    """Latitude, longitude (degrees) and height of KStars' city, read here
    with sqlite and a plain reading of its d° m' s" text."""
    import sqlite3

    def degrees(text):
        d, m, sec = (float(x) for x in re.findall(r"[\d.]+", text))
        return math.copysign(d + m / 60 + sec / 3600, -1.0 if text.strip().startswith("-") else 1.0)

    db = sqlite3.connect(f"file:{CITYDB}?mode=ro", uri=True)
    try:
        (lat, lon, height), = db.execute("SELECT Latitude, Longitude, Elevation FROM city WHERE "
                                         "Name = ? AND Country = ?", (name, country)).fetchall()
    finally:
        db.close()
    return degrees(lat), degrees(lon), height


# Cities the gazetteer holds take its coordinates and height; the zone
# keeps tzdata's name.
@needs_citydb
@pytest.mark.parametrize("name, zone, city, country", [
    ("Paris", "Europe/Paris", "Paris", "France"), ("paris", "Europe/Paris", "Paris", "France"),
    ("new york", "America/New_York", "New York", "USA"),
    ("America/New_York", "America/New_York", "New York", "USA"),
    ("denver", "America/Denver", "Denver", "USA"),
])
def test_cities_of_the_gazetteer_have_its_coordinates_and_height(name, zone, city, country):
    found = sites.find(name)
    lat, lon, height = gazetteer_row(city, country)
    assert found.zone == zone and not found.approximate
    assert (found.lat_deg, found.lon_deg, found.height_m) == pytest.approx((lat, lon, height),
                                                                          abs=1e-9)


# The others keep the zone table's coordinates and say they are approximate.
@pytest.mark.parametrize("name, zone", [("Santarem", "America/Santarem"),
                                        ("sao paulo", "America/Sao_Paulo")])
def test_cities_the_gazetteer_lacks_are_approximate(name, zone):
    found = sites.find(name)
    assert found.zone == zone and found.approximate and found.height_m == 0.0
    assert (found.lat_deg, found.lon_deg) == sites.parse_iso6709(zone_table_line(zone))


def test_an_approximate_site_is_said_in_one_line(ephemeris_dir):
    result = run("sky", "--site", "Santarem", "--date", "2026-12-20T21:00:00Z",
                 "--ephemeris", ephemeris_dir, check=True)
    said = [line for line in result.stderr.splitlines() if "approximate" in line]
    assert len(said) == 1 and said[0].startswith("talvex: warning: the coordinates of Santarem")
    listing = run("sites", "santarem", check=True).stdout
    assert re.search(r"^Santarem .* approximate$", listing, re.M)


def test_site_option_puts_the_observer_there(ephemeris_dir):
    result = run("sky", "--site", "Paris", "--date", "2026-12-20T21:00:00Z", "--format", "json",
                 "--ephemeris", ephemeris_dir, check=True)
    site = json.loads(result.stdout)["site"]
    paris = sites.find("Paris")
    lat, lon, height = paris.lat_deg, paris.lon_deg, paris.height_m
    assert (site["lat_deg"], site["lon_deg"], site["height_m"]) == (lat, lon, height)
    by_numbers = run("sky", "--lat", repr(lat), "--lon", repr(lon), "--height", repr(height),
                     "--date", "2026-12-20T21:00:00Z", "--format", "json",
                     "--ephemeris", ephemeris_dir, check=True)
    assert json.loads(by_numbers.stdout)["bodies"] == json.loads(result.stdout)["bodies"]


def test_observatories_are_found_and_listed():
    paranal = sites.find("paranal")
    assert paranal.lat_deg < 0 and paranal.height_m > 2000
    listing = run("sites", check=True).stdout.splitlines()
    names = [line[:22].strip() for line in listing[2:]]
    assert {"Greenwich", "Mauna Kea", "Paranal", "Paris", "New York"} <= set(names)
    assert len(names) == len(sites.all_sites())


# A pattern keeps the sites whose name or zone it matches: a part of the
# name without regard to case and spaces, or a shell pattern matched whole.
@pytest.mark.parametrize("pattern, must, must_not", [
    ("par", {"Paris", "Paris Observatory", "Paranal"}, {"Greenwich", "Santiago"}),
    ("MAUNA kea", {"Mauna Kea"}, {"Paris", "Honolulu"}),
    ("*santiago", {"Paranal", "La Silla", "Cerro Tololo", "Santiago"}, {"Paris"}),
    ("new_york", {"New York"}, {"York"}),
    ("Europe/Par*", {"Paris", "Paris Observatory"}, {"Paranal"}),
])
def test_sites_pattern_filters_the_listing(pattern, must, must_not):
    lines = run("sites", pattern, check=True).stdout.splitlines()
    names = {re.split(r"\s{2,}", line.strip())[0] for line in lines[2:]}
    assert must <= names and not names & must_not, names
    assert len(lines) - 2 == len(sites.matching(pattern)) < len(sites.all_sites())


def test_a_pattern_that_matches_nothing_is_one_line():
    assert_one_line_error(run("sites", "Qqqzzx"), "no site matches 'Qqqzzx'", "talvex sites")


@pytest.mark.parametrize("name, close", [("Pariss", "Paris"), ("Sydny", "Sydney"),
                                         ("maunakee", "Mauna Kea")])
def test_unknown_sites_list_close_matches(name, close):
    assert_one_line_error(run("sky", "--site", name), f"unknown site {name!r}", close)


def test_a_name_with_no_close_match_points_to_the_list():
    assert_one_line_error(run("sky", "--site", "Qqqzzx"), "talvex sites")


# -- dates in a zone -----------------------------------------------------------------------

@pytest.mark.parametrize("text, zone, utc", [
    ("2026-12-21 22:00", "Europe/Paris", dt.datetime(2026, 12, 21, 21, 0)),       # CET, +1
    ("2026-07-01T22:00", "Europe/Paris", dt.datetime(2026, 7, 1, 20, 0)),         # CEST, +2
    ("2026-12-21T21:00Z", "Europe/Paris", dt.datetime(2026, 12, 21, 21, 0)),      # an offset wins
    ("2026-12-21T23:00+02:00", None, dt.datetime(2026, 12, 21, 21, 0)),
    ("2026-12-21 16:00", "America/New_York", dt.datetime(2026, 12, 21, 21, 0)),   # EST, -5
    ("2026-12-21", None, dt.datetime(2026, 12, 21, 0, 0)),
])
def test_dates_are_read_in_their_zone(text, zone, utc):
    assert localtime.to_utc(text, zone) == utc.replace(tzinfo=dt.timezone.utc)


@pytest.mark.parametrize("text, needle", [("2026-03-29 02:30", "does not occur"),
                                          ("2026-10-25 02:30", "occurs twice")])
def test_clock_times_a_zone_skips_or_repeats_are_refused(ephemeris_dir, text, needle):
    assert_one_line_error(run("sky", "--date", text, "--tz", "Europe/Paris",
                              "--ephemeris", ephemeris_dir), needle)


def test_unknown_zone_is_refused(ephemeris_dir):
    assert_one_line_error(run("sky", "--date", "2026-12-21 22:00", "--tz", "Mars/Olympus",
                              "--ephemeris", ephemeris_dir),
                          "unknown time zone 'Mars/Olympus'", "Europe/Paris")


def sky_json(ephemeris_dir, *args):
    result = run("sky", *args, "--format", "json", "--all", "--ephemeris", ephemeris_dir, check=True)
    return json.loads(result.stdout)


def test_local_date_is_the_same_instant_as_its_utc(ephemeris_dir):
    local = sky_json(ephemeris_dir, "--date", "2026-12-21 22:00", "--tz", "Europe/Paris")
    utc = sky_json(ephemeris_dir, "--date", "2026-12-21T21:00:00Z")
    assert local["instant"] == utc["instant"]
    assert local["bodies"] == utc["bodies"]


def test_tz_shifts_the_times_shown_and_nothing_computed(ephemeris_dir):
    args = ("--date", "2026-12-21T21:00:00Z", "--ephemeris", ephemeris_dir)
    plain = run("sky", *args, check=True).stdout.splitlines()
    zoned = run("sky", *args, "--tz", "Europe/Paris", check=True).stdout.splitlines()
    assert plain[0].startswith("2026-12-21T21:00:00Z")
    assert zoned[0].startswith("2026-12-21T22:00:00+01:00 (Europe/Paris)")  # the zone named
    assert zoned[0].split(None, 2)[2] == plain[0].split(None, 1)[1]
    assert zoned[1:] == plain[1:]
    assert sky_json(ephemeris_dir, "--date", "2026-12-21T21:00:00Z", "--tz", "Asia/Tokyo")["bodies"] == \
        sky_json(ephemeris_dir, "--date", "2026-12-21T21:00:00Z")["bodies"]


def test_now_is_the_system_clock(ephemeris_dir):
    before = dt.datetime.now(dt.timezone.utc)
    moment = localtime.to_utc("now", "Europe/Paris")
    assert before <= moment <= dt.datetime.now(dt.timezone.utc)
    result = run("sky", "--date", "now", "--tz", "Europe/Paris", "--format", "json",
                 "--ephemeris", ephemeris_dir, check=True)
    assert json.loads(result.stdout)["bodies"]


def test_table_reads_its_dates_in_the_zone(ephemeris_dir):
    zoned = run("table", "mars", "--start", "2026-12-21 22:00", "--stop", "2026-12-21 22:00",
                "--tz", "Europe/Paris", "--format", "csv", "--ephemeris", ephemeris_dir, check=True)
    utc = run("table", "mars", "--start", "2026-12-21T21:00", "--stop", "2026-12-21T21:00",
              "--format", "csv", "--ephemeris", ephemeris_dir, check=True)
    (z_header, z_row), (u_header, u_row) = (r.stdout.splitlines() for r in (zoned, utc))
    assert z_header == u_header
    assert z_row.split(",")[1:] == u_row.split(",")[1:]
    assert (z_row.split(",")[0], u_row.split(",")[0]) == ("2026-12-21T22:00:00+01:00", "2026-12-21T21:00:00Z")
