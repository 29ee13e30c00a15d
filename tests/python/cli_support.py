# SPDX-License-Identifier: MIT
"""Helpers for the command-line tests: running ``python -m talvex`` in a
subprocess, and the module's own entries called directly as the reference."""
import atexit
import contextlib
import functools
import math
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import talvexc

#: TAI - UTC since 2017-01-01 (IERS Bulletin C 52 onwards) plus TT - TAI.
TT_MINUS_UTC_2017_ON = 37.0 + 32.184
DAY_S = 86400.0
GREENWICH = dict(lat=51.4779, lon=0.0, h=46.0, temp=10.0, pres=1010.0)

# The commands keep TT, TDB and UT1 in two parts; the module's entries called
# as the reference take each as one double, rounded by up to half a unit in
# the last place of a Julian date near JD 2.46e6 (2^-32 day, 20.1 us). In that
# time the Earth turns 0.30 mas, and the Earth and a body move apart by at
# most 32 km/s (the Earth's orbital speed, the Moon's, the site's turning):
# the commands' horizon coordinates and near bodies' places may differ from
# the entries' by that much and no more.
HALF_ULP_S = 2.0 ** -32 * DAY_S
AU_KM = 149597870.7
EARTH_TURN_DEG = 15.041067 / 3600 * HALF_ULP_S  # sidereal rate, arcsec per second
RELATIVE_MOTION_KM = 32.0 * HALF_ULP_S


def motion_tol_deg(dist_au):
    """How far a body at ``dist_au`` can shift on the sky (degrees) by the
    entries' rounding of the date; 0 for a star (None)."""
    return 0.0 if dist_au is None else math.degrees(RELATIVE_MOTION_KM / (dist_au * AU_KM))


def azimuth_tol_deg(alt_deg, tol_deg):
    """An azimuth tolerance for a turn of the Earth by ``tol_deg``: the
    azimuth moves by up to 1 / cos(alt) times as much."""
    return tol_deg / max(math.cos(math.radians(alt_deg)), 1e-3)


@functools.lru_cache(maxsize=None)
def leap_list_without_expiry():
    """tzdata's leap-second list with its expiry moved to 2100-01-01, so that
    what the commands print does not change with the system clock."""
    text = pathlib.Path("/usr/share/zoneinfo/leap-seconds.list").read_text()
    text = re.sub(r"(?m)^#@.*$", "#@\t6311347200", text)
    handle, path = tempfile.mkstemp(prefix="talvex-leap-", suffix=".list")
    with os.fdopen(handle, "w") as f:
        f.write(text)
    atexit.register(os.unlink, path)
    return path


def cli_env(env=None):
    """The test's environment (PYTHONPATH made absolute, so a command may run
    from another directory) plus ``env``. The leap-second list is tzdata's,
    without its expiry date, unless ``env`` names another."""
    full_env = dict(os.environ)
    full_env["TALVEX_LEAP_SECONDS"] = leap_list_without_expiry()
    full_env["PYTHONPATH"] = os.pathsep.join(
        os.path.abspath(p) for p in full_env.get("PYTHONPATH", "").split(os.pathsep) if p)
    full_env.update(env or {})
    return full_env


def run(*args, env=None, cwd=None, check=False, **kwargs):
    """``python -m talvex ARGS`` in :func:`cli_env`; text output captured."""
    result = subprocess.run([sys.executable, "-m", "talvex", *map(str, args)], env=cli_env(env),
                            cwd=cwd, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            timeout=300, **kwargs)
    if check:
        assert result.returncode == 0, f"talvex {' '.join(map(str, args))} failed:\n{result.stderr}"
    return result


def assert_one_line_error(result, *needles):
    """A nonzero exit, exactly one line on stderr containing every needle,
    no traceback, nothing on stdout."""
    lines = result.stderr.splitlines()
    assert result.returncode != 0, f"exit 0; stdout {result.stdout[:300]!r}"
    assert len(lines) == 1, f"expected one line on stderr, got:\n{result.stderr}"
    assert "Traceback" not in result.stderr
    for needle in needles:
        assert needle in lines[0], f"{needle!r} not in {lines[0]!r}"
    assert result.stdout == ""


@contextlib.contextmanager
def direct(ephemeris_dir, site=GREENWICH):
    """The Earth, a site and a body maker, with the ephemeris directory as
    the current one: the reference computations, straight from talvexc."""
    saved = os.getcwd()
    made = []

    def make(kind):
        handle = getattr(talvexc, f"new_{kind}")()
        made.append((kind, handle))
        return handle

    earth = make("Body")
    talvexc.Body_type_set(earth, 0)
    talvexc.Body_number_set(earth, 3)
    location = make("Location")
    for field, value in site.items():
        getattr(talvexc, f"Location_{field}_set")(location, value)

    def body(number):
        handle = make("Body")
        talvexc.Body_type_set(handle, 0)
        talvexc.Body_number_set(handle, number)
        return handle

    def star(entry):
        handle = make("Cat")
        for field, value in entry.items():
            getattr(talvexc, f"Cat_{field}_set")(handle, value)
        return handle

    os.chdir(ephemeris_dir)
    try:
        yield earth, location, body, star
    finally:
        os.chdir(saved)
        for kind, handle in reversed(made):
            getattr(talvexc, f"delete_{kind}")(handle)
