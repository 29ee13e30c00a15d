# SPDX-License-Identifier: MIT
"""The ISO 8601 date reader of the time scales and the command line:
fields only, checked against the proleptic Gregorian calendar, without
numpy (``talvex jd`` reads a date and starts without it)."""

from __future__ import annotations

import re

from .calendar import month_days
from .errors import TalvexError

_ISO = re.compile(
    r"^\s*([+-]?\d{4,6})-(\d{1,2})-(\d{1,2})"
    r"(?:[T ](\d{1,2}):(\d{2})(?::(\d{2}(?:[.,]\d*)?))?)?"
    r"\s*(Z|[+-]\d{2}(?::?\d{2})?)?\s*$",
    re.I,
)


def parse_iso_fields(text: str):
    """(year, month, day, hour, minute, second, offset in seconds) of ISO
    8601 text; the offset is the zone's lead on UTC."""
    found = _ISO.match(text) if isinstance(text, str) else None
    if not found:
        raise TalvexError(
            f"cannot read the date {text!r}: write it in ISO 8601, e.g. "
            "2026-12-20T21:00:00 (UTC), 2026-12-20T21:00:00.25Z or 2026-12-20"
        )
    year, month, day = int(found.group(1)), int(found.group(2)), int(found.group(3))
    hour = int(found.group(4) or 0)
    minute = int(found.group(5) or 0)
    second = float((found.group(6) or "0").replace(",", "."))
    if not (1 <= month <= 12 and 1 <= day <= month_days(year, month)):
        raise TalvexError(
            f"the date {text!r} does not exist: {year}-{month:02d}-{day:02d} is not a calendar date"
        )
    if not (hour <= 23 and minute <= 59 and second < 61.0):
        raise TalvexError(
            f"the time of {text!r} does not exist: hours 0-23, minutes and "
            "seconds 0-59 (60 only in a leap second)"
        )
    zone = found.group(7)
    offset = 0
    if zone and zone.upper() != "Z":
        digits = zone[1:].replace(":", "")
        offset = int(digits[:2]) * 3600 + int(digits[2:4] or 0) * 60
        offset = -offset if zone[0] == "-" else offset
    return year, month, day, hour, minute, second, offset
