# SPDX-License-Identifier: MIT
"""The calendar: proleptic Gregorian dates <-> day numbers and Julian dates.

One set of integer formulas serves every date the library reads or
prints: the time scales (integer MJDs of UTC days), the leap-second and
IERS files, the ephemeris files' titles and ``talvex jd`` / ``talvex cal``.

* The calendar is the Gregorian one throughout, extended backwards with
  no switch to the Julian calendar (1582 October 4 is JD 2299149.5), and
  with astronomical year numbering: year 0 is 1 BC, year -1 is 2 BC.
* A day number is the Julian day number: the Julian date at noon of the
  civil day. A Julian date counts days from noon, so a civil day runs from
  its day number - 0.5 to its day number + 0.5.
* Months outside 1-12 and days outside the month roll over, as the
  arithmetic gives (month 13 is January of the next year, day 0 the last
  day of the previous month), for any year.

The day-number functions take Python integers or numpy integer arrays of
any shape alike, with no numpy import here (``talvex jd`` starts without
it). The formulas count days in eras of 400 years (146097 days, after
which the Gregorian calendar repeats) from 1 March of year 0, the month
lengths of March to February by the rule (153 m + 2) // 5 (Richards,
in the Explanatory Supplement to the Astronomical Almanac, 3rd ed., 2013,
sec. 15.11). Floor divisions keep them exact before the year 0 too.
"""

from __future__ import annotations

from .constants import MJD_ZERO
from .errors import TalvexError

__all__ = [
    "day_number",
    "date_of_day_number",
    "mjd_of_date",
    "date_of_mjd",
    "iso_date_of_mjd",
    "julian_date",
    "calendar_date",
    "month_days",
    "MIN_JD",
    "MAX_JD",
    "RANGE_TEXT",
    "julian_date_of_iso",
    "iso_of_julian_date",
    "date_text",
]

#: Days in 400 Gregorian years, the calendar's period.
DAYS_PER_400_YEARS = 146097
#: Day number of 1 March of the year 0 (proleptic Gregorian), where the
#: 400-year eras begin.
_MARCH_0_DAY_NUMBER = 1721120
#: Day number of MJD 0 (the MJD counts days from the midnight that opens it).
_MJD_DAY_NUMBER = int(MJD_ZERO + 0.5)

#: The Julian dates read and shown as calendar text: the years -32092 to
#: +28142, where a Julian date in one double still resolves a millisecond.
MIN_JD = -10_000_000.0
MAX_JD = 12_000_000.0
RANGE_TEXT = "Julian dates from -10,000,000 to +12,000,000 (years -32092 to +28142)"
_MS_PER_DAY = 86_400_000


def day_number(year, month, day):
    """Julian day number (the Julian date at noon) of a proleptic Gregorian
    date; integers or integer arrays; months and days roll over."""
    year = year + (month - 1) // 12
    month = (month - 1) % 12 + 1
    y = year - (month <= 2)  # the year counted from March
    era = y // 400
    year_of_era = y - era * 400
    day_of_year = (153 * ((month + 9) % 12) + 2) // 5
    day_of_era = year_of_era * 365 + year_of_era // 4 - year_of_era // 100 + day_of_year
    return era * DAYS_PER_400_YEARS + day_of_era + (day - 1) + _MARCH_0_DAY_NUMBER


