# SPDX-License-Identifier: MIT
"""The Python time scale: ``talvex.timescale()`` and ``Time`` — inputs of
every kind, arrays and their shapes, sub-second dates kept to the output,
immutability, and the errors."""
import datetime as dt
import time
import warnings
import zoneinfo

import numpy as np
import pytest

import talvex
from talvex.errors import TalvexError
from talvex.timelib import SOURCES, LeapSecondWarning

DAY_S = 86400.0


@pytest.fixture(scope="module")
def ts():
    return talvex.timescale()


def seconds_between(a, b):
    """a - b in seconds, from the two-part TT dates."""
    return ((a.tt1 - b.tt1) + (a.tt2 - b.tt2)) * DAY_S


def test_package_exports_the_time_scale():
    from talvex import timelib as ts_module

    assert talvex.timescale is ts_module.timescale and talvex.Time is ts_module.Time


@pytest.mark.parametrize("make, tolerance_s", [
    (lambda ts: ts.utc(2026, 12, 20, 21, 30, 15.25), 0.0),
    (lambda ts: ts.utc("2026-12-20T21:30:15.25"), 0.0),
    (lambda ts: ts.utc("2026-12-20T22:30:15.25+01:00"), 0.0),
    (lambda ts: ts.utc("2026-12-20 21:30:15.25Z"), 0.0),
    (lambda ts: ts.from_datetime(dt.datetime(2026, 12, 20, 21, 30, 15, 250000,
                                             tzinfo=dt.timezone.utc)), 0.0),
    (lambda ts: ts.from_datetime(dt.datetime(2026, 12, 20, 16, 30, 15, 250000,
                                             tzinfo=zoneinfo.ZoneInfo("America/New_York"))), 0.0),
    # TT in two parts: 8984.75 s before 0 h of 21 December, plus TT - UTC
    (lambda ts: ts.tt_jd(2461395.5, (-8984.75 + 69.184) / DAY_S), 1e-9),
    # the same as one double (40 microseconds apart today) and as a fractional day
    (lambda ts: ts.tt_jd(2461395.5 + (-8984.75 + 69.184) / DAY_S), 4e-5),
    (lambda ts: ts.utc(2026, 12, 20 + 77415.25 / DAY_S), 1e-9),
])
def test_every_input_gives_the_same_instant(ts, make, tolerance_s):
    want = ts.utc(2026, 12, 20, 21, 30, 15.25)
    got = make(ts)
    assert abs(seconds_between(got, want)) <= tolerance_s
    if tolerance_s < 1e-6:
        assert got.utc_iso() == "2026-12-20T21:30:15.25Z"


def test_sub_second_dates_are_kept_to_the_output(ts):
    t = ts.utc("2026-12-20T21:00:00.123456")
    assert t.utc_iso() == "2026-12-20T21:00:00.123456Z"
    assert t.utc_iso(3) == "2026-12-20T21:00:00.123Z" and t.utc_iso(0) == "2026-12-20T21:00:00Z"
    assert ts.utc(2026, 12, 20, 23, 59, 59.9996).utc_iso(3) == "2026-12-21T00:00:00.000Z"
    # The two-part TT keeps a microsecond today, where one double keeps 20.
    later = ts.utc("2026-12-20T21:00:00.123457")
    assert seconds_between(later, t) == pytest.approx(1e-6, abs=1e-9)
    assert t.utc_datetime() == dt.datetime(2026, 12, 20, 21, 0, 0, 123456, tzinfo=dt.timezone.utc)


def test_arrays_broadcast_index_and_iterate(ts):
    t = ts.utc(2026, 12, np.arange(1, 32), np.array([[0.0], [12.0]]))
    assert t.shape == (2, 31) and len(t) == 2 and t.tt.shape == (2, 31)
    assert t.utc_iso().shape == (2, 31) and t.utc_iso()[1, 0] == "2026-12-01T12:00:00Z"
    row = t[1]
    assert row.shape == (31,) and isinstance(row[0].tt, float)
    assert [x.utc_iso() for x in row[:2]] == ["2026-12-01T12:00:00Z", "2026-12-02T12:00:00Z"]
    assert set(t.eop_source.ravel()) <= set(SOURCES)
    kinds = list(t.eop_source.ravel(order="F"))  # in time order: measured, then predicted
    assert kinds == sorted(kinds) and set(kinds) <= {"measured", "predicted"}
    empty = ts.utc(2026, 12, np.arange(0))
    assert empty.shape == (0,) and len(empty) == 0
    with pytest.raises(TypeError):
        len(ts.utc(2026, 1, 1))


