# SPDX-License-Identifier: MIT
"""Every exception the library raises is a talvex.TalvexError (with the
built-in kind it also is), so that one except clause catches them all."""
import importlib
import pkgutil

import pytest

import talvex
from talvex import TalvexError


def _library_exceptions():
    found = {}
    for info in pkgutil.walk_packages(talvex.__path__, "talvex."):
        if info.name.endswith("__main__"):
            continue
        try:
            module = importlib.import_module(info.name)
        except ImportError:  # an optional extra (the server's, pyarrow's) not installed
            continue
        for name, value in vars(module).items():
            if (isinstance(value, type) and issubclass(value, Exception)
                    and not issubclass(value, Warning) and not name.startswith("_")
                    and value.__module__.startswith("talvex")):
                found[f"{value.__module__}.{value.__qualname__}"] = value
    return found


EXCEPTIONS = _library_exceptions()


def test_the_family_is_found():
    assert {"talvex.ephemeris.layout.EphemerisError", "talvex.statuses.EphemerisFileError",
            "talvex.errors.TalvexError"} <= set(EXCEPTIONS)


@pytest.mark.parametrize("name", sorted(EXCEPTIONS))
def test_every_library_exception_is_a_talvex_error(name):
    assert issubclass(EXCEPTIONS[name], TalvexError)


def test_ephemeris_error_keeps_its_builtin_kind():
    from talvex.ephemeris import EphemerisError

    assert issubclass(EphemerisError, RuntimeError)
    with pytest.raises(TalvexError, match="no ephemeris file at"):
        talvex.ephemeris.info("/nonexistent/talvex/JPLEPH")
