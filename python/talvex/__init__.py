# SPDX-License-Identifier: MIT
"""talvex: positional astronomy from JPL's DE ephemerides.

The library: ``talvex.load()`` (an ephemeris file, DE440 by default),
``talvex.timescale()`` (UTC, TT, UT1, TDB and the pole from IERS data),
``talvex.Site``, ``talvex.Observer`` (places of bodies and ``talvex.Stars``,
numpy arrays in and out, on every core) and ``talvex.almanac``; see
docs/python.md. ``talvex.dask`` maps the engine over Dask DataFrames.

The command line is ``python -m talvex`` (or ``talvex``): sky, table, events,
catalog, sites, ephemeris, jd, cal.

The classical functions live in the extension module ``talvexc``, which
opens the ephemeris file as ``JPLEPH`` in the *current directory* afresh at
every body-state request; the library and the command line open files by
their path and never change directory.
"""


def _version():
    # The file VERSION, which CMake and the package metadata read too: in the
    # package when installed, at the top of the source tree otherwise.
    import os

    here = os.path.dirname(os.path.abspath(__file__))
    for path in (os.path.join(here, "VERSION"), os.path.join(here, "..", "..", "VERSION")):
        try:
            with open(path, encoding="ascii") as f:
                return f.read().strip()
        except OSError:
            pass
    return "unknown"


__version__ = _version()
del _version


# A build tree keeps the extension talvex._engine in its own python/talvex/
# directory: every talvex directory on sys.path is part of the package, in
# sys.path's order after this one (a directory walk of our own: pkgutil
# would bring typing and importlib.util to every start).
def _package_path(path, name):
    import os
    import sys

    found = list(path)
    seen = {os.path.abspath(p) for p in found}
    for entry in sys.path:
        if not isinstance(entry, str):
            continue
        directory = os.path.abspath(os.path.join(entry, name))
        if directory not in seen and os.path.isdir(directory):
            found.append(directory)
            seen.add(directory)
    return found


__path__ = _package_path(__path__, __name__)
del _package_path

# The library (numpy and the extension) loads on first use of one of its
# names, so the command line starts without it.
_LIBRARY = {
    "load": "loader",
    "Ephemeris": "loader",
    "Span": "loader",
    "Site": "sites",
    "Observer": "observer",
    "Place": "observer",
    "Horizon": "observer",
    "body_number": "observer",
    "MERCURY": "observer",
    "VENUS": "observer",
    "EARTH": "observer",
    "MARS": "observer",
    "JUPITER": "observer",
    "SATURN": "observer",
    "URANUS": "observer",
    "NEPTUNE": "observer",
    "PLUTO": "observer",
    "SUN": "observer",
    "MOON": "observer",
    "Stars": "starset",
    "timescale": "timelib",
    "Timescale": "timelib",
    "Time": "timelib",
    "TalvexError": "errors",
    "EngineMissingError": "statuses",
    "EphemerisNotFoundError": "statuses",
    "EphemerisFileError": "statuses",
    "EphemerisClosedError": "statuses",
    "UnknownBodyError": "statuses",
    "SiteRequiredError": "statuses",
    "ComputationError": "statuses",
    "OutOfRangeError": "statuses",
    "constellation_of": "constellations",
}
# Modules reached as names of the package: talvex.almanac.moon_phases(...).
_SUBMODULES = ("almanac", "frames")


def __getattr__(name):
    module = _LIBRARY.get(name)
    if module is None and name not in _SUBMODULES:
        raise AttributeError(f"module 'talvex' has no attribute {name!r}")
    import importlib

    if name in _SUBMODULES:  # the module itself: talvex.almanac.moon_phases(...)
        value = importlib.import_module(f"{__name__}.{name}")
    else:
        value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LIBRARY) | set(_SUBMODULES))
