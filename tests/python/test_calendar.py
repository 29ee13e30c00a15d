# SPDX-License-Identifier: MIT
"""talvex.calendar against the library's C calendar (julian_date and
cal_date through talvexc's Cal2JD and JD2Cal) and ERFA's."""
import calendar as stdlib_calendar
import subprocess
import sys

import erfa
import numpy as np
import pytest

import talvexc
from talvex import TalvexError, calendar

# Dates as (year, month, day, hour): rolled-over fields, the Gregorian
# cut (no switch to the Julian calendar), the year 0 and negative years,
# century years with and without 29 February, the ends of the 16-bit year.
DATES = [
    (2000, 1, 1, 12.0), (2000, 1, 1, 0.0), (1999, 12, 31, 36.0), (2000, 13, 1, 0.0),
    (2001, 1, 1, 0.0), (2000, 2, 30, 0.0), (2000, 3, 1, 0.0), (2000, 0, 1, 6.0),
    (2000, -11, 1, 0.0), (2000, 1, 0, 0.0), (2000, 1, -40, 3.5), (2000, 1, 1, -30.0),
    (1582, 10, 4, 0.0), (1582, 10, 5, 0.0), (1582, 10, 15, 0.0),
    (-4713, 11, 24, 12.0), (-4713, 1, 1, 12.0), (-4712, 1, 1, 12.0),
    (0, 2, 29, 0.0), (0, 3, 1, 0.0), (-1, 2, 29, 0.0), (-4, 2, 29, 0.0), (-100, 2, 29, 0.0),
    (-400, 2, 29, 0.0), (-4800, 3, 1, 0.0), (-4799, 1, 1, 0.0), (1900, 2, 29, 0.0),
    (2100, 2, 29, 0.0), (2400, 2, 29, 0.0), (9999, 12, 31, 23.999), (10000, 1, 1, 0.0),
    (32767, 12, 31, 0.0), (1858, 11, 17, 0.0), (1970, 1, 1, 0.0), (2026, 12, 21, 10.75),
]


@pytest.mark.parametrize("year, month, day, hour", DATES)
def test_julian_date_is_the_c_functions(year, month, day, hour):
    assert calendar.julian_date(year, month, day, hour) == talvexc.Cal2JD(year, month, day, hour)


@pytest.mark.parametrize("year, month, day, hour", [d for d in DATES if 1 <= d[1] <= 12
                                                   and 1 <= d[2] <= 28 and d[0] > -4799])
def test_julian_date_is_erfas(year, month, day, hour):
    # erfa.cal2jd: the day's 0 h as 2400000.5 + MJD; it refuses years before -4799.
    djm0, djm = erfa.cal2jd(year, month, day)
    assert calendar.julian_date(year, month, day) == djm0 + djm
    assert calendar.mjd_of_date(year, month, day) == djm


# Julian dates from -0.5 on, where the C function's truncation toward zero
# is the floor: fields and hour are the same to the bit.
JDS = [2451545.0, 2451544.5, 2451545.25, 0.0, -0.5, -0.25, 0.5, 2299149.5, 2299160.5,
       2299160.4999, 1721057.5, 1721425.5, 1721424.5, 2400000.5, 2440587.5, 2460000.75,
       5373484.25, 5373484.5, 12_000_000.0, 2451545.0 + 1e-9, 1e6 + 0.123456789]


@pytest.mark.parametrize("jd", JDS)
def test_calendar_date_is_the_c_functions(jd):
    assert calendar.calendar_date(jd) == talvexc.JD2Cal(jd)


# Before -0.5 the C function truncates the day toward zero and gives a
# negative hour: the same instant, one day later and 24 h less.
@pytest.mark.parametrize("jd", [-1.0, -0.75, -1000.5, -36524.25, -68000.0])
def test_calendar_date_before_jd_0_is_the_c_functions_instant(jd):
    year, month, day, hour = calendar.calendar_date(jd)
    assert 0.0 <= hour < 24.0
    c_year, c_month, c_day, c_hour = talvexc.JD2Cal(jd)
    later = calendar.day_number(year, month, day) + (hour > 0.0)
    assert (c_year, c_month, c_day) == calendar.date_of_day_number(later)
    assert c_hour == pytest.approx(hour - 24.0 if hour > 0.0 else 0.0, abs=1e-6)


