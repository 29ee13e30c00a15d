# SPDX-License-Identifier: MIT
"""The body service on the real DE405 file, against ERFA's analytic series
(pyerfa): the Earth's barycentric state (epv00) and the geocentric Moon
(moon98)."""

import ctypes
import os

import erfa
import numpy as np
import pytest

KM_PER_AU = 149597870.691
EMRAT = 81.30056
FIRST_JD, LAST_JD = 2436912.5, 2473488.5  # the file's data records, TDB

Vec3 = ctypes.c_double * 3
Vec6 = ctypes.c_double * 6
SENTINEL = -12345.678


@pytest.fixture(scope="module")
def native(native, ephemeris_dir):
    """The library's native functions, run in the directory that holds
    JPLEPH; the previous working directory is restored afterwards."""
    lib = native
    lib.solarsystem.restype = ctypes.c_short
    lib.solarsystem.argtypes = [ctypes.c_double, ctypes.c_short, ctypes.c_short, Vec3, Vec3]
    lib.jpleph.restype = ctypes.c_int
    lib.jpleph.argtypes = [ctypes.c_double, ctypes.c_int, ctypes.c_int, Vec3, Vec3]
    lib.Initialize_Ephemeris.restype = ctypes.c_int
    lib.Initialize_Ephemeris.argtypes = [ctypes.c_char_p]
    lib.Interpolate_State.restype = None
    lib.Interpolate_State.argtypes = [ctypes.c_double, ctypes.c_int, Vec6]
    lib.readeph.restype = ctypes.POINTER(ctypes.c_double)
    lib.readeph.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_double,
                            ctypes.POINTER(ctypes.c_int)]
    previous = os.getcwd()
    os.chdir(ephemeris_dir)
    try:
        yield lib
    finally:
        os.chdir(previous)


def state(lib, tdb, body, origin):
    pos, vel = Vec3(), Vec3()
    status = lib.solarsystem(tdb, body, origin, pos, vel)
    assert status == 0, f"solarsystem({tdb}, {body}, {origin}) gave {status}"
    return np.array(pos[:]), np.array(vel[:])


def dates(count):
    """TDB dates spread over the file's whole span, off the record bounds."""
    return np.linspace(FIRST_JD + 0.25, LAST_JD - 0.25, count)


def test_earth_against_epv00(native):
    worst_km, worst_mm_s = 0.0, 0.0
    days = dates(3001)
    _, pvb = erfa.epv00(days, np.zeros_like(days))
    for k, tdb in enumerate(days):
        p, v = state(native, tdb, 3, 0)
        worst_km = max(worst_km, np.linalg.norm(p - pvb["p"][k]) * KM_PER_AU)
        worst_mm_s = max(worst_mm_s, np.linalg.norm(v - pvb["v"][k]) * KM_PER_AU / 86400 * 1e6)
    print(f"\nEarth vs epv00 over {len(days)} dates: {worst_km:.2f} km, {worst_mm_s:.2f} mm/s")
    # epv00 is good to a few km (about 13 km at worst over 1960-2060).
    assert worst_km < 20.0
    assert worst_mm_s < 10.0
    # The comparison is meaningful: a 1-day error would show as ~2.6e6 km.
    p, _ = state(native, days[1500] + 1.0, 3, 0)
    assert np.linalg.norm(p - pvb["p"][1500]) * KM_PER_AU > 1e6


def test_geocentric_moon_against_moon98(native):
    days = dates(1001)
    # moon98 takes TT; TDB - TT < 2 ms moves the Moon by under 2 m.
    pv = erfa.moon98(days, np.zeros_like(days))
    worst_km = 0.0
    for k, tdb in enumerate(days):
        earth, _ = state(native, tdb, 3, 0)
        moon, _ = state(native, tdb, 11, 0)
        worst_km = max(worst_km, np.linalg.norm(moon - earth - pv["p"][k]) * KM_PER_AU)
    print(f"\nMoon vs moon98 over {len(days)} dates: {worst_km:.2f} km")
    assert worst_km < 50.0


def test_sun_from_the_sun_is_zero(native):
    for tdb in dates(7):
        p, v = state(native, tdb, 10, 1)
        assert p.tolist() == [0.0, 0.0, 0.0] and v.tolist() == [0.0, 0.0, 0.0]


def test_earth_and_moon_from_the_barycentre(native):
    """The mass-weighted mean of the Earth and the Moon is the Earth-Moon
    barycentre of the file, and the Moon minus the Earth its geocentric Moon."""
    for tdb in dates(5):
        earth, earth_v = state(native, tdb, 3, 0)
        moon, moon_v = state(native, tdb, 11, 0)
        b, m = Vec6(), Vec6()
        assert native.Initialize_Ephemeris(b"JPLEPH") == 0
        native.Interpolate_State(tdb, 2, b)
        native.Interpolate_State(tdb, 9, m)
        b, m = np.array(b[:]), np.array(m[:])
        np.testing.assert_allclose((EMRAT * earth + moon) / (EMRAT + 1) * KM_PER_AU, b[:3],
                                   rtol=0, atol=1e-6)  # km
        np.testing.assert_allclose((moon - earth) * KM_PER_AU, m[:3], rtol=0, atol=1e-6)
        np.testing.assert_allclose((EMRAT * earth_v + moon_v) / (EMRAT + 1) * KM_PER_AU / 86400,
                                   b[3:], rtol=0, atol=1e-11)  # km/s
        # Heliocentric = barycentric - Sun.
        sun, sun_v = state(native, tdb, 10, 0)
        helio, helio_v = state(native, tdb, 11, 1)
        np.testing.assert_allclose(helio, moon - sun, rtol=0, atol=1e-15)
        np.testing.assert_allclose(helio_v, moon_v - sun_v, rtol=0, atol=1e-17)


@pytest.mark.parametrize("body,origin", [(0, 0), (12, 0), (-1, 0), (3, 2), (3, -1)])
def test_bad_body_or_origin(native, body, origin):
    pos, vel = Vec3(*[SENTINEL] * 3), Vec3(*[SENTINEL] * 3)
    assert native.solarsystem(2451545.0, body, origin, pos, vel) == 1
    assert pos[:] == [SENTINEL] * 3 and vel[:] == [SENTINEL] * 3


@pytest.mark.parametrize("tdb,status", [(FIRST_JD - 0.001, 3), (FIRST_JD, 0), (LAST_JD, 0),
                                        (LAST_JD + 0.001, 3), (2400000.5, 3), (float("nan"), 3)])
def test_dates_at_and_beyond_the_file_ends(native, tdb, status):
    pos, vel = Vec3(*[SENTINEL] * 3), Vec3(*[SENTINEL] * 3)
    assert native.solarsystem(tdb, 3, 1, pos, vel) == status
    if status:
        assert pos[:] == [SENTINEL] * 3 and vel[:] == [SENTINEL] * 3
    else:
        assert 0.97 < np.linalg.norm(pos[:]) < 1.02  # the Earth, about 1 AU from the Sun


def test_readeph_has_no_minor_planets(native):
    error = ctypes.c_int(-1)
    result = native.readeph(1, b"Ceres", 2451545.0, ctypes.byref(error))
    assert result
    try:
        assert error.value == 9
        assert [result[k] for k in range(6)] == [0.0] * 6
    finally:
        ctypes.CDLL(None).free(result)
