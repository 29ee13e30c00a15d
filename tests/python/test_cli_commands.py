# SPDX-License-Identifier: MIT
"""``talvex jd``, ``talvex cal`` and ``talvex ephemeris``: calendar
conversions against ERFA, and the ephemeris file built and described."""
import erfa
import pytest

from cli_support import run
from talvex import ephemeris


@pytest.mark.parametrize("date, y, m, d, fraction", [
    ("2026-12-20T21:00:00", 2026, 12, 20, 21 / 24),
    ("2000-01-01T12:00:00", 2000, 1, 1, 0.5),
    ("1960-02-29T06:30:00", 1960, 2, 29, 6.5 / 24),
    ("2059-12-31T23:59:59", 2059, 12, 31, (86400 - 1) / 86400),
    ("1582-10-15", 1582, 10, 15, 0.0),
])
def test_jd_of_a_calendar_date_matches_erfa(date, y, m, d, fraction):
    result = run("jd", date, check=True)
    want = sum(erfa.cal2jd(y, m, d)) + fraction
    assert float(result.stdout) == pytest.approx(want, abs=1e-8)
    assert result.stderr == ""


@pytest.mark.parametrize("jd", [2461395.375, 2451545.0, 2436912.5, 2473488.5 - 1e-3, 2455000.123456])
def test_cal_of_a_julian_date_matches_erfa(jd):
    text = run("cal", jd, check=True).stdout.strip()
    y, m, d, fraction = erfa.jd2cal(jd, 0.0)
    date, _, clock = text.partition("T")
    assert date == f"{y:04d}-{m:02d}-{d:02d}"
    hh, mm, ss = clock.split(":")
    seconds = int(hh) * 3600 + int(mm) * 60 + float(ss)
    assert seconds == pytest.approx(fraction * 86400, abs=5e-4)


def test_jd_and_cal_invert_each_other():
    assert run("cal", run("jd", "2026-12-20T21:00:00", check=True).stdout.strip(),
               check=True).stdout.strip() == "2026-12-20T21:00:00"
    assert run("jd", "2026-12-20T21:00:00", check=True).stdout.strip() == "2461395.375"


def test_ephemeris_build_writes_the_same_file_the_tests_use(tmp_path, ephemeris_dir):
    out = tmp_path / "sub" / "JPLEPH"
    result = run("ephemeris", "build", "--source", "de405", "--start", 2436912.5, "--stop",
                 2473488.5, "--out", out, check=True)
    assert out.read_bytes() == (ephemeris_dir / "JPLEPH").read_bytes()
    assert result.stdout.startswith(f"wrote {out}: DE405")
    assert "1959-12-10 to 2060-01-30" in result.stdout


def test_ephemeris_build_defaults_to_the_default_path(tmp_path):
    result = run("ephemeris", "build", "--source", "de405", "--start", 2436912.5, "--stop",
                 2436976.5, env={"TALVEX_EPHEMERIS": "", "XDG_DATA_HOME": str(tmp_path)},
                 check=True)
    assert (tmp_path / "talvex" / "JPLEPH").is_file()
    assert str(tmp_path / "talvex" / "JPLEPH") in result.stdout


def test_ephemeris_info_shows_span_number_and_constants(ephemeris_dir):
    path = ephemeris_dir / "JPLEPH"
    text = run("ephemeris", "info", path, check=True).stdout
    facts = ephemeris.info(path)
    assert "ephemeris: DE405" in text
    assert f"JD {facts['start_jd']} to {facts['end_jd']} (TDB), 1959-12-10 to 2060-01-30" in text
    assert f"constants: {len(facts['constants'])}" in text
    shown = {}
    for line in text.splitlines():
        words = line.split()
        if len(words) % 2 == 0 and words and words[0] in facts["constants"]:
            shown.update({words[k]: float(words[k + 1]) for k in range(0, len(words), 2)})
    assert shown == pytest.approx(facts["constants"], rel=1e-15)
    assert shown["AU"] == 149597870.691 and shown["DENUM"] == 405


def test_ephemeris_info_defaults_to_the_default_path(ephemeris_dir):
    text = run("ephemeris", "info", env={"TALVEX_EPHEMERIS": str(ephemeris_dir / "JPLEPH")},
               check=True).stdout
    assert f"file:      {ephemeris_dir / 'JPLEPH'}" in text