def test_every_day_against_the_c_functions():
    # Day numbers 0 to 5.4 million (years -4713 to 10000), a prime stride.
    numbers = np.arange(0, 5_400_000, 997, dtype=np.int64)
    years, months, days = calendar.date_of_day_number(numbers)
    c = np.array([talvexc.JD2Cal(float(n)) for n in numbers])
    assert np.array_equal(years, c[:, 0]) and np.array_equal(months, c[:, 1])
    assert np.array_equal(days, c[:, 2])
    assert all(talvexc.Cal2JD(int(y), int(m), int(d), 12.0) == n
               for y, m, d, n in zip(years, months, days, numbers, strict=True))


def test_arrays_and_scalars_agree():
    numbers = np.array([[-3_000_000, 0], [2451545, 12_000_000]], dtype=np.int64)
    fields = calendar.date_of_day_number(numbers)
    assert all(f.shape == (2, 2) and f.dtype == np.int64 for f in fields)
    for index in np.ndindex(2, 2):
        scalar = calendar.date_of_day_number(int(numbers[index]))
        assert scalar == tuple(int(f[index]) for f in fields)
        assert all(type(v) is int for v in scalar)
    assert np.array_equal(calendar.day_number(*fields), numbers)


@pytest.mark.parametrize("year", [-32092, -10001, -4801, -1, 0, 1, 1600, 1999, 2000, 28142])
def test_round_trip_and_period_before_any_oracle(year):
    # Below -4799 neither C (its truncating divisions) nor ERFA covers the
    # calendar: it repeats every 400 years, 146097 days.
    for month in range(1, 13):
        for day in (1, calendar.month_days(year, month)):
            n = calendar.day_number(year, month, day)
            assert calendar.date_of_day_number(n) == (year, month, day)
            assert calendar.day_number(year - 4000, month, day) == n - 10 * 146097
    assert calendar.day_number(year + 1, 1, 1) - calendar.day_number(year, 1, 1) == (
        366 if stdlib_calendar.isleap(year) else 365)


@pytest.mark.parametrize("year", [1, 4, 100, 400, 1582, 1900, 2000, 2023, 2024, 9999])
def test_month_days_are_pythons(year):
    assert [calendar.month_days(year, m) for m in range(1, 13)] == [
        stdlib_calendar.monthrange(year, m)[1] for m in range(1, 13)]


@pytest.mark.parametrize("text, jd", [
    ("2000-01-01T12:00:00", 2451545.0), ("2000-01-01", 2451544.5),
    ("2000-01-01T13:30:00+01:30", 2451545.0), ("2000-01-01T10:00:00-02:00", 2451545.0),
    ("-4713-11-24T12:00:00", 0.0), ("1582-10-15", 2299160.5), ("1582-10-04", 2299149.5),
    ("0000-03-01", 1721119.5), ("+10000-01-01", 5373484.5),
    ("2016-12-31T23:59:60", 2457754.5), ("2017-01-01T00:00:00Z", 2457754.5),
])
def test_julian_date_of_iso(text, jd):
    assert calendar.julian_date_of_iso(text) == jd


@pytest.mark.parametrize("jd, text", [
    (2451545.0, "2000-01-01T12:00:00"), (0.0, "-4713-11-24T12:00:00"),
    (-0.75, "-4713-11-23T18:00:00"), (1721119.5, "+0000-03-01T00:00:00"),
    (2451545.0 + 0.5 / 86400_000 * 0.9, "2000-01-01T12:00:00"),
    (2451545.25 + 1.8 / 86400_000, "2000-01-01T18:00:00.002"),
    (2451545.5 - 0.4 / 86400_000, "2000-01-02T00:00:00"),
    (5373484.5, "+10000-01-01T00:00:00"),
])
def test_iso_of_julian_date(jd, text):
    assert calendar.iso_of_julian_date(jd) == text


@pytest.mark.parametrize("call", [
    lambda: calendar.julian_date_of_iso("+1000000-01-01"),
    lambda: calendar.julian_date_of_iso("+30000-01-01"),
    lambda: calendar.julian_date_of_iso("2023-02-29"),
    lambda: calendar.julian_date_of_iso("yesterday"),
    lambda: calendar.iso_of_julian_date(12_000_000.5),
    lambda: calendar.iso_of_julian_date(-10_000_001.0),
])
def test_refusals_are_one_line(call):
    with pytest.raises(TalvexError) as info:
        call()
    assert "\n" not in str(info.value)


def test_no_numpy_at_import():
    code = ("import sys, talvex.calendar as c; c.julian_date_of_iso('2026-12-21'); "
            "print('numpy' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True, env={"PYTHONPATH": str(calendar.__file__).rsplit("/", 2)[0]})
    assert out.stdout.strip() == "False"
