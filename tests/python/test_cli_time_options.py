# SPDX-License-Identifier: MIT
"""The command line's dates, zones and sites: negative option values,
a site's zone, the words today/tonight/tomorrow, leap seconds in the
dates read and in the table's steps, table steps on the local clock, the
rounding of local and UTC times, and the data-file warnings as one line."""
import datetime as dt
import itertools
import json
import os
import zoneinfo

import pytest
from cli_support import assert_one_line_error, run
from talvex import iers

DATE = ["--date", "2026-12-21T21:00:00Z"]
TABLE = ["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-02"]


@pytest.fixture(scope="module")
def eph(ephemeris_dir):
    return ["--ephemeris", str(ephemeris_dir / "JPLEPH")]


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "leap.fifo"
    os.mkfifo(path)
    return path


@pytest.mark.parametrize("args, env, needles", [
    # negative values are values, not options
    (["sky", *DATE, "--height", "-1e7"], {}, ["--height -1e+07"]),
    (["sky", "--jd", "-1e300"], {}, ["--jd -1e+300", "outside the ephemeris file"]),
    ([*TABLE, "--step", "-1d"], {}, ["cannot read the step '-1d'"]),
    (["sky", "--date", "-0001-01-01"], {}, ["--date -0001-01-01", "outside the ephemeris file"]),
    (["sky", *DATE, "--lon", "-1e400"], {}, ["--lon", "not a finite number"]),
    # a site's name and coordinates together
    (["sky", *DATE, "--site", "Paris", "--lat", "10"], {}, ["--site Paris or --lat 10",
                                                            "not both"]),
    (["events", "--start", "2026-01-01", "--stop", "2026-01-02", "--site", "Paris", "--height",
      "300"], {}, ["--site Paris or --height 300"]),
    # a leap second where none is
    (["sky", "--date", "2017-06-30T23:59:60"], {}, ["2017-06-30 has none"]),
    (["table", "mars", "--start", "2017-06-30T23:59:60", "--stop", "2017-07-01"], {},
     ["2017-06-30 has none"]),
    (["events", "--start", "2017-06-30T23:59:60", "--stop", "2017-07-02"], {},
     ["2017-06-30 has none"]),
    (["sky", "--date", "2017-07-01T01:59:60", "--tz", "Europe/Paris"], {}, ["has none"]),
    # leap-second lists that are not files to read
    (["sky", *DATE], {"TALVEX_LEAP_SECONDS": "{fifo}"}, ["is a FIFO, not a regular file"]),
    (["sky", *DATE], {"TALVEX_LEAP_SECONDS": "/dev/zero"}, ["is a character device"]),
    (["events", "--start", "2026-01-01", "--stop", "2026-01-02"],
     {"TALVEX_LEAP_SECONDS": "/dev/zero"}, ["is a character device"]),
])
def test_refused_in_one_line(eph, fifo, args, env, needles):
    env = {k: v.format(fifo=fifo) for k, v in env.items()}
    result = run(*args, *eph, env=env)
    assert_one_line_error(result, *needles)


def sky_json(eph, *args):
    return json.loads(run("sky", "--format", "json", *args, *eph, check=True).stdout)


def test_negative_values_are_read_as_values(eph):
    south = sky_json(eph, *DATE, "--lat", "-33.9", "--lon", "-18.4")
    assert (south["site"]["lat_deg"], south["site"]["lon_deg"]) == (-33.9, -18.4)
    assert south["site"]["height_m"] == 0.0  # coordinates without a height: sea level
    low = sky_json(eph, *DATE, "--lat", "31.5", "--lon", "35.5", "--height", "-400")
    assert low["site"]["height_m"] == -400.0
    assert sky_json(eph, *DATE)["site"]["height_m"] == 46.0  # Greenwich by default
    text = run("sky", *DATE, "--lat", "10", "--lon", "5", *eph, check=True).stdout
    assert "+10.0000° +5.0000° 0 m" in text.splitlines()[0]


def test_a_site_sets_the_zone_unless_tz_does(eph):
    paris = run("sky", "--site", "Paris", "--date", "2026-12-21T22:00", *eph, check=True)
    assert paris.stdout.startswith("2026-12-21T22:00:00+01:00 (Europe/Paris)")
    utc = run("sky", "--site", "Paris", "--tz", "UTC", "--date", "2026-12-21T21:00", *eph,
              check=True)
    assert utc.stdout.startswith("2026-12-21T21:00:00Z")
    assert paris.stdout.splitlines()[1:] == utc.stdout.splitlines()[1:]  # the same instant
    table = run("table", "moon", "--site", "Paris", "--start", "2026-12-21 22:00",
                "--stop", "2026-12-21 22:00", *eph, check=True).stdout.splitlines()
    assert table[0].endswith("; times in Europe/Paris")
    assert table[3].startswith("2026-12-21T22:00:00+01:00")
    events = run("events", "sun", "--site", "Paris", "--start", "2026-12-21",
                 "--stop", "2026-12-22", *eph, check=True).stdout.splitlines()
    assert events[0].startswith("events 2026-12-20T23:00:00Z to 2026-12-21T23:00:00Z")
    assert events[0].endswith("times in Europe/Paris")


