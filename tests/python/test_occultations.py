# SPDX-License-Identifier: MIT
"""Occultations by the Moon against Skyfield: at each contact found here,
Skyfield's topocentric places (same DE440, same site; its own time scale
and IAU 2006 model) put the target on the Moon's limb within a fraction of
an arcsecond (the Moon moves 0.5" a second across the sky), and its
position angle agrees."""

import numpy as np
import pytest
import talvex
from talvex import occultations

api = pytest.importorskip("skyfield.api")

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")

PARIS = talvex.Site(48.85, 2.35, 35.0)
MOON_K = 0.2725076
R_EARTH_KM = 6378.137



@pytest.fixture(scope="module")
def sky(skyfield_de440):
    return skyfield_de440


def skyfield_limb(sky, site, utc_iso, target):
    """(separation - Moon's radius in arcsec, position angle in degrees) of
    a Skyfield target from the Moon's centre at a UTC instant."""
    sts, seph = sky
    t = sts.from_datetime(np.datetime64(utc_iso.rstrip("Z")).astype(object).replace(
        tzinfo=__import__("datetime").timezone.utc))
    here = seph["earth"] + api.wgs84.latlon(site.lat_deg, site.lon_deg, site.height_m)
    moon = here.at(t).observe(seph["moon"]).apparent()
    body = here.at(t).observe(target).apparent()
    ra_m, dec_m, dist = moon.radec("date")
    ra_t, dec_t, _ = body.radec("date")
    a_m, d_m, a_t, d_t = ra_m.radians, dec_m.radians, ra_t.radians, dec_t.radians
    sep = np.arccos(np.sin(d_m) * np.sin(d_t) + np.cos(d_m) * np.cos(d_t) * np.cos(a_t - a_m))
    radius = np.arcsin(MOON_K * R_EARTH_KM / dist.km)
    pa = np.degrees(np.arctan2(np.sin(a_t - a_m) * np.cos(d_t), np.cos(d_m) * np.sin(d_t)
                               - np.sin(d_m) * np.cos(d_t) * np.cos(a_t - a_m))) % 360.0
    return np.degrees(sep - radius) * 3600.0, pa


def test_saturn_occultation_of_2024_august_21_from_paris(de440, ts, sky):
    obs = talvex.Observer(de440, PARIS)
    events = occultations.occultations(obs, ts.utc(2024, 8, 20), ts.utc(2024, 8, 22),
                                       stars=talvex.Stars([], []))
    assert [e.details["other"] for e in events] == ["saturn"]
    e = events[0]
    for name in ("disappearance", "reappearance"):
        utc = e.contacts[name].utc_iso(3)
        off, pa = skyfield_limb(sky, PARIS, utc, sky[1]["saturn barycenter"])
        assert abs(off) < 0.3, name
        assert abs((pa - e.details[f"{name}_pa_deg"] + 180) % 360 - 180) < 0.1
    # Seen: the Moon high in the south-east before dawn.
    assert e.details["disappearance_moon_alt_deg"] > 20.0
    assert e.details["disappearance_sun_alt_deg"] < -6.0


def test_star_occultations_put_each_star_on_the_limb(de440, ts, sky):
    star_api = pytest.importorskip("skyfield.starlib")
    obs = talvex.Observer(de440, PARIS)
    events = occultations.occultations(obs, ts.utc(2026, 1, 1), ts.utc(2026, 2, 1),
                                       limit_mag=5.0, planets=False)
    names = [e.details["other"] for e in events]
    assert "Regulus" in names and "Taygeta" in names
    from talvex.data import hipparcos

    for e in events:
        s = hipparcos.star(e.details["hip"])
        assert s is not None and s.magnitude <= 5.0
        cos_dec = np.cos(np.radians(s.dec_deg))
        star = star_api.Star(ra_hours=s.ra_h, dec_degrees=s.dec_deg,
                             ra_mas_per_year=s.promora * 15.0 * cos_dec * 10.0,
                             dec_mas_per_year=s.promodec * 10.0,
                             parallax_mas=s.parallax * 1000.0)
        for name in ("disappearance", "reappearance"):
            off, pa = skyfield_limb(sky, PARIS, e.contacts[name].utc_iso(3), star)
            assert abs(off) < 0.3, (e.details["other"], name, off)
            assert abs((pa - e.details[f"{name}_pa_deg"] + 180) % 360 - 180) < 0.1
        d, r = (e.contacts[n].tt1 + e.contacts[n].tt2 for n in ("disappearance", "reappearance"))
        assert d < e.tt_jd < r and (r - d) * 24 < 1.3


def test_occultations_need_a_site(de440, ts):
    with pytest.raises(talvex.TalvexError, match="seen from a site"):
        occultations.occultations(talvex.Observer(de440), ts.utc(2026, 1, 1),
                                  ts.utc(2026, 1, 2))
