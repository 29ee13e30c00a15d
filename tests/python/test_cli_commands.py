# SPDX-License-Identifier: MIT
"""``talvex jd``, ``talvex cal`` and ``talvex ephemeris``: calendar
conversions against ERFA, and the ephemeris file built and described."""
import erfa
import pytest

from cli_support import assert_one_line_error, run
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


# Calendar dates before the year 1 and after 9999. ERFA's jd2cal/cal2jd cover
# the years from -4799 on; further out the expected dates come from ERFA's
# through the 400-year period of the Gregorian calendar (146097 days).
PERIOD_DAYS, PERIOD_YEARS = 146097, 400


def erfa_calendar_text(jd):
    """ISO text, to the millisecond, of a Julian date by ERFA's jd2cal."""
    shift = 0
    while jd + shift * PERIOD_DAYS < -68569.5:  # below ERFA's range
        shift += 1
    y, m, d, fraction = erfa.jd2cal(jd + shift * PERIOD_DAYS, 0.0)
    year = int(y) - shift * PERIOD_YEARS
    ms = round(float(fraction) * 86_400_000)
    if ms == 86_400_000:  # rounds up to the next midnight: not among the cases below
        raise AssertionError("choose another case")
    s, ms = divmod(ms, 1000)
    year_text = f"{year:04d}" if 1 <= year <= 9999 else f"{year:+05d}"
    text = f"{year_text}-{int(m):02d}-{int(d):02d}T{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}"
    return text + (f".{ms:03d}" if ms else "")


@pytest.mark.parametrize("jd, shown", [
    (-0.6, "-4713-11-23T21:36:00"),      # 0.6 day before JD 0 = -4713-11-24T12:00
    (-100.3, "-4713-08-16T04:48:00"),
    (0.0, "-4713-11-24T12:00:00"),
    (-1.0, "-4713-11-23T12:00:00"),
    (1721424.5, "+0000-12-31T00:00:00"),  # the day before 0001-01-01
    (1721425.5, "0001-01-01T00:00:00"),
    (5373484.5, "+10000-01-01T00:00:00"),
    (-9999999.0, None),
    (-10_000_000.0, None),
    (12_000_000.0, None),
    (-1234567.891, None),
    (2461395.375, "2026-12-20T21:00:00"),
])
def test_cal_over_the_whole_range_and_jd_reads_it_back(jd, shown):
    text = run("cal", "--", jd, check=True).stdout.strip()
    assert text == erfa_calendar_text(jd)
    if shown is not None:
        assert text == shown
    back = float(run("jd", "--", text, check=True).stdout)
    assert back == pytest.approx(jd, abs=1e-8 + 1e-15 * abs(jd))


@pytest.mark.parametrize("date, y, m, d, hours", [
    ("0001-01-01T00:00:00+05:00", 0, 12, 31, 19.0),   # an offset into the year 0
    ("9999-12-31T22:00:00-05:00", 10000, 1, 1, 3.0),  # and into the year 10000
    ("-4713-11-24T12:00:00", -4713, 11, 24, 12.0),
    ("-0044-03-15", -44, 3, 15, 0.0),
    ("+12345-06-07T08:09:10.5Z", 12345, 6, 7, 8 + 9 / 60 + 10.5 / 3600),
])
def test_jd_reads_signed_years_and_offsets(date, y, m, d, hours):
    want = sum(erfa.cal2jd(y, m, d)) + hours / 24
    assert float(run("jd", "--", date, check=True).stdout) == pytest.approx(want, abs=1e-8)


@pytest.mark.parametrize("args, needle", [
    (["cal", "--", "-10000001"], "-10,000,000 to +12,000,000"),
    (["cal", "12000000.5"], "-10,000,000 to +12,000,000"),
    (["cal", "1e300"], "has no calendar date"),
    (["jd", "+30000-01-01"], "-10,000,000 to +12,000,000"),
    (["jd", "--", "-99999999-01-01"], "outside"),
    (["jd", "2026-02-30"], "not a calendar date"),
    (["jd", "2026-12-20T24:00:00"], "hours 0-23"),
])
def test_dates_outside_the_calendar_range_are_refused(args, needle):
    assert_one_line_error(run(*args), needle)
