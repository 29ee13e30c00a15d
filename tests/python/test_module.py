# SPDX-License-Identifier: MIT
"""The module's spine: constants, result assembly of the calendar entries,
parse errors, and the calendar against ERFA; the names the module and the
shared library export; the installed C library (version, pkg-config)."""
import ctypes
import math
import os
import pathlib
import re
import shutil
import subprocess

import erfa
import numpy as np
import pytest
import talvexc

# The values the interface defines, with where each comes from.  The IAU
# (1976) System of Astronomical Constants (Explanatory Supplement to the
# Astronomical Almanac, 1992, Table 15.3): the AU 1.49597870e11 m, the
# heliocentric gravitational constant 1.32712438e20 m^3/s^2, the Earth's
# equatorial radius 6378140 m; the GRS 80 rotation rate 7.292115e-5 rad/s;
# J2000.0 = JD 2451545.0 TDB.
IAU_1976 = {
    "T0": erfa.DJ00,
    "KMAU": 149597870.0,
    "MAU": 149597870000.0,
    "GS": 1.32712438e20,
    "EARTHRAD": 6378.14,
    "OMEGA": 7.292115e-05,
}
# The angle conversions, as ERFA defines them (independently of this library).
ANGLES = {"TWOPI": erfa.D2PI, "RAD2SEC": erfa.DR2AS, "DEG2RAD": erfa.DD2R,
          "RAD2DEG": erfa.DR2D}


def test_constants_have_their_values_and_host_types():
    for name, value in {**IAU_1976, **ANGLES}.items():
        got = getattr(talvexc, name)
        assert type(got) is float, name
        assert got == value, name
    # The speed of light is 299792458 m/s (exact, erfa.CMPS) in AU per day of
    # the AU above, rounded to 11 significant figures: 173.14463348.
    assert type(talvexc.C) is float
    assert talvexc.C == pytest.approx(erfa.CMPS * 86400.0 / talvexc.MAU, rel=3e-11)
    # The flattening 1/298.257 (IAU 1976) to 6 significant figures.
    assert type(talvexc.F) is float
    assert talvexc.F == pytest.approx(1.0 / 298.257, abs=5e-9)
    assert type(talvexc.FN0) is int and talvexc.FN0 == 0
    assert type(talvexc.FN1) is int and talvexc.FN1 == 1
    assert talvexc.RAD2SEC * talvexc.DEG2RAD == 3600.0
    assert talvexc.MAU / talvexc.KMAU == 1000.0


def test_constants_published_in_order():
    # The module's dictionary lists its constants in this fixed order, the
    # interface's own (FN1 and FN0 first), which a caller listing the
    # module sees.
    names = [n for n in vars(talvexc) if n.isupper() or n in ("T0",)]
    expected = ["FN1", "FN0", "T0", "KMAU", "MAU", "C", "GS", "EARTHRAD", "F",
                "OMEGA", "TWOPI", "RAD2SEC", "DEG2RAD", "RAD2DEG"]
    assert [n for n in names if n in expected] == expected


def test_cal2jd_returns_a_bare_float():
    jd = talvexc.Cal2JD(2000, 1, 1, 12.0)
    assert type(jd) is float and jd == 2451545.0


def test_jd2cal_returns_a_four_tuple_without_status():
    got = talvexc.JD2Cal(2451545.0)
    assert got == (2000, 1, 1, 12.0)
    assert [type(v) for v in got] == [int, int, int, float]


@pytest.mark.parametrize("args, jd", [
    ((1999, 12, 31, 36.0), 2451545.0),   # hours beyond 24 roll over
    ((2000, 13, 1, 0.0), 2451910.5),     # month 13 is January of 2001
    ((2000, 3, 0, 0.0), 2451603.5),      # day 0 is the last of February
    ((1582, 10, 4, 0.0), 2299149.5),     # proleptic Gregorian
    ((-4713, 11, 24, 12.0), 0.0),
])
def test_cal2jd_edge_cases(args, jd):
    assert talvexc.Cal2JD(*args) == jd


