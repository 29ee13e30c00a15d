# SPDX-License-Identifier: MIT
"""JPL's classic binary DE layout, as the library reads it.

Records of 1018 little-endian doubles (8144 bytes).  Record 0 is header 1
(titles, constant names, the file's dates, AU, Earth-Moon mass ratio, the
item table and the DE number), record 1 is header 2 (the constants'
values), and every later record holds the Chebyshev coefficients of one
interval, preceded by the interval's start and end Julian dates (TDB).

This module is the one place the Python package defines that layout: the
record size, the header-1 offsets, the item table and how header 1 is
packed and unpacked.
"""

from __future__ import annotations

import struct

from ..calendar import calendar_date, date_text
from ..errors import TalvexError

RECORD_VALUES = 1018
RECORD_BYTES = RECORD_VALUES * 8
#: Header 1 and header 2 precede the data records.
HEADER_RECORDS = 2
#: Values the interpolation holds for one granule (components x N).
GRANULE_BUFFER = 50
ITEMS = 13
#: Items 0-10 (the bodies) are required; 11 and 12 may be absent (0, 0, 0).
REQUIRED_ITEMS = 11
MAX_CONSTANTS = 400
TITLE_LINES = 3
TITLE_CHARS = 84
NAME_CHARS = 6

# Header 1 field offsets (bytes).
OFF_TITLES = 0
OFF_NAMES = 252
OFF_DATES = 2652  # 3 doubles: first JD, last JD, record span (days)
OFF_NCON = 2676  # int32: number of constants
OFF_AU = 2680  # double: km
OFF_EMRAT = 2688  # double: Earth-Moon mass ratio
OFF_ITEMS = 2696  # 12 x 3 int32: rows of items 0-11
OFF_DENUM = 2840  # int32: DE number
OFF_LIBRATION = 2844  # 3 int32: the row of item 12

#: What each item holds, in item order.
ITEM_NAMES = (
    "Mercury",
    "Venus",
    "Earth-Moon barycentre",
    "Mars",
    "Jupiter",
    "Saturn",
    "Uranus",
    "Neptune",
    "Pluto",
    "Moon (geocentric)",
    "Sun",
    "nutations",
    "librations",
)

_MONTHS = ("JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC")


class EphemerisError(TalvexError, RuntimeError):
    """A source cannot be read, a file is not a valid ephemeris file, or a
    build cannot go ahead. The message is one line and says what to do."""


def components(item: int) -> int:
    """Nutations have two angles; every other item three components."""
    return 2 if item == 11 else 3


def item_present(row) -> bool:
    return tuple(row) != (0, 0, 0)


def check_items(items) -> None:
    """Every present item's granules lie inside the record's coefficients and
    one granule fits the interpolation's working buffer; items 0-10 are
    present."""
    if len(items) != ITEMS:
        raise EphemerisError(f"item table has {len(items)} rows, expected {ITEMS}")
    for item, (first, ncoeff, granules) in enumerate(items):
        if item >= REQUIRED_ITEMS and not item_present((first, ncoeff, granules)):
            continue
        c = components(item)
        if (
            first < 3
            or ncoeff < 1
            or granules < 1
            or first - 1 + granules * c * ncoeff > RECORD_VALUES
            or c * ncoeff > GRANULE_BUFFER
        ):
            raise EphemerisError(
                f"item {item} ({ITEM_NAMES[item]}: {first}, {ncoeff}, {granules}) does not fit "
                f"a {RECORD_VALUES}-value record"
            )


def item_table(shapes) -> list[tuple[int, int, int]]:
    """The item table of a record that stores the items one after another in
    item order, from each item's (N, G), or None for an absent item."""
    rows, first = [], 3
    for item, shape in enumerate(shapes):
        if shape is None:
            rows.append((0, 0, 0))
            continue
        ncoeff, granules = shape
        rows.append((first, ncoeff, granules))
        first += granules * components(item) * ncoeff
    return rows


def iso_date(jd: float) -> str:
    """YYYY-MM-DD of a Julian date (signed year outside 1-9999)."""
    return date_text(*calendar_date(jd)[:3])


def title_date(jd: float) -> str:
    """The calendar date of a title line, e.g. 1959 DEC 10 00:00:00."""
    y, m, d, hour = calendar_date(jd)
    seconds = round(hour * 3600)
    return (
        f"{y:4d} {_MONTHS[m - 1]} {d:02d} "
        f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
    )


