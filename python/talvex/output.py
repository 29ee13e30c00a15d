# SPDX-License-Identifier: MIT
"""Text, CSV and JSON renderings shared by the commands: sexagesimal
angles and aligned plain-text tables."""

from __future__ import annotations

import contextlib
import csv
import io
import math
import os
import sys
import tempfile

from .errors import TalvexError


def hms(hours: float, places: int = 2) -> str:
    """Hours as "hh mm ss.ss", rounded without ever showing 60 seconds."""
    return _sexagesimal(hours % 24.0, places, signed=False, width=2, wrap_hours=24)


def dms(degrees: float, places: int = 1) -> str:
    """Degrees as "+dd mm ss.s" with the sign of the whole value."""
    return _sexagesimal(degrees, places, signed=True, width=2)


def _sexagesimal(value: float, places: int, signed: bool, width: int,
                 wrap_hours: int | None = None) -> str:
    sign = "-" if math.copysign(1.0, value) < 0 else "+"
    scale = 10 ** places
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
    return [max(len(str(cell)) for cell in column) for column in zip(headers, *rows)]


def aligned(cells: list, widths: list[int], right: set[int]) -> str:
    """One line of an aligned table; columns in ``right`` align right."""
    return "  ".join(str(c).rjust(w) if i in right else str(c).ljust(w)
                     for i, (c, w) in enumerate(zip(cells, widths))).rstrip()


def table(headers: list[str], rows: list[list[str]], right: set[int] | None = None) -> str:
    """An aligned plain-text table; columns in ``right`` align right."""
    right = right or set()
    widths = column_widths(headers, rows)
    out = [aligned(headers, widths, right), aligned(["-" * w for w in widths], widths, right)]
    out.extend(aligned(row, widths, right) for row in rows)
    return "\n".join(out) + "\n"


def csv_text(headers: list[str] | None, rows: list[list]) -> str:
    """CSV with a header row (none when ``headers`` is None); floats written
    in full (repr) precision."""
    buffer = io.StringIO()
    writer = csv.writer(buffer, lineterminator="\n")
    if headers is not None:
        writer.writerow(headers)
    for row in rows:
        writer.writerow("" if v is None else repr(v) if isinstance(v, float) else v for v in row)
    return buffer.getvalue()


# -- the native library's own messages -------------------------------------------
#
# The ephemeris reader of ``talvexc`` prints its diagnostics ("Opened wrong
# file ...") with C stdio on file descriptor 1, where they would land in the
# middle of a JSON or CSV document. While a command runs, descriptor 1 goes
# to a private temporary file instead and ``sys.stdout`` writes to a copy of
# the real standard output; the command asks :func:`check_native_output`
# before it writes, and whatever the library printed becomes an error.

_capture = None   # the temporary file of the running command, or None
_checked = 0      # bytes of it already turned into an error


def _flush_c_stdio() -> None:
    """Pushes what C stdio holds in its buffers to the file descriptors."""
    try:
        import ctypes
        ctypes.CDLL(None).fflush(None)
    except (ImportError, OSError, AttributeError):
        pass


@contextlib.contextmanager
def native_output_captured():
    """Runs the block with descriptor 1 sent to a temporary file and
    ``sys.stdout`` on the real standard output. What reached descriptor 1
    and no check turned into an error (the output of a program the block
    ran, say) goes to stderr when the block ends normally."""
    global _capture, _checked
    if _capture is not None:  # already inside one
        yield
        return
    if sys.stdout is None:
        raise TalvexError("standard output is closed: give the command a file, a pipe or a "
                          "terminal to write to")
    sys.stdout.flush()
    _flush_c_stdio()
    previous = sys.stdout
    saved_fd = os.dup(1)
    capture = tempfile.TemporaryFile()
    real = open(saved_fd, "w", buffering=1 if previous.line_buffering else -1,
                encoding=previous.encoding, errors=previous.errors, closefd=False)
    os.dup2(capture.fileno(), 1)
    sys.stdout, _capture, _checked = real, capture, 0
    try:
        yield
        unchecked = _unchecked_bytes()
    finally:
        try:
            real.flush()
        finally:
            _flush_c_stdio()
            os.dup2(saved_fd, 1)
            os.close(saved_fd)
            sys.stdout, _capture = previous, None
            capture.close()
    if unchecked:
        sys.stderr.write(unchecked.decode("utf-8", "replace"))


def _unchecked_bytes() -> bytes:
    _flush_c_stdio()
    size = os.fstat(_capture.fileno()).st_size
    return os.pread(_capture.fileno(), min(size - _checked, 65536), _checked)


def native_messages() -> list[str]:
    """The lines the native library printed since the last call (empty when
    no capture is running)."""
    global _checked
    if _capture is None:
        return []
    _flush_c_stdio()
    size = os.fstat(_capture.fileno()).st_size
    if size == _checked:
        return []
    data = os.pread(_capture.fileno(), min(size - _checked, 65536), _checked)
    _checked = size
    return [line.strip() for line in data.decode("utf-8", "replace").splitlines() if line.strip()]


def check_native_output(remedy: str = "", expected: tuple[str, ...] = ()) -> None:
    """Raises TalvexError naming what the native library printed since the
    last check, if anything; lines that begin with one of ``expected`` are
    dropped."""
    lines = [line for line in native_messages() if not line.startswith(expected)]
    if lines:
        more = f" and {len(lines) - 1} more line(s)" if len(lines) > 1 else ""
        raise TalvexError(f"the ephemeris reader reported {lines[0]!r}{more}"
                          + (f": {remedy}" if remedy else ""))
