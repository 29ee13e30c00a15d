# SPDX-License-Identifier: MIT
"""Galactic and ecliptic coordinates against ERFA's icrs2g and eqec06
within a microarcsecond, separations and position angles against ERFA's
seps and pas, hour angle, declination and parallactic angle from the
horizon against ERFA's ae2hd and hd2pa, and the air-mass formulas against
each other and their published horizon values."""
import math

import numpy as np
import pytest

import talvex
from talvex import frames

erfa = pytest.importorskip("erfa")

UAS_DEG = 1e-6 / 3600.0
J2000 = 2451545.0


@pytest.fixture(scope="module")
def sky():
    """Places spread over the sphere, both poles and RA 0/24 included."""
    rng = np.random.default_rng(1958)
    ra = np.concatenate([rng.uniform(0, 24, 5000), [0.0, 23.999999, 12.0, 6.0]])
    dec = np.concatenate([np.degrees(np.arcsin(rng.uniform(-1, 1, 5000))), [90.0, -90.0, 0.0, 89.9999]])
    return ra, dec


def separation_uas(lon1_deg, lat1_deg, lon2_rad, lat2_rad):
    return np.degrees(erfa.seps(np.radians(lon1_deg), np.radians(lat1_deg), lon2_rad,
                                lat2_rad)) / UAS_DEG


def test_galactic_is_erfas_icrs2g(sky):
    ra, dec = sky
    l_deg, b_deg = frames.galactic(ra, dec)
    want_l, want_b = erfa.icrs2g(np.radians(ra * 15), np.radians(dec))
    assert np.max(separation_uas(l_deg, b_deg, want_l, want_b)) < 1.0
    assert ((0 <= l_deg) & (l_deg < 360)).all()
    # The galactic centre's direction and the north galactic pole.
    l0, b0 = frames.galactic(17.76033, -28.93617)
    assert (min(l0, 360 - l0), b0) == pytest.approx((0.0, 0.0), abs=2e-3)
    assert frames.galactic(192.85948 / 15, 27.12825).b_deg == pytest.approx(90.0, abs=1e-9)


def test_galactic_through_fk5_adds_the_frame_bias(sky):
    ra, dec = sky
    l_deg, b_deg = frames.galactic(ra, dec, definition="fk5")
    bias = erfa.bp06(J2000, 0.0)[0]  # ICRS -> mean J2000.0
    a, d = erfa.c2s(erfa.s2c(np.radians(ra * 15), np.radians(dec)) @ bias.T)
    want_l, want_b = erfa.icrs2g(a, d)
    assert np.max(separation_uas(l_deg, b_deg, want_l, want_b)) < 1.0
    hip_l, hip_b = erfa.icrs2g(np.radians(ra * 15), np.radians(dec))
    apart_mas = separation_uas(l_deg, b_deg, hip_l, hip_b) / 1000
    assert 15 < np.max(apart_mas) < 30  # the frame bias, about 23 mas


def test_ecliptic_of_j2000_is_erfas_eqec06(sky):
    ra, dec = sky
    lon, lat = frames.ecliptic(ra, dec)
    want_lon, want_lat = erfa.eqec06(J2000, 0.0, np.radians(ra * 15), np.radians(dec))
    assert np.max(separation_uas(lon, lat, want_lon, want_lat)) < 1.0
    # and ecm06's matrix at J2000.0
    lon2, lat2 = erfa.c2s(erfa.s2c(np.radians(ra * 15), np.radians(dec)) @ erfa.ecm06(J2000, 0.0).T)
    assert np.max(separation_uas(lon, lat, lon2, lat2)) < 1.0


@pytest.mark.parametrize("year", [1550, 1900, 2026, 2100, 2650])
def test_ecliptic_of_date_is_erfas_eqec06(sky, year):
    ra, dec = sky
    tt = J2000 + (year - 2000) * 365.25 + np.linspace(0, 365, ra.size)  # a date per place
    lon, lat = frames.ecliptic(ra, dec, equinox="date", tt_jd=tt)
    want_lon, want_lat = erfa.eqec06(tt, 0.0, np.radians(ra * 15), np.radians(dec))
    assert np.max(separation_uas(lon, lat, want_lon, want_lat)) < 1.0
    # one date for all, broadcast
    lon1, lat1 = frames.ecliptic(ra, dec, equinox="date", tt_jd=tt[0])
    want1 = erfa.eqec06(tt[0], 0.0, np.radians(ra * 15), np.radians(dec))
    assert np.max(separation_uas(lon1, lat1, *want1)) < 1.0


def test_the_ecliptic_of_date_wants_a_date():
    with pytest.raises(ValueError, match="needs the date"):
        frames.ecliptic(1.0, 2.0, equinox="date")
    with pytest.raises(ValueError, match="give 'J2000' or 'date'"):
        frames.ecliptic(1.0, 2.0, equinox="B1950")


