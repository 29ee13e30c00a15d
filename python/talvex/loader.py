# SPDX-License-Identifier: MIT
"""Opening an ephemeris file: :func:`load` and the :class:`Ephemeris` it
returns.

The file is mapped into memory read-only, not copied: opening checks both
headers and the first and last records, and every other record is checked
(its dates, every coefficient finite) the first time a date inside it is
asked for, so a damaged record gives status 2 at its own dates only. Any
number of threads and Observers may share one Ephemeris, and every process
that maps the file shares its pages. Nothing
depends on the current directory, and the file may have any name.
"""

from __future__ import annotations

import functools
import os
import pathlib
from typing import TYPE_CHECKING, Any, Callable, NamedTuple, TypeVar

from . import ephemeris as _files
from ._native import engine
from .statuses import EphemerisClosedError, EphemerisFileError, EphemerisNotFoundError

if TYPE_CHECKING:
    from . import _engine

__all__ = ["Ephemeris", "Span", "load"]


class Span(NamedTuple):
    """The dates an ephemeris covers: TDB Julian dates of the first record's
    start and the last record's end."""

    start_jd: float
    end_jd: float


#: The advice for an ephemeris file that cannot be used: a new file elsewhere,
#: never one written over it (it may be the only copy, and not ours).
NEW_FILE_ADVICE = (
    "talvex ephemeris build --out NEW_PATH writes a new file there; give it with "
    "--ephemeris NEW_PATH"
)


def _build_advice(path: pathlib.Path, default: bool) -> str:
    if default:
        return "talvex ephemeris build"
    advice = getattr(_files, "rebuild_advice", None)
    return advice(path) if advice else f"talvex ephemeris build --out {path}"


def _resolve(path: os.PathLike[str] | str | None) -> tuple[pathlib.Path, bool]:
    """The file to open and whether it is the default one; a directory stands
    for the file JPLEPH inside it."""
    if path is None:
        return pathlib.Path(_files.default_path()), True
    p = pathlib.Path(os.path.expanduser(os.fspath(path)))
    return (p / "JPLEPH" if p.is_dir() else p), False


class Ephemeris:
    """An open ephemeris file (any JPL DE number in the classic binary
    layout). Use :func:`load` to make one.

    ``path``; ``denum`` (the DE number); ``span`` (:class:`Span`, TDB Julian
    dates); ``au_km`` and ``emrat`` (the file's own astronomical unit and
    Earth-Moon mass ratio); ``constant(name)``; ``close()``; usable as a
    context manager, which closes it on leaving."""

    def __init__(self, native: _engine.Ephemeris, path: pathlib.Path) -> None:
        self._native = native
        self.path: pathlib.Path = path
        self.denum = int(native.denum)
        self.span = Span(float(native.start_jd), float(native.end_jd))
        self.record_days = float(native.span_days)
        self.record_count = int(native.record_count)
        self.au_km = float(native.au_km)
        self.emrat = float(native.emrat)
        self.has_nutations = bool(native.has_nutations)
        self.has_librations = bool(native.has_librations)

    @property
    def closed(self) -> bool:
        return self._native.closed

    def native(self) -> _engine.Ephemeris:
        """The extension's ephemeris object; raises once closed."""
        if self._native.closed:
            raise EphemerisClosedError(f"the ephemeris {self.path} is closed: load it again")
        return self._native

    def constant(self, name: str) -> float:
        """The header constant ``name`` (e.g. ``"AU"``, ``"EMRAT"``, ``"GMS"``);
        KeyError when the file has none of that name."""
        value = self.native().constant(name)
        if value is None:
            raise KeyError(f"the ephemeris {self.path} has no constant {name!r}")
        return value

    def close(self) -> None:
        """Releases the file. Computations already running finish first;
        later ones raise :class:`EphemerisClosedError`."""
        self._native.close()

    def __enter__(self) -> Ephemeris:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"JD {self.span.start_jd} to {self.span.end_jd} TDB"
        return f"<talvex.Ephemeris DE{self.denum} {self.path} ({state})>"


_Method = TypeVar("_Method", bound=Callable[..., Any])


def closed_raises(method: _Method) -> _Method:
    """Wraps a method of an object with an ``eph`` (an :class:`Ephemeris`)
    whose computations take the native ephemeris: should ``close()`` come
    between the check and the call, the extension's ValueError becomes the
    :class:`EphemerisClosedError` a closed ephemeris gives."""

    @functools.wraps(method)
    def call(self: Any, *args: Any, **kwargs: Any) -> Any:
        try:
            return method(self, *args, **kwargs)
        except ValueError:
            eph = self.eph
            if eph.closed:
                raise EphemerisClosedError(
                    f"the ephemeris {eph.path} is closed: load it again"
                ) from None
            raise

    return call  # type: ignore[return-value]  # wraps() keeps the signature


def load(path: os.PathLike[str] | str | None = None) -> Ephemeris:
    """Opens an ephemeris file.

    ``path``: the file, or a directory holding ``JPLEPH``; None for the
    default (``$TALVEX_EPHEMERIS``, else the data directory: see
    :func:`talvex.ephemeris.default_path`). Raises
    :class:`EphemerisNotFoundError` for a missing file (the message says how
    to build it) and :class:`EphemerisFileError` for one that cannot be
    used."""
    if path is not None and "\0" in os.fsdecode(os.fspath(path)):
        raise EphemerisFileError(
            f"the ephemeris path {os.fsdecode(os.fspath(path))!r} holds a "
            "NUL character: no file can have that name"
        )
    file, default = _resolve(path)
    if not file.exists():
        raise EphemerisNotFoundError(
            f"no ephemeris file at {file}: build it with {_build_advice(file, default)}"
        )
    status, message, native = engine().open_ephemeris(os.fspath(file))
    if status == 0:
        return Ephemeris(native, file)
    if status == 2:
        raise EphemerisFileError(
            f"{file} is not a usable ephemeris file ({message}): {NEW_FILE_ADVICE}"
        )
    if status == 3:
        raise EphemerisFileError(f"cannot map {file} into memory ({message})")
    raise EphemerisFileError(f"cannot open {file} ({message or 'not a readable regular file'})")
