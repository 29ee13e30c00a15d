# SPDX-License-Identifier: MIT
"""The library's places and horizon coordinates equal talvexc's entries on
the same inputs: every place kind, stars and bodies, dates across the file,
through each of the engine's array paths (many stars at one date, one star
or body at many dates, star k at date k)."""
import numpy as np
import pytest

import talvex
from talvex import _engine
from api_support import TT, Classical, bright, eph, inside_dates, sky_separation_uas  # noqa: F401

KINDS = ["astrometric", "virtual", "apparent", "local", "topocentric"]
# Cerro Paranal (ESO's published site coordinates), in its thin cold air, so
# the site's own refraction differs clearly from the standard atmosphere.
SITE = talvex.Site(-24.6272, -70.4042, 2635.0, temperature_C=5.0, pressure_mbar=745.0)
DELTA_T_S = 69.2
PLACE_UAS = 1.0  # the engine evaluates the same steps as the classical functions
DIST_REL = 1e-12


@pytest.fixture
def classical(in_ephemeris_dir):
    entries = Classical(SITE)
    yield entries
    entries.close()


def stars_under_test(bright):
    """Ten bright stars (real proper motions, parallaxes, radial velocities)
    and, in modern units, a star as near and as fast as the fastest known
    (motion of 10"/yr, parallax 0.55", 110 km/s: test inputs of that size,
    not catalog data), where any slip in the space motion shows at once."""
    fast = talvex.Stars.from_arrays([269.454], [4.668], [-797.8], [10326.9], [549.0], [-110.6],
                                    names=["fast"])
    return bright[::6], fast


def classical_star(classical, kind, tjd, stars, k):
    status, ra, dec = classical.star_place(kind, tjd, DELTA_T_S, classical.cat(stars, k))
    return status, ra, dec


@pytest.mark.parametrize("kind", KINDS)
def test_star_places_equal_the_classical_entries(kind, eph, bright, classical):
    obs = talvex.Observer(eph, SITE, model="classical")
    dates = inside_dates(eph, 7)
    for stars in stars_under_test(bright):
        n = len(stars)
        want = np.array([[classical_star(classical, kind, tjd, stars, k) for k in range(n)]
                         for tjd in dates])  # (dates, stars, 3)
        assert (want[..., 0] == 0).all()
        # Many stars at one date (one frame per date).
        for i, tjd in enumerate(dates):
            got = getattr(obs, kind)(stars, TT(tjd, 0.0, DELTA_T_S))
            assert (got.status == 0).all()
            sep = sky_separation_uas(got.ra_h, got.dec_deg, want[i, :, 1], want[i, :, 2])
            assert sep.max() <= PLACE_UAS, (kind, tjd, sep.max())
        # One star at every date.
        for k in range(n):
            got = getattr(obs, kind)(stars[k], TT(dates, 0.0, DELTA_T_S))
            sep = sky_separation_uas(got.ra_h, got.dec_deg, want[:, k, 1], want[:, k, 2])
            assert sep.max() <= PLACE_UAS, (kind, k, sep.max())
        # Star k at date k over the grid of dates x stars.
        got = getattr(obs, kind)(stars, TT(dates[:, None], 0.0, DELTA_T_S))
        assert got.shape == (len(dates), n)
        sep = sky_separation_uas(got.ra_h, got.dec_deg, want[..., 1], want[..., 2])
        assert sep.max() <= PLACE_UAS, (kind, sep.max())


def classical_rounding_au(eph, number, dates, at_site):
    """How far the classical entries' own date rounding can move a body (AU).

    They carry TDB and the light-time retarded date in one double each,
    rounded to half a unit in the last place of a Julian date (up to 20
    microseconds now); the library keeps two parts. The Earth (and the
    site, turning at under 0.5 km/s) then moves during the TDB rounding and
    the body during the retarded-date rounding: for the Moon that is up to
    about 0.7 mas, for the outer planets well below a microarcsecond."""
    half_ulp_days = np.spacing(dates) / 2
    native = eph.native()
    _, earth_vel, _ = _engine.states(native, 3, 0, dates, None)
    _, body_vel, _ = _engine.states(native, number, 0, dates, None)
    speed = np.linalg.norm(earth_vel, axis=1) + np.linalg.norm(body_vel, axis=1)
    if at_site:
        speed = speed + 0.5 / 149597870.7 * 86400  # 0.5 km/s in AU/day
    return speed * half_ulp_days


