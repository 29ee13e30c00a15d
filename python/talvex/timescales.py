# SPDX-License-Identifier: MIT
"""UTC, TT and UT1 for the command line: one :class:`Instant` at a time.

The place computations take a TT Julian date, ``delta_t`` = TT - UT1 in
seconds, and the pole's x, y in arcseconds. The instants come from a
:class:`talvex.timelib.Timescale` (leap seconds, the IERS series of UT1 -
UTC and polar motion, and the Delta T model outside them; see that module):

* a UTC date (``--date``, ``--jd``): TT = UTC + (TAI - UTC) + 32.184 s, UT1
  = UTC + (UT1 - UTC); before 1961, when there was no UTC, the date is read
  as UT1 and TT = UT1 + Delta T;
* a TT or UT1 Julian date (``--tt``, ``--ut1``), the other scales found
  the same way; both together are taken as given.

Overrides: ``dut1`` (UT1 - UTC in seconds), ``delta_t`` (TT - UT1 in
seconds: the dates are then read as TT, and UTC does not enter), the pole
``polar_motion`` (x, y in arcseconds), and ``eop="none"`` (UT1 = UTC, no
polar motion).
"""

from __future__ import annotations

import dataclasses
import datetime as _dt
import math
import time
from typing import TYPE_CHECKING

from . import iers
from .calendar import mjd_of_date
from .constants import DAY_S, J2000_JD, TT_MINUS_TAI_S
from .errors import TalvexError
from .iers import LeapSeconds

if TYPE_CHECKING:
    from .timelib import Time

#: 2000-01-01T12:00:00, J2000.0 (on whatever scale the date is).
_J2000 = _dt.datetime(2000, 1, 1, 12, 0, 0)

__all__ = [
    "Instant",
    "LeapSeconds",
    "from_utc",
    "from_tt",
    "from_ut1",
    "from_datetime",
    "now",
    "make_timescale",
    "parse_iso",
    "jd_from_datetime",
    "format_jd_utc",
    "tt_minus_utc",
]


def jd_from_datetime(moment: _dt.datetime) -> float:
    """Julian date of a naive calendar instant (proleptic Gregorian), in the
    same time scale as the instant."""
    delta = moment - _J2000
    return J2000_JD + delta.days + (delta.seconds + delta.microseconds * 1e-6) / DAY_S


def datetime_from_jd(jd: float) -> _dt.datetime:
    """Naive calendar instant of a Julian date, to the microsecond."""
    return _J2000 + _dt.timedelta(days=jd - J2000_JD)


def parse_iso(text: str) -> _dt.datetime:
    """A naive UTC datetime from ISO 8601 text (the time scales' reader,
    :func:`talvex.timelib.parse_iso_fields`): a date, or a date and time
    with an optional ``Z`` or UTC offset (an offset is converted to UTC).
    A datetime cannot hold a leap second: 23:59:60.x reads as 00:00:00.x
    of the next day (see :func:`read_moment` for the exact instant); years
    outside 1 to 9999 raise ValueError."""
    from .timelib import parse_iso_fields

    year, month, day, hour, minute, second, offset = parse_iso_fields(text)
    return _dt.datetime(year, month, day) + _dt.timedelta(
        seconds=hour * 3600 + minute * 60 - offset, microseconds=round(second * 1e6)
    )


