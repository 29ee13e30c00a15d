# SPDX-License-Identifier: MIT
"""Constellations by the IAU boundaries: the bright stars of a real
catalogue in the constellation their Bayer designation names, random places
against Skyfield's map of the same boundaries (Roman 1987's table), points
on either side of the boundaries' corners, and damaged boundary files."""
import math
import os
import pathlib
import re

import numpy as np
import pytest

from talvex import constellation_of, constellations
from talvex.errors import TalvexError

erfa = pytest.importorskip("erfa")

needs_boundaries = pytest.mark.skipif(not constellations.boundary_path().is_file(),
                                      reason="needs stellarium-data")
pytestmark = needs_boundaries

STAR_CAT = pathlib.Path("/usr/share/aa/star.cat")
#: A Greek letter in two letters, a superscript, the constellation: "al-1Cru(Acrux)".
BAYER = re.compile(r"^[a-z]{2}(?:-\d)?([A-Z][A-Za-z]{2})(?:\(|$)")
B1875_JD = 2405889.258550475
SANITIZED = os.environ.get("TALVEX_SANITIZED") == "1"


def skyfield_map():
    skyfield_api = pytest.importorskip("skyfield.api")
    return skyfield_api, skyfield_api.load_constellation_map()


def bayer_stars():
    """(name, ra_h, dec_deg, constellation) of star.cat's J2000 entries named
    by a Bayer letter and a constellation ("alCMa(Sirius)")."""
    out = []
    for line in STAR_CAT.read_text().splitlines():
        f = line.split()
        if len(f) < 13 or f[0] != "2000":
            continue
        bayer = BAYER.match(f[12])
        if not bayer:
            continue
        abbreviation = bayer.group(1)
        ra = int(f[1]) + int(f[2]) / 60 + float(f[3]) / 3600
        dec = abs(int(f[4])) + int(f[5]) / 60 + float(f[6]) / 3600
        out.append((f[12], ra, -dec if f[4].startswith("-") else dec, abbreviation))
    return out


@pytest.mark.skipif(not STAR_CAT.is_file(), reason="needs astronomical-almanac")
def test_bright_stars_lie_in_the_constellation_of_their_designation():
    stars = bayer_stars()
    assert len(stars) >= 55
    names = [s[0] for s in stars]
    found = constellation_of([s[1] for s in stars], [s[2] for s in stars])
    expected = [s[3] for s in stars]
    wrong = [(n, f, e) for n, f, e in zip(names, found, expected) if f != e]
    assert not wrong
    # Among them the famous ones, Alpheratz on the edge of Pegasus included.
    by_name = dict(zip(names, found))
    for name, abbreviation in (("alUMi(Polaris)", "UMi"), ("alOri(Betelgeuse)", "Ori"),
                               ("alCMa(Sirius)", "CMa"), ("alAnd(Alpheratz)", "And"),
                               ("al-1Cru(Acrux)", "Cru"), ("siOct", "Oct")):
        assert by_name[name] == abbreviation


@pytest.mark.parametrize("ra_h, dec_deg, expected", [
    (0.0, 90.0, "UMi"), (13.0, 90.0, "UMi"), (7.0, -90.0, "Oct"),
    (float("nan"), 10.0, ""), (5.0, float("inf"), ""), (5.0, 90.5, ""), (5.0, -91.0, ""),
    (24.0 + 5.9195, 7.4071, "Ori"), (5.9195 - 24.0, 7.4071, "Ori"),  # hours wrap
])
def test_poles_wrapping_and_unusable_places(ra_h, dec_deg, expected):
    assert constellation_of(ra_h, dec_deg) == expected


def test_arrays_keep_their_shape_and_scalars_give_a_string():
    ra = np.array([[5.9195, 6.7525], [2.5303, 14.66]])
    dec = np.array([[7.4071, -16.716], [89.2641, -60.83]])
    out = constellation_of(ra, dec)
    assert out.shape == (2, 2) and out.dtype == np.dtype("<U3")
    assert out.tolist() == [["Ori", "CMa"], ["UMi", "Cen"]]
    assert isinstance(constellation_of(5.9195, 7.4071), str)
    assert constellation_of(np.array([5.9195]), 7.4071).tolist() == ["Ori"]  # broadcast
    assert constellation_of([], []).shape == (0,)


