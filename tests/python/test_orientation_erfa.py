# SPDX-License-Identifier: MIT
"""Earth orientation against pyerfa, which implements the same classical
models: IAU 1976 precession, IAU 1980 nutation and obliquity, the IAU 1994
equation of the equinoxes and IAU 1982 sidereal time.

The native functions are called through the module's own exports.  Dates run
from 1900 to 2100; each comparison asserts a bound a little above the
largest difference seen, which is at the rounding level of the two
formulations.
"""
import ctypes

import erfa
import numpy as np
import pytest

import talvexc

T0 = 2451545.0
RAD2SEC = 206264.80624709636
DEG2RAD = np.pi / 180.0

D = ctypes.c_double
PD = ctypes.POINTER(ctypes.c_double)
V3 = ctypes.c_double * 3


class Site(ctypes.Structure):
    _fields_ = [("latitude", D), ("longitude", D), ("height", D),
                ("temperature", D), ("pressure", D)]


@pytest.fixture(scope="module")
def lib():
    so = ctypes.CDLL(talvexc.__file__)
    so.precession.argtypes = [D, V3, D, V3]
    so.precession.restype = None
    so.nutation_angles.argtypes = [D, PD, PD]
    so.nutation_angles.restype = ctypes.c_short
    so.earthtilt.argtypes = [D, PD, PD, PD, PD, PD]
    so.earthtilt.restype = None
    so.cel_pole.argtypes = [D, D]
    so.cel_pole.restype = None
    so.nutate.argtypes = [D, ctypes.c_short, V3, V3]
    so.nutate.restype = ctypes.c_short
    so.sidereal_time.argtypes = [D, D, D, PD]
    so.sidereal_time.restype = None
    so.terra.argtypes = [ctypes.POINTER(Site), D, V3, V3]
    so.terra.restype = None
    so.wobble.argtypes = [D, D, V3, V3]
    so.wobble.restype = None
    so.tdb2tdt.argtypes = [D, PD, PD]
    so.tdb2tdt.restype = None
    so.equ2hor.argtypes = [D, D, D, D, ctypes.POINTER(Site), D, D,
                           ctypes.c_short, PD, PD, PD, PD]
    so.equ2hor.restype = None
    so.cel_pole(0.0, 0.0)
    return so


# 1900-01-01 to 2100-01-01, with J2000.0 and a few fractional days.
DATES = np.concatenate([np.linspace(2415020.5, 2488069.5, 241),
                        [T0, T0 + 0.25, 2444239.5, 2460310.7183]])


def matrix_of(apply):
    """The 3x3 matrix of a linear map given as a function of a vector:
    column j is the image of axis j."""
    cols = []
    for j in range(3):
        e = V3(*(1.0 if k == j else 0.0 for k in range(3)))
        cols.append(list(apply(e)))
    return np.array(cols).T


def precession_matrix(lib, d1, d2):
    def apply(v):
        out = V3()
        lib.precession(d1, v, d2, out)
        return out
    return matrix_of(apply)


def tilt(lib, tdb):
    out = [D() for _ in range(5)]
    lib.earthtilt(tdb, *[ctypes.byref(o) for o in out])
    return [o.value for o in out]


def test_precession_matches_pmat76_both_ways(lib):
    worst_fwd = worst_back = 0.0
    for d in DATES:
        rp = erfa.pmat76(d, 0.0)  # J2000.0 mean -> mean of date
        worst_fwd = max(worst_fwd, np.abs(precession_matrix(lib, T0, d) - rp).max())
        worst_back = max(worst_back, np.abs(precession_matrix(lib, d, T0) - rp.T).max())
    print(f"\nprecession vs pmat76: {worst_fwd:.3g} forward, {worst_back:.3g} back")
    assert worst_fwd < 3e-16
    assert worst_back < 3e-16