def test_time_is_immutable(ts):
    t = ts.utc(2026, 12, np.arange(1, 4))
    with pytest.raises(AttributeError):
        t.tt1 = 0.0
    with pytest.raises(ValueError):
        t.tt1[0] = 0.0


def test_questions_to_the_time_scale(ts):
    t = ts.utc(2026, 12, 20, 21)
    assert ts.delta_t(t) == t.delta_t_s and ts.eop_source(t) in ("measured", "predicted")
    assert ts.polar_motion(t) == (t.polar_x_arcsec, t.polar_y_arcsec)
    assert 0.0 < t.polar_x_arcsec < 0.3 and 0.2 < t.polar_y_arcsec < 0.5
    assert [p.name for p in ts.eop_files] == ["eopc04.1962-now", "finals2000A.all"]
    assert abs(t.dut1_s) < 0.9 and t.delta_t_s == pytest.approx(69.184 - t.dut1_s, abs=1e-12)
    assert ((t.tt1 - t.ut1_1) + (t.tt2 - t.ut1_2)) * DAY_S == pytest.approx(t.delta_t_s, abs=1e-9)


def test_now_is_the_system_clock(ts):
    before = time.time()
    t = ts.now()
    after = time.time()
    unix = (t.utc_jd - 2440587.5) * DAY_S
    assert before - 1e-3 <= unix <= after + 1e-3


def test_overrides(ts):
    given = talvex.timescale(dut1_s=0.2, polar_motion_arcsec=(0.1, 0.3))
    t = given.utc(2026, 12, 20, 21)
    assert (t.dut1_s, t.polar_x_arcsec, t.polar_y_arcsec, t.eop_source) == (0.2, 0.1, 0.3, "given")
    fixed = talvex.timescale(delta_t_s=120.0).utc(1650, 1, 1)
    assert fixed.delta_t_s == 120.0 and fixed.eop_source == "given"
    none = talvex.timescale(eop="none").utc(2026, 12, 20, 21)
    assert (none.dut1_s, none.polar_x_arcsec, none.eop_source) == (0.0, 0.0, "none")


@pytest.mark.parametrize("call, needle", [
    (lambda ts: ts.utc("tomorrow"), "ISO 8601"),
    (lambda ts: ts.utc("2026-02-30"), "does not exist"),
    (lambda ts: ts.utc("2016-12-30T23:59:60"), "has none"),
    (lambda ts: ts.from_datetime(dt.datetime(2026, 1, 1)), "aware"),
    (lambda ts: ts.tt_jd(float("nan")), "finite"),
    (lambda ts: ts.utc(2026.5, 1, 1), "whole number"),
    (lambda ts: talvex.timescale(dut1_s=1.2), "0.9"),
    (lambda ts: talvex.timescale(dut1_s=0.1, delta_t_s=60.0), "not both"),
    (lambda ts: talvex.timescale(eop="/nonexistent"), "not a directory"),
])
def test_errors_name_the_remedy(ts, call, needle):
    with pytest.raises(TalvexError, match=needle):
        call(ts)


def test_dates_before_utc_are_civil_ut1(ts):
    t = ts.utc(1900, 1, 1)
    assert t.before_utc and np.isnan(t.dut1_s) and np.isnan(t.tt_minus_utc_s)
    assert t.utc_iso() == "1900-01-01T00:00:00"  # no "Z": UT1
    assert (t.ut1_1 + t.ut1_2) == 2415020.5


def test_a_warning_after_the_expiry_names_the_remedy(tmp_path):
    path = tmp_path / "leap.list"
    with open("/usr/share/zoneinfo/leap-seconds.list") as f:  # tzdata's, expired 2000-01-01
        path.write_text("#@\t3155673600\n" + "".join(
            line for line in f if not line.startswith("#") and int(line.split()[0]) < 3155673600))
    ts = talvex.timescale(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ts.utc(1999, 1, 1)
    with pytest.warns(LeapSecondWarning, match="pip install -U astropy-iers-data"):
        ts.utc(2020, 1, 1)


def test_missing_iers_files_are_told_not_hidden(tmp_path):
    ts = talvex.timescale(eop=tmp_path)  # a directory without the series
    with pytest.warns(talvex.timelib.EarthOrientationWarning, match="astropy-iers-data"):
        t = ts.utc(2026, 12, 20, 21)
    assert (t.dut1_s, t.eop_source, t.delta_t_sigma_s) == (0.0, "none", 0.9)


def test_scalar_astropy_times_round_trip(ts):
    astropy_time = pytest.importorskip("astropy.time")
    t = astropy_time.Time("2016-12-31T23:59:60.25", scale="utc")
    mine = ts.from_astropy(t)
    assert mine.shape == () and mine.utc_iso() == "2016-12-31T23:59:60.25Z"
