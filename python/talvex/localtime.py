# SPDX-License-Identifier: MIT
"""Dates as people write them, in a time zone of the system's zoneinfo.

``to_utc`` turns the text of a date option into an aware UTC datetime:

* ``now``: the system clock;
* ISO 8601 (``2026-12-21T22:00``, ``2026-12-21 22:00:30``, ``2026-12-21``)
  with an optional ``Z`` or UTC offset, which then says where the clock is;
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
import os
import pathlib
import zoneinfo

from .errors import TalvexError

UTC = _dt.timezone.utc


def zone(name: str | None) -> _dt.tzinfo:
    """The zone called ``name``: None or "UTC" for UTC, "local" for the
    system's (``$TZ``, else ``/etc/localtime``), else an IANA name."""
    if name is None or name.strip().upper() in ("UTC", "Z"):
        return UTC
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
        raise TalvexError(f"unknown time zone {name!r}: give an IANA name such as Europe/Paris "
                          "or America/New_York (the system's list is in /usr/share/zoneinfo), "
                          "local, or UTC") from None


def _read(text: str) -> _dt.datetime:
    stripped = text.strip()
    try:
        if stripped.endswith(("Z", "z")):
            stripped = stripped[:-1] + "+00:00"
        return _dt.datetime.fromisoformat(stripped)
    except ValueError:
        raise TalvexError(
            f"cannot read the date {text!r}: write it in ISO 8601, e.g. 2026-12-21T22:00, "
            "2026-12-21 22:00 or 2026-12-21 (in --tz, else UTC), 2026-12-21T21:00Z, or now"
        ) from None


def to_utc(text: str, zone_name: str | None = None) -> _dt.datetime:
    """The instant that ``text`` names, as an aware UTC datetime (see the
    module's note for the forms)."""
    if text.strip().lower() == "now":
        return _dt.datetime.now(UTC)
    moment = _read(text)
    if moment.tzinfo is not None:
        return moment.astimezone(UTC)
    where = zone(zone_name)
    if where is UTC:
        return moment.replace(tzinfo=UTC)
    first = moment.replace(tzinfo=where, fold=0)
    second = moment.replace(tzinfo=where, fold=1)
    readings = {first.astimezone(UTC), second.astimezone(UTC)}
    back = first.astimezone(UTC).astimezone(where).replace(tzinfo=None)
    if back != moment:
        raise TalvexError(f"{moment.isoformat(sep=' ')} does not occur in {zone_name}: its clocks "
                          "skip that hour; give the UTC offset, e.g. "
                          f"{moment.isoformat()}{first.strftime('%z')[:3]}:00")
    if len(readings) > 1:
        offsets = " or ".join(sorted(d.strftime("%z") for d in (first, second)))
        raise TalvexError(f"{moment.isoformat(sep=' ')} occurs twice in {zone_name} (UTC offset "
                          f"{offsets}): add the offset to the date")
    return first.astimezone(UTC)


def utc_naive(text: str, zone_name: str | None = None) -> _dt.datetime:
    """:func:`to_utc` as a naive UTC datetime, the form the time scales take."""
    return to_utc(text, zone_name).replace(tzinfo=None)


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
    itself when it needs no zone (no ``--tz`` and not ``now``), else the
    ISO 8601 text of :func:`to_utc` with its ``+00:00``."""
    if zone_name is None and text.strip().lower() != "now":
        return text
    return to_utc(text, zone_name).isoformat()
