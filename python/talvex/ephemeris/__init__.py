# SPDX-License-Identifier: MIT
"""Ephemeris files in JPL's classic binary DE layout: where they live, what
they hold, which source covers a date, and the builder that makes them from
JPL's data on PyPI (DE405, DE421, DE422, DE440) or Debian's casacore table.

    from talvex import ephemeris
    path = ephemeris.build("de440")          # to ephemeris.default_path()
    facts = ephemeris.info(path)             # DE number, span, AU, EMRAT, items
    ephemeris.coverage_advice(2287000.0, facts["ephemeris_number"])

Modules: ``layout`` (the record and header layout), ``files`` (the default
path and the validator), ``sources`` (the readers of each source and the
coverage advice), ``builder`` (the safe writer). The command line is
``talvex ephemeris build|info|list`` (``python -m talvex.ephemeris`` is the
same command).
"""

from typing import TYPE_CHECKING

from .files import FILE_NAME, as_file, default_path, info, is_ephemeris_file, items_text
from .layout import EphemerisError

if TYPE_CHECKING:
    from .builder import BuildInterrupted, build, build_target, rebuild_advice
    from .sources import (
        DEFAULT_SOURCE,
        SOURCES,
        TABLE_PATH,
        Source,
        coverage_advice,
        covering_advice,
        installed,
        open_source,
        release_constants,
    )

# The builder and the sources' readers (subprocess, signals, hashing) load on
# first use of one of their names: opening a file needs only ``files``.
_LAZY = {
    "BuildInterrupted": "builder",
    "build": "builder",
    "build_target": "builder",
    "rebuild_advice": "builder",
    "DEFAULT_SOURCE": "sources",
    "SOURCES": "sources",
    "TABLE_PATH": "sources",
    "Source": "sources",
    "coverage_advice": "sources",
    "covering_advice": "sources",
    "installed": "sources",
    "open_source": "sources",
    "release_constants": "sources",
}

__all__ = [
    "BuildInterrupted",
    "DEFAULT_SOURCE",
    "EphemerisError",
    "FILE_NAME",
    "SOURCES",
    "Source",
    "TABLE_PATH",
    "as_file",
    "build",
    "build_target",
    "coverage_advice",
    "covering_advice",
    "default_path",
    "info",
    "installed",
    "is_ephemeris_file",
    "items_text",
    "open_source",
    "rebuild_advice",
    "release_constants",
]


def __getattr__(name: str):
    import importlib

    if name in ("builder", "sources"):
        return importlib.import_module(f"{__name__}.{name}")
    module = _LAZY.get(name)
    if module is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
    globals()[name] = value
    return value
