# SPDX-License-Identifier: MIT
"""``talvex table``: rows against the module's entries called directly, the
inclusive span, and the progress bar that shows on a terminal only."""
import csv
import datetime as dt
import io
import json
import os
import subprocess
import sys

import pytest
import talvexc

from cli_support import (AU_KM, EARTH_TURN_DEG, RELATIVE_MOTION_KM, TT_MINUS_UTC_2017_ON,
                         azimuth_tol_deg, cli_env, direct, motion_tol_deg, run)

RA_TOL_H = 1e-9 / 15
DEC_TOL_DEG = 1e-9
#: The table's dates are two-part and the entries' one double: a body's place
#: may differ by its motion in the rounding (motion_tol_deg), the horizon
#: coordinates by the Earth's turn in it (EARTH_TURN_DEG), the distance by
#: the motion (DIST_TOL_AU, 0.6 m).
DIST_TOL_AU = RELATIVE_MOTION_KM / AU_KM
#: The AU of the files' headers (the constant AU of DE405 and of DE440).
DE405_AU_KM, DE440_AU_KM = 149597870.691, 149597870.7


def rows_of(result):
    assert result.returncode == 0, result.stderr
    return list(csv.DictReader(io.StringIO(result.stdout)))


def tt_of(label):
    """TT Julian date of a row's UTC label, from the published TT - UTC."""
    moment = dt.datetime.fromisoformat(label.rstrip("Z"))
    days = (moment - dt.datetime(2000, 1, 1, 12)).total_seconds() / 86400
    return 2451545.0 + days + TT_MINUS_UTC_2017_ON / 86400


@pytest.fixture(scope="module")
def mars_year(ephemeris_dir):
    return rows_of(run("table", "--model", "classical", "mars", "--start", "2026-01-01", "--stop", "2027-01-01",
                       "--step", "1d", "--mode", "apparent", "--format", "csv",
                       "--ephemeris", ephemeris_dir))


def test_a_year_of_mars_in_daily_rows_matches_app_planet(mars_year, ephemeris_dir):
    assert len(mars_year) == 366
    assert mars_year[0]["time"] == "2026-01-01T00:00:00Z"
    assert mars_year[-1]["time"] == "2027-01-01T00:00:00Z"
    with direct(ephemeris_dir) as (earth, _, body, _star):
        mars = body(4)
        for row in mars_year:
            tt = tt_of(row["time"])
            assert float(row["tt_jd"]) == pytest.approx(tt, abs=1e-9)
            status, ra, dec, dist = talvexc.AppPlanet(tt, mars, earth)
            assert status == 0
            moved = motion_tol_deg(dist)
            assert float(row["ra_h"]) == pytest.approx(ra, abs=RA_TOL_H + moved / 15), row["time"]
            assert float(row["dec_deg"]) == pytest.approx(dec, abs=DEC_TOL_DEG + moved), row["time"]
            assert float(row["dist_au"]) == pytest.approx(dist, rel=1e-12,
                                                          abs=DIST_TOL_AU), row["time"]
    # Mars moves: the rows are not one place repeated.
    assert len({row["ra_h"] for row in mars_year}) == 366


def test_topocentric_rows_match_topo_planet_and_equ2hor(ephemeris_dir):
    rows = rows_of(run("table", "--model", "classical", "Moon", "--start", "2026-03-01T00:00:00", "--stop",
                       "2026-03-02T00:00:00", "--step", "3h", "--format", "csv",
                       "--eop", "none", "--ephemeris", ephemeris_dir))
    assert len(rows) == 9
    with direct(ephemeris_dir) as (earth, location, body, _star):
        moon = body(11)
        for row in rows:
            tt = tt_of(row["time"])
            status, ra, dec, dist = talvexc.TopoPlanet(tt, moon, earth, TT_MINUS_UTC_2017_ON, location)
            assert status == 0
            zd, az, _, _ = talvexc.Equ2Hor(tt, TT_MINUS_UTC_2017_ON, 0.0, 0.0, location, ra, dec, 1)
            got = [float(row[k]) for k in ("ra_h", "dec_deg", "alt_deg", "az_deg")]
            place = 1e-8 + motion_tol_deg(dist)
            turn = place + EARTH_TURN_DEG
            assert got[:2] == pytest.approx([ra, dec], abs=place), row["time"]
            assert got[2] == pytest.approx(90 - zd, abs=turn), row["time"]
            assert got[3] == pytest.approx(az, abs=azimuth_tol_deg(90 - zd, turn)), row["time"]


