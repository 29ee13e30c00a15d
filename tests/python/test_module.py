# SPDX-License-Identifier: MIT
"""The module's spine: constants, result assembly of the calendar entries,
parse errors, and the calendar against ERFA."""
import ctypes
import math

import erfa
import numpy as np
import pytest
import talvexc

SPECIFIED_CONSTANTS = {
    "T0": 2451545.0,
    "KMAU": 149597870.0,
    "MAU": 149597870000.0,
    "C": 173.14463348,
    "GS": 1.32712438e20,
    "EARTHRAD": 6378.14,
    "F": 0.00335281,
    "OMEGA": 7.292115e-05,
    "TWOPI": 2 * math.pi,
    "RAD2SEC": 180 * 3600 / math.pi,
    "DEG2RAD": math.pi / 180,
    "RAD2DEG": 180 / math.pi,
}


def test_constants_have_their_values_and_host_types():
    for name, value in SPECIFIED_CONSTANTS.items():
        got = getattr(talvexc, name)
        assert type(got) is float, name
        assert got == value, name
    assert type(talvexc.FN0) is int and talvexc.FN0 == 0
    assert type(talvexc.FN1) is int and talvexc.FN1 == 1
    assert talvexc.RAD2SEC * talvexc.DEG2RAD == 3600.0
    assert talvexc.MAU / talvexc.KMAU == 1000.0


def test_constants_published_in_order():
    names = [n for n in vars(talvexc) if n.isupper() or n in ("T0",)]
    expected = ["FN1", "FN0", "T0", "KMAU", "MAU", "C", "GS", "EARTHRAD", "F",
                "OMEGA", "TWOPI", "RAD2SEC", "DEG2RAD", "RAD2DEG"]
    assert [n for n in names if n in expected] == expected


def test_cal2jd_returns_a_bare_float():
    jd = talvexc.Cal2JD(2000, 1, 1, 12.0)
    assert type(jd) is float and jd == 2451545.0


def test_jd2cal_returns_a_four_tuple_without_status():
    got = talvexc.JD2Cal(2451545.0)
    assert got == (2000, 1, 1, 12.0)
    assert [type(v) for v in got] == [int, int, int, float]


@pytest.mark.parametrize("args, jd", [
    ((1999, 12, 31, 36.0), 2451545.0),   # hours beyond 24 roll over
    ((2000, 13, 1, 0.0), 2451910.5),     # month 13 is January of 2001
    ((2000, 3, 0, 0.0), 2451603.5),      # day 0 is the last of February
    ((1582, 10, 4, 0.0), 2299149.5),     # proleptic Gregorian
    ((-4713, 11, 24, 12.0), 0.0),
])
def test_cal2jd_edge_cases(args, jd):
    assert talvexc.Cal2JD(*args) == jd


def test_jd2cal_negative_dates_truncate_toward_zero():
    assert talvexc.JD2Cal(-1.0) == (-4713, 11, 24, -12.0)


def test_jd2cal_unrepresentable_dates():
    for jd in (float("nan"), float("inf"), 1e300, 2e8):
        y, m, d, h = talvexc.JD2Cal(jd)
        assert (y, m, d) == (0, 0, 0) and math.isnan(h)


@pytest.mark.parametrize("entry, args", [("Cal2JD", (2000, 1, 1)), ("JD2Cal", ())])
def test_wrong_argument_count_names_the_entry(entry, args):
    with pytest.raises(TypeError, match=entry):
        getattr(talvexc, entry)(*args)


@pytest.mark.parametrize("entry, args", [
    ("Cal2JD", (2000, 1, 1, "noon")),
    ("Cal2JD", (2000.5, 1, 1, 12.0)),
    ("JD2Cal", ("2451545",)),
])
def test_wrong_argument_type_is_the_interpreters_type_error(entry, args):
    with pytest.raises(TypeError):
        getattr(talvexc, entry)(*args)


def test_out_of_range_short_is_the_interpreters_overflow_error():
    with pytest.raises(OverflowError):
        talvexc.Cal2JD(40000, 1, 1, 0.0)


def test_calendar_agrees_with_erfa_for_whole_days():
    rng = np.random.default_rng(20261220)
    years = rng.integers(-4000, 3001, size=400)
    months = rng.integers(1, 13, size=400)
    days = rng.integers(1, 29, size=400)
    for y, m, d in zip(years.tolist(), months.tolist(), days.tolist()):
        djm0, djm = erfa.cal2jd(y, m, d)
        jd = talvexc.Cal2JD(y, m, d, 0.0)
        assert jd == djm0 + djm, (y, m, d)
        ey, em, ed, efd = erfa.jd2cal(jd, 0.0)
        assert talvexc.JD2Cal(jd) == (ey, em, ed, efd * 24.0), (y, m, d)


def test_tdb_minus_tt_within_the_series_accuracy(native):
    native.tdb2tdt.argtypes = [ctypes.c_double, ctypes.POINTER(ctypes.c_double),
                               ctypes.POINTER(ctypes.c_double)]
    native.tdb2tdt.restype = None
    tdt, diff = ctypes.c_double(), ctypes.c_double()
    worst = 0.0
    for jd in np.linspace(2415020.5, 2488069.5, 3001):
        native.tdb2tdt(jd, ctypes.byref(tdt), ctypes.byref(diff))
        # erfa.dtdb at the geocentre (no topocentric terms), UT fraction 0.
        ref = erfa.dtdb(jd, 0.0, 0.0, 0.0, 0.0, 0.0)
        worst = max(worst, abs(diff.value - ref))
    # The two-term series is good to a few tens of microseconds; the largest
    # difference seen over 1900-2100 is 1.98e-5 s.
    assert worst < 3e-5
