# SPDX-License-Identifier: MIT
"""Where the ephemeris file lives, and what a file holds: the description
of any file in the classic DE layout, which the engine's own opening of
the file judges (the one validator of ephemeris files)."""

from __future__ import annotations

import os
import pathlib
import stat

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
    """Describes an ephemeris file in the classic DE layout once the engine
    has opened it: the engine's checks (the headers, the item table, the AU
    and EMRAT, that the data records are contiguous intervals of one span
    that run from header 1's first date to its last, that every coefficient
    is finite) are the verdict on a file, here as everywhere.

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
        return _describe(path, fd)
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


def _engine_verdict(path: pathlib.Path):
    """The file opened by the engine, whose checks are the one verdict on an
    ephemeris file, or its refusal as an :class:`EphemerisError`. Opening
    checks the headers, the item table, the AU and EMRAT and the first and
    last records; the engine checks any other record when a date first
    needs it (its dates in their place, every coefficient finite), so one
    state in the middle of each record has it check them all."""
    import numpy as np

    from .._native import engine

    status, message, native = engine().open_ephemeris(os.fspath(path))
    if status != 0 or native is None:
        raise EphemerisError(f"{message or path} (status {status}: not a usable ephemeris file)")
    count, start, span = native.record_count, native.start_jd, native.span_days
    middles = start + (np.arange(count, dtype=np.float64) + 0.5) * span
    _, _, statuses = engine().states(native, 10, engine().SSB, middles, None)
    bad = np.flatnonzero(statuses)
    if bad.size:
        native.close()
        k = int(bad[0])
        raise EphemerisError(
            f"{path}: data record {k} (JD {start + k * span} to "
            f"{start + (k + 1) * span}) is damaged (status {int(statuses[k])}): "
            "not a usable ephemeris file"
        )
    return native


def _describe(path: pathlib.Path, fd: int) -> dict:
    native = _engine_verdict(path)
    try:
        try:
            head = unpack_headers(_read(path, fd, 0, HEADER_RECORDS * RECORD_BYTES))
        except EphemerisError as exc:
            raise EphemerisError(f"{path}: {exc}") from None
        if head["span_days"] != native.span_days:
            raise EphemerisError(
                f"{path}: header 1 gives records of {head['span_days']:g} days, "
                f"but they span {native.span_days:g}: the file is damaged"
            )
        # The numbers as the engine took them (it checked the header's dates against the records).
        head.update(
            path=path,
            ephemeris_number=native.denum,
            start_jd=native.start_jd,
            end_jd=native.end_jd,
            span_days=native.span_days,
            au_km=native.au_km,
            emrat=native.emrat,
            record_count=native.record_count,
            first_record_jd=native.start_jd,
            last_record_jd=native.end_jd,
            items_present=[k for k, row in enumerate(head["items"]) if item_present(row)],
        )
    finally:
        native.close()
    return head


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
