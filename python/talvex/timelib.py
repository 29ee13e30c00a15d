# SPDX-License-Identifier: MIT
"""Time scales: UTC, TT, UT1 and TDB for any date an ephemeris covers: the
library's :class:`Timescale` and :class:`Time` (the command line's
one-instant records, :mod:`talvex.timescales`, are made from them).

    ts = talvex.timescale()
    t = ts.utc(2026, 12, 20, 21)            # or ts.utc("2026-12-20T21:00:00")
    t.tt, t.ut1, t.tdb                       # Julian dates (single floats)
    t.tt1, t.tt2                             # the same TT in two parts
    t.delta_t_s, t.polar_x_arcsec, t.eop_source

How each instant is placed on the scales:

* TT = TAI + 32.184 s, TAI = UTC + (TAI - UTC) from the leap-second list
  (:mod:`talvex.iers`; from 1961, with the offset-rate rules of 1961-1971).
* UT1 = UTC + (UT1 - UTC) from the IERS series where they reach (1962 to
  about a year ahead), measured values first, then predictions.
* Outside the series, UT1 = TT - Delta T: before 1962 the historical
  model of :mod:`talvex.delta_t`; after the predictions the same model's
  expressions joined to the last predicted value and rate (see
  :func:`talvex.delta_t.extrapolated_s`), the pole held at its last
  predicted place.
* Before 1961-01-01 there was no UTC: civil dates are read as UT1 (the
  mean solar time of Greenwich the almanacs used), and TT = UT1 + Delta T.
* TDB = TT + (TDB - TT), with TDB - TT from the same short series the
  library's place computations use (its ``tdb2tdt``), evaluated at TT.

Every instant is held as two-part Julian dates (whole day + fraction), so
that sub-second inputs survive to the output at any epoch; ``delta_t_s``
is kept in seconds apart from the dates for the same reason. A leap second
(23:59:60 on the days that have one) is accepted and printed as such.

Each ``Time`` element also carries where its UT1 came from, as
``eop_source``: "measured" or "predicted" (the IERS series), "extrapolated"
(after the predictions), "model" (before the series), "given" (an
override: ``dut1_s`` or ``delta_t_s``), or "none" (``eop="none"``: UT1 =
UTC, and no polar motion). Polar motion is zero outside the series.
"""

from __future__ import annotations

import bisect
import datetime as _dt
import functools
import math
import os
import time as _time
import warnings
from typing import Any, Callable, Iterator, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import delta_t as _delta_t
from . import iers
from .calendar import (
    MAX_JD,
    MIN_JD,
    RANGE_TEXT,
    date_of_mjd,
    iso_date_of_mjd,
    mjd_of_date,
    month_days,
)
from .constants import ARCSEC_PER_RAD, DAY_S, J2000_JD, MJD_ZERO, TT_MINUS_TAI_S
from .errors import TalvexError
from .frozen import Frozen
from .iers import UTC_START_MJD, LeapSeconds, LeapSecondWarning

__all__ = [
    "Time",
    "Timescale",
    "timescale",
    "LeapSecondWarning",
    "EarthOrientationWarning",
    "SOURCES",
]


class EarthOrientationWarning(UserWarning):
    """The IERS series asked for are not there: UT1 is taken as UTC."""


#: ``Time.eop_source`` values, by code.
SOURCES = ("measured", "predicted", "extrapolated", "model", "given", "none")
_MEASURED, _PREDICTED, _EXTRAPOLATED, _MODEL, _GIVEN, _NONE = range(6)

#: Uncertainty of UT1 when UT1 - UTC is taken as zero (the bound of |DUT1|).
_DUT1_BOUND_S = 0.9

# The Julian dates the time scales take, on any scale: those of the calendar.
_MIN_MJD = int(MIN_JD - MJD_ZERO)
_MAX_MJD = int(MAX_JD - MJD_ZERO)
_RANGE_TEXT = RANGE_TEXT
#: Days over which the IERS predictions' final rate of Delta T is taken:
#: the last interval, whose slope the interpolation has up to the join.
_RATE_DAYS = 1


FloatOrArray = Union[float, npt.NDArray[np.float64]]
NumberOrArray = Union[float, int, npt.ArrayLike]
LeapSource = Union[str, "os.PathLike[str]", LeapSeconds, None]
EopSource = Union[str, "os.PathLike[str]", iers.EarthOrientation, None]


def timescale(
    leap_seconds: LeapSource = None,
    eop: EopSource = "iers",
    *,
    dut1_s: float | None = None,
    polar_motion_arcsec: tuple[float, float] | None = None,
    delta_t_s: float | None = None,
) -> Timescale:
    """A :class:`Timescale`.

    leap_seconds: a path to a leap-second list (either format) or a
        :class:`talvex.iers.LeapSeconds`; None for ``$TALVEX_LEAP_SECONDS``,
        else the installed list valid longest.
    eop: "iers" (the IERS series of ``astropy-iers-data``, or of the
        directory ``$TALVEX_IERS_DIR``), a directory holding
        ``eopc04.1962-now`` and/or ``finals2000A.all``, or "none" (UT1 = UTC,
        no polar motion: dates from 1961 on; before, the Delta T model).
    dut1_s: UT1 - UTC in seconds for every UTC date, instead of the series.
    polar_motion_arcsec: (x, y) of the pole in arcseconds, instead of the series.
    delta_t_s: TT - UT1 in seconds for every date, instead of everything else.
    """
    return Timescale(
        leap_seconds,
        eop,
        dut1_s=dut1_s,
        polar_motion_arcsec=polar_motion_arcsec,
        delta_t_s=delta_t_s,
    )


def tdb_minus_tt_s(tt_jd, _m=np):
    """TDB - TT in seconds at TT Julian dates: the library's short series
    (the Earth's orbital eccentricity and Jupiter's perturbation, amplitude
    1.658 ms), evaluated at TT as the library's place computations do.
    ``_m``: numpy for arrays, or :mod:`math` for one float."""
    d = (np.asarray(tt_jd, dtype=float) if _m is np else tt_jd) - J2000_JD

    def reduced(degrees):
        return _m.fmod(degrees * 3600.0, 1296000.0) / ARCSEC_PER_RAD

    g = reduced(357.51716 + 0.985599987 * d)  # Earth's mean anomaly
    sun_l = reduced(280.46435 + 0.9856091 * d)  # Sun's mean longitude
    jup_l = reduced(34.40438 + 0.083086762 * d)  # Jupiter's mean longitude
    e_anom = g + 0.01671022 * _m.sin(g) + 0.00013961572622420002 * _m.sin(g + g)
    return 0.001658 * _m.sin(e_anom) + 0.00002073 * _m.sin(sun_l - jup_l)


def _normalise(mjd, seconds):
    """(integer MJD, seconds in [0, 86400)) of a day and seconds past its 0 h."""
    seconds = np.asarray(seconds, dtype=float)
    days = np.floor(seconds / DAY_S)
    days = np.where(np.isfinite(days), days, 0.0)
    return np.asarray(mjd, dtype=np.int64) + days.astype(np.int64), seconds - days * DAY_S


