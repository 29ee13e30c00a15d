# SPDX-License-Identifier: MIT
"""Every command that takes a date, a site or an ephemeris, run with the
same inputs, accepts and refuses them alike and says so in the same words:
the dates are read by one reader (a leap second with or without --tz UTC,
and not mistaken for the next second), the site is checked by one
validator, and the ephemeris is opened with one advice, which never
writes over the file that could not be used. The commands run in this
process, through the command line's own entry point."""
import csv
import io
import json
import pathlib
import types

import pytest
from cli_support import leap_list_without_expiry

from talvex.cli.main import main

GPREDICT = pathlib.Path("/usr/share/gpredict/data/satdata/satellites.dat")
GOOD = "2026-12-20T21:00:00"
LEAP = "2016-12-31T23:59:60"
AFTER_LEAP = "2017-01-01T00:00:00"
SITE = ["--lat", "48.85", "--lon", "2.35"]


def _command(name, date, tmp_path):
    """The command ``name`` at ``date``, its output in JSON (or a CSV file)."""
    stop = "2017-01-01T06:00:00" if date < "2020" else "2026-12-21T03:00:00"
    return {
        "sky": ["sky", "--date", date, "--format", "json"],
        "table": ["table", "sun", "--start", date, "--stop", stop, "--step", "1h",
                  "--format", "json"],
        "events": ["events", "--start", date, "--stop", stop, "--format", "json"],
        "catalog": ["catalog", tmp_path / "stars.csv", "--out", tmp_path / "places.csv",
                    "--force", "--date", date, "--place", "topocentric", "--horizon"],
        "passes": ["passes", "--tle", GPREDICT, "--name", "ISS*", "--start", date,
                   "--stop", stop, "--format", "json"],
        "serve": ["serve", "--port", "1"],  # refused before it would listen
    }[name]


DATED = ["sky", "table", "events", "catalog", "passes"]
ALL = DATED + ["serve"]


@pytest.fixture
def run(ephemeris_dir, tmp_path, monkeypatch, capsys):
    """Runs a command in this process: exit status, stdout, stderr, and
    for catalog the file it wrote."""
    if not GPREDICT.is_file():
        pytest.skip("needs gpredict's satellites.dat")
    monkeypatch.setenv("TALVEX_LEAP_SECONDS", leap_list_without_expiry())
    (tmp_path / "stars.csv").write_text("ra_deg,dec_deg,source_id\n101.287,-16.716,1\n"
                                        "279.234,38.784,2\n")

    def go(name, date=GOOD, extra=(), ephemeris=None):
        argv = [*_command(name, date, tmp_path), *extra,
                "--ephemeris", ephemeris or ephemeris_dir / "JPLEPH"]
        code = main([str(a) for a in argv])
        out = capsys.readouterr()
        written = tmp_path / "places.csv"
        result = types.SimpleNamespace(returncode=code, stdout=out.out, stderr=out.err,
                                       file=written.read_text() if written.exists() else None)
        if written.exists():
            written.unlink()
        return result
    return go


def _instant(name, result):
    """What each command's output says of the instant it computed for: TT of
    the sky and of the table's first row, the span's start of events and
    passes, the places (at the site) of the catalog."""
    if name == "catalog":
        return [(row["ra_h"], row["dec_deg"], row["alt_deg"])
                for row in csv.DictReader(io.StringIO(result.file))]
    document = json.loads(result.stdout)
    if name == "sky":
        return document["instant"]["tt_jd"]
    if name == "table":
        return document[0]["tt_jd"]
    return document["start"]


@pytest.mark.parametrize("name", DATED)
def test_a_leap_second_is_read_alike_with_and_without_tz_utc(run, name):
    plain = run(name, LEAP, SITE)
    in_utc = run(name, LEAP, [*SITE, "--tz", "UTC"])
    after = run(name, AFTER_LEAP, SITE)
    for result in (plain, in_utc, after):
        assert (result.returncode, result.stderr) == (0, "")
    assert _instant(name, plain) == _instant(name, in_utc)
    # the leap second is the second before the next day's 0 h, not that 0 h
    assert _instant(name, plain) != _instant(name, after)


@pytest.mark.parametrize("name", DATED)
def test_a_good_date_is_accepted(run, name):
    result = run(name, GOOD, SITE)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout or result.file


