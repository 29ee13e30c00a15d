# SPDX-License-Identifier: MIT
"""Places of the IAU 2006/2000A model against ERFA (pyerfa) given the
engine's own Earth state from DE440, so that the ephemeris is not what is
compared: eraApco for the observer, eraAtciqn for stars with the Sun,
Jupiter and Saturn (and the Earth, for a site) as deflectors, eraLd and
eraAb for bodies at a finite distance, eraAtioq for observed coordinates
and eraRefco for the refraction constants. The bounds are 1 microarcsecond
for the places and the observed coordinates without refraction, 1 mas with
it."""
import erfa
import numpy as np
import pytest
from talvex import _engine

RAD2UAS = 206264.80624709636e6
AS2R = 1.0 / 206264.80624709636
CIRS = (_engine.MODEL_IAU2006, _engine.EQUATOR_CIRS, _engine.WGS84)
TETE = (_engine.MODEL_IAU2006, _engine.EQUATOR_TETE, _engine.WGS84)
CLASSICAL = (_engine.MODEL_CLASSICAL, 0, 0)
# Mauna Kea, thin and cold air.
SITE = (19.8207, -155.4681, 4207.0, 2.0, 615.0)
# 1600, 1980, 2025, 2300, 2600: TT, TT - UT1 (s), pole (arcsec).
DATES = [
    (2305447.5, 0.125, 20.0, 0.05, 0.20),
    (2444239.5, 0.71, 50.5, -0.03, 0.41),
    (2460676.5, 0.3217, 69.2, 0.10, 0.30),
    (2561118.5, 0.9, 300.0, 0.0, 0.0),
    (2670690.5, 0.5, 900.0, 0.0, 0.0),
]


@pytest.fixture(scope="module")
def eph(de440_path):
    status, message, handle = _engine.open_ephemeris(str(de440_path))
    assert status == 0, message
    yield handle
    handle.close()


def _pv(p, v):
    a = np.zeros((), erfa.dt_pv)
    a["p"], a["v"] = p, v
    return a


def _astrom(f, site, date):
    """ERFA's star-independent parameters from the engine's frame."""
    xp, yp = date[3] * AS2R, date[4] * AS2R
    lon, lat, h = (np.radians(site[1]), np.radians(site[0]), site[2]) if site else (0, 0, 0)
    if site is None:
        # The geocentre: ERFA's site is then the Earth's centre (no
        # rotation velocity).
        lat = h = 0.0
    astrom = erfa.apco(f["tdb"][0], f["tdb"][1],
                       _pv(f["earth_bary_pos_au"], f["earth_bary_vel_au_day"]),
                       f["earth_helio_pos_au"], f["npb"][2, 0], f["npb"][2, 1], f["s_rad"],
                       f["era_rad"], lon, lat, h, xp, yp, f["sp_rad"], 0.0, 0.0)
    if site is None:
        geo = erfa.apcs(f["tdb"][0], f["tdb"][1], _pv(np.zeros(3), np.zeros(3)),
                        _pv(f["earth_bary_pos_au"], f["earth_bary_vel_au_day"]),
                        f["earth_helio_pos_au"])
        geo["bpn"] = astrom["bpn"]
        astrom = geo
    return astrom


def _bodies(f, site):
    chosen = f["deflectors"] if site else f["deflectors"][:3]
    b = np.zeros(len(chosen), erfa.dt_eraLDBODY)
    for i, (_, bm, dl, p, v) in enumerate(chosen):
        b[i]["bm"], b[i]["dl"] = bm, dl
        b[i]["pv"]["p"], b[i]["pv"]["v"] = p, v
    return b


def _sep_uas(ra1, dec1, ra2, dec2):
    """Angles between directions (radians in), microarcseconds."""
    v1 = erfa.s2c(ra1, dec1)
    v2 = erfa.s2c(ra2, dec2)
    return erfa.sepp(v1, v2) * RAD2UAS