def _split_jd(jd1, jd2):
    """Two-part Julian dates as (integer MJD, seconds past 0 h), exactly
    where the parts allow."""
    jd1, jd2 = np.asarray(jd1, dtype=float), np.asarray(jd2, dtype=float)
    if jd2.ndim == 0 and jd2 == 0.0 and jd1.size:
        # One-part dates (the usual case): fewer passes over the array, the
        # same numbers as below.
        lo, hi = (jd1, jd1) if jd1.ndim == 0 else (jd1.min(), jd1.max())
        if lo >= MIN_JD and hi <= MAX_JD:  # NaN fails both
            a = jd1 - MJD_ZERO
            whole = np.floor(a)
            return whole.astype(np.int64), (a - whole) * DAY_S
    jd1, jd2 = np.broadcast_arrays(jd1, jd2)
    if not (np.all(np.isfinite(jd1)) and np.all(np.isfinite(jd2))):
        raise TalvexError("a Julian date is not a finite number")
    total = jd1 + jd2
    if not (np.all(total >= MIN_JD) and np.all(total <= MAX_JD)):
        bad = float(
            np.ravel(total)[np.flatnonzero(np.ravel(~((total >= MIN_JD) & (total <= MAX_JD))))[0]]
        )
        raise TalvexError(f"the Julian date {bad:.12g} lies outside the time scales' {_RANGE_TEXT}")
    a = jd1 - MJD_ZERO
    whole1 = np.floor(a)
    whole2 = np.floor(jd2)
    fraction = (a - whole1) + (jd2 - whole2)
    carry = np.floor(fraction)
    mjd = (whole1 + whole2 + carry).astype(np.int64)
    return mjd, (fraction - carry) * DAY_S


# The ISO 8601 reader lives in talvex.isodates (no numpy, so that a command
# that only reads a date starts without it); the time scales use it from here.
from .isodates import parse_iso_fields  # noqa: E402, F401


def _check_mjd_range(mjd, margin: int = 0) -> None:
    """Refuses dates beyond :data:`MIN_JD` ... :data:`MAX_JD`; ``margin``
    days more for a scale that lies Delta T (at most weeks there) off."""
    if not (np.all(mjd >= _MIN_MJD - margin) and np.all(mjd <= _MAX_MJD + margin)):
        raise TalvexError(f"the date lies outside the time scales' {_RANGE_TEXT}")


# -- the UTC clock, leap seconds counted ----------------------------------------------


def _clock_starts(leaps: LeapSeconds | None):
    """(first MJD, leap seconds before it, start on the count) of each step
    of the list from 1972, the count being SI seconds of the UTC clock
    from MJD 0 with every leap second since 1972 in it."""
    if leaps is None:
        empty = np.zeros(0, dtype=np.int64)
        return empty, empty, empty
    step_mjd, step_s = leaps._table
    before = np.round(step_s - step_s[0]).astype(np.int64)
    return step_mjd, before, step_mjd * 86400 + before


def clock_count(leaps: LeapSeconds | None, mjd, seconds):
    """(whole, fraction) of the UTC clock's count of seconds at UTC day
    ``mjd`` and ``seconds`` past its 0 h (up to 86401 in a leap second):
    days of 86400 s, and each leap second of ``leaps`` since 1972 one second
    more (before 1972, and for TT with ``leaps`` None, plain days)."""
    mjd = np.asarray(mjd, dtype=np.int64)
    seconds = np.asarray(seconds, dtype=float)
    step_mjd, before, _ = _clock_starts(leaps)
    j = np.searchsorted(step_mjd, mjd, side="right") - 1
    leaps_before = np.where(j >= 0, before[np.maximum(j, 0)], 0) if step_mjd.size else 0
    whole = np.floor(seconds)
    return mjd * 86400 + whole.astype(np.int64) + leaps_before, seconds - whole


def clock_reading(leaps: LeapSeconds | None, whole, fraction):
    """UTC (day as integer MJD, seconds past its 0 h) of a count of
    :func:`clock_count`: the reading of the clock, 23:59:60 in a leap
    second."""
    whole = np.asarray(whole, dtype=np.int64)
    fraction = np.asarray(fraction, dtype=float)
    step_mjd, before, starts = _clock_starts(leaps)
    if not step_mjd.size:
        return np.floor_divide(whole, 86400), np.mod(whole, 86400) + fraction
    j = np.searchsorted(starts, whole, side="right") - 1
    k = np.maximum(j, 0)
    nominal = whole - np.where(j >= 0, before[k], 0)
    mjd, second = np.floor_divide(nominal, 86400), np.mod(nominal, 86400) + fraction
    # The second before a positive step's start is that day's leap second.
    nxt = np.minimum(j + 1, step_mjd.size - 1)
    inside = (
        (j + 1 < step_mjd.size)
        & (before[nxt] > np.where(j >= 0, before[k], 0))
        & (whole == starts[nxt] - 1)
    )
    mjd = np.where(inside, step_mjd[nxt] - 1, mjd)
    second = np.where(inside, DAY_S + fraction, second)
    return mjd, second


def clock_after(leaps: LeapSeconds | None, mjd, seconds, elapsed):
    """The UTC (MJD, seconds) ``elapsed`` seconds (any shape) after UTC
    day ``mjd`` at ``seconds``, a leap second counting as one."""
    whole, fraction = clock_count(leaps, mjd, seconds)
    total = fraction + np.asarray(elapsed, dtype=float)
    more = np.floor(total)
    return clock_reading(leaps, whole + more.astype(np.int64), total - more)


