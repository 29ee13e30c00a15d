# SPDX-License-Identifier: MIT
"""Shapes and failures of the library's places: scalars give scalars,
arrays broadcast (one time against N stars, N times against one body or
star, a grid of times against stars), empty arrays, and elements that fail
(a NaN, a date outside the file) get their status and NaN while the others
are computed as they would be alone. Malformed requests raise the library's
errors."""
import numpy as np
import pytest

import talvex
from api_support import TT, bright, eph, inside_dates  # noqa: F401

SITE = talvex.Site(48.8, 2.3, 60.0)


@pytest.fixture
def obs(eph):
    return talvex.Observer(eph, SITE)


def same(a, b):
    return np.array_equal(np.asarray(a), np.asarray(b), equal_nan=True)


@pytest.mark.parametrize("target", ["mars", talvex.MOON, 10, "Jupiter"])
@pytest.mark.parametrize("kind", ["apparent", "topocentric"])
def test_scalar_and_array_times_for_a_body(obs, eph, target, kind):
    dates = inside_dates(eph, 5)
    many = getattr(obs, kind)(target, TT(dates, 0.25))
    assert many.shape == (5,) and many.ra_h.shape == many.dist_au.shape == (5,)
    assert many.status.dtype == np.int16 and many.ok.all()
    for k, tjd in enumerate(dates):
        one = getattr(obs, kind)(target, TT(tjd, 0.25))
        assert one.shape == ()
        assert type(one.ra_h) is float and type(one.dist_au) is float
        assert type(one.status) is int and one.ok is True
        assert (one.ra_h, one.dec_deg, one.dist_au) == (many.ra_h[k], many.dec_deg[k],
                                                       many.dist_au[k])


def test_stars_at_one_time_one_star_at_many_times_and_a_grid(obs, eph, bright):
    stars = bright[:7]
    dates = inside_dates(eph, 4)
    grid = obs.apparent(stars, TT(dates[:, None]))
    assert grid.shape == (4, 7) and grid.dist_au is None
    for i, tjd in enumerate(dates):
        row = obs.apparent(stars, TT(tjd))
        assert row.shape == (7,)
        assert same(grid.ra_h[i], row.ra_h) and same(grid.dec_deg[i], row.dec_deg)
    for k in range(7):
        column = obs.apparent(stars[k], TT(dates))
        assert column.shape == (4,)
        assert same(grid.ra_h[:, k], column.ra_h) and same(grid.dec_deg[:, k], column.dec_deg)
        single = obs.apparent(stars[k], TT(dates[1]))
        assert single.shape == () and single.ra_h == grid.ra_h[1, k]
    # A length-one collection broadcasts like a single star.
    assert obs.apparent(stars[2:3], TT(dates)).shape == (4,)
    # Star k at date k.
    pairs = obs.apparent(stars[:4], TT(dates))
    assert same(pairs.ra_h, np.diagonal(grid.ra_h[:, :4]))


@pytest.mark.parametrize("make", [
    lambda obs, stars, d: obs.apparent(stars[:0], TT(d[0])),
    lambda obs, stars, d: obs.apparent(stars[0:1], TT(d[:0])),
    lambda obs, stars, d: obs.apparent(stars[0], TT(d[:0])),
    lambda obs, stars, d: obs.topocentric("venus", TT(d[:0])),
    lambda obs, stars, d: obs.apparent(stars[:0], TT(d[:0])),
], ids=["no stars", "no times, one-star collection", "no times, one star", "no times, body",
        "neither"])
def test_empty_arrays(obs, eph, bright, make):
    place = make(obs, bright, inside_dates(eph, 3))
    assert place.shape == (0,) and place.ra_h.shape == place.status.shape == (0,)
    assert obs.altaz(place).alt_deg.shape == (0,)


def outside_and_nan(eph):
    dates = inside_dates(eph, 6)
    dates[1] = eph.span.start_jd - 100.0
    dates[3] = np.nan
    dates[4] = eph.span.end_jd + 5.0
    return dates


@pytest.mark.parametrize("kind", ["astrometric", "apparent", "local", "topocentric"])
def test_failing_dates_fail_alone_for_bodies(obs, eph, kind):
    dates = outside_and_nan(eph)
    got = getattr(obs, kind)("saturn", TT(dates))
    bad = np.isin(np.arange(6), [1, 3, 4])
    # Bodies: the Earth's state fails first, status 3 + 10.
    assert (got.status[bad] == 13).all() and (got.status[~bad] == 0).all()
    assert (got.ok == ~bad).all()
    assert np.isnan(got.ra_h[bad]).all() and np.isnan(got.dist_au[bad]).all()
    for k in range(6):
        alone = getattr(obs, kind)("saturn", TT(float(dates[k])))
        assert alone.status == got.status[k]
        assert same([alone.ra_h, alone.dec_deg, alone.dist_au],
                    [got.ra_h[k], got.dec_deg[k], got.dist_au[k]])


@pytest.mark.parametrize("one_star", [True, False], ids=["one star", "star k at date k"])
def test_failing_dates_fail_alone_for_stars(obs, eph, bright, one_star):
    dates = outside_and_nan(eph)
    stars = bright[5] if one_star else bright[:6]
    got = obs.topocentric(stars, TT(dates))
    bad = np.isin(np.arange(6), [1, 3, 4])
    assert (got.status[bad] == 3).all() and (got.status[~bad] == 0).all()
    assert np.isnan(got.ra_h[bad]).all() and np.isnan(got.dec_deg[bad]).all()
    for k in np.flatnonzero(~bad):
        alone = obs.topocentric(bright[5] if one_star else bright[k], TT(dates[k]))
        assert (alone.ra_h, alone.dec_deg) == (got.ra_h[k], got.dec_deg[k])
    horizon = obs.altaz(got)
    assert (horizon.status == got.status).all() and np.isnan(horizon.alt_deg[bad]).all()
    assert np.isfinite(horizon.alt_deg[~bad]).all()


