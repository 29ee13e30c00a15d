# SPDX-License-Identifier: MIT
"""Dates as people write them, in a time zone of the system's zoneinfo.

``to_utc`` turns the text of a date option into an aware UTC datetime, and
``utc_text`` into ISO 8601 UTC text that keeps a leap second (23:59:60):

* ``now``: the system clock; ``today`` and ``tomorrow``: 00:00 of that
  day, ``tonight``: 22:00 of today, on the zone's clock;
* ISO 8601 (``2026-12-21T22:00``, ``2026-12-21 22:00:30``, ``2026-12-21``)
  with an optional ``Z`` or UTC offset, which then says where the clock is,
  read by the time scales' own reader (:func:`talvex.timelib.parse_iso_fields`);
* without an offset, the clock time is read in ``zone`` (an IANA name such
  as ``Europe/Paris``, ``local`` for the system's own zone, or None for
  UTC). A time that the zone's clocks skip (the spring-forward hour) or
  show twice (the autumn hour) is refused with the two readings, so that
  the user gives the offset.

Only the instant leaves this module: the computations never see a zone,
so a zone shifts what is displayed and nothing else.
"""

from __future__ import annotations

import datetime as _dt
import math
import os
import pathlib
import re

from .errors import TalvexError

UTC = _dt.timezone.utc
#: The words a date option takes beside ISO 8601: the clock time each names
#: on its day (days after today, hours), "now" being the system clock.
WORDS = {"today": (0, 0), "tomorrow": (1, 0), "tonight": (0, 22)}
_FORMS = (
    "2026-12-21T22:00, 2026-12-21 22:00 or 2026-12-21 (in --tz, else UTC), "
    "2026-12-21T21:00Z, now, today, tonight or tomorrow"
)


def zone(name: str | None) -> _dt.tzinfo:
    """The zone called ``name``: None or "UTC" for UTC, "local" for the
    system's (``$TZ``, else ``/etc/localtime``), else an IANA name."""
    if name is None or name.strip().upper() in ("UTC", "Z"):
        return UTC
    import zoneinfo  # here: UTC, every date's default, needs no zone database

    name = name.strip()
    if name.lower() == "local":
        configured = os.environ.get("TZ", "").lstrip(":")
        if configured:
            return zone(configured)
        try:
            with open("/etc/localtime", "rb") as handle:
                return zoneinfo.ZoneInfo.from_file(handle, key="localtime")
        except (OSError, ValueError):
            return UTC
    try:
        if name.startswith("/") or ".." in pathlib.PurePosixPath(name).parts:
            raise ValueError(name)
        return zoneinfo.ZoneInfo(name)
    except (zoneinfo.ZoneInfoNotFoundError, ValueError, OSError):
        raise TalvexError(
            f"unknown time zone {name!r}: give an IANA name such as Europe/Paris "
            "or America/New_York (the system's list is in /usr/share/zoneinfo), "
            "local, or UTC"
        ) from None


def _word(text: str, zone_name: str | None) -> _dt.datetime | None:
    """The instant of "now", "today", "tomorrow" or "tonight" (aware, UTC),
    None for other text."""
    word = text.strip().lower()
    if word == "now":
        return _dt.datetime.now(UTC)
    if word not in WORDS:
        return None
    days, hour = WORDS[word]
    where = zone(zone_name)
    today = _dt.datetime.now(where).date() + _dt.timedelta(days=days)
    return _wall_to_utc(_dt.datetime(today.year, today.month, today.day, hour), where, zone_name)


def read_fields(text: str):
    """(year, month, day, hour, minute, second, offset in seconds or None)
    of ISO 8601 text, by the time scales' reader; None as offset when the
    text gives no zone (then it is clock time)."""
    from .timelib import parse_iso_fields

    if not isinstance(text, str):
        raise TalvexError(f"cannot read the date {text!r}: write it in ISO 8601, e.g. {_FORMS}")
    try:
        fields = parse_iso_fields(text)
    except TalvexError as exc:
        if "does not exist" in str(exc):
            raise
        raise TalvexError(
            f"cannot read the date {text!r}: write it in ISO 8601, e.g. {_FORMS}"
        ) from None
    found = re.search(r"(Z|[+-]\d{2}(?::?\d{2})?)\s*$", text.strip(), re.IGNORECASE)
    # A trailing "-05" is a zone only after a time (2026-12-21 ends in a day).
    zoned = found is not None and (
        "T" in text.upper() or " " in text.strip() or text.strip().upper().endswith("Z")
    )
    return (*fields[:6], fields[6] if zoned else None)