class Timescale:
    """Turns dates on any scale into :class:`Time` values, with the
    leap-second list and Earth orientation data it holds. Made by
    :func:`timescale`; see there for the arguments."""

    def __init__(
        self,
        leap_seconds: LeapSource = None,
        eop: EopSource = "iers",
        *,
        dut1_s: float | None = None,
        polar_motion_arcsec: tuple[float, float] | None = None,
        delta_t_s: float | None = None,
    ) -> None:
        #: What was wrong with the data files found (a damaged leap-second
        #: list skipped, an IERS file missing or left out): shown once, with
        #: the first instant made, through :attr:`warn`.
        self.notes: list[str] = []
        if isinstance(leap_seconds, LeapSeconds):
            self.leap_seconds = leap_seconds
        elif leap_seconds is None and not os.environ.get("TALVEX_LEAP_SECONDS"):
            self.leap_seconds, notes = iers.default_leap_seconds_noted()
            self.notes += notes
        else:
            self.leap_seconds = LeapSeconds.load(leap_seconds)
        self.eop_missing = False
        if eop is None or (isinstance(eop, str) and eop == "none"):
            self.eop = None
        elif isinstance(eop, iers.EarthOrientation):
            self.eop = eop
        else:
            directory = None if (isinstance(eop, str) and eop == "iers") else eop
            if directory is not None and not os.path.isdir(directory):
                raise TalvexError(
                    f"{directory} is not a directory of IERS Earth orientation "
                    "files (eopc04.1962-now, finals2000A.all)"
                )
            self.eop, eop_notes = iers.EarthOrientation.load_noted(directory)
            self.notes.extend(eop_notes)
            self.eop_missing = self.eop is None
        if dut1_s is not None:
            dut1_s = float(dut1_s)
            if not -0.9 <= dut1_s <= 0.9:
                raise TalvexError(
                    f"--dut1 {dut1_s:g} is not a UT1 - UTC value: it lies "
                    "within +-0.9 s (IERS Bulletin A gives it)"
                )
        if delta_t_s is not None:
            delta_t_s = float(delta_t_s)
            if not math.isfinite(delta_t_s):
                raise TalvexError("--delta-t must be a finite number of seconds")
            if dut1_s is not None:
                raise TalvexError("give --delta-t or --dut1, not both: Delta T fixes UT1 alone")
        if polar_motion_arcsec is not None:
            x, y = (float(v) for v in polar_motion_arcsec)
            if not (abs(x) <= 2.0 and abs(y) <= 2.0):
                raise TalvexError(
                    f"--polar-motion {x:g} {y:g} is not the pole's place: "
                    "x and y stay within +-2 arcsec (IERS Bulletin A gives them)"
                )
            polar_motion_arcsec = (x, y)
        self.dut1_s = dut1_s
        self.delta_t_s = delta_t_s
        #: How a refusal of ``delta_t_s`` names it (the command line says
        #: "--delta-t").
        self.delta_t_option = "delta_t_s"
        self.polar_motion_arcsec = polar_motion_arcsec
        #: Called with a warning's text, once per time scale; default:
        #: :func:`warnings.warn` with :class:`LeapSecondWarning`.
        self.warn: Callable[[str], None] | None = None
        #: The warnings kept for the caller instead (see
        #: :func:`talvex.timescales.make_timescale`), or None.
        self.warnings: list[str] | None = None
        self._warned = False
        self._eop_warned = False
        self._notes_shown = False
        self._join = None
        self._fast = None

    def __reduce__(self):
        # What the time scale was made from, not its tables: the IERS
        # series are read again (through the cache) when it is restored.
        return (
            _restore_timescale,
            (
                self.leap_seconds,
                self.eop,
                self.dut1_s,
                self.polar_motion_arcsec,
                self.delta_t_s,
                self.eop_missing,
            ),
        )

    def __deepcopy__(self, memo):
        return self  # nothing of it that computes changes

    # -- making Time values --------------------------------------------------------

    def utc(
        self,
        year: Union[NumberOrArray, str, Sequence[str], _dt.datetime],
        month: NumberOrArray = 1,
        day: NumberOrArray = 1,
        hour: NumberOrArray = 0,
        minute: NumberOrArray = 0,
        second: NumberOrArray = 0.0,
    ) -> Time:
        """The instant of a UTC date. ``year`` may instead be ISO 8601 text
        (or a list of texts), or an aware datetime. Numbers may be numpy
        arrays (broadcast together); hours, minutes and seconds beyond
        their range roll over, except that 23:59:60 on a day that ends
        with a leap second is that leap second (and is refused on any
        other day). A month or day that does not exist is refused, and so
        is a date beyond :data:`MIN_JD` ... :data:`MAX_JD`."""
        if (
            type(year) is int
            and type(month) is int
            and type(day) is int
            and type(hour) in _NUMBER
            and type(minute) in _NUMBER
            and type(second) in _NUMBER
        ):
            fast = self._utc_scalar(year, month, day, hour, minute, second)
            if fast is not None:
                return fast
        if isinstance(year, _dt.datetime):
            return self.from_datetime(year)
        if isinstance(year, str):
            return self._from_iso(year)
        if isinstance(year, (list, tuple, np.ndarray)) and np.size(year):
            array = np.asarray(year, dtype=None if isinstance(year, np.ndarray) else object)
            if array.dtype.kind in "US" or isinstance(array.flat[0], str):
                return self._from_iso(array.astype(object))
        year, month, day, hour, minute, second = np.broadcast_arrays(
            *(np.asarray(v) for v in (year, month, day, hour, minute, second))
        )
        for name, value in (("year", year), ("month", month)):
            if not np.all(np.asarray(value, dtype=float) % 1 == 0):
                raise TalvexError(f"the {name} must be a whole number")
        if not np.all(np.abs(np.asarray(year, dtype=float)) <= 400_000):
            raise TalvexError(f"the year lies outside the time scales' {_RANGE_TEXT}")
        year = year.astype(np.int64)
        month = np.asarray(month, dtype=float)
        if not np.all((month >= 1) & (month <= 12)):
            raise TalvexError("the month must be 1 to 12 (months do not roll over into years)")
        month = month.astype(np.int64)
        day = np.asarray(day, dtype=float)
        whole_day = np.floor(day)
        if not np.all((whole_day >= 1) & (whole_day <= month_days(year, month))):
            raise TalvexError(
                "the day does not exist in its month (days do not roll over into months)"
            )
        second = np.asarray(second, dtype=float)
        seconds = (
            (np.asarray(hour, dtype=float) * 3600.0 + np.asarray(minute, dtype=float) * 60.0)
            + second
        ) + (day - whole_day) * DAY_S
        if not np.all(np.isfinite(seconds)):
            raise TalvexError("a date's time of day is not a finite number")
        if not np.all(np.abs(seconds) <= 1e6 * DAY_S):
            raise TalvexError("a date's time of day rolls over by more than a million days")
        mjd = mjd_of_date(year, month, whole_day.astype(np.int64))
        _check_mjd_range(mjd)
        named_leap = (second >= 60.0) & (second < 61.0) & (seconds - second == DAY_S - 60.0)
        if np.any(named_leap):
            missing = named_leap & (self.leap_seconds.day_length_s(mjd) <= DAY_S)
            if np.any(missing):
                d = int(np.ravel(np.broadcast_to(mjd, missing.shape))[np.flatnonzero(missing)[0]])
                raise TalvexError(
                    f"23:59:60 names a leap second, but UTC day "
                    f"{iso_date_of_mjd(d)} has none: seconds run to 59 on it"
                )
        mjd, seconds = self._normalise_utc(mjd, seconds)
        return self._from_utc(mjd, seconds)

    def _utc_scalar(self, year, month, day, hour, minute, second):
        """:meth:`utc` of one date in plain floats, where that is the
        common case (years 1 to 9999, a time of day within the day, the
        IERS series in use and covering it, the leap-second list valid);
        None for everything else, which the array path takes."""
        seconds = hour * 3600.0 + minute * 60.0 + second
        if not (0.0 <= seconds < DAY_S and 1 <= year <= 9999):
            return None
        try:
            mjd = _dt.date(year, month, day).toordinal() - _ORDINAL_MJD
        except ValueError:
            return None  # the array path says what is wrong
        return self._from_utc_scalar(mjd, seconds)

    def _from_utc_scalar(self, mjd: int, seconds: float):
        """:meth:`_from_utc` of one instant, in plain floats: the same
        operations in the same order, so the same numbers. None where the
        instant needs more than the IERS series' days inside the leap-second
        era (the array path then takes it)."""
        fast = self._fast
        if fast is None:
            fast = self._fast_tables()
            if fast is None:
                return None
        first, last, step_mjd, step_s, ut1_tai, sigma_s, x_s, y_s, kind_s, expires = fast
        if not (first <= mjd < last and mjd < expires) or mjd < iers.LEAP_ERA_MJD:
            return None
        k = bisect.bisect_right(step_mjd, mjd) - 1
        tai = step_s[k]
        length = DAY_S + (step_s[bisect.bisect_right(step_mjd, mjd + 1) - 1] - tai)
        w = seconds / length
        i = mjd - first
        tt_minus_utc = tai + TT_MINUS_TAI_S
        u0 = ut1_tai[i]
        dut1 = (u0 + w * (ut1_tai[i + 1] - u0)) + (tt_minus_utc - TT_MINUS_TAI_S)
        x0, y0 = x_s[i], y_s[i]
        x = x0 + w * (x_s[i + 1] - x0)
        y = y0 + w * (y_s[i + 1] - y0)
        source = _PREDICTED if max(kind_s[i], kind_s[i + 1]) == iers.PREDICTED else _MEASURED
        delta_t = tt_minus_utc - dut1
        tt_mjd, tt_s = _normalise_scalar(mjd, seconds + tt_minus_utc)
        tt1 = MJD_ZERO + float(tt_mjd)
        tt2 = tt_s / DAY_S
        ut1_mjd, ut1_s = _normalise_scalar(mjd, seconds + dut1)
        tdb_tt = tdb_minus_tt_s(tt1 + tt2, math)
        arrays = dict(
            utc_mjd=mjd,
            utc_s=seconds,
            civil=False,
            tt1=tt1,
            tt2=tt2,
            ut1_1=MJD_ZERO + float(ut1_mjd),
            ut1_2=ut1_s / DAY_S,
            tdb2=tt2 + tdb_tt / DAY_S,
            tdb_tt=tdb_tt,
            delta_t=delta_t,
            sigma=max(sigma_s[i], sigma_s[i + 1]),
            dut1=dut1,
            tt_minus_utc=tt_minus_utc,
            x=x,
            y=y,
            source=source,
        )
        return Time(self, arrays)

    def _fast_tables(self):
        """The tables of :meth:`_from_utc_scalar` as Python lists, once per
        time scale; None where it does not apply (overrides, no series, a
        note still to show)."""
        eop = self.eop
        if (
            eop is None
            or self.dut1_s is not None
            or self.delta_t_s is not None
            or self.polar_motion_arcsec is not None
            or (self.notes and not self._notes_shown)
        ):
            return None
        leaps = self.leap_seconds
        step_mjd, step_s = leaps._table
        ut1_tai = eop.ut1_minus_tai(leaps)[0]
        expires = leaps.expires_mjd
        self._fast = (
            eop.first_mjd,
            eop.last_mjd,
            step_mjd.tolist(),
            step_s.tolist(),
            ut1_tai.tolist(),
            eop.sigma_s.tolist(),
            eop.x_arcsec.tolist(),
            eop.y_arcsec.tolist(),
            eop.kind.tolist(),
            math.inf if not math.isfinite(expires) else math.floor(expires),
        )
        return self._fast

    def _normalise_utc(self, mjd, seconds):
        """Roll seconds into days, keeping a second in [86400, 86401) on a day
        that ends with a leap second in that day (whose length is then what
        rolls over into the next day)."""
        length = self.leap_seconds.day_length_s(mjd)
        keep = (seconds >= DAY_S) & (seconds < length)
        over = seconds >= length
        day, rest = _normalise(
            np.where(over, mjd + 1, mjd), np.where(over, seconds - length, seconds)
        )
        return np.where(keep, mjd, day), np.where(keep, seconds, rest)

    def _from_iso(self, texts) -> "Time":
        items = [texts] if isinstance(texts, str) else list(np.ravel(texts))
        shape = () if isinstance(texts, str) else np.shape(texts)
        mjd = np.empty(len(items), dtype=np.int64)
        seconds = np.empty(len(items))
        for k, text in enumerate(items):
            year, month, day, hour, minute, second, offset = parse_iso_fields(text)
            leap = second >= 60.0
            base = hour * 3600.0 + minute * 60.0 + (second - 1.0 if leap else second) - offset
            d, s = _normalise(mjd_of_date(year, month, day), base)
            if leap:
                if not (s >= DAY_S - 1.0 and self.leap_seconds.day_length_s(d) > DAY_S):
                    raise TalvexError(
                        f"{text!r} names a leap second, but UTC day "
                        f"{iso_date_of_mjd(int(d))} has none: seconds run "
                        "to 59 on it"
                    )
                s = s + 1.0
            mjd[k], seconds[k] = d, s
        return self._from_utc(mjd.reshape(shape), seconds.reshape(shape))

    def from_datetime(self, moment: Union[_dt.datetime, Sequence[_dt.datetime]]) -> Time:
        """The instant of an aware :class:`datetime.datetime` (any zone), or
        of a sequence of them."""
        many = not isinstance(moment, _dt.datetime)
        items = list(np.ravel(np.asarray(moment, dtype=object))) if many else [moment]
        mjd = np.empty(len(items), dtype=np.int64)
        seconds = np.empty(len(items))
        for k, item in enumerate(items):
            if (
                not isinstance(item, _dt.datetime)
                or item.tzinfo is None
                or item.utcoffset() is None
            ):
                raise TalvexError(
                    f"{item!r} is not an aware datetime: give it a zone, e.g. "
                    "datetime(..., tzinfo=datetime.timezone.utc)"
                )
            utc = item.astimezone(_dt.timezone.utc)
            mjd[k] = mjd_of_date(utc.year, utc.month, utc.day)
            seconds[k] = utc.hour * 3600 + utc.minute * 60 + utc.second + utc.microsecond * 1e-6
        shape = np.shape(np.asarray(moment, dtype=object)) if many else ()
        return self._from_utc(mjd.reshape(shape), seconds.reshape(shape))

    def now(self) -> Time:
        """The present instant by the system clock (POSIX time, which
        counts UTC days of 86400 s)."""
        unix = _time.time()
        days = math.floor(unix / DAY_S)
        return self._from_utc(np.int64(40587 + days), np.float64(unix - days * DAY_S))

    def tt_jd(self, jd1: NumberOrArray, jd2: NumberOrArray = 0.0) -> Time:
        """The instant of a TT Julian date, whole or in two parts. For an
        array, TT is set at once and the other scales are worked out for
        all its dates together when one of them is first asked for."""
        mjd, seconds = _split_jd(jd1, jd2)
        if np.ndim(mjd) == 0 or self.delta_t_s is not None:
            return self._from_tt(mjd, seconds)
        known = {"tt1": MJD_ZERO + mjd.astype(float), "tt2": seconds / DAY_S}
        return Time(self, known, functools.partial(_complete_from_tt, self, mjd, seconds))

    def tdb_jd(self, jd1: NumberOrArray, jd2: NumberOrArray = 0.0) -> Time:
        """The instant of a TDB Julian date, with TT = TDB - (TDB - TT)
        by the library's series (its ``tdb2tdt``)."""
        mjd, seconds = _split_jd(jd1, jd2)
        tdb = (MJD_ZERO + mjd) + seconds / DAY_S
        mjd, seconds = _normalise(mjd, seconds - tdb_minus_tt_s(tdb))
        return self._from_tt(mjd, seconds)

    def ut1_jd(self, jd1: NumberOrArray, jd2: NumberOrArray = 0.0) -> Time:
        """The instant of a UT1 Julian date, whole or in two parts."""
        ut1_mjd, ut1_s = _split_jd(jd1, jd2)
        mjd, seconds = _normalise(ut1_mjd, ut1_s + 69.0)
        for _ in range(4):
            t = self._from_tt(mjd, seconds, quiet=True)
            miss_s = (ut1_mjd - (t._a["ut1_1"] - MJD_ZERO)) * DAY_S + (
                ut1_s - t._a["ut1_2"] * DAY_S
            )
            mjd, seconds = _normalise(mjd, seconds + miss_s)
        return self._from_tt(mjd, seconds)

    def from_astropy(self, t: Any) -> Time:
        """The instant of an :class:`astropy.time.Time`: UTC times through
        their calendar fields (leap seconds kept), UT1 through this time
        scale's UT1 - UTC, any other scale through astropy's own TT."""
        scale = t.scale
        if scale == "utc":
            fields = t.ymdhms
            second = np.asarray(fields["second"], dtype=float)
            return self.utc(
                fields["year"],
                fields["month"],
                fields["day"],
                fields["hour"],
                fields["minute"],
                second,
            )
        if scale == "ut1":
            return self.ut1_jd(t.jd1, t.jd2)
        if scale == "local":
            raise TalvexError("an astropy Time on the 'local' scale has no relation to UTC or TT")
        tt = t.tt
        return self.tt_jd(tt.jd1, tt.jd2)

    # -- questions about Time values --------------------------------------------------

    def delta_t(self, t: Time) -> FloatOrArray:
        """TT - UT1 in seconds at ``t``."""
        return t.delta_t_s

    def eop_source(self, t: Time) -> Union[str, npt.NDArray[np.object_]]:
        """Where UT1 came from at ``t`` (see :data:`SOURCES`)."""
        return t.eop_source

    def polar_motion(self, t: Time) -> tuple[FloatOrArray, FloatOrArray]:
        """The pole's (x, y) in arcseconds at ``t``."""
        return t.polar_x_arcsec, t.polar_y_arcsec

    @property
    def eop_files(self) -> tuple[os.PathLike[str], ...]:
        """The IERS files in use (empty without them)."""
        return () if self.eop is None else self.eop.sources

    # -- the scales ----------------------------------------------------------------------

    def _from_tt(self, mjd, seconds, quiet=False) -> "Time":
        """From TT (integer MJD, seconds past 0 h TT)."""
        mjd = np.asarray(mjd, dtype=np.int64)
        seconds = np.asarray(seconds, dtype=float)
        utc_mjd, utc_s, civil = self._utc_of_tt(mjd, seconds)
        if np.any(civil):
            # No UTC: the civil date is UT1 = TT - Delta T(TT).
            if self.delta_t_s is not None:
                delta_t = np.full(np.shape(seconds), self.delta_t_s)
            else:
                year = _delta_t.decimal_year((MJD_ZERO + mjd) + seconds / DAY_S)
                delta_t = _delta_t.model_s(year)
            u_mjd, u_s = _normalise(mjd, seconds - delta_t)
            utc_mjd = np.where(civil, u_mjd, utc_mjd)
            utc_s = np.where(civil, u_s, utc_s)
        return self._from_utc(utc_mjd, utc_s, tt=(mjd, seconds), quiet=quiet)

    def _utc_of_tt(self, mjd, seconds):
        """UTC (integer MJD, seconds past 0 h, up to 86401 within a leap
        second) of TT, and the mask of instants before UTC began."""
        tai_mjd, tai_s = _normalise(mjd, seconds - TT_MINUS_TAI_S)
        leaps = self.leap_seconds
        step_mjd, step_s = leaps._table
        # Leap-second era: the step in force is the last one whose start,
        # UTC 0 h of its day = TAI (day, TAI - UTC), is not after the instant.
        k = np.searchsorted(step_mjd, tai_mjd, side="right") - 1
        k = np.where(
            (k >= 0) & (tai_mjd == step_mjd[np.maximum(k, 0)]) & (tai_s < step_s[np.maximum(k, 0)]),
            k - 1,
            k,
        )
        leap_era = k >= 0
        kk = np.maximum(k, 0)
        utc_mjd, utc_s = _normalise(tai_mjd, tai_s - step_s[kk])
        following = np.where(
            kk + 1 < step_mjd.size,
            step_mjd[np.minimum(kk + 1, step_mjd.size - 1)],
            np.iinfo(np.int64).max,
        )
        inside_leap = leap_era & (utc_mjd >= following)
        utc_mjd = np.where(inside_leap, utc_mjd - 1, utc_mjd)
        utc_s = np.where(inside_leap, utc_s + DAY_S, utc_s)
        if np.all(leap_era):
            return utc_mjd, utc_s, np.zeros(np.shape(utc_s), dtype=bool)
        # 1961-1971: TAI - UTC = offset + (MJD - reference) x rate depends
        # on UTC itself; solved exactly on the day before the TAI day and on
        # the TAI day, the UTC day being the one whose seconds fit in it (a
        # day ending in a positive step runs past 24 h).
        drift_mjd = tai_mjd.copy()
        drift_s = np.full(np.shape(tai_s), np.nan)
        for back in (1, 0):
            day = tai_mjd - back
            offset, reference, rate = leaps.drift_rule(day)
            seconds_s = ((tai_s + back * DAY_S) - offset - (day - reference) * rate) / (
                1.0 + rate / DAY_S
            )
            fits = (seconds_s >= 0.0) & (seconds_s < leaps.day_length_s(day)) & (day < step_mjd[0])
            drift_mjd = np.where(fits, day, drift_mjd)
            drift_s = np.where(fits, seconds_s, drift_s)
        # In the 0.05 s gap of 1961 Aug 1 (UTC advanced) no day fits: the
        # first instant after it is taken.
        gap = np.isnan(drift_s)
        drift_s = np.where(gap, 0.0, drift_s)
        civil = ~leap_era & (drift_mjd < UTC_START_MJD)
        utc_mjd = np.where(leap_era, utc_mjd, drift_mjd)
        utc_s = np.where(leap_era, utc_s, drift_s)
        return utc_mjd, utc_s, civil

    def _from_utc(self, mjd, seconds, tt=None, quiet=False) -> "Time":
        """Every scale from UTC (integer MJD, seconds past 0 h UTC); before
        1961 the same numbers are UT1. ``tt``: the TT (MJD, seconds) it
        came from, kept as given."""
        mjd = np.asarray(mjd, dtype=np.int64)
        seconds = np.asarray(seconds, dtype=float)
        shape = np.broadcast_shapes(mjd.shape, seconds.shape)
        mjd = np.broadcast_to(mjd, shape)
        seconds = np.broadcast_to(seconds, shape)
        _check_mjd_range(mjd, 0 if tt is None else 1000)
        leaps = self.leap_seconds
        civil = mjd < UTC_START_MJD
        tt_minus_utc = leaps.tai_minus_utc_days(mjd, seconds) + TT_MINUS_TAI_S

        # UT1 - UTC, the pole, and where they came from.
        x = np.zeros(shape)
        y = np.zeros(shape)
        sigma = np.zeros(shape)
        dut1 = np.full(shape, np.nan)
        source = np.full(shape, _MODEL, dtype=np.int8)
        if self.eop is not None:
            e_dut1, e_sigma, e_x, e_y, e_kind, inside = self.eop.at(
                mjd, seconds / leaps.day_length_s(mjd), leaps, tt_minus_utc - TT_MINUS_TAI_S
            )
            inside &= ~civil
            dut1 = np.where(inside, e_dut1, dut1)
            sigma = np.where(inside, e_sigma, sigma)
            x = np.where(inside, e_x, x)
            y = np.where(inside, e_y, y)
            source = np.where(
                inside, np.where(e_kind == iers.PREDICTED, _PREDICTED, _MEASURED), source
            )
            later = ~civil & ~inside & (mjd >= self.eop.last_mjd)
            source = np.where(later, _EXTRAPOLATED, source)
            if np.any(later):  # the pole held at its last predicted place
                x = np.where(later, self.eop.x_arcsec[-1], x)
                y = np.where(later, self.eop.y_arcsec[-1], y)
        else:
            dut1 = np.where(civil, np.nan, 0.0)
            sigma = np.where(civil, 0.0, _DUT1_BOUND_S)
            source = np.where(civil, _MODEL, _NONE).astype(np.int8)
        if self.polar_motion_arcsec is not None:
            x = np.full(shape, self.polar_motion_arcsec[0])
            y = np.full(shape, self.polar_motion_arcsec[1])
        if self.dut1_s is not None:
            dut1 = np.where(civil, np.nan, self.dut1_s)
            sigma = np.zeros(shape)
            source = np.where(civil, _MODEL, _GIVEN).astype(np.int8)

        # Delta T, and TT.
        delta_t = tt_minus_utc - dut1
        if tt is not None:
            tt_mjd = np.broadcast_to(np.asarray(tt[0], dtype=np.int64), shape)
            tt_s = np.broadcast_to(np.asarray(tt[1], dtype=float), shape)
        else:
            tt_mjd, tt_s = mjd, seconds + np.where(civil, 0.0, tt_minus_utc)
        if self.delta_t_s is not None:
            _delta_t.check_given(
                self.delta_t_s, (MJD_ZERO + tt_mjd) + tt_s / DAY_S, self.delta_t_option
            )
            delta_t = np.full(shape, self.delta_t_s)
            sigma = np.zeros(shape)
            source = np.full(shape, _GIVEN, dtype=np.int8)
            if tt is None:
                tt_s = np.where(civil, seconds + delta_t, tt_s)
        else:
            modelled = (source == _MODEL) | (source == _EXTRAPOLATED)
            if np.any(modelled):
                if tt is None and np.any(civil):
                    # UT1 = TT - Delta T(TT): a fixed point, reached at once
                    # as Delta T changes by less than 1e-6 s per second.
                    guess = np.where(civil, seconds, tt_s)
                    for _ in range(4):
                        model, _ = self._model_delta_t(tt_mjd, guess, source)
                        guess = np.where(civil, seconds + model, tt_s)
                    tt_s = guess
                model, model_sigma = self._model_delta_t(tt_mjd, tt_s, source)
                delta_t = np.where(modelled, model, delta_t)
                sigma = np.where(modelled, model_sigma, sigma)
        # Where Delta T came first, UT1 - UTC follows from it.
        dut1 = np.where(
            civil,
            np.nan,
            np.where(np.isnan(dut1) | (self.delta_t_s is not None), tt_minus_utc - delta_t, dut1),
        )

        tt_mjd, tt_s = _normalise(tt_mjd, tt_s)
        tt1 = MJD_ZERO + tt_mjd.astype(float)
        tt2 = tt_s / DAY_S
        # UT1 = UTC + DUT1 on the UTC day (a leap second counts into it);
        # for civil dates, the date itself.
        ut1_mjd, ut1_s = _normalise(mjd, seconds + np.where(civil, 0.0, dut1))
        ut1_1 = MJD_ZERO + ut1_mjd.astype(float)
        ut1_2 = ut1_s / DAY_S
        tdb_tt = tdb_minus_tt_s(tt1 + tt2)
        tdb2 = tt2 + tdb_tt / DAY_S

        if not quiet:
            self._check_expiry(mjd, civil)
        arrays = dict(
            utc_mjd=mjd,
            utc_s=seconds,
            civil=civil,
            tt1=tt1,
            tt2=tt2,
            ut1_1=ut1_1,
            ut1_2=ut1_2,
            tdb2=tdb2,
            tdb_tt=tdb_tt,
            delta_t=delta_t,
            sigma=sigma,
            dut1=dut1,
            tt_minus_utc=np.where(civil, np.nan, tt_minus_utc),
            x=x,
            y=y,
            source=source,
        )
        return Time(self, {k: np.array(v) for k, v in arrays.items()})

    def _model_delta_t(self, tt_mjd, tt_s, source):
        """Delta T (s) and its uncertainty from the model at TT (MJD,
        seconds): before the IERS series the historical model, after it
        the model shifted to join the last value of the series."""
        year = _delta_t.decimal_year((MJD_ZERO + np.asarray(tt_mjd)) + np.asarray(tt_s) / DAY_S)
        model = _delta_t.model_s(year)
        sigma = _delta_t.historical_sigma_s(year)
        later = source == _EXTRAPOLATED
        if np.any(later):
            join = self._extrapolation_join()
            model = np.where(later, _delta_t.extrapolated_s(year, *join[:3]), model)
            sigma = np.where(later, _delta_t.extrapolation_sigma_s(year, *join), sigma)
        return model, sigma

    def _extrapolation_join(self):
        """(decimal year, Delta T s, its rate s/yr, sigma s) at the series'
        last day: where the extrapolation starts from. The rate is the
        predictions' over their last :data:`_RATE_DAYS` days."""
        if self._join is None:
            eop = self.eop
            days = min(_RATE_DAYS, eop.mjd.size - 1)
            ends = eop.mjd[[-1 - days, -1]]
            tt_minus_utc = self.leap_seconds.tai_minus_utc_days(ends) + TT_MINUS_TAI_S
            delta_t = tt_minus_utc - eop.dut1_s[[-1 - days, -1]]
            year = _delta_t.decimal_year(MJD_ZERO + ends + delta_t / DAY_S)
            rate = float((delta_t[1] - delta_t[0]) / (year[1] - year[0]))
            self._join = (float(year[1]), float(delta_t[1]), rate, float(eop.sigma_s[-1]))
        return self._join

    def _check_expiry(self, mjd, civil):
        """Warn (once) of UTC dates past the leap-second list's expiry, and
        (once) that UT1 is UTC for want of the IERS files."""
        if self.notes and not self._notes_shown:
            self._notes_shown = True
            for note in self.notes:
                self._emit(note, EarthOrientationWarning if "IERS" in note else LeapSecondWarning)
        if self.eop_missing and not self._eop_warned and np.any(~civil):
            self._eop_warned = True
            self._emit(
                "no IERS Earth orientation data found (eopc04.1962-now, "
                "finals2000A.all): UT1 is taken as UTC and the pole as fixed; "
                "pip install astropy-iers-data",
                EarthOrientationWarning,
            )
        if self._warned:
            return
        leaps = self.leap_seconds
        late = ~civil & (mjd >= leaps.expires_mjd)
        if not np.any(late):
            return
        self._warned = True
        first = int(np.min(np.where(late, mjd, np.iinfo(np.int64).max)))
        self._emit(iers.expiry_message(leaps, iso_date_of_mjd(first)), LeapSecondWarning)

    def _emit(self, message: str, category) -> None:
        if self.warn is not None:
            self.warn(message)
        else:
            warnings.warn(message, category, stacklevel=5)


