# SPDX-License-Identifier: MIT
"""Places of asteroids and comets in the IAU 2006/2000A model against ERFA
(pyerfa), given the engine's own frame (Earth, site and deflectors from
DE440) and the bodies' heliocentric conics, so that neither the ephemeris
nor the two-body motion is what is compared: the light time iterated here
on the Sun's barycentric state read from the file at every retarded date,
eraLd for the Sun, Jupiter and Saturn (and the Earth from a site) with the
body at its finite distance, eraAb, then eraApco's bias-precession-nutation
onto the CIRS, or the CIRS less the equation of the origins for the true
equator and equinox. Bound: 1 microarcsecond."""
import erfa
import numpy as np
import pytest
import smallbody_support as ss
from test_iau2006_places import _astrom, _sep_uas

from talvex import _engine
from talvex import smallbodies as sb

CIRS = (_engine.MODEL_IAU2006, _engine.EQUATOR_CIRS, _engine.WGS84)
TETE = (_engine.MODEL_IAU2006, _engine.EQUATOR_TETE, _engine.WGS84)
CLASSICAL = (_engine.MODEL_CLASSICAL, 0, 0)
# Mauna Kea; TT, TT - UT1 (s), the pole (arcsec) in 2024 and 1990.
SITE = (19.8207, -155.4681, 4207.0, 2.0, 615.0)
DATES = [(2460310.5, 0.3217, 69.2, 0.10, 0.30), (2448000.5, 0.75, 56.9, -0.05, 0.42)]
ELEMENTS_AU_KM = 149597870.700


@pytest.fixture(scope="module")
def eph(de440_path):
    status, message, handle = _engine.open_ephemeris(str(de440_path))
    assert status == 0, message
    yield handle
    handle.close()


@pytest.fixture(scope="module")
def bodies():
    """A sample of KStars' asteroids (Eros, near the Earth, among them) and
    of its comets near the Sun: the deflection by the Sun and the light time
    then matter most."""
    asteroids = sb.load_sbdb_json(ss.need(ss.KSTARS_ASTEROIDS))
    comets = sb.load_sbdb_json(ss.need(ss.KSTARS_COMETS))
    rng = np.random.default_rng(27)
    inside = (comets.elements[:, 2] > 2378496.5) & (comets.elements[:, 2] < 2816912.5)
    near_sun = np.flatnonzero(inside & (comets.elements[:, 5] < 0.6))
    a = np.concatenate([[asteroids.find("(433) Eros"), asteroids.find("(1) Ceres")],
                        rng.choice(asteroids.size, 14, replace=False)])
    c = rng.choice(near_sun, 10, replace=False)
    return np.vstack([asteroids.elements[a], comets.elements[c]])


def _oracle(eph, orbits, f, date, site, place, states=_engine.orbit_states):
    """ERFA's places (ra, dec radians on the CIRS) of the orbits at frame f,
    their heliocentric motion from states(orbits, tdb1, tdb2) (the conics
    by default)."""
    astrom = _astrom(f, site, date)
    observer = f["site_bary_pos_au"] if site else f["earth_bary_pos_au"]
    c = f["c_au_day"]
    scale = ELEMENTS_AU_KM / (299792.458 * 86400.0 / c)
    tdb1, tdb2 = f["tdb"]
    deflectors = f["deflectors"] if site else f["deflectors"][:3]
    out = []
    for k in range(len(orbits)):
        one = orbits.take(np.array([k]))
        tau = 0.0
        for _ in range(50):
            t2 = np.array([tdb2 - tau])
            helio, _v, st = states(one, np.array([tdb1]), t2)
            sun, _sv, _sst = _engine.states(eph, 10, _engine.SSB, np.array([tdb1]), t2)
            assert st[0, 0] == 0
            source = sun[0] + helio[0, 0] * scale
            new = np.linalg.norm(source - observer) / c
            if abs(new - tau) < 1e-15:
                break
            tau = new
        p = (source - observer) / np.linalg.norm(source - observer)
        if place != _engine.ASTROMETRIC:
            # Each deflector where it was when the light passed it; q from
            # it to the source.
            for _number, bm, dl, bp, bv in deflectors:
                v = observer - bp
                dt = min(np.dot(p, v) / c, 0.0)
                ev = v - dt * bv
                em = np.linalg.norm(ev)
                q = source - (bp + dt * bv)
                p = erfa.ld(bm, p, q / np.linalg.norm(q), ev / em, em, dl)
            p = erfa.ab(p, astrom["v"], astrom["em"], astrom["bm1"])
        if place in (_engine.APPARENT, _engine.TOPOCENTRIC):
            p = erfa.rxp(astrom["bpn"], p)
        out.append(erfa.c2s(p))
    return np.array(out).T