def titles(denum: int, start_jd: float, end_jd: float) -> tuple[str, str, str]:
    return (
        f"JPL Planetary Ephemeris DE{denum}/LE{denum}",
        f"Start Epoch: JED= {start_jd:10.1f} {title_date(start_jd)}",
        f"Final Epoch: JED= {end_jd:10.1f} {title_date(end_jd)}",
    )


def pack_header1(
    denum: int,
    start_jd: float,
    end_jd: float,
    span_days: float,
    names,
    au_km: float,
    emrat: float,
    items,
) -> bytes:
    """Header record 1 (8144 bytes)."""
    if len(names) > MAX_CONSTANTS:
        raise EphemerisError(f"{len(names)} constants do not fit header 1 ({MAX_CONSTANTS})")
    bad = [n for n in names if len(n) > NAME_CHARS or not n.isascii() or not n]
    if bad:
        raise EphemerisError(f"constant names do not fit {NAME_CHARS} characters: {bad[:5]}")
    check_items(items)
    record = bytearray(RECORD_BYTES)
    for line, title in enumerate(titles(denum, start_jd, end_jd)):
        at = OFF_TITLES + line * TITLE_CHARS
        record[at : at + TITLE_CHARS] = title.ljust(TITLE_CHARS).encode("ascii")
    for k in range(MAX_CONSTANTS):
        name = names[k] if k < len(names) else ""
        at = OFF_NAMES + k * NAME_CHARS
        record[at : at + NAME_CHARS] = name.ljust(NAME_CHARS).encode("ascii")
    struct.pack_into("<3d", record, OFF_DATES, start_jd, end_jd, span_days)
    struct.pack_into("<i", record, OFF_NCON, len(names))
    struct.pack_into("<2d", record, OFF_AU, au_km, emrat)
    for item in range(12):
        struct.pack_into("<3i", record, OFF_ITEMS + 12 * item, *items[item])
    struct.pack_into("<i", record, OFF_DENUM, denum)
    struct.pack_into("<3i", record, OFF_LIBRATION, *items[12])
    return bytes(record)


def pack_header2(values) -> bytes:
    """Header record 2: the constants' values in name order, then zeros."""
    if len(values) > RECORD_VALUES:
        raise EphemerisError(f"{len(values)} constant values do not fit header 2")
    padded = list(values) + [0.0] * (RECORD_VALUES - len(values))
    return struct.pack(f"<{RECORD_VALUES}d", *padded)


def unpack_headers(blob) -> dict:
    """The fields of header 1 and the constants of header 2 (``blob`` holds
    at least the two header records). Raises EphemerisError for a constant
    count or an item table the library cannot read."""
    title_lines = [
        bytes(blob[k * TITLE_CHARS : (k + 1) * TITLE_CHARS])
        .decode("ascii", "replace")
        .rstrip("\0 ")
        for k in range(TITLE_LINES)
    ]
    start_jd, end_jd, span_days = struct.unpack_from("<3d", blob, OFF_DATES)
    (ncon,) = struct.unpack_from("<i", blob, OFF_NCON)
    au_km, emrat = struct.unpack_from("<2d", blob, OFF_AU)
    items = [struct.unpack_from("<3i", blob, OFF_ITEMS + 12 * item) for item in range(12)]
    (denum,) = struct.unpack_from("<i", blob, OFF_DENUM)
    items.append(struct.unpack_from("<3i", blob, OFF_LIBRATION))
    if not 0 <= ncon <= MAX_CONSTANTS:
        raise EphemerisError(f"header 1 gives {ncon} constants (0 to {MAX_CONSTANTS} fit)")
    check_items(items)
    names = [
        bytes(blob[OFF_NAMES + k * NAME_CHARS : OFF_NAMES + (k + 1) * NAME_CHARS])
        .decode("ascii", "replace")
        .strip()
        for k in range(ncon)
    ]
    values = struct.unpack_from(f"<{ncon}d", blob, RECORD_BYTES)
    return {
        "titles": title_lines,
        "start_jd": start_jd,
        "end_jd": end_jd,
        "span_days": span_days,
        "ephemeris_number": denum,
        "au_km": au_km,
        "emrat": emrat,
        "items": [tuple(row) for row in items],
        "constants": dict(zip(names, values, strict=True)),
    }