def test_places_of_another_equinox_are_precessed_first():
    # Betelgeuse's place of J2000.0 moved to the mean equinox of 2300 with
    # ERFA's IAU 1976 precession, and Polaris' to that of 1600.
    for ra, dec, jd, expected in ((5.9195, 7.4071, 2561118.5, "Ori"),
                                  (2.5303, 89.2641, 2305447.5, "UMi")):
        v = erfa.s2c(np.radians(ra * 15), np.radians(dec)) @ erfa.pmat76(jd, 0.0).T
        ra_d, dec_d = erfa.c2s(v)
        ra_d, dec_d = np.degrees(ra_d) / 15 % 24, np.degrees(dec_d)
        assert constellation_of(ra_d, dec_d, jd) == expected
        ra_b, dec_b = constellations.engine().to_b1875(np.array([ra_d]), np.array([dec_d]),
                                                        np.array([jd]))
        ra_j, dec_j = constellations.engine().to_b1875(np.array([ra]), np.array([dec]))
        # IAU 1976 precession from one date to another and on is not exactly the
        # way in one step: the two agree to about a milliarcsecond.
        apart = erfa.seps(np.radians(ra_b[0] * 15), np.radians(dec_b[0]),
                          np.radians(ra_j[0] * 15), np.radians(dec_j[0]))
        assert np.degrees(apart) * 3.6e6 < 5.0  # mas
    # One place, equinoxes as an array; a non-finite equinox gives "".
    out = constellation_of(5.9195, 7.4071, [2451545.0, float("nan")])
    assert out.tolist() == ["Ori", ""]


def offsets_on_circle(radius_arcsec, count=16):
    angles = np.arange(count) * 2 * math.pi / count
    return (radius_arcsec / 3600 * np.cos(angles), radius_arcsec / 3600 * np.sin(angles))


