# SPDX-License-Identifier: MIT
"""``talvex passes`` and ``talvex sky --tle`` on Debian gpredict's real TLEs:
the command's events are the library's, in each format; bad input is one
line."""
import csv
import io
import json
import pathlib

import pytest
import talvex
from cli_support import assert_one_line_error, run
from talvex import satellites

GPREDICT = pathlib.Path("/usr/share/gpredict/data/satdata/satellites.dat")
SPAN = ["--start", "2018-01-21T00:00:00", "--stop", "2018-01-22T00:00:00"]
PARIS = ["--lat", "48.85", "--lon", "2.35", "--height", "35"]
FIXED = ["--dut1", "0.21", "--polar-motion", "0.05", "0.28"]

pytestmark = pytest.mark.skipif(not GPREDICT.is_file(), reason="Debian's gpredict is not installed")


def _passes(de440_path, *extra):
    return run("passes", "--tle", GPREDICT, *SPAN, *PARIS, *FIXED, "--ephemeris", de440_path,
               *extra)


def test_json_events_are_the_librarys(de440_path, de440):
    result = _passes(de440_path, "--name", "NOAA 1[59]", "--format", "json")
    assert result.returncode == 0, result.stderr
    doc = json.loads(result.stdout)
    events = doc["events"]
    ts = talvex.timescale(dut1_s=0.21, polar_motion_arcsec=(0.05, 0.28))
    sats = satellites.load_tle(GPREDICT).named("NOAA 1[59]")
    obs = talvex.Observer(de440, talvex.Site(48.85, 2.35, 35.0))
    expected = [e for p in satellites.find_passes(obs, sats, ts.utc(2018, 1, 21),
                                                  ts.utc(2018, 1, 22), min_alt_deg=10.0)
                for e in p.events]
    assert len(events) == len(expected) > 10
    assert {e["satellite"] for e in events} == {"NOAA 15", "NOAA 19"}
    for got, want in zip(events, expected):
        assert (got["satellite"], got["event"]) == (want.satellite, want.event)
        assert got["tt_jd"] == pytest.approx(want.tt_jd, abs=1e-9)
        assert got["alt_deg"] == pytest.approx(want.alt_deg, abs=1e-9)
        assert got["sunlit"] == want.sunlit
        assert got["utc"].endswith("Z") and got["utc"].startswith("2018-01-2")
    assert {e["event"] for e in events} == {"rise", "culminate", "set"}


def test_visible_csv_and_text(de440_path):
    every = _passes(de440_path, "--name", "ISS*", "--format", "csv")
    seen = _passes(de440_path, "--name", "ISS*", "--format", "csv", "--visible")
    assert every.returncode == 0 and seen.returncode == 0, every.stderr + seen.stderr
    rows = list(csv.DictReader(io.StringIO(every.stdout)))
    assert rows and {"satellite", "event", "utc", "tt_jd", "alt_deg", "az_deg",
                     "sunlit"} <= set(rows[0])
    kept = list(csv.DictReader(io.StringIO(seen.stdout)))
    assert all(r["visible"] == "True" for r in kept) and len(kept) < len(rows)
    text = _passes(de440_path, "--name", "ISS*", "--tz", "Europe/Paris")
    assert text.returncode == 0
    assert "ISS (ZARYA)" in text.stdout and "+01:00" in text.stdout


def test_a_damaged_line_is_one_warning(de440_path, tmp_path):
    lines = GPREDICT.read_text().splitlines()
    at = next(k for k, s in enumerate(lines) if s.startswith("TLE1=1 25544"))
    lines[at] = lines[at][:30] + "X" + lines[at][31:]
    damaged = tmp_path / "damaged.dat"
    damaged.write_text("\n".join(lines) + "\n")
    result = run("passes", "--tle", damaged, "--name", "NOAA 19", *SPAN, *PARIS, *FIXED,
                 "--ephemeris", de440_path, "--format", "json")
    assert result.returncode == 0
    warnings = result.stderr.splitlines()
    assert len(warnings) == 1 and f"{damaged}:{at + 1}:" in warnings[0]
    assert json.loads(result.stdout)["passes"] > 0


@pytest.mark.parametrize("extra, needles", [
    (["--name", "NO SUCH SATELLITE"], ["no satellite", "NO SUCH SATELLITE"]),
    (["--min-alt", "95"], ["--min-alt"]),
    (["--start", "2018-01-22", "--stop", "2018-01-21"], ["not after"]),
])
def test_bad_requests_are_one_line(de440_path, extra, needles):
    args = ["passes", "--tle", GPREDICT, *PARIS, "--ephemeris", de440_path]
    if "--start" not in extra:
        args += SPAN
    assert_one_line_error(run(*args, *extra), *needles)


def test_missing_file_is_one_line(de440_path, tmp_path):
    assert_one_line_error(run("passes", "--tle", tmp_path / "none.tle", *SPAN, *PARIS,
                              "--ephemeris", de440_path), "no element file")


def test_sky_lists_the_satellites_up(de440_path, de440):
    result = run("sky", "--tle", GPREDICT, "--date", "2018-01-21T20:00:00", *PARIS, *FIXED,
                 "--ephemeris", de440_path, "--format", "json")
    assert result.returncode == 0, result.stderr
    up = json.loads(result.stdout)["satellites"]
    assert len(up) > 20
    assert all(r["alt_deg"] >= 0.0 for r in up)
    assert [r["alt_deg"] for r in up] == sorted((r["alt_deg"] for r in up), reverse=True)
    # The library's view of the highest at the same instant.
    ts = talvex.timescale(dut1_s=0.21, polar_motion_arcsec=(0.05, 0.28))
    sat = satellites.load_tle(GPREDICT).named(str(up[0]["number"]))
    view = talvex.Observer(de440, talvex.Site(48.85, 2.35, 35.0)).satellites(
        sat, ts.utc(2018, 1, 21, 20))
    assert view.alt_deg[0, 0] == pytest.approx(up[0]["alt_deg"], abs=1e-6)