def test_jd2cal_negative_dates_truncate_toward_zero():
    assert talvexc.JD2Cal(-1.0) == (-4713, 11, 24, -12.0)


def test_jd2cal_unrepresentable_dates():
    for jd in (float("nan"), float("inf"), 1e300, 2e8):
        y, m, d, h = talvexc.JD2Cal(jd)
        assert (y, m, d) == (0, 0, 0) and math.isnan(h)


@pytest.mark.parametrize("entry, args", [("Cal2JD", (2000, 1, 1)), ("JD2Cal", ())])
def test_wrong_argument_count_names_the_entry(entry, args):
    with pytest.raises(TypeError, match=entry):
        getattr(talvexc, entry)(*args)


@pytest.mark.parametrize("entry, args", [
    ("Cal2JD", (2000, 1, 1, "noon")),
    ("Cal2JD", (2000.5, 1, 1, 12.0)),
    ("JD2Cal", ("2451545",)),
])
def test_wrong_argument_type_is_the_interpreters_type_error(entry, args):
    with pytest.raises(TypeError):
        getattr(talvexc, entry)(*args)


def test_out_of_range_short_is_the_interpreters_overflow_error():
    with pytest.raises(OverflowError):
        talvexc.Cal2JD(40000, 1, 1, 0.0)


def test_calendar_agrees_with_erfa_for_whole_days():
    rng = np.random.default_rng(20261220)
    years = rng.integers(-4000, 3001, size=400)
    months = rng.integers(1, 13, size=400)
    days = rng.integers(1, 29, size=400)
    for y, m, d in zip(years.tolist(), months.tolist(), days.tolist()):
        djm0, djm = erfa.cal2jd(y, m, d)
        jd = talvexc.Cal2JD(y, m, d, 0.0)
        assert jd == djm0 + djm, (y, m, d)
        ey, em, ed, efd = erfa.jd2cal(jd, 0.0)
        assert talvexc.JD2Cal(jd) == (ey, em, ed, efd * 24.0), (y, m, d)


def test_tdb_minus_tt_within_the_series_accuracy(native):
    native.tdb2tdt.argtypes = [ctypes.c_double, ctypes.POINTER(ctypes.c_double),
                               ctypes.POINTER(ctypes.c_double)]
    native.tdb2tdt.restype = None
    tdt, diff = ctypes.c_double(), ctypes.c_double()
    worst = 0.0
    for jd in np.linspace(2415020.5, 2488069.5, 3001):
        native.tdb2tdt(jd, ctypes.byref(tdt), ctypes.byref(diff))
        # erfa.dtdb at the geocentre (no topocentric terms), UT fraction 0.
        ref = erfa.dtdb(jd, 0.0, 0.0, 0.0, 0.0, 0.0)
        worst = max(worst, abs(diff.value - ref))
    # The two-term series is good to a few tens of microseconds; the largest
    # difference seen over 1900-2100 is 1.98e-5 s.
    assert worst < 3e-5


# --- The exported names ---------------------------------------------------

SOURCE = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", "."))
BUILD = pathlib.Path(os.environ.get("TALVEX_BUILD_DIR", "build"))


def declared_in_header():
    """The functions and constants talvex.h declares with TALVEX_API."""
    text = (SOURCE / "core" / "talvex.h").read_text()
    functions = re.findall(r"^TALVEX_API [\w *]*?\b(\w+)\(", text, re.M)
    constants = re.findall(r"^extern TALVEX_API const \w+ (\w+);", text, re.M)
    return functions, constants


def test_the_header_declares_the_whole_interface():
    functions, constants = declared_in_header()
    # 49 functions and 14 constants: every native function and constant of
    # the interface, each marked for export.
    assert len(functions) == 49 and len(set(functions)) == 49
    assert sorted(constants) == sorted([*IAU_1976, *ANGLES, "C", "F", "FN0", "FN1"])