@pytest.fixture(scope="module")
def stars():
    rng = np.random.default_rng(25)
    n = 400
    return (rng.uniform(0, 24, n), np.degrees(np.arcsin(rng.uniform(-1, 1, n))),
            rng.normal(0, 2, n), rng.normal(0, 50, n), np.abs(rng.normal(0, 0.2, n)),
            rng.normal(0, 40, n))


def _frame(eph, model, date, site):
    tt1, tt2, dt, xp, yp = date
    f = _engine.frame_model(eph, model, tt1, tt2, dt, xp, yp, site)
    assert f["status"] == 0
    return f


def _stars_engine(eph, model, place, date, site, stars):
    tt1, tt2, dt, xp, yp = (np.array([v]) for v in date)
    ra, dec, st = _engine.star_places_model(eph, model, place, tt1, tt2, dt, xp, yp, site, *stars)
    assert np.all(st == 0)
    return np.radians(ra * 15), np.radians(dec)


@pytest.mark.parametrize("date", DATES, ids=["1600", "1980", "2025", "2300", "2600"])
@pytest.mark.parametrize("place, site", [(_engine.APPARENT, None), (_engine.TOPOCENTRIC, SITE)],
                         ids=["geocentric", "site"])
def test_star_places_on_cirs_and_tete(eph, stars, date, place, site):
    f = _frame(eph, CIRS, date, site)
    astrom = _astrom(f, site, date)
    ra, dec, pmr, pmd, px, rv = stars
    ri, di = erfa.atciqn(np.radians(ra * 15), np.radians(dec), np.radians(pmr * 15 / 360000),
                         np.radians(pmd / 360000), px, rv, astrom, _bodies(f, site))
    assert np.max(_sep_uas(*_stars_engine(eph, CIRS, place, date, site, stars), ri, di)) < 1.0
    # The true equator and equinox: the same direction, right ascension from
    # the equinox (the CIRS one less the equation of the origins).
    r_tete, d_tete = _stars_engine(eph, TETE, place, date, site, stars)
    assert np.max(_sep_uas(r_tete, d_tete, ri - f["eo_rad"], di)) < 1.0


def test_astrometric_and_virtual_places(eph, stars):
    date = DATES[2]
    f = _frame(eph, CIRS, date, None)
    astrom = _astrom(f, None, date)
    ra, dec, pmr, pmd, px, rv = stars
    args = (np.radians(ra * 15), np.radians(dec), np.radians(pmr * 15 / 360000),
            np.radians(pmd / 360000), px, rv)
    pco = erfa.pmpx(*args, astrom["pmt"], astrom["eb"])
    r, d = _stars_engine(eph, CIRS, _engine.ASTROMETRIC, date, None, stars)
    assert np.max(erfa.sepp(erfa.s2c(r, d), pco) * RAD2UAS) < 1.0
    # Virtual: in the GCRS, before the rotation.
    gcrs = astrom.copy()
    gcrs["bpn"] = np.eye(3)
    ri, di = erfa.atciqn(*args, gcrs, _bodies(f, None))
    assert np.max(_sep_uas(*_stars_engine(eph, CIRS, _engine.VIRTUAL, date, None, stars),
                           ri, di)) < 1.0


def _retarded(eph, body, tdb, observer):
    """The body's barycentric position when its light left it, by a plain
    iteration on the file's states until the light time settles."""
    tau = 0.0
    c = 299792.458 * 86400 / 149597870.7
    for _ in range(50):
        pos, _, _st = _engine.states(eph, body, _engine.SSB, np.array([tdb[0]]),
                                    np.array([tdb[1] - tau]))
        new = np.linalg.norm(pos[0] - observer) / c
        if abs(new - tau) < 1e-14:
            break
        tau = new
    return pos[0]


@pytest.mark.parametrize("body", [1, 2, 4, 5, 6, 7, 8, 9, 10, 11])
@pytest.mark.parametrize("place, site", [(_engine.APPARENT, None), (_engine.TOPOCENTRIC, SITE)],
                         ids=["geocentric", "site"])