def utc_text(text: str, zone_name: str | None = None) -> str:
    """ISO 8601 UTC text ("...+00:00") of the instant ``text`` names, read
    in ``zone_name`` when it gives no offset. A leap second stays 23:59:60
    (in a zone: the second before the clock's next minute, as 00:59:60+01:00
    in Paris); the time scales check that it exists."""
    moment = _word(text, zone_name)
    if moment is not None:
        return moment.replace(tzinfo=None).isoformat() + "+00:00"
    year, month, day, hour, minute, second, offset = read_fields(text)
    leap = second >= 60.0
    whole = math.floor(second)
    micro = round((second - whole) * 1e6)
    if micro >= 1_000_000:
        whole, micro = whole + 1, micro - 1_000_000
    if not 1 <= year <= 9999:
        if offset is None and zone(zone_name) is not UTC:
            raise OverflowError(year)
        return text  # beyond datetime: the time scales read the text itself
    if leap:
        whole -= 1
    wall = _dt.datetime(year, month, day, hour, minute, int(whole), micro)
    if offset is not None:
        moment = (wall - _dt.timedelta(seconds=offset)).replace(tzinfo=UTC)
    else:
        moment = _wall_to_utc(wall, zone(zone_name), zone_name)
    iso = moment.replace(tzinfo=None).isoformat(timespec="microseconds")
    if leap:  # the second after :59 is the leap second, 60
        if not iso[17:19] == "59":
            raise TalvexError(
                f"{text!r} names a leap second, but UTC has none then: a leap "
                "second ends a UTC day, at 23:59:60"
            )
        iso = iso[:17] + "60" + iso[19:]
    return iso + "+00:00"


def to_utc(text: str, zone_name: str | None = None) -> _dt.datetime:
    """The instant that ``text`` names, as an aware UTC datetime (see the
    module's note for the forms; a leap second reads as the next second)."""
    moment = _word(text, zone_name)
    if moment is not None:
        return moment
    iso = utc_text(text, zone_name)
    leap = iso[17:19] == "60"
    if leap:
        iso = iso[:17] + "59" + iso[19:]
    moment = _dt.datetime.fromisoformat(iso)
    return moment + _dt.timedelta(seconds=1) if leap else moment


def _wall_to_utc(moment: _dt.datetime, where: _dt.tzinfo, zone_name: str | None) -> _dt.datetime:
    """The UTC instant of the naive clock time ``moment`` in ``where``;
    refused when the zone's clocks skip it or show it twice."""
    if where is UTC:
        return moment.replace(tzinfo=UTC)
    first = moment.replace(tzinfo=where, fold=0)
    second = moment.replace(tzinfo=where, fold=1)
    readings = {first.astimezone(UTC), second.astimezone(UTC)}
    back = first.astimezone(UTC).astimezone(where).replace(tzinfo=None)
    if back != moment:
        raise TalvexError(
            f"{moment.isoformat(sep=' ')} does not occur in {zone_name}: its clocks "
            "skip that hour; give the UTC offset, e.g. "
            f"{moment.isoformat()}{first.strftime('%z')[:3]}:00"
        )
    if len(readings) > 1:
        offsets = " or ".join(sorted(d.strftime("%z") for d in (first, second)))
        raise TalvexError(
            f"{moment.isoformat(sep=' ')} occurs twice in {zone_name} (UTC offset "
            f"{offsets}): add the offset to the date"
        )
    return first.astimezone(UTC)


def display_label(label: str, zone_name: str | None) -> str:
    """A UTC label of the time scales ("2026-12-21T21:00:00.125Z", a leap
    second "...T23:59:60Z") as the clock time in ``zone_name`` with its
    offset, keeping the label's decimals, so that both are rounded alike;
    the label itself for UTC or a label of another scale."""
    if zone_name is None or not label.endswith("Z"):
        return label
    where = zone(zone_name)
    if where is UTC:
        return label
    body = label[:-1]
    leap = body[17:19] == "60"
    if leap:
        body = body[:17] + "59" + body[19:]
    date, _, clock = body.partition("T")
    whole, dot, decimals = clock.partition(".")
    try:
        moment = _dt.datetime.fromisoformat(f"{date}T{whole}").replace(tzinfo=UTC)
    except ValueError:
        return label  # a year beyond datetime's: kept in UTC
    full = moment.astimezone(where).isoformat(timespec="seconds")
    text, offset = full[:19], full[19:]  # the offset as +01:00 (or +00:09:21)
    if leap:
        text = text[:17] + "60"
    return f"{text}{dot}{decimals}{offset}"


def display(utc_moment: _dt.datetime, zone_name: str | None) -> str:
    """ISO 8601 text of a UTC instant (aware, or naive meaning UTC) on the
    clocks of ``zone_name``, with its offset; "...Z" for UTC."""
    if utc_moment.tzinfo is None:
        utc_moment = utc_moment.replace(tzinfo=UTC)
    # to the nearest second: an instant from a Julian date lies microseconds off
    utc_moment = (utc_moment + _dt.timedelta(microseconds=500_000)).replace(microsecond=0)
    where = zone(zone_name)
    if where is UTC:
        return utc_moment.astimezone(UTC).replace(tzinfo=None).isoformat(timespec="seconds") + "Z"
    return utc_moment.astimezone(where).isoformat(timespec="seconds")


def as_utc_text(text: str, zone_name: str | None = None) -> str:
    """The date text for the UTC parsers of the time scales: ``text``
    itself when it needs no zone (no ``--tz``, not a word such as ``now``),
    else :func:`utc_text`."""
    word = text.strip().lower()
    if zone_name is None and word != "now" and word not in WORDS:
        return text
    return utc_text(text, zone_name)
