# SPDX-License-Identifier: MIT
"""UT1 - UTC, polar motion, TT - UTC and TDB - TT of the time scale against
independent references: astropy's own IERS interpolation of the same
astropy-iers-data files, ERFA's UTC-to-TT chain, the library's tdb2tdt."""
import ctypes
import warnings

import erfa
import numpy as np
import pytest

from talvex.timelib import LeapSecondWarning, timescale

astropy_time = pytest.importorskip("astropy.time")
iers = pytest.importorskip("astropy.utils.iers")
iers_data = pytest.importorskip("astropy_iers_data")

MICROSECOND = 1e-6
TENTH_MAS_ARCSEC = 1e-4


@pytest.fixture(scope="module")
def ts():
    return timescale()


@pytest.fixture(scope="module")
def c04():
    """astropy's reading of the IERS C04 series eopc04.1962-now."""
    return iers.IERS_B.open(iers_data.IERS_B_FILE)


@pytest.fixture(scope="module")
def finals():
    """astropy's reading of finals2000A.all (Bulletin A where B is absent)."""
    return iers.IERS_A.open(iers_data.IERS_A_FILE)


#: Dates across the series: leap seconds, the offset-rate UTC of the 1960s,
#: the Rapid Service's measured values and its predictions.
DATES = ["1962-03-01T06:00:00", "1968-02-01T12:00:00", "1973-01-02T12:00:00",
         "1980-06-15T06:30:00", "1990-03-01T00:00:00", "1999-12-31T23:59:59",
         "2012-06-30T12:00:00", "2016-12-31T18:00:00", "2017-01-01T06:00:00",
         "2020-02-29T12:34:56.5", "2026-10-30T12:00:00", "2026-11-20T12:00:00",
         "2026-12-20T21:00:00", "2027-03-01T00:00:00", "2027-11-30T12:00:00"]


def expected_kind(finals, c04_last_mjd, mjd):
    """measured or predicted as the files flag the samples around ``mjd``
    (C04 is all measured; finals2000A's UT1 and pole flags say I or P)."""
    if mjd < c04_last_mjd:
        return "measured"
    k = np.searchsorted(finals["MJD"].value, mjd, side="right")
    flags = set(finals["UT1Flag_A"][k - 1:k + 1]) | set(finals["PolPMFlag_A"][k - 1:k + 1])
    return "predicted" if "P" in flags else "measured"


def test_ut1_utc_and_pole_equal_astropys_interpolation(ts, c04, finals):
    """Each date against astropy's reading of the file it falls in: C04 to
    its last day, finals2000A after (its Bulletin A values there)."""
    c04_last = float(c04["MJD"][-1].value)
    t = astropy_time.Time(DATES, scale="utc")
    # The day between the two files' samples mixes them: step over it.
    between = (t.mjd >= c04_last) & (t.mjd < c04_last + 1.0)
    t = t + astropy_time.TimeDelta(np.where(between, 2.0, 0.0), format="jd")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LeapSecondWarning)  # late 2027 may be past the list
        mine = ts.from_astropy(t)
    in_c04 = t.mjd < c04_last
    for reference, rows in ((c04, in_c04), (finals, ~in_c04)):
        dut1 = reference.ut1_utc(t.jd1[rows], t.jd2[rows]).to_value("s")
        x, y = (v.to_value("arcsec") for v in reference.pm_xy(t.jd1[rows], t.jd2[rows]))
        assert np.max(np.abs(mine.dut1_s[rows] - dut1)) <= MICROSECOND
        assert np.max(np.abs(mine.polar_x_arcsec[rows] - x)) <= TENTH_MAS_ARCSEC
        assert np.max(np.abs(mine.polar_y_arcsec[rows] - y)) <= TENTH_MAS_ARCSEC
    want = [expected_kind(finals, c04_last, mjd) for mjd in t.mjd]
    assert list(mine.eop_source) == want
    assert "predicted" in want  # the last dates lie in the predictions


