# SPDX-License-Identifier: MIT
"""UTC to TT and UT1 for the command line, against the published leap
seconds and ERFA's own table of them; the leap-second lists in both of
their formats and the warning for dates past a list's expiry."""
import datetime as dt
import json
import warnings

import erfa
import pytest

from cli_support import TT_MINUS_UTC_2017_ON, assert_one_line_error, run
from talvex import iers, timescales
from talvex.errors import TalvexError
from talvex.timelib import LeapSecondWarning, timescale


@pytest.fixture(scope="module")
def leaps():
    return timescales.LeapSeconds.load()


def utc_jd(text):
    return timescales.jd_from_datetime(timescales.parse_iso(text))


@pytest.mark.parametrize("when, tt_minus_utc", [
    ("2026-01-01T00:00:00", 69.184),
    ("2026-12-20T21:00:00", 69.184),
    ("1972-01-01T00:00:00", 32.184 + 10),
    ("1972-06-30T23:59:59", 32.184 + 10),
    ("1972-07-01T00:00:00", 32.184 + 11),
    ("2016-12-31T23:59:59", 32.184 + 36),
    ("2017-01-01T00:00:00", 32.184 + 37),
])
def test_tt_minus_utc_at_published_leap_seconds(leaps, when, tt_minus_utc):
    assert timescales.tt_minus_utc(utc_jd(when), leaps) == pytest.approx(tt_minus_utc, abs=1e-9)


def test_tai_minus_utc_agrees_with_erfa_every_month_1961_to_2026(leaps):
    """From 1961 to 1971 TAI - UTC followed offset-rate rules with
    fractional steps, from 1972 whole leap seconds: ERFA's eraDat has both."""
    mismatches = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # ERFA flags years past its own table as dubious
        for year in range(1961, 2027):
            for month in range(1, 13):
                for day, fraction in ((1, 0.0), (28, 0.999)):
                    jd = timescales.jd_from_datetime(dt.datetime(year, month, day)) + fraction
                    want = erfa.dat(year, month, day, fraction)
                    got = leaps.tai_minus_utc(jd)
                    if abs(got - want) > 1e-9:
                        mismatches.append((year, month, day, want, got))
    assert mismatches == []


def test_dates_before_utc_are_refused_with_the_remedy(leaps):
    with pytest.raises(TalvexError, match=r"before 1961-01-01.*--tt JD or --ut1 JD"):
        leaps.tai_minus_utc(utc_jd("1960-12-31T23:59:59"))


def test_instants_on_each_scale_agree():
    jd = utc_jd("2026-12-20T21:00:00")
    from_utc = timescales.from_utc(jd, dut1=0.25)
    assert from_utc.tt_jd == pytest.approx(jd + TT_MINUS_UTC_2017_ON / 86400, abs=1e-10)
    assert from_utc.delta_t == pytest.approx(TT_MINUS_UTC_2017_ON - 0.25, abs=1e-12)
    back = timescales.from_tt(from_utc.tt_jd, dut1=0.25)
    assert back.utc_jd == pytest.approx(jd, abs=1e-10)
    assert back.ut1_jd == pytest.approx(from_utc.ut1_jd, abs=1e-10)
    via_ut1 = timescales.from_ut1(from_utc.ut1_jd, dut1=0.25)
    assert via_ut1.tt_jd == pytest.approx(from_utc.tt_jd, abs=1e-10)
    explicit = timescales.from_tt(2438000.5, ut1_jd=2438000.5 - 35.0 / 86400)
    assert explicit.utc_jd is None and explicit.delta_t == pytest.approx(35.0, abs=1e-4)


@pytest.mark.parametrize("text, expected", [
    ("2026-12-20T21:00:00", dt.datetime(2026, 12, 20, 21)),
    ("2026-12-20T21:00:00Z", dt.datetime(2026, 12, 20, 21)),
    ("2026-12-20T22:30:00+01:30", dt.datetime(2026, 12, 20, 21)),
    ("2026-12-20", dt.datetime(2026, 12, 20)),
    # a datetime holds no leap second: its second reads as the next day's first
    ("2016-12-31T23:59:60.5", dt.datetime(2017, 1, 1, 0, 0, 0, 500000)),
])
def test_iso_dates_are_read_as_utc(text, expected):
    assert timescales.parse_iso(text) == expected


def test_dut1_beyond_its_definition_is_refused():
    with pytest.raises(TalvexError, match=r"0\.9"):
        timescales.from_utc(2461395.375, dut1=1.5)


TZDATA_LIST = "/usr/share/zoneinfo/leap-seconds.list"


def tzdata_steps():
    """(NTP seconds, TAI - UTC) of tzdata's published list."""
    with open(TZDATA_LIST) as f:
        return [tuple(int(w) for w in line.split()[:2]) for line in f
                if line.strip() and not line.startswith("#")]


def ntp_list(expiry_ntp, steps=None):
    """tzdata's list (or ``steps`` of it) with its expiry set to NTP second
    ``expiry_ntp``."""
    lines = [f"#@\t{expiry_ntp}"] + [f"{n}\t{s}" for n, s in (steps or tzdata_steps())]
    return "\n".join(lines) + "\n"


def iers_list(expiry_text, steps=None):
    """The same steps in the format of the IERS file Leap_Second.dat."""
    lines = [f"#  File expires on {expiry_text}", "#    MJD        Date        TAI-UTC (s)"]
    for ntp, seconds in steps or tzdata_steps():
        mjd = 15020 + ntp // 86400
        date = dt.date(1858, 11, 17) + dt.timedelta(days=mjd)
        lines.append(f"    {mjd}.0    {date.day}  {date.month} {date.year}       {seconds}")
    return "\n".join(lines) + "\n"