def test_precession_between_two_epochs_matches_prec76(lib):
    rng = np.random.default_rng(1976)
    worst = 0.0
    for d1, d2 in rng.uniform(2415020.5, 2488069.5, size=(200, 2)):
        zeta, z, theta = erfa.prec76(d1, 0.0, d2, 0.0)
        r = erfa.rz(-zeta, erfa.ir())
        r = erfa.ry(theta, r)
        r = erfa.rz(-z, r)
        worst = max(worst, np.abs(precession_matrix(lib, d1, d2) - r).max())
    print(f"\nprecession vs prec76 angles: {worst:.3g}")
    assert worst < 3e-16


def test_nutation_angles_match_nut80(lib):
    worst_psi = worst_eps = 0.0
    dpsi, deps = D(), D()
    for d in DATES:
        assert lib.nutation_angles((d - T0) / 36525.0, ctypes.byref(dpsi),
                                   ctypes.byref(deps)) == 0
        epsi, eeps = erfa.nut80(d, 0.0)
        worst_psi = max(worst_psi, abs(dpsi.value - epsi * RAD2SEC))
        worst_eps = max(worst_eps, abs(deps.value - eeps * RAD2SEC))
    print(f"\nnutation vs nut80: dpsi {worst_psi:.3g} arcsec, deps {worst_eps:.3g} arcsec")
    assert worst_psi < 1e-11
    assert worst_eps < 1e-11


def test_earthtilt_matches_obl80_and_eqeq94(lib):
    worst_obl = worst_ee = worst_true = 0.0
    for d in DATES:
        mobl, tobl, ee, dpsi, deps = tilt(lib, d)
        worst_obl = max(worst_obl, abs(mobl * 3600.0 - erfa.obl80(d, 0.0) * RAD2SEC))
        ee_erfa_s = erfa.eqeq94(d, 0.0) * RAD2SEC / 15.0
        worst_ee = max(worst_ee, abs(ee - ee_erfa_s))
        true_erfa = erfa.obl80(d, 0.0) + erfa.nut80(d, 0.0)[1]
        worst_true = max(worst_true, abs(tobl * 3600.0 - true_erfa * RAD2SEC))
    print(f"\nmean obliquity vs obl80: {worst_obl:.3g} arcsec; true obliquity "
          f"{worst_true:.3g} arcsec; eq. of equinoxes vs eqeq94: {worst_ee:.3g} s")
    # One unit in the last place of 84381 arcsec is 1.46e-11 arcsec.
    assert worst_obl < 3e-11
    assert worst_true < 5e-11
    assert worst_ee < 1e-12


def test_sidereal_time_matches_gmst82(lib):
    gst = D()
    worst = 0.0
    for d in DATES:
        lib.sidereal_time(d, 0.0, 0.0, ctypes.byref(gst))
        assert 0.0 <= gst.value < 24.0
        erfa_s = erfa.gmst82(d, 0.0) * 86400.0 / (2.0 * np.pi)
        diff = (gst.value * 3600.0 - erfa_s + 43200.0) % 86400.0 - 43200.0
        worst = max(worst, abs(diff))
    print(f"\nsidereal time vs gmst82: {worst:.3g} s")
    # The sum of seconds reaches 3.2e9 s by 2100, whose last bit is
    # 4.8e-7 s; ERFA splits off the day fraction and is finer.
    assert worst < 7e-7


def test_nutate_matches_nutm80(lib):
    worst = 0.0
    for d in DATES[::4]:
        def forward(v, d=d):
            out = V3()
            lib.nutate(d, 0, v, out)
            return out
        worst = max(worst, np.abs(matrix_of(forward) - erfa.nutm80(d, 0.0)).max())
    print(f"\nnutate vs nutm80: {worst:.3g}")
    assert worst < 3e-16


