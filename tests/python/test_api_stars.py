# SPDX-License-Identifier: MIT
"""Stars as a structure of arrays: the conversion from modern units (exact
for a table of stars), the change of epoch against the native library's own
Hipparcos conversion, the bundled bright stars, CSV and Parquet files, and
immutability."""
import ctypes
import math
from fractions import Fraction

import numpy as np
import pytest

import talvex
from talvex.data import bright_stars as catalog

D = ctypes.c_double

# Rows shaped like a modern catalog's (degrees, mas/yr with cos dec, mas,
# km/s): values chosen to cover the sky, including the equator (cos dec = 1
# exactly), both hemispheres, a star 0.1 degree from the pole, a negative
# parallax and a star without motions. They are inputs, not measured data.
MODERN = [
    # ra_deg,        dec_deg,       pm_ra*,     pm_dec,    parallax, rv
    (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.5),
    (279.23473479, 38.78368896, 200.94, 286.23, 130.23, -13.9),
    (269.45402305, 4.66828815, -797.84, 10326.93, 549.01, -110.6),
    (37.94614689, 89.26413805, 44.22, -11.74, 7.56, -17.4),
    (180.0, 0.0, 150.0, -20.0, 1000.0, 0.0),
    (359.99, 89.9, 12.5, 3.25, -0.5, 1.0),
    (0.0, -45.0, 0.0, 0.0, 0.0, 0.0),
]


def correctly_rounded(x: float, divisor: int) -> float:
    """x / divisor rounded once from the exact quotient."""
    return float(Fraction(x) / divisor)


def test_modern_units_convert_exactly():
    ra, dec, pmr, pmd, par, rv = (np.array(column) for column in zip(*MODERN))
    stars = talvex.Stars.from_arrays(ra, dec, pmr, pmd, par, rv)
    for k, (r, d, mr, md, p, v) in enumerate(MODERN):
        assert stars.ra_h[k] == correctly_rounded(r, 15)
        assert stars.dec_deg[k] == d
        assert stars.pm_dec_arcsec_cy[k] == correctly_rounded(md, 10)
        assert stars.parallax_arcsec[k] == correctly_rounded(p, 1000)
        assert stars.rv_km_s[k] == v
        # mas/yr along the great circle -> s of time per century of RA itself:
        # x 1e-3 arcsec x 100 yr / 15 arcsec per s / cos dec, as the library's
        # own Hipparcos conversion writes it (the C library's cosine).
        cos_dec = math.cos(d * (math.pi / 180.0))
        assert stars.pm_ra_s_cy[k] == mr / (cos_dec * 150.0)
        if d == 0.0:
            assert stars.pm_ra_s_cy[k] == correctly_rounded(mr, 150)


def test_scalars_make_a_single_star_and_zero_fields_cost_nothing():
    star = talvex.Stars.from_arrays(10.0, 20.0)
    assert star.shape == () and star.size == 1
    assert star.ra_h == correctly_rounded(10.0, 15) and star.dec_deg == 20.0
    assert star.pm_ra_s_cy is None and star.parallax_arcsec is None
    assert (star.field("rv_km_s") == 0.0).all()
    many = talvex.Stars.from_arrays(np.arange(4.0), 1.0, pm_dec_mas_yr=2.0)
    assert many.shape == (4,) and list(many.dec_deg) == [1.0] * 4
    assert list(many.pm_dec_arcsec_cy) == [0.2] * 4 and many.pm_ra_s_cy is None


class Cat(ctypes.Structure):
    _fields_ = [("catalog", ctypes.c_char * 4), ("starname", ctypes.c_char * 51),
                ("starnumber", ctypes.c_int32)] + [
        (n, D) for n in ("ra", "dec", "promora", "promodec", "parallax", "radialvelocity")]


