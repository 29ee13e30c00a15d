# SPDX-License-Identifier: MIT
import os
import pathlib
from typing import NamedTuple

from . import _engine

class Span(NamedTuple):
    start_jd: float
    end_jd: float

class Ephemeris:
    path: pathlib.Path
    denum: int
    span: Span
    record_days: float
    record_count: int
    au_km: float
    emrat: float
    has_nutations: bool
    has_librations: bool
    def __init__(self, native: _engine.Ephemeris, path: pathlib.Path) -> None: ...
    @property
    def closed(self) -> bool: ...
    def native(self) -> _engine.Ephemeris: ...
    def constant(self, name: str) -> float: ...
    def close(self) -> None: ...
    def __enter__(self) -> Ephemeris: ...
    def __exit__(self, *exc_info: object) -> None: ...

def load(path: os.PathLike[str] | str | None = None) -> Ephemeris: ...