_NUMBER = (int, float)
#: Python's proleptic Gregorian ordinal of MJD 0 (1858-11-17).
_ORDINAL_MJD = 678576


def _normalise_scalar(mjd: int, seconds: float):
    """:func:`_normalise` of one day and seconds, in plain numbers."""
    days = math.floor(seconds / DAY_S)
    return mjd + days, seconds - days * DAY_S


def _complete_from_tt(ts, mjd, seconds):
    return ts._from_tt(mjd, seconds)._a


def _restore_timescale(leaps, eop, dut1_s, polar_motion_arcsec, delta_t_s, eop_missing):
    ts = Timescale(
        leaps,
        "none" if eop is None else eop,
        dut1_s=dut1_s,
        polar_motion_arcsec=polar_motion_arcsec,
        delta_t_s=delta_t_s,
    )
    ts.eop_missing = eop_missing
    return ts


def _restore_time(ts, arrays):
    return Time(ts, arrays)


class Time(Frozen):
    """An instant, or an array of instants, on the UTC, TT, UT1 and TDB
    scales. Immutable; made by a :class:`Timescale`. Scalar instants give
    floats, arrays give read-only numpy arrays of the same shape.

    Julian dates: ``tt1 + tt2`` (TT), ``ut1_1 + ut1_2`` (UT1), ``tdb1 +
    tdb2`` (TDB), in two parts; ``tt``, ``ut1``, ``tdb``, ``utc_jd`` as
    single floats (about 20 microseconds of resolution today).
    Seconds: ``delta_t_s`` (TT - UT1), ``delta_t_sigma_s`` (its one-sigma
    uncertainty), ``dut1_s`` (UT1 - UTC), ``tt_minus_utc_s``,
    ``tdb_minus_tt_s``. The pole: ``polar_x_arcsec``, ``polar_y_arcsec``.
    ``eop_source``: see :data:`SOURCES`. Before 1961, where there was no
    UTC, ``dut1_s`` and ``tt_minus_utc_s`` are NaN and the "UTC" fields
    hold UT1.
    """

    __slots__ = ("_ts", "_a", "_rest")
    _ts: Timescale
    _a: dict[str, Any]
    # Works out every field when one not in ``_a`` is first asked for.
    _rest: Callable[[], dict[str, Any]] | None

    def __init__(self, ts: Timescale, arrays: dict, rest=None):
        # ``arrays``: every field (numpy arrays, or plain numbers for a
        # scalar), or with ``rest`` (called once, giving them all) only
        # those known at once.
        for value in arrays.values():
            if type(value) is np.ndarray:
                value.flags.writeable = False
        object.__setattr__(self, "_ts", ts)
        object.__setattr__(self, "_a", arrays)
        object.__setattr__(self, "_rest", rest)

    def _restored(self):
        for value in self._a.values():
            if type(value) is np.ndarray:
                value.flags.writeable = False

    def _all(self) -> dict:
        """Every field, worked out now if they were left for later."""
        rest = self._rest
        if rest is not None:
            full = rest()
            for value in full.values():
                value.flags.writeable = False
            object.__setattr__(self, "_a", full)
            object.__setattr__(self, "_rest", None)
        return self._a

    def __reduce__(self):
        return (_restore_time, (self._ts, self._all()))

    def __setattr__(self, name, value):
        raise AttributeError("Time is immutable")

    def __delattr__(self, name):
        raise AttributeError("Time is immutable")

    def _get(self, key):
        a = self._a
        if key not in a:
            a = self._all()
        value = a[key]
        if type(value) is not np.ndarray:
            return value
        return value[()] if value.ndim == 0 else value

    # -- shape ----------------------------------------------------------------------

    @property
    def timescale(self) -> Timescale:
        return self._ts

    @property
    def shape(self) -> tuple[int, ...]:
        return np.shape(self._a["tt1"])

    def __len__(self) -> int:
        if not self.shape:
            raise TypeError("a scalar Time has no length")
        return self.shape[0]

    def __getitem__(self, index: Any) -> Time:
        if not self.shape:
            raise TypeError("a scalar Time cannot be indexed")
        return Time(self._ts, {k: np.asarray(v[index]).copy() for k, v in self._all().items()})

    def __iter__(self) -> Iterator[Time]:
        for k in range(len(self)):
            yield self[k]

    def __repr__(self) -> str:
        if not self.shape:
            return f"<Time {self.utc_iso()} TT JD {self.tt:.8f}>"
        return f"<Time shape {self.shape}>"

    # -- Julian dates --------------------------------------------------------------

    tt1 = property(lambda self: self._get("tt1"), doc="TT Julian date, whole part (x.5).")
    tt2 = property(lambda self: self._get("tt2"), doc="TT Julian date, fraction (days).")
    ut1_1 = property(lambda self: self._get("ut1_1"), doc="UT1 Julian date, whole part.")
    ut1_2 = property(lambda self: self._get("ut1_2"), doc="UT1 Julian date, fraction.")
    tdb1 = property(lambda self: self._get("tt1"), doc="TDB Julian date, whole part.")
    tdb2 = property(lambda self: self._get("tdb2"), doc="TDB Julian date, fraction.")

    @property
    def tt(self) -> FloatOrArray:
        """TT Julian date (one float)."""
        return self._get("tt1") + self._get("tt2")

    @property
    def ut1(self) -> FloatOrArray:
        """UT1 Julian date (one float)."""
        return self._get("ut1_1") + self._get("ut1_2")

    @property
    def tdb(self) -> FloatOrArray:
        """TDB Julian date (one float)."""
        return self._get("tt1") + self._get("tdb2")

    @property
    def utc_jd(self) -> FloatOrArray:
        """UTC Julian date (one float; within a leap second it reads as the
        start of the next day, as UTC Julian dates cannot tell). Before
        1961: UT1."""
        return (MJD_ZERO + self._get("utc_mjd")) + self._get("utc_s") / DAY_S

    # -- differences and Earth orientation --------------------------------------------

    delta_t_s = property(lambda self: self._get("delta_t"), doc="TT - UT1, seconds.")
    delta_t_sigma_s = property(
        lambda self: self._get("sigma"), doc="One-sigma uncertainty of delta_t_s, seconds."
    )
    dut1_s = property(lambda self: self._get("dut1"), doc="UT1 - UTC, seconds (NaN before 1961).")
    tt_minus_utc_s = property(
        lambda self: self._get("tt_minus_utc"), doc="TT - UTC, seconds (NaN before 1961)."
    )
    polar_x_arcsec = property(lambda self: self._get("x"), doc="Pole x, arcseconds.")
    polar_y_arcsec = property(lambda self: self._get("y"), doc="Pole y, arcseconds.")

    @property
    def tdb_minus_tt_s(self) -> FloatOrArray:
        """TDB - TT, seconds."""
        return self._get("tdb_tt")

    @property
    def eop_source(self) -> Union[str, npt.NDArray[np.object_]]:
        """Where UT1 came from (one of :data:`SOURCES`); an array of str
        for an array Time."""
        codes = self._all()["source"]
        if np.ndim(codes) == 0:
            return SOURCES[int(codes)]
        return np.array(SOURCES, dtype=object)[codes]

    @property
    def before_utc(self) -> Union[bool, npt.NDArray[np.bool_]]:
        """True where the instant lies before 1961, when UTC began."""
        return self._get("civil")

    # -- output ------------------------------------------------------------------------

    def utc_iso(
        self, places: int | None = None, delimiter: str = "T"
    ) -> Union[str, npt.NDArray[np.object_]]:
        """ISO 8601 text of UTC ending in "Z" (UT1, without the "Z", before
        1961). ``places``: decimals of the seconds; None: as many as the
        instant needs, up to the microsecond. A leap second reads 23:59:60."""
        a = self._all()
        civil = np.ravel(a["civil"])
        if not civil.any():
            texts = iso_texts(
                a["utc_mjd"], a["utc_s"], places, delimiter, self._ts.leap_seconds, "Z"
            )
        else:
            texts = iso_texts(a["utc_mjd"], a["utc_s"], places, delimiter, self._ts.leap_seconds)
            texts = [
                text if c else text + "Z" for text, c in zip(texts, civil.tolist(), strict=True)
            ]
        if not self.shape:
            return texts[0]
        return np.array(texts, dtype=object).reshape(self.shape)

    def utc_datetime(self) -> Union[_dt.datetime, npt.NDArray[np.object_]]:
        """An aware datetime in UTC, to the microsecond (a leap second reads
        as 23:59:59.999999); years 1 to 9999 only."""

        def one(m, s):
            if s >= DAY_S:
                s = DAY_S - 1e-6
            year, month, day = (int(v) for v in date_of_mjd(m))
            if not 1 <= year <= 9999:
                raise TalvexError(f"year {year} has no datetime: use utc_iso()")
            base = _dt.datetime(year, month, day, tzinfo=_dt.timezone.utc)
            return base + _dt.timedelta(microseconds=round(s * 1e6))

        a = self._all()
        mjd = np.ravel(a["utc_mjd"])
        seconds = np.ravel(a["utc_s"])
        values = [one(int(m), float(s)) for m, s in zip(mjd, seconds, strict=True)]
        if not self.shape:
            return values[0]
        return np.array(values, dtype=object).reshape(self.shape)

    def to_astropy(self) -> Any:
        """An :class:`astropy.time.Time` on the TT scale (needs astropy),
        carrying this instant's UT1 - UTC where UTC exists."""
        from astropy.time import Time as AstropyTime

        t = AstropyTime(self._get("tt1"), self._get("tt2"), format="jd", scale="tt")
        dut1 = self._all()["dut1"]
        if np.all(np.isfinite(dut1)):
            t.delta_ut1_utc = self._get("dut1")
        return t