@pytest.mark.parametrize("fields, tt_minus_utc_s", [
    ((2026, 12, 20, 21), 69.184),               # 37 s since 2017-01-01, + 32.184 s
    ((2017, 3, 1), 37 + 32.184),
    ((2016, 12, 31, 23, 59, 59), 36 + 32.184),  # the last second before the leap
    ((1972, 1, 1), 42.184),                     # 10 s when whole leap seconds began
    # 1965-06-01T12 (MJD 38912.5) under the rule of 1965 Mar 1 (USNO tai-utc.dat):
    # TAI - UTC = 3.6401300 s + (MJD - 38761) x 0.001296 s
    ((1965, 6, 1, 12), 3.6401300 + (38912.5 - 38761) * 0.001296 + 32.184),
])
def test_tt_minus_utc(ts, fields, tt_minus_utc_s):
    t = ts.utc(*fields)
    assert t.tt_minus_utc_s == pytest.approx(tt_minus_utc_s, abs=1e-9)
    seconds = ((t.tt1 - t.utc_jd) + t.tt2) * 86400.0
    assert seconds == pytest.approx(tt_minus_utc_s, abs=1e-5)


@pytest.mark.parametrize("second, iso", [
    (59.0, "2016-12-31T23:59:59Z"), (60.0, "2016-12-31T23:59:60Z"),
    (60.5, "2016-12-31T23:59:60.5Z"), (61.0, "2017-01-01T00:00:00Z"),
])
def test_leap_second_maps_to_tt_as_erfa_does(ts, second, iso):
    t = ts.utc(2016, 12, 31, 23, 59, second)
    text = ts.utc(iso)
    u1, u2 = erfa.dtf2d("UTC", 2016, 12, 31, 23, 59, second) if second < 61 else \
        erfa.dtf2d("UTC", 2017, 1, 1, 0, 0, 0.0)
    tt1, tt2 = erfa.taitt(*erfa.utctai(u1, u2))
    for got in (t, text):
        assert ((got.tt1 - tt1) + (got.tt2 - tt2)) * 86400 == pytest.approx(0.0, abs=1e-9)
        assert got.utc_iso() == iso
    # From TT back to UTC: the leap second is named as such.
    assert ts.tt_jd(tt1, tt2).utc_iso() == iso


def test_tdb_minus_tt_is_the_librarys_tdb2tdt(ts, native):
    """TDB - TT of every Time equals the library's tdb2tdt evaluated at the
    TT date, as the place computations use it."""
    native.tdb2tdt.argtypes = [ctypes.c_double, ctypes.POINTER(ctypes.c_double),
                               ctypes.POINTER(ctypes.c_double)]
    native.tdb2tdt.restype = None
    tt = np.linspace(2305424.5, 2525008.5, 2001)  # 1600 to 2200
    t = ts.tt_jd(tt)
    worst = 0.0
    for k, jd in enumerate(t.tt):
        tdt, secdiff = ctypes.c_double(), ctypes.c_double()
        native.tdb2tdt(jd, ctypes.byref(tdt), ctypes.byref(secdiff))
        worst = max(worst, abs(t.tdb_minus_tt_s[k] - secdiff.value))
    assert worst <= 1e-15
    assert np.max(np.abs(t.tdb_minus_tt_s)) <= 0.00167873
    assert np.max(np.abs(((t.tdb1 - t.tt1) + (t.tdb2 - t.tt2)) * 86400 - t.tdb_minus_tt_s)) < 1e-9


@pytest.fixture(scope="module")
def astropy_dates():
    """UTC dates with fractions of a second, a leap second among them."""
    return ["1975-03-01T10:11:12.125", "2000-01-01T12:00:00", "2016-12-31T23:59:60.5",
            "2026-12-20T21:00:00.000123", "1965-06-01T00:00:00"]


@pytest.mark.parametrize("scale", ["utc", "tt", "tdb"])
def test_from_astropy_equals_utc_to_a_microsecond(ts, astropy_dates, scale):
    t = astropy_time.Time(astropy_dates, scale="utc", precision=6)
    mine = ts.from_astropy(getattr(t, scale))
    want = ts.utc(astropy_dates)
    seconds = ((mine.tt1 - want.tt1) + (mine.tt2 - want.tt2)) * 86400.0
    assert np.max(np.abs(seconds)) <= MICROSECOND
    back = want.to_astropy()
    assert np.max(np.abs((back.tt - t.tt).to_value("s"))) <= MICROSECOND
    assert np.max(np.abs((back.ut1 - want.to_astropy().ut1).to_value("s"))) == 0.0
    # UT1 through the Time's own UT1 - UTC, not astropy's tables.
    assert np.max(np.abs(back.ut1.jd1 + back.ut1.jd2 - want.ut1) * 86400) <= 5e-5