def test_star_table_has_apparent_places_and_no_distance(ephemeris_dir):
    rows = rows_of(run("table", "--model", "classical", "sirius", "--stars", "/usr/share/aa/star.cat",
                       "--start", "2026-01-01", "--stop", "2026-01-05",
                       "--mode", "apparent", "--format", "csv", "--ephemeris", ephemeris_dir))
    sirius = dict(ra=6 + 45 / 60 + 8.871 / 3600, dec=-(16 + 42 / 60 + 57.99 / 3600),
                  promora=-3.847, promodec=-120.53, radialvelocity=-7.6, parallax=0.3751)
    with direct(ephemeris_dir) as (earth, _, _body, star):
        cat = star(sirius)
        for row in rows:
            status, ra, dec = talvexc.AppStar(tt_of(row["time"]), earth, cat)
            assert status == 0
            assert (float(row["ra_h"]), float(row["dec_deg"])) == pytest.approx((ra, dec), abs=1e-9)
            assert row["dist_au"] == ""
    assert len(rows) == 5


def test_text_table_is_aligned_with_one_line_per_row(ephemeris_dir):
    result = run("table", "jupiter", "--start", "2026-05-01", "--stop", "2026-05-03T12:00",
                 "--step", "12h", "--ephemeris", ephemeris_dir, check=True)
    lines = result.stdout.splitlines()
    assert lines[0].startswith("Jupiter: topocentric places")
    assert lines[1].split()[:2] == ["Time", "TT"]
    assert len(lines) == 3 + 6
    assert len({len(line) for line in lines[3:]}) == 1


def _run_on_terminal(*args):
    """Runs the command with stderr on a pseudo-terminal; returns (stdout,
    what the terminal received)."""
    master, slave = os.openpty()
    try:
        proc = subprocess.Popen([sys.executable, "-m", "talvex", *map(str, args)],
                                stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL,
                                env=cli_env())
        os.close(slave)
        seen = bytearray()
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the terminal's last writer closed it
                break
            if not chunk:
                break
            seen += chunk
        stdout = proc.stdout.read().decode()
        assert proc.wait(timeout=300) == 0, seen.decode(errors="replace")
    finally:
        os.close(master)
    return stdout, seen.decode(errors="replace")


@pytest.mark.parametrize("extra, bar", [([], True), (["--no-progress"], False)])
def test_progress_bar_shows_on_a_terminal_unless_refused(ephemeris_dir, extra, bar):
    if bar:
        pytest.importorskip("tqdm")  # the bar is talvex[progress]'s
    stdout, terminal = _run_on_terminal("table", "mars", "--start", "2026-01-01", "--stop",
                                        "2027-01-01", "--format", "csv",
                                        "--ephemeris", ephemeris_dir, *extra)
    assert len(stdout.splitlines()) == 367
    assert ("/366" in terminal) == bar, terminal[-300:]
    if not bar:
        assert terminal == ""


def test_nothing_but_the_table_when_piped(ephemeris_dir, mars_year):
    result = run("table", "mars", "--start", "2026-01-01", "--stop", "2027-01-01",
                 "--format", "csv", "--ephemeris", ephemeris_dir)
    assert result.returncode == 0 and result.stderr == ""
    assert len(result.stdout.splitlines()) == 367


def test_short_tables_show_no_bar_even_on_a_terminal(ephemeris_dir):
    stdout, terminal = _run_on_terminal("table", "venus", "--start", "2026-01-01", "--stop",
                                        "2026-01-10", "--format", "csv", "--ephemeris", ephemeris_dir)
    assert len(stdout.splitlines()) == 11 and terminal == ""


def test_fixed_delta_t_reads_dates_as_tt_before_1972(ephemeris_dir):
    rows = rows_of(run("table", "--model", "classical", "saturn", "--start", "1965-03-01", "--stop", "1965-03-03",
                       "--delta-t", "35.5", "--mode", "apparent", "--format", "csv",
                       "--ephemeris", ephemeris_dir))
    assert [r["time"] for r in rows] == ["1965-03-01T00:00:00 TT", "1965-03-02T00:00:00 TT",
                                         "1965-03-03T00:00:00 TT"]
    with direct(ephemeris_dir) as (earth, _, body, _star):
        saturn = body(6)
        for k, row in enumerate(rows):
            tt = 2438820.5 + k  # 1965-03-01T00:00 TT
            assert float(row["tt_jd"]) == tt
            status, ra, dec, _ = talvexc.AppPlanet(tt, saturn, earth)
            assert status == 0 and float(row["ra_h"]) == pytest.approx(ra, abs=RA_TOL_H)