def read_moment(text: str, option: str, zone: str | None = None, as_tt: bool = False):
    """(day as integer MJD, seconds past its 0 h) of a date option's value:
    UTC (TT with ``as_tt``), read in ``zone`` when it gives no offset, any
    year; a leap second 23:59:60 kept (86400 or more seconds)."""
    from . import localtime

    try:
        iso = localtime.as_utc_text(text, zone)
    except (OverflowError, ValueError):
        raise TalvexError(
            f"{option} {text!r} lies outside the years 1 to 9999 once converted "
            "to UTC: give a date in that range"
        ) from None
    year, month, day, hour, minute, second, offset = localtime.read_fields(iso)
    offset = offset or 0
    leap = second >= 60.0 and not as_tt
    seconds = hour * 3600 + minute * 60 + (second - 1.0 if leap else second) - offset
    days, seconds = divmod(seconds, DAY_S)
    if leap and seconds < DAY_S - 1.0:
        # a leap second ends a UTC day; another :60 is no time at all
        raise TalvexError(
            f"{option} {text!r} names a leap second, but UTC has none then: a "
            "leap second ends a UTC day, at 23:59:60"
        )
    mjd = mjd_of_date(year, month, day) + int(days)
    return mjd, seconds + (1.0 if leap else 0.0)


def iso_text_of(mjd: int, seconds: float) -> str:
    """ISO 8601 UTC text of a (MJD, seconds) moment, a leap second (86400
    seconds or more) as 23:59:60, for the time scales to read back."""
    from .timelib import iso_text

    if seconds >= DAY_S:
        return iso_text(mjd, seconds - 1.0)[:17] + "60" + iso_text(mjd, seconds - 1.0)[19:] + "Z"
    return iso_text(mjd, seconds) + "Z"


def moment_jd(moment) -> float:
    """The Julian date of a (MJD, seconds) moment, on its own scale."""
    return iers.MJD_ZERO + moment[0] + moment[1] / DAY_S


def format_jd_utc(jd: float) -> str:
    """ISO 8601 text, to the second, of a Julian date."""
    moment = datetime_from_jd(jd + 0.5 / DAY_S)
    return moment.replace(microsecond=0).isoformat()


@dataclasses.dataclass(frozen=True)
class Instant:
    """One moment on the scales the computations need."""

    utc_jd: float | None  # None when UTC does not enter (TT and UT1 given, or before 1961)
    tt_jd: float
    ut1_jd: float
    #: TT - UT1 in seconds, kept apart from the two dates so that it carries
    #: no rounding of Julian-date differences (about 20 microseconds).
    delta_t: float
    #: Set when the leap-second list does not vouch for this instant; the
    #: caller shows it once the instant has been used.
    warning: str | None = None
    #: The pole, arcseconds (zero where unknown).
    polar_x_arcsec: float = 0.0
    polar_y_arcsec: float = 0.0
    #: UT1 - UTC in seconds (None without UTC).
    dut1_s: float | None = None
    #: One-sigma uncertainty of delta_t, seconds (None: as given).
    delta_t_sigma_s: float | None = None
    #: Where UT1 came from: see :data:`talvex.timelib.SOURCES`.
    eop_source: str = "given"
    #: The instant as text (UTC with "Z", or marked "TT" or "UT1").
    text: str | None = None
    #: The :class:`talvex.timelib.Time` behind it, when there is one.
    time: Time | None = dataclasses.field(default=None, compare=False, repr=False)

    @property
    def label(self) -> str:
        """The instant as ISO text in UTC, or as TT when UTC is unknown."""
        if self.text is not None:
            return self.text
        if self.utc_jd is not None:
            return format_jd_utc(self.utc_jd) + "Z"
        return f"TT JD {self.tt_jd:.6f}"

    @property
    def polar_motion(self) -> tuple[float, float]:
        """(x, y) of the pole in arcseconds."""
        return self.polar_x_arcsec, self.polar_y_arcsec


def make_timescale(
    eop: str = "iers",
    dut1: float | None = None,
    delta_t: float | None = None,
    polar_motion: tuple[float, float] | None = None,
    leaps: LeapSeconds | None = None,
):
    """A time scale whose warnings are kept for the caller (``.warnings``)
    instead of being issued."""
    from .timelib import Timescale

    ts = Timescale(leaps, eop, dut1_s=dut1, polar_motion_arcsec=polar_motion, delta_t_s=delta_t)
    ts.warnings = []
    ts.warn = ts.warnings.append
    ts.delta_t_option = "--delta-t"
    return ts