def test_body_places(eph, body, place, site):
    date = DATES[2]
    f = _frame(eph, CIRS, date, site)
    astrom = _astrom(f, site, date)
    observer = f["site_bary_pos_au"] if site else f["earth_bary_pos_au"]
    source = _retarded(eph, body, f["tdb"], observer)
    p = (source - observer) / np.linalg.norm(source - observer)
    # Deflection as ERFA's eraLd gives it for a source at a finite distance
    # (q from the body to the source), each body backtracked to when the
    # light passed it; a body does not deflect its own light.
    cr = 149597870.7 / 299792.458 / 86400
    for number, bm, dl, bp, bv in (f["deflectors"] if site else f["deflectors"][:3]):
        if number == body:
            continue
        v = observer - bp
        dt = min(np.dot(p, v) * cr, 0.0)
        ev = v - dt * bv
        em = np.linalg.norm(ev)
        q = source - (bp + dt * bv)
        p = erfa.ld(bm, p, q / np.linalg.norm(q), ev / em, em, dl)
    p = erfa.ab(p, astrom["v"], astrom["em"], astrom["bm1"])
    ri, di = erfa.c2s(erfa.rxp(astrom["bpn"], p))
    tt1, tt2, dt_s, xp, yp = (np.array([v]) for v in date)
    ra, dec, _dist, st = _engine.body_places_model(eph, CIRS, body, place, tt1, tt2, dt_s, xp, yp,
                                                  site)
    assert st[0] == 0
    assert _sep_uas(np.radians(ra * 15), np.radians(dec), ri, di)[0] < 1.0


def test_observed_against_atioq_and_refco(eph, stars):
    date = DATES[2]
    f = _frame(eph, CIRS, date, SITE)
    astrom = _astrom(f, SITE, date)
    r, d = _stars_engine(eph, CIRS, _engine.TOPOCENTRIC, date, SITE, stars)
    tt1, tt2, dt, xp, yp = (np.array([v]) for v in date)
    ra_h, dec_deg = np.degrees(r) / 15, np.degrees(d)
    zd, az, st = _engine.observed(eph, CIRS, tt1, tt2, dt, xp, yp, SITE, ra_h, dec_deg,
                                  _engine.REFRACTION_NONE)
    assert np.all(st == 0)
    aob, zob, *_ = erfa.atioq(r, d, astrom)
    up = zob < np.radians(85)
    assert np.count_nonzero(up) > 100
    assert np.max(np.abs(np.radians(zd) - zob)) * RAD2UAS < 1.0
    daz = (np.radians(az) - aob + np.pi) % (2 * np.pi) - np.pi
    assert np.max(np.abs(daz * np.sin(zob))) * RAD2UAS < 1.0
    # The same from places on the true equator and equinox.
    rt, dt_ = _stars_engine(eph, TETE, _engine.TOPOCENTRIC, date, SITE, stars)
    zd_t, _az_t, _ = _engine.observed(eph, TETE, tt1, tt2, dt, xp, yp, SITE,
                                     np.degrees(rt) / 15, np.degrees(dt_), _engine.REFRACTION_NONE)
    assert np.max(np.abs(zd_t - zd)) * 3.6e9 < 1.0
    # Refraction from the site's air, 50 % humidity, visible light.
    refa, refb = erfa.refco(SITE[4], SITE[3], 0.5, 0.55)
    assert _engine.refraction_constants(SITE[4], SITE[3], 0.5, 0.55) == pytest.approx(
        (refa, refb), rel=1e-12)
    astrom["refa"], astrom["refb"] = refa, refb
    aob, zob, *_ = erfa.atioq(r, d, astrom)
    zd, az, st = _engine.observed(eph, CIRS, tt1, tt2, dt, xp, yp, SITE, ra_h, dec_deg,
                                  _engine.REFRACTION_REFCO, 0.5, 0.55)
    assert np.max(np.abs(np.radians(zd[up]) - zob[up])) * RAD2UAS < 1000.0
    # Refraction is there: up to minutes of arc at 85 degrees.
    zd0, _, _ = _engine.observed(eph, CIRS, tt1, tt2, dt, xp, yp, SITE, ra_h, dec_deg,
                                 _engine.REFRACTION_NONE)
    assert np.max((zd0 - zd)[up]) * 3600 > 60.0