def test_json_rows_are_the_csv_rows(ephemeris_dir):
    common = ["table", "moon", "--start", "2026-03-01", "--stop", "2026-03-02", "--step", "1h",
              "--ephemeris", ephemeris_dir]
    rows = rows_of(run(*common, "--format", "csv"))
    document = json.loads(run(*common, "--format", "json", check=True).stdout)
    assert isinstance(document, list) and len(document) == len(rows) == 25
    for got, want in zip(document, rows):
        assert got["time"] == want["time"] and got["model"] == want["model"] == "iau2006"
        numbers = [k for k in list(want)[1:] if k != "model"]
        assert [got[k] for k in numbers] == [float(want[k]) for k in numbers]


def test_a_table_longer_than_a_chunk_stays_aligned_and_complete(ephemeris_dir):
    from talvex.cli.table import TABLE_CHUNK_ROWS

    rows = TABLE_CHUNK_ROWS + 10
    stop = dt.datetime(2026, 1, 1) + dt.timedelta(minutes=rows - 1)
    result = run("table", "saturn", "--start", "2026-01-01", "--stop", stop.isoformat(),
                 "--step", "1m", "--ephemeris", ephemeris_dir, check=True)
    lines = result.stdout.splitlines()
    assert len(lines) == 3 + rows
    assert len({len(line) for line in lines[1:]}) == 1  # header, rule and every row
    assert lines[-1].startswith(f"{stop.isoformat()}Z")


def test_rows_reach_the_reader_while_a_long_table_is_computed(ephemeris_dir):
    """A million-row table: its first rows arrive, and the reader may stop
    there, long before the whole table could be computed."""
    from talvex.cli.table import TABLE_CHUNK_ROWS

    proc = subprocess.Popen([sys.executable, "-m", "talvex", "table", "mars", "--start",
                             "2026-01-01", "--stop", "2027-11-26T10:39:00", "--step", "1m",
                             "--format", "csv", "--ephemeris", str(ephemeris_dir)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, env=cli_env(), text=True)
    try:
        header = proc.stdout.readline()
        first = [proc.stdout.readline() for _ in range(TABLE_CHUNK_ROWS)]
        with open(f"/proc/{proc.pid}/status") as status:
            peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM"))
        proc.stdout.close()  # the reader goes away: the next write ends the command
        assert proc.wait(timeout=120) == 0, proc.stderr.read()
    finally:
        proc.kill()
        proc.wait()
    assert header.startswith("time,tt_jd,ra_h")
    assert first[0].startswith("2026-01-01T00:00:00Z,") and first[-1].startswith("2026-01-01T17:03:00Z,")
    assert peak_kb < 400_000  # holding a million rows took 883 MB


def test_a_de440_table_far_from_today_matches_app_planet(ephemeris_dir):
    """Another DE number, six centuries on: the rows come from the file by its
    path (the module's reader would note "Opened wrong file" at every open),
    TT from UTC with the last leap second's TT - UTC, and the places equal
    the module's entries reading the same file."""
    de440 = ephemeris_dir / "de440" / "JPLEPH"
    if not de440.is_file():
        pytest.fail(f"no ephemeris file at {de440}: run the ephemeris_file test first")
    result = run("table", "--model", "classical", "mars", "--start", "2600-03-01", "--stop", "2600-03-03T12:00",
                 "--step", "12h", "--mode", "apparent", "--format", "csv",
                 "--ephemeris", de440)
    rows = rows_of(result)
    assert [r["time"] for r in rows][::2] == ["2600-03-01T00:00:00Z", "2600-03-02T00:00:00Z",
                                              "2600-03-03T00:00:00Z"]
    assert len(rows) == 6 and "Opened wrong file" not in result.stdout + result.stderr
    with direct(de440.parent) as (earth, _, body, _star):
        mars = body(4)
        for row in rows:
            tt = tt_of(row["time"])  # no leap second announced after 2017
            assert float(row["tt_jd"]) == pytest.approx(tt, abs=1e-9)
            status, ra, dec, dist = talvexc.AppPlanet(tt, mars, earth)
            assert status == 0
            moved = motion_tol_deg(dist)
            assert float(row["ra_h"]) == pytest.approx(ra, abs=RA_TOL_H + moved / 15), row["time"]
            assert float(row["dec_deg"]) == pytest.approx(dec, abs=DEC_TOL_DEG + moved), row["time"]
            # The rows' AU is the file's (DE440's 149597870.7 km); the entries'
            # is always DE405's 149597870.691 km: compared in km.
            got_km, want_km = float(row["dist_au"]) * DE440_AU_KM, dist * DE405_AU_KM
            assert got_km == pytest.approx(want_km, rel=1e-12, abs=RELATIVE_MOTION_KM)