def iso_text(
    mjd: int, seconds: float, places=None, delimiter: str = "T", leaps: LeapSeconds | None = None
) -> str:
    """ISO 8601 text of a day (integer MJD) and seconds past its 0 h;
    ``leaps`` tells which days end with a leap second (none without). The
    same as :func:`iso_texts` gives, in plain numbers for one instant."""
    if places is None:
        scaled = round(seconds * 1e6)
        digits = 6
    else:
        digits = int(places)
        scaled = round(seconds * 10**digits)
    unit = 10**digits
    if scaled >= (int(DAY_S) - 1) * unit:  # the last second of a day, or a leap second
        length = round(float(leaps.day_length_s(mjd) if leaps else DAY_S) * unit)
        if scaled >= length:
            mjd, scaled = mjd + 1, scaled - length
    whole, fraction = divmod(scaled, unit)
    if whole >= DAY_S:  # inside the leap second
        hour, minute, second = 23, 59, 60 + (whole - int(DAY_S))
    else:
        hour, minute, second = whole // 3600, whole // 60 % 60, whole % 60
    year, month, day = (int(v) for v in date_of_mjd(mjd))
    return _iso_format(
        year, month, day, hour, minute, second, fraction, digits, places is None, delimiter
    )


def _iso_format(year, month, day, hour, minute, second, fraction, digits, trim, delimiter):
    """The text of ISO 8601 fields; ``fraction`` in units of 10^-digits s,
    its trailing zeros dropped with ``trim``."""
    date = f"{year:04d}" if 0 <= year <= 9999 else f"{year:+05d}"
    text = f"{date}-{month:02d}-{day:02d}{delimiter}{hour:02d}:{minute:02d}:{second:02d}"
    if digits:
        decimals = f"{fraction:0{digits}d}"
        if trim:
            decimals = decimals.rstrip("0")
        if decimals:
            text += "." + decimals
    return text