@pytest.mark.parametrize("refco", [(1013.25, 10.0, 0.0, 0.55), (700.0, -20.0, 1.0, 2.2),
                                   (1000.0, 30.0, 0.8, 10000.0), (0.0, 15.0, 0.5, 0.4)])
def test_refraction_constants(refco):
    assert _engine.refraction_constants(*refco) == pytest.approx(erfa.refco(*refco), rel=1e-12,
                                                                 abs=1e-20)


def test_classical_model_is_the_classical_chain(eph, stars):
    """A frame made for the classical model gives the places of the
    classical engine functions bit for bit."""
    tt1, tt2, dt, xp, yp = (np.array([v]) for v in DATES[2])
    for place in (_engine.APPARENT, _engine.TOPOCENTRIC):
        ours = _engine.star_places_model(eph, CLASSICAL, place, tt1, tt2, dt, xp, yp, SITE,
                                         *stars)
        theirs = _engine.star_places(eph, place, tt1, tt2, dt, SITE, *stars)
        for a, b in zip(ours, theirs):
            assert np.array_equal(a, b)
        ours = _engine.body_places_model(eph, CLASSICAL, 11, place, tt1, tt2, dt, xp, yp, SITE)
        theirs = _engine.body_places(eph, 11, place, tt1, tt2, dt, SITE)
        for a, b in zip(ours, theirs):
            assert np.array_equal(a, b, equal_nan=True)


def test_models_differ_by_the_precession_nutation_model(eph, stars):
    """The two models' apparent places differ by tens of mas in 2025 (the
    IAU 1976/1980 model's error), not by arcseconds or not at all."""
    tt1, tt2, dt, xp, yp = (np.array([v]) for v in DATES[2])
    r1, d1, _ = _engine.star_places_model(eph, CLASSICAL, _engine.APPARENT, tt1, tt2, dt, xp, yp,
                                          None, *stars)
    r2, d2, _ = _engine.star_places_model(eph, TETE, _engine.APPARENT, tt1, tt2, dt, xp, yp,
                                          None, *stars)
    sep = _sep_uas(np.radians(r1 * 15), np.radians(d1), np.radians(r2 * 15), np.radians(d2))
    assert 10e3 < np.max(sep) < 200e3


def test_bad_model_arguments(eph):
    with pytest.raises(ValueError, match="unknown model"):
        _engine.frame_model(eph, (7, 0, 0), 2451545.0, 0.0, 0.0, 0.0, 0.0, None)
    with pytest.raises(ValueError, match="unknown ellipsoid"):
        _engine.frame_model(eph, (1, 0, 9), 2451545.0, 0.0, 0.0, 0.0, 0.0, None)
    # A pole given as NaN fails the frame, not silently.
    f = _engine.frame_model(eph, CIRS, 2451545.0, 0.0, 0.0, float("nan"), 0.0, SITE)
    assert f["status"] == _engine.BAD_INPUT
    ra, _dec, _dist, st = _engine.body_places_model(eph, CIRS, 5, _engine.APPARENT,
                                                  np.array([1.0e7]), None, None, None, None,
                                                  None)
    assert st[0] == 13 and np.isnan(ra[0])


@pytest.mark.parametrize("ellipsoid, radius_m", [(_engine.WGS84, 6378137.0),
                                                 (_engine.GRS80, 6378137.0),
                                                 (_engine.IAU1976, 6378140.0)])
def test_ellipsoids(eph, ellipsoid, radius_m):
    """A site on the equator at height 0 lies one equatorial radius from the
    Earth's centre on each ellipsoid; at the pole the ellipsoids differ."""
    f = _engine.frame_model(eph, (1, 0, ellipsoid), 2451545.0, 0.0, 64.0, 0.0, 0.0,
                            (0.0, 10.0, 0.0, 10.0, 1010.0))
    geo = (f["site_bary_pos_au"] - f["earth_bary_pos_au"]) * 149597870700.0
    assert np.linalg.norm(geo) == pytest.approx(radius_m, abs=1e-4)


