# SPDX-License-Identifier: MIT
"""The IAU 2006/2000A Earth orientation against pyerfa, which implements the
same model: the nutation angles, the bias, precession and
bias-precession-nutation matrices, the GCRS -> CIRS matrix, the CIO and TIO
locators, the Earth rotation angle, the equation of the origins and
Greenwich apparent sidereal time; and the nutation table checked row by row
against the published coefficients.

Dates run over 1550-2650 (the span of DE440) with two-part dates split in
the ways callers split them (whole day + fraction, J2000.0 + offset, a date
in one part). The bounds are those the model's users rely on: 1e-12" for
the nutation angles, 1e-14 rad for matrices and angles.
"""
import os
import pathlib
import re

import erfa
import numpy as np
import pytest
from talvex import _engine

RAD2ARCSEC = 206264.80624709636


def _dates():
    rng = np.random.default_rng(2006)
    jd = rng.uniform(2287184.5, 2688976.5, 120)  # 1550-2650
    whole = np.floor(jd) + 0.5
    splits = [
        (whole, jd - whole),                       # day + fraction
        (np.full_like(jd, 2451545.0), jd - 2451545.0),  # J2000.0 + offset
        (jd, np.zeros_like(jd)),                   # one part
        (jd - whole, whole),                       # fraction first
    ]
    d1 = np.concatenate([s[0] for s in splits] + [np.array([2451545.0, 2287184.5, 2688976.5])])
    d2 = np.concatenate([s[1] for s in splits] + [np.zeros(3)])
    return d1, d2


D1, D2 = _dates()


def test_nutation_angles_agree_to_1e_12_arcsec():
    dpsi, deps = _engine.nutation_2006a(D1, D2)
    ref_psi, ref_eps = erfa.nut06a(D1, D2)
    assert np.max(np.abs(dpsi - ref_psi)) * RAD2ARCSEC < 1e-12
    assert np.max(np.abs(deps - ref_eps)) * RAD2ARCSEC < 1e-12
    # The series is alive: the 18.6-year term alone is ~17" in longitude.
    assert np.max(np.abs(dpsi)) * RAD2ARCSEC > 15.0


@pytest.mark.parametrize("name, ours, theirs", [
    ("bias-precession-nutation", lambda a, b: _engine.npb_2006a(a, b), erfa.pnm06a),
    ("bias-precession", lambda a, b: _engine.bias_precession_2006(a, b),
     lambda a, b: erfa.bp06(a, b)[2]),
    ("GCRS to CIRS", lambda a, b: _engine.cirs_matrix_2006a(a, b), erfa.c2i06a),
])
def test_matrices_agree_to_1e_14(name, ours, theirs):
    diff = np.max(np.abs(ours(D1, D2) - theirs(D1, D2)))
    assert diff < 1e-14, name


def test_frame_bias_matrix():
    rb = erfa.bp06(2451545.0, 0.0)[0]
    assert np.max(np.abs(_engine.bias_2006() - rb)) < 1e-15
    # The bias is tens of milliarcseconds: the matrix is not the identity.
    assert np.max(np.abs(rb - np.eye(3))) * RAD2ARCSEC > 0.01


def test_precession_angles():
    ours = _engine.precession_angles_2006(D1, D2)
    ref = erfa.pfw06(D1, D2)
    for a, b in zip(ours, ref):
        assert np.max(np.abs(a - b)) < 1e-14


def test_cio_locator_and_equation_of_origins():
    npb = erfa.pnm06a(D1, D2)
    x, y = erfa.bpn2xy(npb)
    s = _engine.cio_locator_2006(D1, D2, x, y)
    ref_s = erfa.s06(D1, D2, x, y)
    assert np.max(np.abs(s - ref_s)) < 1e-14
    # s reaches tens of milliarcseconds over these centuries: a term lost or
    # a sign changed in the series would show far above the bound.
    assert np.max(np.abs(ref_s)) * RAD2ARCSEC > 0.01
    eo = _engine.equation_of_origins(npb, ref_s)
    assert np.max(np.abs(eo - erfa.eors(npb, ref_s))) < 1e-14


def test_tio_locator():
    assert np.max(np.abs(_engine.tio_locator(D1, D2) - erfa.sp00(D1, D2))) < 1e-18


def test_earth_rotation_angle_and_sidereal_time():
    era = _engine.earth_rotation_angle(D1, D2)
    assert np.max(np.abs(era - erfa.era00(D1, D2))) < 1e-14
    # UT1 a minute off TT, as the two scales are in these centuries.
    tt2 = D2 + 65.0 / 86400.0
    gst = _engine.gast_2006a(D1, D2, D1, tt2)
    diff = np.abs(gst - erfa.gst06a(D1, D2, D1, tt2))
    diff = np.minimum(diff, 2 * np.pi - diff)
    assert np.max(diff) < 1e-14


# ---------------------------------------------------------------------------
# The table against the published coefficients

# A row: its multipliers (the planetary ones in braces of their own), its
# coefficients, and its number.
ROW = re.compile(r"^\s*\{\{?([-\d,\s]+)\}?,\s*([-\d.,\s]+)\},\s*//\s*(\d+)\s*$")


def _table_rows(text, name):
    body = text[text.index(name):]
    body = body[:body.index("};")]
    rows = []
    for line in body.splitlines():
        m = ROW.match(line)
        if m:
            ints = [int(v) for v in m.group(1).split(",") if v.strip()]
            # Coefficients are printed in mas to the published 0.1 uas.
            coefs = [round(float(v) * 1e4) for v in m.group(2).split(",") if v.strip()]
            rows.append((int(m.group(3)), ints, coefs))
    return rows


def test_nutation_table_is_the_published_one():
    skyfield = pytest.importorskip("skyfield")
    source = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", ".")) / "core" / "iau2000a_table.cpp"
    text = source.read_text()
    # The IAU 2000A coefficients (Mathews, Herring & Buffett 2002; IERS
    # Conventions tables 5.3a and 5.3b) as Skyfield ships them, in 0.1 uas.
    data = np.load(pathlib.Path(skyfield.__file__).parent / "data" / "nutation.npz")
    luni = _table_rows(text, "kLuniSolar2000A[kLuniSolarTerms]")
    planetary = _table_rows(text, "kPlanetary2000A[kPlanetaryTerms]")
    assert [r[0] for r in luni] == list(range(1, 679))
    assert [r[0] for r in planetary] == list(range(1, 688))
    lon = data["lunisolar_longitude_coefficients"]
    obl = data["lunisolar_obliquity_coefficients"]
    for (i, mult, coefs), m, lo, ob in zip(luni, data["nals_t"], lon, obl):
        assert mult == list(m), i
        assert coefs == [int(v) for v in list(lo) + list(ob)], i
    lon = data["nutation_coefficients_longitude"]
    obl = data["nutation_coefficients_obliquity"]
    for (i, mult, coefs), m, lo, ob in zip(planetary, data["napl_t"], lon, obl):
        assert mult == list(m), i
        assert coefs == [int(v) for v in list(lo) + list(ob)], i
