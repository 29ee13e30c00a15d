# SPDX-License-Identifier: MIT
"""Text, CSV and JSON renderings shared by the commands: sexagesimal
angles and aligned plain-text tables."""

from __future__ import annotations

import io
import math


def hms(hours: float, places: int = 2) -> str:
    """Hours as "hh mm ss.ss", rounded without ever showing 60 seconds."""
    return _sexagesimal(hours % 24.0, places, signed=False, width=2, wrap_hours=24)


def dms(degrees: float, places: int = 1) -> str:
    """Degrees as "+dd mm ss.s" with the sign of the whole value."""
    return _sexagesimal(degrees, places, signed=True, width=2)


def _sexagesimal(
    value: float, places: int, signed: bool, width: int, wrap_hours: int | None = None
) -> str:
    sign = "-" if math.copysign(1.0, value) < 0 else "+"
    scale = 10**places
    units = round(abs(value) * 3600.0 * scale)
    if wrap_hours:
        units %= wrap_hours * 3600 * scale
    whole, rest = divmod(units, 3600 * scale)
    minutes, seconds = divmod(rest, 60 * scale)
    seconds_text = f"{seconds / scale:0{3 + places if places else 2}.{places}f}"
    text = f"{whole:0{width}d} {minutes:02d} {seconds_text}"
    return (sign + text) if signed else text


def column_widths(headers: list[str], rows: list[list[str]]) -> list[int]:
    """The width of each column: its widest cell, the header included."""
    return [max(len(str(cell)) for cell in column) for column in zip(headers, *rows, strict=True)]


def aligned(cells: list, widths: list[int], right: set[int]) -> str:
    """One line of an aligned table; columns in ``right`` align right."""
    return "  ".join(
        str(c).rjust(w) if i in right else str(c).ljust(w)
        for i, (c, w) in enumerate(zip(cells, widths, strict=True))
    ).rstrip()


def table(headers: list[str], rows: list[list], right: set[int] | None = None) -> str:
    """An aligned plain-text table; columns in ``right`` align right."""
    right = right or set()
    widths = column_widths(headers, rows)
    out = [aligned(headers, widths, right), aligned(["-" * w for w in widths], widths, right)]
    out.extend(aligned(row, widths, right) for row in rows)
    return "\n".join(out) + "\n"


def csv_text(headers: list[str] | None, rows: list[list]) -> str:
    """CSV with a header row (none when ``headers`` is None); floats written
    in full (repr) precision."""
    import csv  # here: the tables that commands print by default need none

    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    if headers is not None:
        writer.writerow(headers)
    for row in rows:
        writer.writerow("" if v is None else repr(v) if isinstance(v, float) else v for v in row)
    return buffer.getvalue()