def test_today_tonight_and_tomorrow_are_on_the_zones_clock(eph):
    zone = zoneinfo.ZoneInfo("Asia/Tokyo")
    doc = json.loads(run("events", "sun", "--start", "today", "--stop", "tomorrow",
                         "--tz", "Asia/Tokyo", "--format", "json", *eph, check=True).stdout)
    today = dt.datetime.now(zone).date()
    midnight = dt.datetime(today.year, today.month, today.day, tzinfo=zone)
    utc = dt.timezone.utc
    assert doc["start"] == midnight.astimezone(utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
    assert doc["stop"] == (midnight + dt.timedelta(days=1)).astimezone(utc).strftime(
        "%Y-%m-%dT%H:%M:%S.000Z")
    night = sky_json(eph, "--date", "tonight", "--tz", "Asia/Tokyo")
    assert night["instant"]["utc"] == dt.datetime(
        today.year, today.month, today.day, 22, tzinfo=zone).astimezone(utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")


def table_json(eph, *args):
    return json.loads(run(*args, "--format", "json", *eph, check=True).stdout)


def test_table_steps_of_a_day_keep_the_local_clock(eph):
    """Across the change to summer time in Paris (2026-03-29), a daily
    table at 21:00 stays at 21:00 and keeps every day."""
    rows = table_json(eph, "table", "sun", "--start", "2026-03-27 21:00", "--stop",
                      "2026-04-01 21:00", "--step", "1d", "--tz", "Europe/Paris")
    assert [r["time"] for r in rows] == [f"2026-{m}T21:00:00{z}" for m, z in (
        ("03-27", "+01:00"), ("03-28", "+01:00"), ("03-29", "+02:00"), ("03-30", "+02:00"),
        ("03-31", "+02:00"), ("04-01", "+02:00"))]
    gaps_h = [round((b["tt_jd"] - a["tt_jd"]) * 24, 6) for a, b in itertools.pairwise(rows)]
    assert gaps_h == [24.0, 23.0, 24.0, 24.0, 24.0]
    hourly = table_json(eph, "table", "sun", "--start", "2026-03-29 01:00", "--stop",
                        "2026-03-29 04:00", "--step", "1h", "--tz", "Europe/Paris")
    assert [r["time"][11:] for r in hourly] == ["01:00:00+01:00", "03:00:00+02:00",
                                                "04:00:00+02:00"]  # elapsed hours


def test_table_runs_through_a_leap_second(eph):
    rows = table_json(eph, "table", "moon", "--start", "2016-12-31T23:59:58", "--stop",
                      "2017-01-01T00:00:01", "--step", "1s")
    assert [r["time"] for r in rows] == ["2016-12-31T23:59:58Z", "2016-12-31T23:59:59Z",
                                         "2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z",
                                         "2017-01-01T00:00:01Z"]
    gaps_s = [(b["tt_jd"] - a["tt_jd"]) * 86400 for a, b in itertools.pairwise(rows)]
    assert all(abs(g - 1.0) < 1e-4 for g in gaps_s)  # TT runs on evenly
    start = table_json(eph, "table", "moon", "--start", "2016-12-31T23:59:60.5", "--stop",
                       "2017-01-01T00:00:01.5", "--step", "1s")
    assert [r["time"] for r in start] == ["2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.5Z",
                                          "2017-01-01T00:00:01.5Z"]
    local = table_json(eph, "table", "moon", "--start", "2017-01-01T00:59:60", "--stop",
                       "2017-01-01T00:59:60", "--tz", "Europe/Paris")
    assert [r["time"] for r in local] == ["2017-01-01T00:59:60+01:00"]
    assert local[0]["tt_jd"] == rows[2]["tt_jd"]


def test_local_and_utc_times_of_an_event_are_rounded_alike(eph):
    doc = json.loads(run("events", "sun", "moon", "--start", "2026-12-01", "--stop",
                         "2026-12-08", "--tz", "America/St_Johns", "--format", "json",
                         *eph, check=True).stdout)
    assert len(doc["events"]) > 20
    for event in doc["events"]:
        local = dt.datetime.fromisoformat(event["local"])
        utc = dt.datetime.fromisoformat(event["utc"].replace("Z", "+00:00"))
        assert local == utc, event  # the same millisecond
        assert event["local"][19:23] == event["utc"][19:23]


@pytest.fixture
def iers_copy(tmp_path):
    """A directory of links to the real IERS files, for the test to damage."""
    source = iers.iers_data_dir()
    if source is None or not (source / "finals2000A.all").is_file():
        pytest.skip("astropy-iers-data is not installed")
    for name in ("eopc04.1962-now", "finals2000A.all"):
        (tmp_path / name).symlink_to(source / name)
    return tmp_path


@pytest.mark.parametrize("damage, needle", [
    (lambda d: (d / "finals2000A.all").unlink(), "finals2000A.all is missing"),
    (lambda d: ((d / "finals2000A.all").unlink(), os.mkfifo(d / "finals2000A.all")),
     "finals2000A.all is a FIFO"),
    (lambda d: (d / "Leap_Second.dat").write_text(
        "#  File expires on 28 June 2027\n    41317.0    1  1 1972       10\n"
        "    41499.0    1  7 1972       12\n"), "skipping a damaged leap-second list"),
])
def test_damaged_data_files_are_one_warning_line(eph, iers_copy, damage, needle):
    damage(iers_copy)
    result = run("sky", "--date", "2026-01-01T21:00:00Z", *eph,
                 env={"TALVEX_IERS_DIR": str(iers_copy), "TALVEX_LEAP_SECONDS": ""})
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("talvex: warning: ") and needle in lines[0]
    assert str(iers_copy) in lines[0]