def _warning(ts) -> str | None:
    """The command line's lines for the time scale's warnings, one each."""
    kept = getattr(ts, "warnings", None)
    return "\n".join(f"talvex: warning: {' '.join(k.split())}" for k in kept) if kept else None


def _scalar(value):
    value = float(value)
    return value if math.isfinite(value) else None


def instant_of(t, ts, text: str | None = None) -> Instant:
    """The :class:`Instant` of a scalar Time ``t`` made by ``ts``."""
    if text is None:
        iso = t.utc_iso()
        text = iso if not t.before_utc else iso + " UT1"
    utc = None if t.before_utc else float(t.utc_jd)
    sigma = float(t.delta_t_sigma_s)
    return Instant(
        utc,
        float(t.tt),
        float(t.ut1),
        float(t.delta_t_s),
        _warning(ts),
        float(t.polar_x_arcsec),
        float(t.polar_y_arcsec),
        _scalar(t.dut1_s),
        None if t.eop_source == "given" else sigma,
        t.eop_source,
        text,
        t,
    )


def _default_ts(dut1, leaps, ts):
    if ts is not None:
        return ts
    return make_timescale("iers", dut1=dut1, leaps=leaps)


def tt_minus_utc(utc_jd: float, leaps: LeapSeconds | None = None) -> float:
    """TT - UTC in seconds at a UTC Julian date: TAI - UTC + 32.184 s."""
    leaps = leaps or LeapSeconds.load()
    return leaps.tai_minus_utc(utc_jd) + TT_MINUS_TAI_S


def _split_utc_jd(utc_jd: float):
    mjd = math.floor(utc_jd - iers.MJD_ZERO)
    seconds = (utc_jd - iers.MJD_ZERO - mjd) * DAY_S
    # A single double resolves about 20 microseconds today: round to that,
    # so that whole seconds given as Julian dates print as whole seconds.
    return mjd, round(seconds, 5)


def from_utc(
    utc_jd: float, dut1: float | None = None, leaps: LeapSeconds | None = None, ts=None
) -> Instant:
    """The instant at a UTC Julian date; ``dut1`` = UT1 - UTC in seconds,
    None for the IERS series."""
    check_dut1(dut1)
    ts = _default_ts(dut1, leaps, ts)
    mjd, seconds = _split_utc_jd(utc_jd)
    return instant_of(ts._from_utc(mjd, seconds), ts)


def from_datetime(
    moment: _dt.datetime, dut1: float | None = None, leaps: LeapSeconds | None = None, ts=None
) -> Instant:
    """The instant at a naive UTC datetime, to its microsecond."""
    check_dut1(dut1)
    ts = _default_ts(dut1, leaps, ts)
    mjd = mjd_of_date(moment.year, moment.month, moment.day)
    seconds = moment.hour * 3600 + moment.minute * 60 + moment.second + moment.microsecond * 1e-6
    return instant_of(ts._from_utc(mjd, seconds), ts)


def from_iso(text: str, ts, as_tt: bool = False) -> Instant:
    """The instant of ISO 8601 text: UTC (a leap second's 23:59:60 and any
    fraction of a second kept), or TT with ``as_tt``."""
    if not as_tt:
        return instant_of(ts.utc(text), ts)
    from .timelib import iso_text, parse_iso_fields

    year, month, day, hour, minute, second, offset = parse_iso_fields(text)
    seconds = hour * 3600 + minute * 60 + second - offset
    mjd, seconds = divmod(seconds, DAY_S)
    mjd = int(mjd) + mjd_of_date(year, month, day)
    return instant_of(ts._from_tt(mjd, seconds), ts, iso_text(mjd, seconds) + " TT")