def iso_texts(
    mjd,
    seconds,
    places=None,
    delimiter: str = "T",
    leaps: LeapSeconds | None = None,
    suffix: str = "",
) -> list[str]:
    """ISO 8601 texts of days (integer MJDs) and seconds past their 0 h
    (flat arrays), the fields worked out for all at once: ``places``
    decimals of the seconds (None: as many as needed, to the microsecond),
    rounded half to even; ``leaps`` tells which days end with a leap second
    (23:59:60), none without; ``suffix`` ends every text ("Z")."""
    mjd = np.ravel(np.asarray(mjd, dtype=np.int64))
    seconds = np.ravel(np.asarray(seconds, dtype=float))
    digits = 6 if places is None else int(places)
    unit = 10**digits
    scaled = np.round(seconds * (1e6 if places is None else unit)).astype(np.int64)
    last = scaled >= (int(DAY_S) - 1) * unit  # the last second of a day, or a leap second
    if np.any(last):
        length = np.round(
            (leaps.day_length_s(mjd) if leaps else np.full(mjd.shape, DAY_S)) * unit
        ).astype(np.int64)
        over = last & (scaled >= length)
        mjd = np.where(over, mjd + 1, mjd)
        scaled = np.where(over, scaled - length, scaled)
    whole, fraction = np.divmod(scaled, unit)
    leap = whole >= int(DAY_S)  # inside the leap second
    hour = np.where(leap, 23, whole // 3600)
    minute = np.where(leap, 59, whole // 60 % 60)
    second = np.where(leap, 60 + (whole - int(DAY_S)), whole % 60)
    year, month, day = date_of_mjd(mjd)
    fields = (
        year.tolist(),
        month.tolist(),
        day.tolist(),
        hour.tolist(),
        minute.tolist(),
        second.tolist(),
    )
    trim = places is None
    if year.size and 0 <= year.min() and year.max() <= 9999 and "%" not in delimiter + suffix:
        # The common case in one format per text.
        if trim and not fraction.any():
            template = f"%04d-%02d-%02d{delimiter}%02d:%02d:%02d{suffix}"
            return [template % row for row in zip(*fields, strict=True)]
        if not trim:
            template = (
                f"%04d-%02d-%02d{delimiter}%02d:%02d:%02d"
                + (f".%0{digits}d" if digits else "")
                + suffix
            )
            rows = (
                zip(*fields, fraction.tolist(), strict=True)
                if digits
                else zip(*fields, strict=True)
            )
            return [template % row for row in rows]
    return [
        _iso_format(y, mo, d, h, mi, s, f, digits, trim, delimiter) + suffix
        for y, mo, d, h, mi, s, f in zip(*fields, fraction.tolist(), strict=True)
    ]
