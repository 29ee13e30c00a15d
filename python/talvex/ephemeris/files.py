# SPDX-License-Identifier: MIT
"""Where the ephemeris file lives, and what a file holds: the validator
that reads and checks the headers and record dates of any file in the
classic DE layout."""

from __future__ import annotations

import os
import pathlib
import stat
import struct

from ..output_files import describe_kind
from .layout import (
    HEADER_RECORDS,
    ITEM_NAMES,
    RECORD_BYTES,
    EphemerisError,
    item_present,
    unpack_headers,
)

#: The file name the library's classical functions open.
FILE_NAME = "JPLEPH"


def _expand(text: str) -> pathlib.Path:
    # os.path.expanduser leaves "~nosuchuser/x" as it is instead of raising.
    return pathlib.Path(os.path.expanduser(text))


def as_file(path: os.PathLike | str) -> pathlib.Path:
    """``path`` itself, or ``path/JPLEPH`` when ``path`` is a directory."""
    p = _expand(os.fspath(path))
    return p / FILE_NAME if os.path.isdir(p) else p


def default_path() -> pathlib.Path:
    """Where the ephemeris file lives by default.

    ``$TALVEX_EPHEMERIS`` when set (a file, or a directory holding
    ``JPLEPH``), otherwise ``$XDG_DATA_HOME/talvex/JPLEPH`` with
    ``XDG_DATA_HOME`` defaulting to ``~/.local/share``. The file built there
    by default is DE440."""
    explicit = os.environ.get("TALVEX_EPHEMERIS")
    if explicit:
        return as_file(explicit)
    data_home = os.environ.get("XDG_DATA_HOME")
    base = _expand(data_home) if data_home else pathlib.Path.home() / ".local" / "share"
    return base / "talvex" / FILE_NAME


_describe_kind = describe_kind


def info(path: os.PathLike | str | None = None) -> dict:
    """Describes an ephemeris file in the classic DE layout and checks its
    structure: the headers, the item table, and that the data records are
    contiguous intervals of one span that run from header 1's first date to
    its last.

    ``path`` is the file or a directory holding ``JPLEPH`` (default
    :func:`default_path`). Returns ``path``, ``titles``, ``start_jd``,
    ``end_jd``, ``span_days``, ``ephemeris_number``, ``record_count``,
    ``au_km``, ``emrat``, ``items`` (13 tuples (first, N, G)),
    ``items_present`` (the item numbers whose row is not (0, 0, 0)),
    ``constants`` (name to value, from both headers) and
    ``first_record_jd`` / ``last_record_jd``. Raises :class:`EphemerisError`
    (one line) for a file that is missing, not a regular file, or not a
    usable ephemeris file. Only regular files are read, without blocking."""
    path = as_file(path) if path is not None else default_path()
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
    except FileNotFoundError:
        raise EphemerisError(
            f"no ephemeris file at {path}: build one with talvex ephemeris build --out {path}"
        ) from None
    except OSError as exc:
        raise EphemerisError(f"cannot read {path}: {exc.strerror}") from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            raise EphemerisError(f"{path} is {_describe_kind(st.st_mode)}, not an ephemeris file")
        size = st.st_size
        if size < (HEADER_RECORDS + 1) * RECORD_BYTES or size % RECORD_BYTES:
            raise EphemerisError(
                f"{path} is {size} bytes, not a whole number (at least 3) of "
                f"{RECORD_BYTES}-byte records")
        return _describe(path, fd, size)
    except OSError as exc:
        raise EphemerisError(f"cannot read {path}: {exc.strerror}") from None
    finally:
        os.close(fd)


def _read(path, fd, offset: int, length: int) -> bytes:
    """length bytes at offset, or an error when the file has shrunk."""
    data = os.pread(fd, length, offset)
    if len(data) != length:
        raise EphemerisError(f"{path} changed while it was read: read it again")
    return data


def _describe(path: pathlib.Path, fd: int, size: int) -> dict:
    try:
        head = unpack_headers(_read(path, fd, 0, HEADER_RECORDS * RECORD_BYTES))
    except EphemerisError as exc:
        raise EphemerisError(f"{path}: {exc}") from None
    span = head["span_days"]
    if not (span > 0 and span < 1e6 and all(map(_finite, (head["start_jd"], head["end_jd"])))):
        raise EphemerisError(f"{path}: header 1 gives no usable dates "
                             f"({head['start_jd']}, {head['end_jd']}, span {span})")
    count = size // RECORD_BYTES - HEADER_RECORDS
    previous_end = first_start = None
    # Only each record's two dates are read (16 bytes of 8144), not the whole file.
    for k in range(count):
        beg, end = struct.unpack("<2d", _read(path, fd, (HEADER_RECORDS + k) * RECORD_BYTES, 16))
        if not end - beg == span:
            raise EphemerisError(f"{path}: record {k} spans {end - beg:g} days, not {span:g}")
        if previous_end is not None and beg != previous_end:
            raise EphemerisError(f"{path}: record {k} starts at {beg}, not where record "
                                 f"{k - 1} ends ({previous_end})")
        if first_start is None:
            first_start = beg
        previous_end = end
    if first_start != head["start_jd"] or previous_end != head["end_jd"]:
        raise EphemerisError(
            f"{path}: header 1 gives JD {head['start_jd']} to {head['end_jd']} but the "
            f"{count} records run from {first_start} to {previous_end}: the file is cut or "
            "damaged")
    head.update(path=path, record_count=count, first_record_jd=first_start,
                last_record_jd=previous_end,
                items_present=[k for k, row in enumerate(head["items"]) if item_present(row)])
    return head


def _finite(x: float) -> bool:
    return x == x and abs(x) != float("inf")


def is_ephemeris_file(path: os.PathLike | str) -> bool:
    """Whether ``path`` is a regular file that :func:`info` accepts."""
    try:
        info(path)
    except EphemerisError:
        return False
    return True


def items_text(items_present) -> str:
    """The present items by name, e.g. for ``talvex ephemeris info``."""
    return ", ".join(ITEM_NAMES[k] for k in items_present)