def test_every_declared_name_is_exported_from_the_module(native):
    functions, constants = declared_in_header()
    missing = [name for name in functions + constants if not hasattr(native, name)]
    assert missing == []


def dynamic_symbols(path):
    out = subprocess.run(["nm", "-D", "--defined-only", "-C", str(path)], check=True,
                         capture_output=True, text=True).stdout
    return [line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2]


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm (binutils) not installed")
@pytest.mark.parametrize("which", ["module", "engine module", "shared library"])
def test_no_internal_symbol_is_exported(which):
    if which == "module":
        path = pathlib.Path(talvexc.__file__)
    elif which == "engine module":
        found = sorted((BUILD / "python" / "talvex").glob("_engine*.so"))
        if not found:
            pytest.skip(f"no engine module in {BUILD / 'python' / 'talvex'}")
        path = found[0]
    else:
        path = BUILD / "lib" / "libtalvex.so"
        if not path.is_file():
            pytest.skip(f"no {path}")
    symbols = dynamic_symbols(path)
    functions, _ = declared_in_header()
    assert set(functions) <= set(symbols), which
    assert [s for s in symbols if "talvex::detail" in s] == []


# --- The installed C library ----------------------------------------------

@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The build tree's C library installed into a fresh prefix."""
    if not (BUILD / "talvex.pc").is_file():
        pytest.skip(f"{BUILD} has no install rules (a pip build)")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run([shutil.which("cmake") or "cmake", "--install", str(BUILD), "--prefix",
                    str(prefix)], check=True, capture_output=True)
    return prefix


def pkg_config(prefix, *args):
    env = dict(os.environ, PKG_CONFIG_PATH=str(next(prefix.rglob("pkgconfig"))))
    return subprocess.run(["pkg-config", *args, "talvex"], env=env, check=True,
                          capture_output=True, text=True).stdout.split()


def test_one_version_everywhere(installed):
    version = (SOURCE / "VERSION").read_text().strip()
    import talvex
    assert talvex.__version__ == version
    config = next(installed.rglob("talvexConfigVersion.cmake")).read_text()
    assert f'set(PACKAGE_VERSION "{version}")' in config
    if shutil.which("pkg-config"):
        assert pkg_config(installed, "--modversion") == [version]


@pytest.mark.skipif(shutil.which("pkg-config") is None or shutil.which("cc") is None,
                    reason="pkg-config and a C compiler are needed")
def test_a_c_program_builds_with_the_installed_pkg_config_file(installed, tmp_path,
                                                               in_ephemeris_dir):
    assert (installed / "include" / "talvex.h").is_file()
    assert (installed / "include" / "talvex_engine.h").is_file()
    program = tmp_path / "mars_place"
    # The C program of the symbol tests, built only from what pkg-config says.
    subprocess.run(["cc", str(SOURCE / "tests" / "symbols" / "mars_place.c"), "-o", str(program),
                    *pkg_config(installed, "--cflags"), *pkg_config(installed, "--libs")],
                   check=True, capture_output=True)
    libdir = pkg_config(installed, "--variable=libdir")[0]
    out = subprocess.run([str(program)], env=dict(os.environ, LD_LIBRARY_PATH=libdir),
                         check=True, capture_output=True, text=True).stdout.split()
    status, ra_h, dec_deg, dist_au = int(out[0]), *map(float, out[1:])
    assert status == 0
    # The same place as the module's AppPlanet for Mars at the same date.
    earth, mars = talvexc.new_Body(), talvexc.new_Body()
    try:
        for handle, number in ((earth, 3), (mars, 4)):
            talvexc.Body_type_set(handle, 0)
            talvexc.Body_number_set(handle, number)
        status_py, *place = talvexc.AppPlanet(2451545.0, mars, earth)
    finally:
        talvexc.delete_Body(earth)
        talvexc.delete_Body(mars)
    assert status_py == 0
    assert (ra_h, dec_deg, dist_au) == pytest.approx(place, abs=1e-12)
