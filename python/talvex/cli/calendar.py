# SPDX-License-Identifier: MIT
"""``talvex jd`` and ``talvex cal``: the Julian date of a proleptic
Gregorian date and time, and back."""

from __future__ import annotations

import datetime as _dt
import math
import re
import sys

from ..errors import TalvexError
from . import options


def add_parser(sub) -> None:
    """Registers ``jd`` and ``cal`` on the command line's subparsers."""
    p = sub.add_parser("jd", help="Julian date of a calendar date",
                       description="Julian date of a proleptic Gregorian date and time (no change "
                                   "of time scale: the result is on the date's own scale).")
    p.add_argument("date", help="ISO 8601, e.g. 2026-12-20T21:00:00")
    p.set_defaults(run=jd_command)

    p = sub.add_parser("cal", help="calendar date of a Julian date")
    p.add_argument("jd", type=options.finite_float, help="e.g. 2461395.375")
    p.set_defaults(run=cal_command)


#: The Julian dates that ``cal`` shows and ``jd`` reads: from the year
#: -32092 to +28142 of the proleptic Gregorian calendar, where a double
#: still resolves a Julian date to better than a millisecond.
CAL_MIN_JD = -10_000_000.0
CAL_MAX_JD = 12_000_000.0
_CAL_RANGE = "Julian dates from -10,000,000 to +12,000,000 (years -32092 to +28142)"
#: Julian date at noon of day 0 of Python's proleptic Gregorian ordinals
#: (0001-01-01 is ordinal 1 and noon of it JD 1721426).
_ORDINAL_NOON_JD = 1721425
_DAYS_PER_400_YEARS = 146097  # the Gregorian calendar repeats every 400 years
_MS_PER_DAY = 86_400_000


def _day_number(year: int, month: int, day: int) -> int:
    """Julian day number (the Julian date at noon) of a proleptic Gregorian
    date of any year, through the 400-year period of the calendar."""
    cycles, year_in_cycle = divmod(year - 1, 400)
    try:
        ordinal = _dt.date(year_in_cycle + 1, month, day).toordinal()
    except ValueError as exc:
        raise TalvexError(f"{year}-{month:02d}-{day:02d} is not a calendar date ({exc})") from None
    return ordinal + cycles * _DAYS_PER_400_YEARS + _ORDINAL_NOON_JD


def _date_of_day_number(number: int) -> tuple[int, int, int]:
    cycles, rest = divmod(number - _ORDINAL_NOON_JD - 1, _DAYS_PER_400_YEARS)
    date = _dt.date.fromordinal(rest + 1)
    return date.year + 400 * cycles, date.month, date.day


def _read_calendar_date(text: str) -> tuple[int, int, int, float]:
    """Year, month, day and seconds from midnight (UTC, the offset
    applied, so possibly outside 0 to 86400) of an ISO 8601 date, by the
    time scales' reader; signed and long years (-4713-11-24, +10000-01-01,
    0000-03-01) are read too. A leap second 23:59:60 has the Julian date of
    the next day's 00:00:00, as UTC Julian dates cannot tell them apart."""
    from ..isodates import parse_iso_fields

    long_year = re.match(r"\s*[+-]?\d{7,}-", text)
    if long_year:
        raise TalvexError(f"the year of {text!r} lies outside {_CAL_RANGE}")
    year, month, day, hour, minute, second, offset = parse_iso_fields(text)
    return year, month, day, hour * 3600 + minute * 60 + second - offset


def jd_command(args) -> int:
    year, month, day, seconds = _read_calendar_date(args.date)
    if not -400_000 < year < 400_000:
        raise TalvexError(f"the year of {args.date!r} lies outside {_CAL_RANGE}")
    jd = (_day_number(year, month, day) - 0.5) + seconds / (_MS_PER_DAY / 1000)
    if not CAL_MIN_JD <= jd <= CAL_MAX_JD:
        raise TalvexError(f"{args.date!r} lies outside {_CAL_RANGE}")
    sys.stdout.write(f"{jd:.8f}".rstrip("0").rstrip(".") + "\n")
    return 0


def calendar_text(year: int, month: int, day: int, milliseconds: int) -> str:
    """ISO 8601 text of a date and the milliseconds since its midnight; years
    outside 1 to 9999 signed and at least four digits (-4713, +0000,
    +10000)."""
    seconds, ms = divmod(milliseconds, 1000)
    year_text = f"{year:04d}" if 1 <= year <= 9999 else f"{year:+05d}"
    text = (f"{year_text}-{month:02d}-{day:02d}T{seconds // 3600:02d}:"
            f"{seconds // 60 % 60:02d}:{seconds % 60:02d}")
    return text + (f".{ms:03d}" if ms else "")


def cal_command(args) -> int:
    if not CAL_MIN_JD <= args.jd <= CAL_MAX_JD:
        raise TalvexError(f"JD {args.jd!r} has no calendar date here: give one of {_CAL_RANGE}")
    # The civil day runs from midnight (JD ending in .5) to midnight.
    number = math.floor(args.jd + 0.5)
    milliseconds = round((args.jd + 0.5 - number) * _MS_PER_DAY)
    if milliseconds >= _MS_PER_DAY:
        number, milliseconds = number + 1, milliseconds - _MS_PER_DAY
    sys.stdout.write(calendar_text(*_date_of_day_number(number), milliseconds) + "\n")
    return 0
