# SPDX-License-Identifier: MIT
"""talvex: positional astronomy from a JPL DE405 ephemeris.

The native entries live in the extension module ``talvexc``; this package
holds the tools built on it: the command line (``python -m talvex``, or
``talvex``) and the builder of the ephemeris file (``python -m
talvex.ephemeris``).

The ephemeris file and the current directory
--------------------------------------------
``talvexc`` opens the ephemeris file as ``JPLEPH`` in the *current
directory*, afresh at every request for a body's position; it has no
setting for another path. A place entry that cannot read the file returns
status 2 (stars) or 12 (planets), and 3 or 13 for a date outside it.
Programs that call ``talvexc`` directly therefore change to the directory
of ``JPLEPH`` around their calls and change back afterwards. The library
(:func:`talvex.load`, :class:`talvex.Observer`) and the command line open
the file by its path instead (:func:`talvex.ephemeris.default_path`:
``$TALVEX_EPHEMERIS``, else ``$XDG_DATA_HOME/talvex/JPLEPH``)::

    import talvex
    with talvex.load() as eph:
        mars = talvex.Observer(eph).apparent("mars", talvex.timescale().now())

``talvex ephemeris build`` makes the file. :class:`talvex.places.Observatory`
is deprecated (it now computes with the library).

Modules: ``timescales`` (UTC, TT and UT1 from the leap-second list),
``stars`` (the bright-star catalog), ``bodies`` (names), ``places`` (the
command line's ephemeris, site and errors), ``sky``, ``chart`` and ``table`` (the
commands' computations), ``ephemeris`` (the file builder).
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
# directory: every talvex directory on sys.path is part of the package.
__path__ = __import__("pkgutil").extend_path(__path__, __name__)

# The library (numpy and the extension) loads on first use of one of its
# names, so the command line starts without it.
_LIBRARY = {
    "load": "loader", "Ephemeris": "loader", "Span": "loader",
    "Site": "observer", "Observer": "observer", "Place": "observer", "Horizon": "observer",
    "body_number": "observer", "MERCURY": "observer", "VENUS": "observer", "EARTH": "observer",
    "MARS": "observer", "JUPITER": "observer", "SATURN": "observer", "URANUS": "observer",
    "NEPTUNE": "observer", "PLUTO": "observer", "SUN": "observer", "MOON": "observer",
    "Stars": "starset",
    "timescale": "timelib", "Timescale": "timelib", "Time": "timelib",
    "TalvexError": "errors", "EngineMissingError": "statuses",
    "EphemerisNotFoundError": "statuses", "EphemerisFileError": "statuses",
    "EphemerisClosedError": "statuses", "UnknownBodyError": "statuses",
    "SiteRequiredError": "statuses", "ComputationError": "statuses",
    "OutOfRangeError": "statuses",
}


def __getattr__(name):
    module = _LIBRARY.get(name)
    if module is None and name != "almanac":
        raise AttributeError(f"module 'talvex' has no attribute {name!r}")
    import importlib

    if name == "almanac":  # the module itself: talvex.almanac.moon_phases(...)
        value = importlib.import_module(f"{__name__}.almanac")
    else:
        value = getattr(importlib.import_module(f"{__name__}.{module}"), name)
    globals()[name] = value
    return value


def __dir__():
    return sorted(set(globals()) | set(_LIBRARY) | {"almanac"})
