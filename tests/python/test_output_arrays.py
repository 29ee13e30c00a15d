# SPDX-License-Identifier: MIT
"""Large outputs of the engine's star calls live in memory kept from earlier
outputs once those arrays are gone. The faults that would show: a new result
written into memory that a live array (or a view of one) still uses, an
element a call does not write showing an earlier call's value, a buffer of
the wrong size class for the length asked for.

The oracle for each large call is the same stars in pieces small enough to be
plain numpy arrays (below 1 MiB per output), concatenated."""

import numpy as np
import pytest

from talvex import _engine

SMALL = 50_000  # stars per piece: 400 kB per output of doubles
TT = (2451545.0, 0.25)


@pytest.fixture(scope="module")
def eph(ephemeris_dir):
    status, message, handle = _engine.open_ephemeris(str(ephemeris_dir / "JPLEPH"))
    assert status == 0, message
    yield handle
    handle.close()


def catalogue(n, seed, bad_every=0):
    """n stars; every bad_every-th one with a declination beyond the pole."""
    rng = np.random.default_rng(seed)
    ra = rng.uniform(0.0, 24.0, n)
    dec = np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n)))
    if bad_every:
        dec[::bad_every] = 95.0
    pm_ra, pm_dec = rng.normal(0.0, 0.1, n), rng.normal(0.0, 1.0, n)
    parallax = rng.uniform(0.0, 0.05, n)
    rv = rng.normal(0.0, 20.0, n)
    return ra, dec, pm_ra, pm_dec, parallax, rv


CALLS = {
    "classical": lambda eph, s: _engine.star_places(
        eph, _engine.APPARENT, np.array([TT[0]]), np.array([TT[1]]), np.array([69.0]), None, *s
    ),
    "iau2006": lambda eph, s: _engine.star_places_model(
        eph,
        (_engine.MODEL_IAU2006, _engine.EQUATOR_CIRS, _engine.WGS84),
        _engine.APPARENT,
        np.array([TT[0]]),
        np.array([TT[1]]),
        np.array([69.0]),
        None,
        None,
        None,
        *s,
    ),
    "catalog": lambda eph, s: _engine.catalog_places(
        eph,
        _engine.VIRTUAL,
        TT[0],
        TT[1],
        69.0,
        None,
        _engine.MODERN_UNITS,
        2457389.0,
        s[0] * 15.0,
        *s[1:],
    ),
}


def in_pieces(call, eph, stars):
    parts = [
        call(eph, tuple(a[k : k + SMALL] for a in stars)) for k in range(0, len(stars[0]), SMALL)
    ]
    return tuple(np.concatenate([p[i] for p in parts]) for i in range(3))


def same(got, want):
    for g, w in zip(got, want, strict=True):
        assert g.dtype == w.dtype and g.shape == w.shape
        assert np.array_equal(g, w, equal_nan=True)


@pytest.mark.parametrize("name", sorted(CALLS))
@pytest.mark.parametrize(
    "n",
    [
        131_072,  # 1 MiB of doubles exactly: the smallest kept output
        262_144 + 1,  # just over one size class (2 MiB)
        600_000,  # several classes; its statuses (1.2 MB) kept too
    ],
)
def test_kept_outputs_never_share_live_memory_and_are_written_whole(eph, name, n):
    call = CALLS[name]
    first_stars, second_stars = catalogue(n, 1), catalogue(n, 2, bad_every=7)
    first = call(eph, first_stars)
    want_first = in_pieces(call, eph, first_stars)
    same(first, want_first)
    view = first[0][n // 3 : n // 3 + 1000]
    view_copy = view.copy()
    # A second call while the first result lives: memory of its own.
    second = call(eph, second_stars)
    same(second, in_pieces(call, eph, second_stars))
    same(first, want_first)
    # The first result gone but for a view: the view keeps its memory.
    del first
    third = call(eph, first_stars)
    assert np.array_equal(view, view_copy)
    same(third, want_first)
    # Results gone, their memory reused: stars that fail now where those
    # before were computed, and the other way round, leave nothing behind.
    del second, third, view
    for stars in (second_stars, first_stars, second_stars):
        same(call(eph, stars), in_pieces(call, eph, stars))


def test_kept_outputs_are_plain_writable_arrays(eph):
    ra, dec, status = CALLS["classical"](eph, catalogue(200_000, 3))
    # 1.6 MB of doubles each: kept memory, owned by the array's base; the
    # statuses (400 kB) a plain array.
    for a, dtype, kept in (
        (ra, np.float64, True),
        (dec, np.float64, True),
        (status, np.int16, False),
    ):
        assert a.dtype == dtype and a.flags.c_contiguous and a.flags.writeable
        assert a.flags.owndata is not kept
    ra[:] = 1.0
    assert np.all(ra == 1.0)