def from_tt(
    tt_jd: float,
    ut1_jd: float | None = None,
    dut1: float | None = None,
    leaps: LeapSeconds | None = None,
    ts=None,
) -> Instant:
    """The instant at a TT Julian date. With ``ut1_jd`` both scales are as
    given and the leap-second list is not consulted; otherwise UTC is found
    from the list and UT1 from the time scale."""
    check_dut1(dut1)
    if ut1_jd is not None:
        return Instant(None, tt_jd, ut1_jd, (tt_jd - ut1_jd) * DAY_S, text=f"TT JD {tt_jd:.6f}")
    ts = _default_ts(dut1, leaps, ts)
    t = ts.tt_jd(tt_jd)
    text = None if ts.delta_t_s is None else f"TT JD {tt_jd:.6f}"
    return instant_of(t, ts, text)


def from_ut1(
    ut1_jd: float, dut1: float | None = None, leaps: LeapSeconds | None = None, ts=None
) -> Instant:
    """The instant at a UT1 Julian date, the other scales from the time scale."""
    check_dut1(dut1)
    ts = _default_ts(dut1, leaps, ts)
    return instant_of(ts.ut1_jd(ut1_jd), ts)


def now(dut1: float | None = None, leaps: LeapSeconds | None = None, ts=None) -> Instant:
    """The present instant by the system clock."""
    check_dut1(dut1)
    ts = _default_ts(dut1, leaps, ts)
    unix = time.time()
    days = math.floor(unix / DAY_S)
    return instant_of(ts._from_utc(40587 + days, round(unix - days * DAY_S, 6)), ts)


def check_dut1(dut1: float | None) -> None:
    if dut1 is not None and not -0.9 <= dut1 <= 0.9:
        raise TalvexError(
            f"--dut1 {dut1:g} is not a UT1 - UTC value: it lies within +-0.9 s "
            "(IERS Bulletin A gives it)"
        )


def describe(instant: Instant) -> str:
    """The time scales of an instant for a listing's header: Delta T with
    its uncertainty and origin, UT1 - UTC and the pole."""
    source = instant.eop_source
    parts = [f"TT JD {instant.tt_jd:.6f}", _delta_t_text(instant)]
    if instant.dut1_s is not None:
        parts.append(f"DUT1 {instant.dut1_s:+.4f} s")
    x, y = instant.polar_motion
    if (x, y) != (0.0, 0.0) or source in ("measured", "predicted"):
        parts.append(f'pole x {x:+.4f}" y {y:+.4f}"')
    return "  ".join(parts)


def _delta_t_text(instant: Instant) -> str:
    sigma = instant.delta_t_sigma_s
    if sigma is None or sigma == 0.0:
        return f"ΔT {instant.delta_t:.3f} s ({instant.eop_source})"
    decimals = min(6, max(0, 1 - math.floor(math.log10(sigma))))
    return f"ΔT {instant.delta_t:.{decimals}f} s ± {sigma:.{decimals}f} s ({instant.eop_source})"


def describe_span(first: Instant, last: Instant) -> str:
    """Delta T at the first and last instants of a table, for its header."""
    start, end = _delta_t_text(first), _delta_t_text(last)
    return start if start == end else f"{start} at the start, {end} at the end"


def as_json(instant: Instant) -> dict:
    """The time scales of an instant for a JSON document."""
    t = instant.time
    if t is not None:
        utc = None if t.before_utc else t.utc_iso()
    else:
        utc = instant.label if instant.utc_jd is not None else None
    return {
        "utc": utc,
        "utc_jd": instant.utc_jd,
        "tt_jd": instant.tt_jd,
        "ut1_jd": instant.ut1_jd,
        "delta_t_s": instant.delta_t,
        "delta_t_sigma_s": instant.delta_t_sigma_s,
        "dut1_s": instant.dut1_s,
        "polar_x_arcsec": instant.polar_x_arcsec,
        "polar_y_arcsec": instant.polar_y_arcsec,
        "eop_source": instant.eop_source,
    }