@pytest.mark.parametrize("kind", KINDS)
def test_body_places_equal_the_classical_entries(kind, eph, classical):
    obs = talvex.Observer(eph, SITE, model="classical")
    dates = inside_dates(eph, 9)
    for number in (1, 2, 4, 5, 6, 7, 8, 9, 10, 11):
        body = classical.body(number)
        want = np.array([classical.body_place(kind, tjd, DELTA_T_S, body) for tjd in dates])
        assert (want[:, 0] == 0).all()
        got = getattr(obs, kind)(number, TT(dates, 0.0, DELTA_T_S))
        assert (got.status == 0).all()
        sep = sky_separation_uas(got.ra_h, got.dec_deg, want[:, 1], want[:, 2])
        moved_au = classical_rounding_au(eph, number, dates, kind in ("local", "topocentric"))
        allowed = PLACE_UAS + np.degrees(moved_au / want[:, 3]) * 3600e6
        assert (sep <= allowed).all(), (kind, number, sep, allowed)
        if 5 <= number <= 9:
            assert sep.max() <= PLACE_UAS  # the outer planets: the rounding does not show
        assert (np.abs(got.dist_au - want[:, 3]) <= moved_au + DIST_REL * want[:, 3]).all()
        scalar = getattr(obs, kind)(number, TT(dates[3], 0.0, DELTA_T_S))
        assert scalar.ra_h == got.ra_h[3] and scalar.dist_au == got.dist_au[3]


@pytest.mark.parametrize("refraction, option", [(None, 0), ("standard", 1), ("site", 2)])
def test_horizon_coordinates_equal_equ2hor(refraction, option, eph, bright, classical):
    obs = talvex.Observer(eph, SITE, model="classical")
    tjd = float(inside_dates(eph, 5)[2])
    # Equ2Hor forms UT1 = tjd - delta_t / 86400 in one double, which rounds by
    # up to 20 microseconds (0.3 mas of Earth rotation); the library keeps two
    # parts. With delta_t = 2^-11 day (42.1875 s) that UT1 is exact in both.
    delta_t = 86400.0 / 2048
    # Polar motion as large as it gets (about 0.5 arcsec), so its use shows.
    t = TT(tjd, 0.0, delta_t, polar_x_arcsec=0.21, polar_y_arcsec=0.47)
    place = obs.topocentric(bright, t)
    got = obs.altaz(place, refraction=refraction)
    want = np.array([classical.m.Equ2Hor(tjd, delta_t, 0.21, 0.47, classical.location,
                                         ra, dec, option)
                     for ra, dec in zip(place.ra_h, place.dec_deg)])
    assert (got.status == 0).all()
    assert np.abs(got.zd_deg - want[:, 0]).max() * 3600e6 <= PLACE_UAS
    # An azimuth error moves the point by d(az) sin(zd) on the sky.
    daz = (got.az_deg - want[:, 1] + 180.0) % 360.0 - 180.0
    assert (np.abs(daz) * np.sin(np.radians(want[:, 0]))).max() * 3600e6 <= PLACE_UAS
    sep = sky_separation_uas(got.ra_h, got.dec_deg, want[:, 2], want[:, 3])
    assert sep.max() <= PLACE_UAS
    if option == 0:
        assert (got.ra_h == place.ra_h).all() and (got.dec_deg == place.dec_deg).all()


def test_failure_statuses_are_the_classical_ones(eph, bright, classical):
    """Dates outside the file: the same status as the entries (which return
    zeros there; the library gives NaN)."""
    obs = talvex.Observer(eph, SITE, model="classical")
    for tjd in (eph.span.start_jd - 10.0, eph.span.end_jd + 10.0):
        star = obs.apparent(bright[0:1], TT(tjd, 0.0, DELTA_T_S))
        status, _, _ = classical_star(classical, "apparent", tjd, bright, 0)
        assert star.status[0] == status != 0 and np.isnan(star.ra_h[0])
        mars = obs.topocentric("mars", TT(tjd, 0.0, DELTA_T_S))
        status, *_ = classical.body_place("topocentric", tjd, DELTA_T_S, classical.body(4))
        assert mars.status == status != 0 and np.isnan(mars.dist_au)