def _damaged(tmp_path, ephemeris_dir):
    """The real file cut inside its fourth record: headers and records that
    no longer add up."""
    path = tmp_path / "damaged" / "JPLEPH"
    path.parent.mkdir()
    path.write_bytes((ephemeris_dir / "JPLEPH").read_bytes()[:20000])
    return path


@pytest.mark.parametrize("case, commands, extra, needles", [
    ("a bad date", DATED, SITE, ["'2026-13-40'", "not a calendar date"]),
    ("--lon 400", ALL, ["--lat", "48.85", "--lon", "400"], ["--lon 400", "-180 to 360"]),
    ("--temp 500", ALL, [*SITE, "--temp", "500"], ["--temp 500", "-90 to 60"]),
    ("--lat with --site", ALL, ["--lat", "48.85", "--site", "Paris"],
     ["--site Paris", "--lat 48.85", "not both"]),
    ("a missing ephemeris", ALL, SITE, ["no ephemeris file at", "talvex ephemeris build"]),
    ("a damaged ephemeris", ALL, SITE, ["not a usable ephemeris file",
                                        "talvex ephemeris build --out NEW_PATH"]),
])
def test_every_command_refuses_alike(run, tmp_path, ephemeris_dir, case, commands, extra,
                                     needles):
    ephemeris = None
    if case == "a missing ephemeris":
        ephemeris = tmp_path / "nothing" / "JPLEPH"
    elif case == "a damaged ephemeris":
        ephemeris = _damaged(tmp_path, ephemeris_dir)
    date = "2026-13-40" if case == "a bad date" else GOOD
    messages = {}
    for name in commands:
        result = run(name, date, extra, ephemeris)
        lines = result.stderr.splitlines()
        assert result.returncode == 1 and len(lines) == 1, (name, result.stderr)
        assert result.stdout == "" and result.file is None, name
        messages[name] = lines[0]
    assert len(set(messages.values())) == 1, messages
    message = messages[commands[0]]
    assert message.startswith("talvex: error: ")
    for needle in needles:
        assert needle in message
    if ephemeris is not None:
        assert str(ephemeris) in message
    if case == "a damaged ephemeris":
        assert f"--out {ephemeris}" not in message  # never advice to write over it


@pytest.mark.parametrize("name", ["events", "passes"])
def test_a_span_from_a_leap_second_to_the_next_day(run, name):
    """The leap second is one second before 2017-01-01T00:00:00: a span from
    it to that 0 h is one second long, and the reverse one is refused."""
    forward = run(name, LEAP, [*SITE, "--stop", AFTER_LEAP])
    assert (forward.returncode, forward.stderr) == (0, "")
    assert json.loads(forward.stdout)["start"] == "2016-12-31T23:59:60.000Z"
    backward = run(name, AFTER_LEAP, [*SITE, "--stop", LEAP])
    assert backward.returncode == 1
    assert backward.stderr == (f"talvex: error: --stop {LEAP} is not after --start "
                               f"{AFTER_LEAP}\n")


@pytest.mark.parametrize("zone, date, shown", [
    ("UTC", LEAP, "2016-12-31T23:59:60Z"),
    ("Europe/Paris", "2017-01-01T00:59:60", "2017-01-01T00:59:60+01:00"),
])
def test_the_sky_shows_a_leap_second_in_the_zone_of_tz(run, zone, date, shown):
    result = run("sky", date, [*SITE, "--tz", zone, "--format", "table"])
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith(f"{shown} ({zone})  ")
    assert json.loads(run("sky", date, [*SITE, "--tz", zone]).stdout)["instant"]["tt_jd"] == \
        json.loads(run("sky", LEAP, SITE).stdout)["instant"]["tt_jd"]


@pytest.mark.parametrize("name", DATED)
@pytest.mark.parametrize("date, zone", [("2016-12-31T23:59:60", "Europe/Paris"),
                                        ("2016-12-31T12:59:60", "UTC"),
                                        ("2016-06-30T12:59:60Z", None)])
def test_a_60th_second_that_ends_no_utc_day_is_refused(run, name, date, zone):
    result = run(name, date, [*SITE] + (["--tz", zone] if zone else []))
    assert result.returncode == 1
    assert "names a leap second, but UTC has none then" in result.stderr
    assert len(result.stderr.splitlines()) == 1