def date_of_day_number(number):
    """(year, month, day) of Julian day numbers; integers or integer arrays."""
    z = number - _MARCH_0_DAY_NUMBER
    era = z // DAYS_PER_400_YEARS
    day_of_era = z - era * DAYS_PER_400_YEARS
    year_of_era = (
        day_of_era - day_of_era // 1460 + day_of_era // 36524 - day_of_era // 146096
    ) // 365
    day_of_year = day_of_era - (365 * year_of_era + year_of_era // 4 - year_of_era // 100)
    mp = (5 * day_of_year + 2) // 153  # months from March
    day = day_of_year - (153 * mp + 2) // 5 + 1
    month = mp + 3 - 12 * (mp >= 10)
    year = year_of_era + era * 400 + (month <= 2)
    return year, month, day


def mjd_of_date(year, month, day):
    """Modified Julian Date (an integer: the day's 0 h) of a proleptic
    Gregorian date; integers or integer arrays; months and days roll over."""
    return day_number(year, month, day) - _MJD_DAY_NUMBER


def date_of_mjd(mjd):
    """(year, month, day) of integer MJDs; integers or integer arrays."""
    return date_of_day_number(mjd + _MJD_DAY_NUMBER)


def iso_date_of_mjd(mjd: int) -> str:
    """ISO 8601 date (YYYY-MM-DD, see :func:`date_text`) of an integer MJD."""
    return date_text(*(int(v) for v in date_of_mjd(int(mjd))))


def julian_date(year: int, month: int, day: int, hour: float = 0.0) -> float:
    """Julian date of a date and the hours since its midnight (added as a
    fraction of a day, so outside 0-24 it rolls over too); on the date's
    own time scale."""
    return (day_number(year, month, day) - 0.5) + hour / 24.0


def calendar_date(jd: float) -> tuple[int, int, int, float]:
    """(year, month, day, hour) of a Julian date, the hour in [0, 24)."""
    whole = (jd + 0.5) // 1.0
    hour = ((jd + 0.5) - whole) * 24.0
    year, month, day = date_of_day_number(int(whole))
    return year, month, day, hour


def month_days(year, month):
    """Days in a month (1-12) of the proleptic Gregorian calendar; integers
    or integer arrays."""
    return day_number(year, month + 1, 1) - day_number(year, month, 1)


def date_text(year: int, month: int, day: int, milliseconds: int | None = None) -> str:
    """ISO 8601 text of a date (and of the milliseconds since its midnight,
    if given, to the second and the millisecond where there is one); years
    outside 1 to 9999 signed and at least four digits (-4713, +0000,
    +10000)."""
    year_text = f"{year:04d}" if 1 <= year <= 9999 else f"{year:+05d}"
    text = f"{year_text}-{month:02d}-{day:02d}"
    if milliseconds is None:
        return text
    seconds, ms = divmod(milliseconds, 1000)
    text += f"T{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
    return text + (f".{ms:03d}" if ms else "")


def julian_date_of_iso(text: str) -> float:
    """The Julian date of ISO 8601 text (a date, or a date and time with an
    optional ``Z`` or offset, which is applied), on the date's own scale;
    signed and long years (-4713-11-24, +10000-01-01, 0000-03-01) are read
    too. A leap second 23:59:60 has the Julian date of the next day's
    00:00:00, as UTC Julian dates cannot tell them apart. TalvexError for
    text that is not a date or a date outside :data:`RANGE_TEXT`."""
    import re

    from .isodates import parse_iso_fields

    if re.match(r"\s*[+-]?\d{7,}-", text):
        raise TalvexError(f"the year of {text!r} lies outside {RANGE_TEXT}")
    year, month, day, hour, minute, second, offset = parse_iso_fields(text)
    if not -400_000 < year < 400_000:
        raise TalvexError(f"the year of {text!r} lies outside {RANGE_TEXT}")
    seconds = hour * 3600 + minute * 60 + second - offset
    jd = (day_number(year, month, day) - 0.5) + seconds / (_MS_PER_DAY / 1000)
    if not MIN_JD <= jd <= MAX_JD:
        raise TalvexError(f"{text!r} lies outside {RANGE_TEXT}")
    return jd


def iso_of_julian_date(jd: float) -> str:
    """ISO 8601 text of a Julian date, to the millisecond (whole seconds
    shown without a fraction); TalvexError outside :data:`RANGE_TEXT`."""
    if not MIN_JD <= jd <= MAX_JD:
        raise TalvexError(f"JD {jd!r} has no calendar date here: give one of {RANGE_TEXT}")
    # The civil day runs from midnight (JD ending in .5) to midnight.
    number = int((jd + 0.5) // 1.0)
    milliseconds = round((jd + 0.5 - number) * _MS_PER_DAY)
    if milliseconds >= _MS_PER_DAY:
        number, milliseconds = number + 1, milliseconds - _MS_PER_DAY
    year, month, day = date_of_day_number(number)
    return date_text(year, month, day, milliseconds)