def test_places_of_the_library_go_in_whole(ephemeris_dir):
    eph = talvex.load(ephemeris_dir / "JPLEPH")
    ts = talvex.timescale()
    t = ts.utc(2026, 12, 21, np.arange(3.0))
    obs = talvex.Observer(eph)
    astrometric = obs.astrometric("mars", t)
    l_deg, b_deg = frames.galactic(astrometric)
    want_l, want_b = erfa.icrs2g(np.radians(astrometric.ra_h * 15), np.radians(astrometric.dec_deg))
    assert np.max(separation_uas(l_deg, b_deg, want_l, want_b)) < 1.0
    with pytest.raises(ValueError, match="J2000.0 frame"):
        frames.ecliptic(obs.apparent("mars", t))
    # the ecliptic of the place's own date
    lon, lat = frames.ecliptic(astrometric, equinox="date")
    want = erfa.eqec06(t.tt1, t.tt2, np.radians(astrometric.ra_h * 15),
                       np.radians(astrometric.dec_deg))
    assert np.max(separation_uas(lon, lat, *want)) < 1.0
    assert talvex.frames is frames and talvex.constellation_of(5.9195, 7.4071) == "Ori"
    with pytest.raises(TypeError):
        frames.galactic("not a place")
    with pytest.raises(ValueError, match="unknown galactic definition"):
        frames.galactic(1.0, 2.0, definition="fk4")


def test_separation_and_position_angle_are_erfas(sky):
    ra, dec = sky
    rng = np.random.default_rng(7)
    # partners near and far: 1 mas to 180 degrees away
    ra2 = (ra + rng.choice([1e-9, 1e-4, 0.5, 12.0], ra.size) * rng.choice([-1, 1], ra.size)) % 24
    dec2 = np.clip(dec + rng.normal(0, 5, ra.size), -90, 90)
    a1, d1, a2, d2 = np.radians(ra * 15), np.radians(dec), np.radians(ra2 * 15), np.radians(dec2)
    sep = frames.separation_deg(ra, dec, ra2, dec2)
    assert np.max(np.abs(sep - np.degrees(erfa.seps(a1, d1, a2, d2)))) < UAS_DEG
    pa = frames.position_angle_deg(ra, dec, ra2, dec2)
    want = np.degrees(erfa.pas(a1, d1, a2, d2)) % 360
    diff = (pa - want + 180) % 360 - 180
    far = sep > 1e-6  # a position angle is defined between distinct places
    assert np.max(np.abs(diff[far] * np.sin(np.radians(sep[far])))) < UAS_DEG
    assert ((0 <= pa) & (pa < 360)).all()
    # East of north: from the pole-ward side of the equator, due north is 0, due east 90.
    assert frames.position_angle_deg(0, 0, 0, 1) == pytest.approx(0.0)
    assert frames.position_angle_deg(0, 0, 1 / 15, 0) == pytest.approx(90.0)


@pytest.mark.parametrize("lat_deg", [-89.0, -33.9, 0.0, 19.82, 48.8, 90.0])
def test_hour_angle_declination_and_parallactic_angle_from_the_horizon(lat_deg):
    rng = np.random.default_rng(int(lat_deg * 10) + 1000)
    az = rng.uniform(0, 360, 500)
    alt = np.degrees(np.arcsin(rng.uniform(-1, 1, 500)))
    ha_h, dec = frames.equatorial_of_horizon(alt, az, lat_deg)
    want_ha, want_dec = erfa.ae2hd(np.radians(az), np.radians(alt), np.radians(lat_deg))
    assert np.max(np.abs(dec - np.degrees(want_dec))) < UAS_DEG
    if abs(lat_deg) < 90:  # at a pole the hour angle is the azimuth's business alone
        d = ((ha_h - np.degrees(want_ha) / 15) + 12) % 24 - 12
        assert np.max(np.abs(d * 15 * np.cos(np.radians(dec)))) < UAS_DEG
    q = frames.parallactic_angle_deg(ha_h, dec, lat_deg)
    want_q = np.degrees(erfa.hd2pa(np.radians(ha_h * 15), np.radians(dec), np.radians(lat_deg)))
    dq = (q - want_q + 180) % 360 - 180
    assert np.max(np.abs(dq[np.abs(dec) < 89.9])) < 1e-9


def test_hour_angle_wraps_into_the_half_day():
    assert frames.hour_angle_h(23.0, 1.0) == pytest.approx(2.0)
    assert frames.hour_angle_h(1.0, 23.0) == pytest.approx(-2.0)
    assert frames.hour_angle_h([5.0, 17.0], 5.0).tolist() == [0.0, -12.0]


@pytest.mark.parametrize("formula, horizon", [
    ("young_1994", (31.5, 32.0)),          # at the true horizon
    ("kasten_young_1989", (37.8, 38.1)),   # at the apparent horizon
    ("pickering_2002", (38.5, 39.0)),
])
def test_air_mass_formulas(formula, horizon):
    assert frames.airmass(90.0, formula) == pytest.approx(1.0, abs=1e-3)
    lo, hi = horizon
    assert lo < frames.airmass(0.0, formula) < hi
    alt = np.linspace(0.0, 90.0, 901)
    x = frames.airmass(alt, formula)
    assert (np.diff(x) < 0).all()  # ever less air towards the zenith
    # High up the atmosphere is as good as flat: within 0.5% of the secant.
    high = alt >= 30.0
    secant = frames.airmass(alt[high], "secant")
    assert np.max(np.abs(x[high] / secant - 1)) < 5e-3
    assert np.isnan(frames.airmass([-0.1, -30.0, 90.5], formula)).all()


def test_secant_and_unknown_formulas():
    assert frames.airmass(30.0, "secant") == pytest.approx(2.0)
    assert math.isinf(frames.airmass(0.0, "secant"))
    with pytest.raises(ValueError, match="unknown air-mass formula"):
        frames.airmass(45.0, "bemporad")