def test_terra_matches_geodetic_to_geocentric(lib):
    # gd2gce gives the Earth-fixed position of a geodetic site on the same
    # ellipsoid; at sidereal time 0 the frames coincide.
    KMAU, EARTHRAD, FLAT = 149597870.0, 6378.14, 0.00335281
    worst = 0.0
    pos, vel = V3(), V3()
    for lat, lon, h in [(0, 0, 0), (51.4778, -0.0015, 46), (-33.9, 18.4, 10),
                        (19.82, -155.47, 4205), (89.9, 10, 0), (-89.99, -170, 2800)]:
        site = Site(lat, lon, h, 10.0, 1010.0)
        lib.terra(ctypes.byref(site), 0.0, pos, vel)
        xyz_m = erfa.gd2gce(EARTHRAD * 1000.0, FLAT, lon * DEG2RAD, lat * DEG2RAD, h)
        worst = max(worst, np.abs(np.array(pos) * KMAU * 1000.0 - xyz_m).max())
    print(f"\nterra vs gd2gce: {worst:.3g} m")
    assert worst < 1e-8


def test_wobble_matches_polar_motion_matrix_to_first_order(lib):
    # pom00 is the rigorous W (celestial -> terrestrial); wobble is the
    # small-angle form of its transpose: second-order terms ~ xp^2 ~ 1e-12.
    out = V3()
    xp, yp = 0.35, -0.21  # arcseconds
    w = erfa.pom00(xp / RAD2SEC, yp / RAD2SEC, 0.0)
    for v in ([1, 0, 0], [0, 1, 0], [0, 0, 1], [0.6, -0.48, 0.64]):
        lib.wobble(xp, yp, V3(*v), out)
        assert np.abs(np.array(out) - w.T @ np.array(v, float)).max() < 1e-11


def test_equ2hor_matches_hd2ae(lib):
    # Hour angle from ERFA's own sidereal time and equation of the equinoxes.
    rng = np.random.default_rng(2)
    zd, az, rar, decr = D(), D(), D(), D()
    sec, tdt = D(), D()
    worst_zd = worst_az = 0.0
    for _ in range(300):
        tjd = rng.uniform(2415020.5, 2488069.5)
        delta_t = rng.uniform(-10.0, 120.0)
        lat, lon = rng.uniform(-89.0, 89.0), rng.uniform(-180.0, 180.0)
        ra, dec = rng.uniform(0.0, 24.0), rng.uniform(-89.0, 89.0)
        site = Site(lat, lon, 100.0, 10.0, 1010.0)
        az.value = 0.0
        lib.equ2hor(tjd, delta_t, 0.0, 0.0, ctypes.byref(site), ra, dec, 0,
                    ctypes.byref(zd), ctypes.byref(az), ctypes.byref(rar),
                    ctypes.byref(decr))
        lib.tdb2tdt(tjd, ctypes.byref(tdt), ctypes.byref(sec))
        gast = erfa.gmst82(tjd - delta_t / 86400.0, 0.0) + erfa.eqeq94(tjd + sec.value / 86400.0, 0.0)
        ha = gast + lon * DEG2RAD - ra * 15.0 * DEG2RAD
        e_az, e_el = erfa.hd2ae(ha, dec * DEG2RAD, lat * DEG2RAD)
        worst_zd = max(worst_zd, abs(zd.value - (90.0 - e_el / DEG2RAD)))
        daz = (az.value - e_az / DEG2RAD + 180.0) % 360.0 - 180.0
        # Azimuth is ill-conditioned near the zenith: compare arc lengths.
        worst_az = max(worst_az, abs(daz) * np.sin(zd.value * DEG2RAD))
        assert rar.value == ra and decr.value == dec
    print(f"\nequ2hor vs hd2ae: zd {worst_zd * 3600:.3g} arcsec, az {worst_az * 3600:.3g} arcsec")
    # Dominated by the sidereal time's last bit (5e-7 s of time = 7e-6
    # arcsec of hour angle).
    assert worst_zd * 3600.0 < 1.5e-5
    assert worst_az * 3600.0 < 1.5e-5