def test_random_places_agree_with_skyfield_except_near_a_boundary():
    api, skyfield_at = skyfield_map()
    rng = np.random.default_rng(20261221)
    n = 2000 if SANITIZED else 20000
    ra = rng.uniform(0.0, 24.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    theirs = skyfield_at(api.position_of_radec(ra, dec))
    ours = constellation_of(ra, dec)
    differ = np.flatnonzero(theirs != ours)
    assert len(differ) < n * 1e-3
    # Each difference lies within 10" of a boundary: Skyfield's own map gives
    # our answer somewhere on a circle of 10" around the place.
    d_dec, d_east = offsets_on_circle(10.0, 32)
    for k in differ:
        around_dec = np.clip(dec[k] + d_dec, -90, 90)
        around_ra = ra[k] + d_east / 15 / max(math.cos(math.radians(dec[k])), 1e-6)
        near = skyfield_at(api.position_of_radec(around_ra, around_dec))
        assert ours[k] in set(near), (ra[k], dec[k], theirs[k], ours[k])


def b1875_to_j2000(ra_h, dec_deg):
    """Places of B1875.0 back to J2000.0 with ERFA's IAU 1976 precession."""
    rotation = erfa.pmat76(B1875_JD, 0.0)  # J2000.0 -> B1875.0
    v = erfa.s2c(np.radians(np.asarray(ra_h) * 15), np.radians(dec_deg))
    ra, dec = erfa.c2s(v @ rotation)       # the transpose: B1875.0 -> J2000.0
    return np.degrees(ra) / 15 % 24, np.degrees(dec)


def boundary_corners():
    """The ends of the boundary file's pieces, in B1875.0: where boundaries
    meet, turn or change neighbours."""
    pieces = constellations._read_pieces(constellations.boundary_path())
    ends_ra = np.array([p[0][i] for p in pieces for i in (0, -1)])
    ends_dec = np.array([p[1][i] for p in pieces for i in (0, -1)])
    ra, dec = constellations.engine().to_b1875(ends_ra, ends_dec)
    keep = np.abs(dec) < 89.0
    return ra[keep], dec[keep]


# Where the boundary file (Davenhall & Leggett 1989, CDS VI/49) and Skyfield's
# table (Roman 1987, CDS VI/42) put a boundary differently, in B1875.0:
# (RA from, RA to (hours), Dec from, Dec to (degrees), the two sides). The
# meridian between Ophiuchus and Serpens Cauda from +3.0 to +4.5 degrees
# lies at 18h 25.3m in the one and 18h 25.5m in the other.
TABLES_DIFFER = [(18.4216, 18.4251, 3.0, 4.5, {"Oph", "Ser"})]


def test_either_side_of_the_corners_agrees_with_skyfield():
    api, skyfield_at = skyfield_map()
    ra0, dec0 = boundary_corners()
    rng = np.random.default_rng(1875)
    pick = rng.choice(len(ra0), size=min(len(ra0), 200 if SANITIZED else 2000), replace=False)
    # 30" from the corner along each axis of B1875.0: well clear of both
    # boundaries through it (the table's own values are to 0.1').
    step = 30.0 / 3600
    d_ra = np.array([1, 1, -1, -1]) * step
    d_dec = np.array([1, -1, 1, -1]) * step
    ra_b = (ra0[pick, None] + d_ra / 15 / np.cos(np.radians(dec0[pick, None]))).ravel()
    dec_b = (dec0[pick, None] + d_dec).ravel()
    ra, dec = b1875_to_j2000(ra_b, dec_b)
    theirs = skyfield_at(api.position_of_radec(ra, dec))
    ours = constellation_of(ra, dec)
    # Where the two published tables differ, each gives its own side.
    known = np.zeros(len(ra), bool)
    for ra_lo, ra_hi, dec_lo, dec_hi, pair in TABLES_DIFFER:
        inside = (ra_lo < ra_b) & (ra_b < ra_hi) & (dec_lo < dec_b) & (dec_b < dec_hi)
        assert all({o, t} == pair for o, t in zip(ours[inside], theirs[inside]))
        known |= inside
    same = ours == theirs
    assert (same | known).all(), list(zip(ra_b[~same], dec_b[~same], ours[~same], theirs[~same]))
    # The four sides of the corners do see more than one constellation.
    assert np.mean([len(set(ours[4 * k:4 * k + 4])) > 1 for k in range(len(pick))]) > 0.9


def test_b1875_places_are_erfas_iau_1976_precession():
    rng = np.random.default_rng(5)
    ra = rng.uniform(0, 24, 200)
    dec = np.degrees(np.arcsin(rng.uniform(-1, 1, 200)))
    ra_b, dec_b = constellations.engine().to_b1875(ra, dec)
    want = erfa.s2c(np.radians(ra * 15), np.radians(dec)) @ erfa.pmat76(B1875_JD, 0.0).T
    got = erfa.s2c(np.radians(ra_b * 15), np.radians(dec_b))
    assert np.degrees(np.max(erfa.sepp(want, got))) * 3600 < 1e-8  # arcseconds
    assert ((0 <= ra_b) & (ra_b < 24)).all()


# -- damaged boundary files ------------------------------------------------------------

def whole_file():
    return constellations.boundary_path().read_text()


@pytest.mark.parametrize("damage, needle", [
    (lambda text: "", "holds no boundaries"),
    (lambda text: text[: len(text) // 2], "not a boundary line"),
    (lambda text: text.replace(" 2 TAU ORI", " 2 TAU XYZ", 1), "unknown constellation"),
    # a piece of the Taurus-Orion boundary said to part Taurus and Gemini:
    # the zones no longer close
    (lambda text: text.replace(" 2 TAU ORI", " 2 TAU GEM", 1), "do not close"),
])
def test_a_damaged_boundary_file_is_refused(tmp_path, damage, needle):
    path = tmp_path / "constellation_boundaries.dat"
    path.write_text(damage(whole_file()))
    with pytest.raises(TalvexError, match=needle) as caught:
        constellations.build(path)
    assert str(path) in str(caught.value) and "\n" not in str(caught.value)


def test_a_fifo_in_place_of_the_boundary_file_is_refused_without_waiting(tmp_path):
    path = tmp_path / "constellation_boundaries.dat"
    os.mkfifo(path)
    with pytest.raises(TalvexError, match="not a regular file"):
        constellations.build(path)


def test_the_boundaries_cut_the_sky_into_88_constellations():
    table = constellations.zones()
    present = {table.names[c] for c in np.unique(table.zone_code)}
    assert present == set(constellations.names())
    assert len(present) == 88