def test_another_epoch_moves_like_the_native_hipparcos_conversion(native):
    """from_arrays(..., epoch=1991.25) equals the library's transform_hip,
    which converts Hipparcos units and carries the star from J1991.25 to
    J2000.0 along its space motion."""
    native.transform_hip.argtypes = [ctypes.POINTER(Cat), ctypes.POINTER(Cat)]
    native.transform_hip.restype = None
    rows = [row for row in MODERN if abs(row[1]) < 89.5]  # near the pole 1/cos dec amplifies rounding
    ra, dec, pmr, pmd, par, rv = (np.array(column) for column in zip(*rows))
    stars = talvex.Stars.from_arrays(ra, dec, pmr, pmd, par, rv, epoch=1991.25)
    for k, row in enumerate(rows):
        hip, fk5 = Cat(), Cat()
        hip.ra, hip.dec, hip.promora, hip.promodec, hip.parallax, hip.radialvelocity = row
        native.transform_hip(ctypes.byref(hip), ctypes.byref(fk5))
        got = [stars.field(f)[k] for f in ("ra_h", "dec_deg", "pm_ra_s_cy",
                                           "pm_dec_arcsec_cy", "parallax_arcsec", "rv_km_s")]
        want = [fk5.ra, fk5.dec, fk5.promora, fk5.promodec, fk5.parallax, fk5.radialvelocity]
        # The same steps, the engine's trigonometry against the C library's:
        # equal to rounding.
        np.testing.assert_allclose(got, want, rtol=1e-12, atol=1e-12)
    moved = talvex.Stars.from_arrays(ra, dec, pmr, pmd, par, rv, epoch=1991.25)
    assert not np.array_equal(moved.dec_deg, dec)  # the fast stars did move
    julian_date = talvex.Stars.from_arrays(ra, dec, pmr, pmd, par, rv, epoch=2448349.0625)
    assert np.array_equal(julian_date.dec_deg, moved.dec_deg)


@pytest.mark.parametrize("epoch", [2000.0, 2016.0])
def test_a_star_that_cannot_be_converted_fails_instead_of_moving(ephemeris_dir, epoch):
    """With missing="fail", a non-finite field or a declination beyond the
    pole gives NaN fields
    and failed places (status 4), at J2000.0 and when carried from another
    epoch (where a missing parallax must not turn into "far away"); the
    good stars beside them are untouched."""
    ra = [10.0, 20.0, 30.0, 40.0, 50.0]
    dec = [5.0, 91.0, 5.0, 5.0, 5.0]
    pmr = [1.0, 1.0, np.inf, 1.0, 1.0]
    par = [2.0, 2.0, 2.0, np.nan, 2.0]
    # missing="fail": a NaN parallax fails its star (by default it counts as 0)
    stars = talvex.Stars.from_arrays(ra, dec, pmr, 1.0, par, 0.0, epoch=epoch, missing="fail")
    bad = [False, True, True, True, False]
    for field in ("ra_h", "dec_deg", "parallax_arcsec"):
        assert list(np.isnan(stars.field(field))) == bad, field
    with talvex.load(ephemeris_dir / "JPLEPH") as eph:
        place = talvex.Observer(eph).apparent(stars, talvex.timescale().tt_jd(2451545.0))
    assert list(place.status) == [0, 4, 4, 4, 0]
    alone = talvex.Stars.from_arrays(ra[4], dec[4], pmr[4], 1.0, par[4], 0.0, epoch=epoch,
                                     missing="fail")
    assert alone.ra_h == stars.ra_h[4] and alone.pm_ra_s_cy == stars.pm_ra_s_cy[4]


def test_bright_stars_are_the_catalog():
    entries = catalog.load()
    stars = talvex.Stars.bright()
    assert len(stars) == len(entries) > 50
    for k in (0, 17, len(entries) - 1):
        e = entries[k]
        assert stars.names[k] == e.name
        assert (stars.ra_h[k], stars.dec_deg[k], stars.pm_ra_s_cy[k], stars.pm_dec_arcsec_cy[k],
                stars.parallax_arcsec[k], stars.rv_km_s[k]) == (
            e.ra_h, e.dec_deg, e.promora, e.promodec, e.parallax, e.radialvelocity)
    sirius = stars["Sirius"]
    assert sirius.shape == () and str(sirius.names) == "Sirius"
    with pytest.raises(KeyError, match="no star named"):
        stars["Nemesis"]