@pytest.mark.parametrize("field", ["ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy",
                                   "parallax_arcsec", "rv_km_s"])
def test_a_nan_catalog_field_fails_its_star_only(obs, eph, bright, field):
    values = {f: bright.field(f)[:5].copy() for f in
              ("ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy", "parallax_arcsec", "rv_km_s")}
    values[field][2] = np.nan
    stars = talvex.Stars.from_catalog_units(**values)
    t = TT(inside_dates(eph, 3)[1])
    got = obs.apparent(stars, t)
    assert list(got.status) == [0, 0, talvex.statuses.BAD_INPUT, 0, 0]
    assert np.isnan(got.ra_h[2]) and np.isnan(got.dec_deg[2])
    clean = obs.apparent(bright[:5], t)
    keep = [0, 1, 3, 4]
    assert same(got.ra_h[keep], clean.ra_h[keep]) and same(got.dec_deg[keep], clean.dec_deg[keep])


def test_strict_raises_with_the_statuses(obs, eph, bright):
    dates = outside_and_nan(eph)
    with pytest.raises(talvex.OutOfRangeError) as caught:
        obs.apparent("mars", TT(dates), strict=True)
    assert list(caught.value.status) == [0, 13, 0, 13, 13, 0]
    assert list(caught.value.ok) == [True, False, True, False, False, True]
    assert "3 of 6 elements" in str(caught.value) and "first at index 1" in str(caught.value)
    with pytest.raises(talvex.OutOfRangeError):
        obs.apparent(bright[0], TT(float(dates[1])), strict=True)
    nan_star = talvex.Stars.from_catalog_units([1.0, 2.0], [np.nan, 3.0])
    with pytest.raises(talvex.ComputationError) as caught:
        obs.apparent(nan_star, TT(dates[0]), strict=True)
    assert not isinstance(caught.value, talvex.OutOfRangeError)
    assert "not finite" in str(caught.value)
    # Nothing failed: no exception.
    assert obs.apparent(bright, TT(dates[0]), strict=True).ok.all()


def test_malformed_requests_raise(eph, bright):
    geocentre = talvex.Observer(eph)
    t = TT(inside_dates(eph, 3)[1])
    with pytest.raises(talvex.UnknownBodyError, match="unknown body 'vulcan'"):
        geocentre.apparent("vulcan", t)
    with pytest.raises(talvex.UnknownBodyError, match="1-11"):
        geocentre.apparent(12, t)
    with pytest.raises(ValueError):
        geocentre.apparent(0, t)
    with pytest.raises(talvex.SiteRequiredError, match="needs an Observer with a site"):
        geocentre.topocentric("moon", t)
    with pytest.raises(talvex.SiteRequiredError):
        geocentre.altaz(geocentre.apparent("moon", t))
    at_site = talvex.Observer(eph, SITE)
    with pytest.raises(ValueError, match="not a virtual place"):
        at_site.altaz(at_site.virtual("moon", t))
    elsewhere = talvex.Observer(eph, talvex.Site(-30.0, 20.0))
    with pytest.raises(ValueError, match="computed for"):
        elsewhere.altaz(at_site.topocentric("moon", t))
    with pytest.raises(ValueError, match="do not broadcast"):
        at_site.apparent(bright[:3], TT(inside_dates(eph, 4)))
    with pytest.raises(ValueError, match="refraction"):
        at_site.altaz(at_site.apparent("moon", t), refraction="tropical")
    with pytest.raises(TypeError, match="Time"):
        at_site.apparent("moon", 2451545.0)
    with pytest.raises(ValueError, match="threads"):
        at_site.apparent(bright, t, threads=-1)
    with pytest.raises(ValueError, match="lat_deg"):
        talvex.Site(91.0, 0.0)
    with pytest.raises(ValueError, match="finite"):
        talvex.Site(10.0, float("nan"))


def test_refraction_options_and_the_place_they_move(obs, eph):
    """Refraction lifts the object; "site" reads the site's air, so a cold
    dense atmosphere lifts it more than the standard one."""
    t = TT(inside_dates(eph, 5)[2] + np.linspace(0.0, 1.0, 97))
    place = obs.topocentric("sun", t)
    plain = obs.altaz(place, refraction=None)
    standard = obs.altaz(place, refraction="standard")
    cold = talvex.Observer(eph, talvex.Site(SITE.lat_deg, SITE.lon_deg, SITE.height_m,
                                            temperature_C=-30.0, pressure_mbar=1040.0))
    dense = cold.altaz(cold.topocentric("sun", t), refraction="site")
    low = (plain.alt_deg > 1.0) & (plain.alt_deg < 20.0)
    assert low.any()
    assert (standard.alt_deg[low] > plain.alt_deg[low]).all()
    assert (dense.alt_deg[low] > standard.alt_deg[low]).all()
    assert (plain.ra_h == place.ra_h).all() and (plain.dec_deg == place.dec_deg).all()
    assert np.allclose(plain.zd_deg, 90.0 - plain.alt_deg, rtol=0, atol=1e-12)
    assert ((plain.az_deg >= 0.0) & (plain.az_deg < 360.0)).all()
