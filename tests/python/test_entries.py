# SPDX-License-Identifier: MIT
"""The computation entries: result shapes, handle checks in argument order,
zeroed output slots, and agreement with the native functions they wrap."""
import ctypes
import math

import pytest
import talvexc as t

TJD = 2461395.375 + 69.184 / 86400   # 2026-12-20 21:00 UTC, as TT


@pytest.fixture
def records():
    earth = t.new_Body(); t.Body_number_set(earth, 3)
    moon = t.new_Body(); t.Body_number_set(moon, 11)
    star = t.new_Cat()
    # Sirius, FK5 J2000.0 (Debian's astronomical-almanac catalog).
    for field, value in [("ra", 6 + 45 / 60 + 8.871 / 3600), ("dec", -(16 + 42 / 60 + 57.99 / 3600)),
                         ("promora", -3.847), ("promodec", -120.53), ("parallax", 0.3751),
                         ("radialvelocity", -7.6)]:
        getattr(t, f"Cat_{field}_set")(star, value)
    site = t.new_Location()
    for field, value in [("lat", 51.4779), ("lon", 0.0), ("h", 46.0), ("temp", 10.0), ("pres", 1010.0)]:
        getattr(t, f"Location_{field}_set")(site, value)
    yield {"earth": earth, "moon": moon, "star": star, "site": site}
    for h in (earth, moon):
        t.delete_Body(h)
    t.delete_Cat(star)
    t.delete_Location(site)


def _shape(result):
    return [type(v) for v in result]


def test_place_entries_return_status_then_outputs(records, in_ephemeris_dir):
    e, m, s, site = records["earth"], records["moon"], records["star"], records["site"]
    star_results = [t.AppStar(TJD, e, s), t.VirtualStar(TJD, e, s), t.AstroStar(TJD, e, s),
                    t.TopoStar(TJD, e, 69.0, s, site), t.LocalStar(TJD, e, 69.0, s, site),
                    t.MeanStar(TJD, e, 6.77, -16.75)]
    for r in star_results:
        assert _shape(r) == [int, float, float] and r[0] == 0
    planet_results = [t.AppPlanet(TJD, m, e), t.VirtualPlanet(TJD, m, e), t.AstroPlanet(TJD, m, e),
                      t.TopoPlanet(TJD, m, e, 69.0, site), t.LocalPlanet(TJD, m, e, 69.0, site)]
    for r in planet_results:
        assert _shape(r) == [int, float, float, float] and r[0] == 0
        assert 0.0023 < r[3] < 0.0028   # the Moon's distance in AU


def test_outputs_only_entries():
    gst = t.SiderealTime(2451545.0, 0.0, 0.0)
    assert type(gst) is float
    assert gst == pytest.approx(18.697374558333, abs=1e-9)
    tilt = t.EarthTilt(2451545.0)
    assert _shape(tilt) == [float] * 5
    assert tilt[0] == pytest.approx(84381.448 / 3600, abs=1e-12)


def test_equ2hor_without_refraction_returns_the_inputs(records):
    zd, az, ra, dec = t.Equ2Hor(TJD, 69.0, 0.0, 0.0, records["site"], 5.5, 20.25, 0)
    assert (ra, dec) == (5.5, 20.25)
    assert 0.0 <= zd <= 180.0 and 0.0 <= az < 360.0
    refracted = t.Equ2Hor(TJD, 69.0, 0.0, 0.0, records["site"], 5.5, 20.25, 1)
    assert refracted[0] < zd or zd > 91.0


def test_equ2hor_at_the_zenith_reports_azimuth_zero(native):
    """An object exactly at the zenith has no azimuth of its own; the native
    function leaves the slot as it was, and the entry starts it at 0."""
    D, P = ctypes.c_double, ctypes.POINTER(ctypes.c_double)
    native.tdb2tdt.argtypes = [D, P, P]
    diff = D()
    native.tdb2tdt(TJD, ctypes.byref(D()), ctypes.byref(diff))
    ee = t.EarthTilt(TJD + diff.value / 86400)[2]
    gast = t.SiderealTime(TJD, 0.0, ee)
    # On the equator at longitude 0 the zenith is at (gast, 0) on the true
    # equator of date.
    site = t.new_Location()

    class Site(ctypes.Structure):
        _fields_ = [(name, D) for name in ("lat", "lon", "h", "temp", "pres")]

    native.equ2hor.argtypes = [D, D, D, D, ctypes.POINTER(Site), D, D, ctypes.c_short, P, P, P, P]
    zd, az = D(), D(123.0)
    native.equ2hor(TJD, 0.0, 0.0, 0.0, ctypes.byref(Site()), gast, 0.0, 0,
                   ctypes.byref(zd), ctypes.byref(az), ctypes.byref(D()), ctypes.byref(D()))
    assert zd.value == 0.0 and az.value == 123.0   # really the zenith case
    assert t.Equ2Hor(TJD, 0.0, 0.0, 0.0, site, gast, 0.0, 0)[:2] == (0.0, 0.0)
    t.delete_Location(site)