@pytest.fixture
def expired_list(tmp_path):
    """tzdata's list in its own format as it stood in 1999: its steps up
    to 1999-01-01 (TAI - UTC = 32 s), expired on 2000-01-01 (NTP
    3155673600)."""
    path = tmp_path / "leap-seconds.list"
    path.write_text(ntp_list(3155673600, [s for s in tzdata_steps() if s[0] < 3155673600]))
    return path


def test_expired_list_is_read_and_flagged(expired_list):
    leaps = timescales.LeapSeconds.load(expired_list)
    assert leaps.tai_minus_utc(utc_jd("2026-06-01")) == 32.0
    assert leaps.tai_minus_utc(utc_jd("1998-06-01")) == 31.0
    message = leaps.expiry_warning(utc_jd("2026-06-01"), now_jd=utc_jd("2026-06-01"))
    assert message is not None and "expired on 2000-01-01" in message and "tzdata" in message
    assert "pip install -U astropy-iers-data" in message
    # The system clock does not matter: a date before the expiry is vouched for.
    assert leaps.expiry_warning(utc_jd("1999-06-01"), now_jd=utc_jd("2026-06-01")) is None


def test_current_list_is_not_flagged(tmp_path):
    path = tmp_path / "leap-seconds.list"
    path.write_text("#@\t6311347200\n2272060800\t10\n")  # expires 2100-01-01
    leaps = timescales.LeapSeconds.load(path)
    assert leaps.expiry_warning(utc_jd("2026-06-01"), now_jd=utc_jd("2026-06-01")) is None
    assert leaps.expiry_warning(utc_jd("2101-06-01"), now_jd=utc_jd("2026-06-01")) is not None


#: tzdata's list and the IERS file Leap_Second.dat with the same steps and
#: expiry (2026-06-28 = MJD 61219 = NTP 3991593600), from tzdata's published list.
NTP_LIST = ntp_list(3991593600)
IERS_LIST = iers_list("28 June 2026")


def test_both_formats_are_recognised_by_their_content(tmp_path):
    ntp, ieres = tmp_path / "a.txt", tmp_path / "b.txt"
    ntp.write_text(NTP_LIST)
    ieres.write_text(IERS_LIST)
    a, b = timescales.LeapSeconds.load(ntp), timescales.LeapSeconds.load(ieres)
    assert (a.kind, b.kind) == ("ntp", "iers")
    assert a.steps == b.steps and a.expires_jd == b.expires_jd == 2400000.5 + 61219


def test_a_file_of_neither_format_names_both(tmp_path):
    path = tmp_path / "leap.txt"
    path.write_text("2017-01-01 37\n")
    with pytest.raises(TalvexError, match=r"not a leap-second list: expected the IERS format.*"
                                          r"Leap_Second\.dat.*NTP format.*leap-seconds\.list"):
        timescales.LeapSeconds.load(path)


def test_the_list_valid_longest_is_the_default(tmp_path, monkeypatch):
    older, newer = tmp_path / "older.list", tmp_path / "Leap_Second.dat"
    older.write_text(NTP_LIST)
    newer.write_text(IERS_LIST.replace("28 June 2026", "28 June 2027"))
    monkeypatch.delenv("TALVEX_LEAP_SECONDS", raising=False)
    monkeypatch.setattr(iers, "leap_second_candidates", lambda: [older, newer])
    assert iers.default_leap_seconds().path == newer
    monkeypatch.setattr(iers, "leap_second_candidates", lambda: [newer, older])
    assert iers.default_leap_seconds().path == newer
    monkeypatch.setenv("TALVEX_LEAP_SECONDS", str(older))
    assert iers.default_leap_seconds().path == older


def test_python_warning_only_after_the_expiry_and_once(expired_list):
    ts = timescale(expired_list)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ts.utc(1999, 12, 31, 23, 59, 59)  # before the expiry: silent
    with pytest.warns(LeapSecondWarning, match="expired on 2000-01-01.*2026-12-20") as caught:
        ts.utc(2026, 12, [20, 21])
        ts.utc(2030, 1, 1)
    assert len(caught) == 1


def test_command_line_warns_once_about_an_expired_list(expired_list, ephemeris_dir):
    result = run("sky", "--date", "2026-12-20T21:00:00", "--format", "json",
                 "--ephemeris", ephemeris_dir / "JPLEPH",
                 env={"TALVEX_LEAP_SECONDS": str(expired_list)})
    assert result.returncode == 0, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("talvex: warning:") and "expired" in lines[0]
    document = json.loads(result.stdout)
    assert document["instant"]["delta_t_s"] == pytest.approx(
        32.0 + 32.184 - document["instant"]["dut1_s"], abs=1e-9)  # TAI - UTC as in 1999


@pytest.mark.parametrize("date", ["2026-12-20T21:00:00", "1999-06-01T00:00:00"])
def test_no_warning_with_the_installed_lists(ephemeris_dir, date):
    """astropy-iers-data's Leap_Second.dat is valid to mid-2027 or later."""
    result = run("sky", "--date", date, "--ephemeris", ephemeris_dir / "JPLEPH",
                 env={"TALVEX_LEAP_SECONDS": ""})
    assert result.returncode == 0 and result.stderr == ""


def test_missing_list_tells_to_install_tzdata(tmp_path, ephemeris_dir):
    result = run("sky", "--date", "2026-12-20T21:00:00", "--ephemeris", ephemeris_dir,
                 env={"TALVEX_LEAP_SECONDS": str(tmp_path / "absent.list")})
    assert_one_line_error(result, "apt-get install tzdata", "--tt")