def write_csv(path, header, rows):
    path.write_text(header + "\n" + "\n".join(rows) + "\n")
    return path


def test_csv_in_modern_and_catalog_units(tmp_path):
    modern = write_csv(tmp_path / "modern.csv",
                       "name,ra_deg,dec_deg,pm_ra_cosdec_mas_yr,pm_dec_mas_yr,parallax_mas,rv_km_s",
                       [f'"star, {k}",' + ",".join(repr(v) for v in row)
                        for k, row in enumerate(MODERN)])
    got = talvex.Stars.read_csv(modern)
    want = talvex.Stars.from_arrays(*(np.array(c) for c in zip(*MODERN)))
    for f in ("ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy", "parallax_arcsec", "rv_km_s"):
        assert np.array_equal(got.field(f), want.field(f))
    assert list(got.names) == [f"star, {k}" for k in range(len(MODERN))]

    positions = write_csv(tmp_path / "catalog.csv", "ra_h,dec_deg,pm_dec_arcsec_cy",
                          ["1.5,-20.25,3.0", "23.75,,0.5"])
    got = talvex.Stars.read_csv(positions)
    assert list(got.ra_h) == [1.5, 23.75] and got.pm_ra_s_cy is None and got.names is None
    assert got.dec_deg[0] == -20.25 and math.isnan(got.dec_deg[1])  # an empty field


@pytest.mark.parametrize("header, rows, message", [
    ("ra_deg,pm_dec_mas_yr", ["1,2"], "no column dec_deg"),
    ("ra_h,ra_deg,dec_deg", ["1,2,3"], "both ra_deg and ra_h"),
    ("ra_deg,dec_deg", ["1,north"], "column dec_deg is not numeric"),
    ("ra_deg,dec_deg", ["1,2,3"], ":2: 3 fields"),
])
def test_csv_refusals_say_what_is_wrong(tmp_path, header, rows, message):
    path = write_csv(tmp_path / "bad.csv", header, rows)
    with pytest.raises(talvex.TalvexError, match=message):
        talvex.Stars.read_csv(path)


def test_csv_missing_file(tmp_path):
    with pytest.raises(talvex.TalvexError, match="cannot read the star file"):
        talvex.Stars.read_csv(tmp_path / "none.csv")


def test_parquet_round_trip(tmp_path):
    pa = pytest.importorskip("pyarrow")
    import pyarrow.parquet as pq

    columns = dict(zip(("ra_deg", "dec_deg", "pm_ra_cosdec_mas_yr", "pm_dec_mas_yr",
                        "parallax_mas", "rv_km_s"), (list(c) for c in zip(*MODERN))))
    columns["name"] = [f"s{k}" for k in range(len(MODERN))]
    pq.write_table(pa.table(columns), tmp_path / "stars.parquet")
    got = talvex.Stars.read_parquet(tmp_path / "stars.parquet")
    want = talvex.Stars.from_arrays(*(np.array(c) for c in zip(*MODERN)))
    for f in ("ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy", "parallax_arcsec", "rv_km_s"):
        assert np.array_equal(got.field(f), want.field(f))
    assert list(got.names) == columns["name"]


def test_stars_are_immutable_and_independent_of_the_callers_arrays():
    ra = np.array([1.0, 2.0, 3.0])
    stars = talvex.Stars.from_catalog_units(ra, np.zeros(3))
    ra[0] = 12.0
    assert stars.ra_h[0] == 1.0
    with pytest.raises(ValueError):
        stars.ra_h[1] = 5.0
    with pytest.raises(AttributeError):
        stars.ra_h = ra
    part = stars[1:]
    assert list(part.ra_h) == [2.0, 3.0] and np.shares_memory(part.ra_h, stars.ra_h)
    assert list(stars[stars.ra_h > 1.5].ra_h) == [2.0, 3.0]
    with pytest.raises(ValueError, match="do not broadcast"):
        talvex.Stars.from_catalog_units([1.0, 2.0], [1.0, 2.0, 3.0])