def test_failure_before_outputs_are_written_gives_zero_outputs(records, in_ephemeris_dir):
    fresh = t.new_Body()        # number 0: no such body for the Earth state
    try:
        # A date no other test uses, so the Earth state is not cached.
        status, ra, dec, dist = t.AppPlanet(2447000.123456, records["moon"], fresh)
        assert (status, ra, dec, dist) == (11, 0.0, 0.0, 0.0)
        assert t.AppStar(2447000.223456, fresh, records["star"]) == (1, 0.0, 0.0)
    finally:
        t.delete_Body(fresh)


def test_missing_ephemeris_file_surfaces_as_status(records, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert t.AppStar(2447001.5, records["earth"], records["star"]) == (2, 0.0, 0.0)
    assert t.AppPlanet(2447002.5, records["moon"], records["earth"])[0] == 12


@pytest.mark.parametrize("entry, args, message", [
    ("AppStar", lambda r: (TJD, r["star"], r["star"]), "argument 2 of AppStar. Expected _body_p"),
    ("AppStar", lambda r: (TJD, r["earth"], r["earth"]), "argument 3 of AppStar. Expected _cat_entry_p"),
    ("MeanStar", lambda r: (TJD, r["star"], 1.0, 2.0), "argument 2 of MeanStar. Expected _body_p"),
    ("TopoStar", lambda r: (TJD, r["earth"], 0.0, r["site"], r["site"]),
     "argument 4 of TopoStar. Expected _cat_entry_p"),
    ("TopoStar", lambda r: (TJD, r["earth"], 0.0, r["star"], r["star"]),
     "argument 5 of TopoStar. Expected _site_info_p"),
    ("TopoPlanet", lambda r: (TJD, r["moon"], r["site"], 0.0, r["site"]),
     "argument 3 of TopoPlanet. Expected _body_p"),
    ("Equ2Hor", lambda r: (TJD, 0.0, 0.0, 0.0, r["earth"], 1.0, 2.0, 1),
     "argument 5 of Equ2Hor. Expected _site_info_p"),
    # The first failing handle is named even when a later one is wrong too.
    ("AppPlanet", lambda r: (TJD, r["site"], r["star"]), "argument 2 of AppPlanet. Expected _body_p"),
    # Null records are refused instead of being read.
    ("AppStar", lambda r: (TJD, None, r["star"]), "argument 2 of AppStar. Expected _body_p"),
    ("LocalPlanet", lambda r: (TJD, r["moon"], r["earth"], 0.0, "NULL"),
     "argument 5 of LocalPlanet. Expected _site_info_p"),
    ("VirtualStar", lambda r: (TJD, r["earth"], "_0_cat_entry_p"),
     "argument 3 of VirtualStar. Expected _cat_entry_p"),
])
def test_handle_errors_name_the_first_failing_argument(records, entry, args, message):
    with pytest.raises(TypeError, match="^Type error in " + message.replace(".", r"\.") + r"\.$"):
        getattr(t, entry)(*args(records))


def test_stale_handle_is_refused(records):
    gone = t.new_Body()
    t.delete_Body(gone)
    with pytest.raises(TypeError, match="argument 3 of AppPlanet"):
        t.AppPlanet(TJD, records["moon"], gone)


def test_entries_agree_with_the_native_functions(records, native, in_ephemeris_dir):
    D, P = ctypes.c_double, ctypes.POINTER(ctypes.c_double)

    class Body(ctypes.Structure):
        _fields_ = [("type", ctypes.c_short), ("number", ctypes.c_short), ("name", ctypes.c_char * 100)]

    native.app_planet.argtypes = [D, ctypes.POINTER(Body), ctypes.POINTER(Body), P, P, P]
    native.app_planet.restype = ctypes.c_short
    moon, earth = Body(0, 11, b"Moon"), Body(0, 3, b"Earth")
    ra, dec, dist = D(), D(), D()
    status = native.app_planet(TJD, ctypes.byref(moon), ctypes.byref(earth),
                               ctypes.byref(ra), ctypes.byref(dec), ctypes.byref(dist))
    assert t.AppPlanet(TJD, records["moon"], records["earth"]) == (status, ra.value, dec.value, dist.value)


def test_the_table_has_all_fifty_six_entries():
    entries = [n for n in dir(t) if callable(getattr(t, n))]
    assert len(entries) == 56