def _engine_places(eph, orbits, model, place, date, site, perturbed=False):
    tt1, tt2, dt, xp, yp = (np.array([v]) for v in date)
    out = _engine.orbit_places(eph, orbits, place, tt1, tt2, dt, site, model=model,
                               xp_arcsec=xp, yp_arcsec=yp, perturbed=perturbed)
    assert (out["status"] == 0).all()
    return np.radians(out["ra_h"][0] * 15), np.radians(out["dec_deg"][0])


@pytest.mark.parametrize("date", DATES, ids=["2024", "1990"])
@pytest.mark.parametrize("place, site", [(_engine.ASTROMETRIC, None), (_engine.VIRTUAL, None),
                                         (_engine.APPARENT, None), (_engine.LOCAL, SITE),
                                         (_engine.TOPOCENTRIC, SITE)],
                         ids=["astrometric", "virtual", "apparent", "local", "topocentric"])
def test_places_agree_with_erfa(eph, bodies, date, place, site):
    orbits = _engine.make_orbits(eph, bodies)
    assert (np.asarray(orbits.status) == 0).all()
    f = _engine.frame_model(eph, CIRS, *date, site)
    assert f["status"] == 0
    ri, di = _oracle(eph, orbits, f, date, site, place)
    ra, dec = _engine_places(eph, orbits, CIRS, place, date, site)
    assert _sep_uas(ra, dec, ri, di).max() < 1.0
    if place in (_engine.APPARENT, _engine.TOPOCENTRIC):
        # The true equator and equinox: right ascension from the equinox.
        ra, dec = _engine_places(eph, orbits, TETE, place, date, site)
        assert _sep_uas(ra, dec, ri - f["eo_rad"], di).max() < 1.0


def test_models_differ_as_their_chains_do(eph, bodies):
    # The classical chain (the Sun's deflection alone, IAU 1976/1980 of date)
    # is kept for classical frames: its apparent places differ from the IAU
    # 2006 ones by the precession-nutation models (tens of mas) and its
    # astrometric ones by the light time's looser end (well below 1 mas).
    orbits = _engine.make_orbits(eph, bodies)
    date = DATES[0]
    old_a = _engine_places(eph, orbits, CLASSICAL, _engine.APPARENT, date, None)
    new_a = _engine_places(eph, orbits, TETE, _engine.APPARENT, date, None)
    sep = _sep_uas(*old_a, *new_a)
    assert (sep > 1e3).all() and (sep < 1e6).all()
    old = _engine_places(eph, orbits, CLASSICAL, _engine.ASTROMETRIC, date, None)
    new = _engine_places(eph, orbits, CIRS, _engine.ASTROMETRIC, date, None)
    assert _sep_uas(*old, *new).max() < 100.0
    # No model given: the classical frames, bit for bit.
    tt1, tt2, dt = (np.array([v]) for v in date[:3])
    none = _engine.orbit_places(eph, orbits, _engine.APPARENT, tt1, tt2, dt, None)
    np.testing.assert_array_equal(np.radians(none["ra_h"][0] * 15), old_a[0])


@pytest.mark.parametrize("model", [(7, 0, 0), (1, 5, 0), (1, 0, 9)])
def test_unknown_model_is_one_clear_error(eph, bodies, model):
    orbits = _engine.make_orbits(eph, bodies[:1])
    with pytest.raises(ValueError, match="unknown"):
        _engine.orbit_places(eph, orbits, _engine.APPARENT, np.array([2460310.5]), None, None,
                             None, model=model)