@pytest.mark.parametrize("first_fails", [False, True], ids=["first-date-good", "first-date-bad"])
def test_mixed_dates_match_each_date_alone(eph, stars, first_fails):
    """Stars of several dates in one call, the first star's date recurring
    in later blocks of the thread pool and after other dates, give exactly
    what each date's stars give alone; a first date that fails its frame
    fails its own stars only."""
    n = 3000  # several blocks of the pool
    which = np.arange(n) % 3
    which[1100:1400] = 0  # the first date again, mid-block and across blocks
    dates = [DATES[0], DATES[2], DATES[3]]
    if first_fails:
        dates[0] = (1.0e7, 0.0, 0.0, 0.0, 0.0)  # outside the ephemeris
    cols = [np.array([dates[w][i] for w in which]) for i in range(5)]
    star = [np.resize(c, n) for c in stars]
    ra, dec, st = _engine.star_places_model(eph, CIRS, _engine.APPARENT, *cols, None, *star)
    for w, date in enumerate(dates):
        mine = which == w
        tt1, tt2, dt, xp, yp = (np.array([v]) for v in date)
        r1, d1, s1 = _engine.star_places_model(eph, CIRS, _engine.APPARENT, tt1, tt2, dt, xp,
                                               yp, None, *(c[mine] for c in star))
        assert np.array_equal(st[mine], s1)
        assert np.array_equal(ra[mine], r1, equal_nan=True)
        assert np.array_equal(dec[mine], d1, equal_nan=True)
        assert np.all(s1 != 0) if (w == 0 and first_fails) else np.all(s1 == 0)


@pytest.mark.parametrize("refraction", [_engine.REFRACTION_NONE, _engine.REFRACTION_STANDARD,
                                        _engine.REFRACTION_SITE, _engine.REFRACTION_REFCO],
                         ids=["none", "standard", "site", "refco"])
def test_observed_in_blocks_as_star_by_star(eph, stars, refraction):
    """Observed coordinates of 700 places (several blocks of the vector
    routines), one of them NaN, are those of each place alone; the NaN one
    fails alone. With refract()'s standard atmosphere, the observed zenith
    distance z is the true one less the refraction at z (Bennett's formula
    scaled to the air, 1010 hPa e^(-height / 9100 m) at 10 C)."""
    tt1, tt2, dt, xp, yp = (np.array([v]) for v in DATES[2])
    ra_h, dec_deg = np.resize(stars[0], 700), np.resize(stars[1], 700)
    ra_h[300] = np.nan
    zd, az, st = _engine.observed(eph, CIRS, tt1, tt2, dt, xp, yp, SITE, ra_h, dec_deg,
                                  refraction, 0.5, 0.55)
    assert st[300] == _engine.BAD_INPUT and np.isnan(zd[300]) and np.isnan(az[300])
    assert np.count_nonzero(st) == 1
    for k in range(0, 700, 7):
        z1, a1, s1 = _engine.observed(eph, CIRS, tt1, tt2, dt, xp, yp, SITE, ra_h[k:k + 1],
                                      dec_deg[k:k + 1], refraction, 0.5, 0.55)
        assert (s1[0], z1[0], a1[0]) == (st[k], zd[k], az[k])
    if refraction == _engine.REFRACTION_STANDARD:
        true_zd, _, _ = _engine.observed(eph, CIRS, tt1, tt2, dt, xp, yp, SITE, ra_h, dec_deg,
                                         _engine.REFRACTION_NONE)
        h = 90.0 - zd
        air = 0.28 * 1010.0 * np.exp(-SITE[2] / 9100.0) / (10.0 + 273.0)
        bennett = 0.016667 / np.tan(np.radians(h + 7.31 / (h + 4.4))) * air
        low = zd < 80.0
        assert np.count_nonzero(low) > 200
        assert np.max(np.abs((true_zd - zd)[low] - bennett[low])) < 1e-6
        assert np.max((true_zd - zd)[low]) > 0.01  # refraction is there: a minute of arc
