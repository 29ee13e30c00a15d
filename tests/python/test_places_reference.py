# SPDX-License-Identifier: MIT
"""Places of stars and planets against an independent reference built from pyerfa.

The reference uses the same classical models as the library (IAU 1976
precession, IAU 1980 nutation and obliquity, the equation of the equinoxes
of 1994, the GMST of 1982), taken from ERFA, with the place steps written
out in numpy: catalog entry -> position and space motion (erfa.s2pv), the
star moved to the date, the observer-centred vector, light deflection by the
Sun (erfa.ldsun for stars, erfa.ld with the Sun-to-body direction for
planets), aberration (erfa.ab), precession and nutation (erfa.pmat76,
erfa.nut80, erfa.obl80, erfa.numat). The Earth's and the bodies' vectors come
from the library's own body service (solarsystem, through ctypes): the
reference is independent in the models, not in the ephemeris. TDB is formed
as the library forms it, TT + tdb2tdt's difference at the TT date.

Against ERFA's modern pipeline (IAU 2006/2000A precession-nutation, frame
bias) agreement is only coarse; see test_apparent_star_near_the_modern_pipeline.
"""
import ctypes
import math
import pathlib
import warnings

import erfa
import numpy as np
import pytest

# The model's constants, which the reference must share with the library:
# the IAU (1976) system's AU, Earth radius and flattening, the GRS 80
# rotation rate, and c in AU/day of that AU (test_module checks the
# library's values against these sources and ERFA's).
C_AU_DAY = 173.14463348
T0 = 2451545.0
RAD2SEC = 206264.80624709636
KMAU = 149597870.0
EARTHRAD_M = 6378140.0
FLATTENING = 0.00335281
OMEGA = 7.292115e-05
UAS = 1e-6  # arcseconds

STAR_UAS = 1.0    # stars agree to 1 micro-arcsecond
PLANET_UAS = 10.0  # planets to 10 micro-arcseconds

D = ctypes.c_double
S = ctypes.c_short
A3 = D * 3
PD = ctypes.POINTER(D)


class Body(ctypes.Structure):
    _fields_ = [("type", ctypes.c_short), ("number", ctypes.c_short), ("name", ctypes.c_char * 100)]


class Site(ctypes.Structure):
    _fields_ = [(n, D) for n in ("latitude", "longitude", "height", "temperature", "pressure")]


class Cat(ctypes.Structure):
    _fields_ = [("catalog", ctypes.c_char * 4), ("starname", ctypes.c_char * 51),
                ("starnumber", ctypes.c_int32)] + [
        (n, D) for n in ("ra", "dec", "promora", "promodec", "parallax", "radialvelocity")]


# ---------------------------------------------------------------------------
# Test data.

def _star_catalog():
    """Stars of /usr/share/aa/star.cat (FK5, J2000.0, cat_entry units), by name."""
    stars = {}
    path = pathlib.Path("/usr/share/aa/star.cat")
    for line in path.read_text().splitlines():
        f = line.split()
        if len(f) < 13 or f[0] != "2000":
            continue
        ra = float(f[1]) + float(f[2]) / 60 + float(f[3]) / 3600
        sign = -1.0 if f[4].startswith("-") else 1.0
        dec = sign * (abs(float(f[4])) + float(f[5]) / 60 + float(f[6]) / 3600)
        name = f[12].split("(")[-1].rstrip(")") if "(" in f[12] else f[12]
        # pm in RA (s/cy), pm in dec ("/cy), parallax ("), radial velocity (km/s)
        stars[name] = (ra, dec, float(f[7]), float(f[8]), float(f[10]), float(f[9]))
    return stars


def _barnard():
    """Barnard's star, J2000.0 place and motion as published by Hipparcos (new
    reduction, van Leeuwen 2007), radial velocity -110.6 km/s: the proper
    motion in right ascension turned into seconds of time per century and
    no longer multiplied by cos dec."""
    ra = 17 + 57 / 60 + 48.49803 / 3600
    dec = 4 + 41 / 60 + 36.2072 / 3600
    pm_ra_s_cy = -798.58 / math.cos(math.radians(dec)) / 15.0 / 10.0
    pm_dec_as_cy = 10328.12 / 10.0
    return (ra, dec, pm_ra_s_cy, pm_dec_as_cy, 0.54831, -110.6)


CATALOG = _star_catalog()
# Near the pole (Polaris), near 0 h (Alpheratz), large proper motion and
# parallax (Sirius, Barnard's star), no parallax (Acrux, Deneb), far south
# (Canopus).
STARS = {name: CATALOG[name] for name in ("Polaris", "Alpheratz", "Sirius", "Acrux", "Deneb", "Canopus")}
STARS["Barnard"] = _barnard()

# TT dates across the file, 1960 to 2060, at varied hours of the day.
DATES = [2437000.5 + 0.131, 2440587.5 + 0.43, 2444239.5 + 0.77, 2447892.5 + 0.05,
         2451545.0, 2455197.5 + 0.61, 2458849.5 + 0.29, 2462502.5 + 0.93,
         2466154.5 + 0.37, 2469807.5 + 0.71, 2473400.5 + 0.19]

SITES = {
    "Greenwich": (51.4769, -0.0005, 46.0),
    "Paranal": (-24.6275, -70.4044, 2635.0),
    "Mauna Kea": (19.8207, -155.4681, 4205.0),
}
DELTA_T = 64.0

BODIES = range(1, 12)


# ---------------------------------------------------------------------------
# The library, through ctypes.

class Library:
    def __init__(self, lib):
        self.lib = lib
        lib.solarsystem.restype = S
        lib.solarsystem.argtypes = [D, S, S, A3, A3]
        lib.tdb2tdt.restype = None
        lib.tdb2tdt.argtypes = [D, PD, PD]
        lib.cel_pole.restype = None
        lib.cel_pole.argtypes = [D, D]
        for name in ("astro_star", "virtual_star", "app_star"):
            fn = getattr(lib, name)
            fn.restype = S
            fn.argtypes = [D, ctypes.POINTER(Body), ctypes.POINTER(Cat), PD, PD]
        for name in ("local_star", "topo_star"):
            fn = getattr(lib, name)
            fn.restype = S
            fn.argtypes = [D, ctypes.POINTER(Body), D, ctypes.POINTER(Cat), ctypes.POINTER(Site), PD, PD]
        for name in ("astro_planet", "virtual_planet", "app_planet"):
            fn = getattr(lib, name)
            fn.restype = S
            fn.argtypes = [D, ctypes.POINTER(Body), ctypes.POINTER(Body), PD, PD, PD]
        for name in ("local_planet", "topo_planet"):
            fn = getattr(lib, name)
            fn.restype = S
            fn.argtypes = [D, ctypes.POINTER(Body), ctypes.POINTER(Body), D, ctypes.POINTER(Site), PD, PD, PD]
        lib.mean_star.restype = S
        lib.mean_star.argtypes = [D, ctypes.POINTER(Body), D, D, PD, PD]
        self.earth = Body(0, 3, b"Earth")

    def state(self, tdb, body, origin):
        pos, vel = A3(), A3()
        status = self.lib.solarsystem(tdb, body, origin, pos, vel)
        assert status == 0, (tdb, body, origin, status)
        return np.array(pos), np.array(vel)

    def tdb(self, tt):
        tdt, secdiff = D(), D()
        self.lib.tdb2tdt(tt, ctypes.byref(tdt), ctypes.byref(secdiff))
        return tt + secdiff.value / 86400.0

    def star(self, fn, tt, star, site=None):
        cat = Cat(b"TST", b"star", 0, *star)
        ra, dec = D(), D()
        if site is None:
            status = getattr(self.lib, fn)(tt, ctypes.byref(self.earth), ctypes.byref(cat),
                                           ctypes.byref(ra), ctypes.byref(dec))
        else:
            loc = Site(*site, 10.0, 1010.0)
            status = getattr(self.lib, fn)(tt, ctypes.byref(self.earth), DELTA_T, ctypes.byref(cat),
                                           ctypes.byref(loc), ctypes.byref(ra), ctypes.byref(dec))
        return status, ra.value, dec.value

    def planet(self, fn, tt, number, site=None):
        body = Body(0, number, b"")
        ra, dec, dist = D(), D(), D()
        if site is None:
            status = getattr(self.lib, fn)(tt, ctypes.byref(body), ctypes.byref(self.earth),
                                           ctypes.byref(ra), ctypes.byref(dec), ctypes.byref(dist))
        else:
            loc = Site(*site, 10.0, 1010.0)
            status = getattr(self.lib, fn)(tt, ctypes.byref(body), ctypes.byref(self.earth), DELTA_T,
                                           ctypes.byref(loc), ctypes.byref(ra), ctypes.byref(dec),
                                           ctypes.byref(dist))
        return status, ra.value, dec.value, dist.value


@pytest.fixture
def talvex(native, in_ephemeris_dir):
    lib = Library(native)
    lib.lib.cel_pole(0.0, 0.0)  # no pole offsets from any earlier test
    return lib


# ---------------------------------------------------------------------------
# The reference.

class Observer:
    """Observer at the TDB date: barycentric position and velocity, heliocentric
    position, J2000.0 frame, AU and AU/day."""

    def __init__(self, tdb, pos, vel, helio):
        self.tdb, self.pos, self.vel, self.helio = tdb, pos, vel, helio


def precession_nutation(tdb):
    """Mean J2000.0 -> true equator and equinox of date (IAU 1976 / 1980)."""
    p = erfa.pmat76(tdb, 0.0)
    dpsi, deps = erfa.nut80(tdb, 0.0)
    n = erfa.numat(erfa.obl80(tdb, 0.0), dpsi, deps)
    return n @ p


def geocentre(talvex, tt):
    tdb = talvex.tdb(tt)
    peb, veb = talvex.state(tdb, 3, 0)
    pes, _ = talvex.state(tdb, 3, 1)
    return Observer(tdb, peb, veb, pes)


def topocentre(talvex, tt, site):
    """The Earth's centre plus the site: geodetic to geocentric on the
    library's spheroid (a = 6378.14 km, f = 0.00335281), turned by Greenwich
    apparent sidereal time (GMST 1982 + equation of the equinoxes 1994),
    with the rotation speed OMEGA, then from the true equator of date back to
    J2000.0."""
    obs = geocentre(talvex, tt)
    lat, lon, height = site
    ut1 = tt - DELTA_T / 86400.0
    gast = erfa.gmst82(ut1, 0.0) + erfa.eqeq94(obs.tdb, 0.0)
    r_fixed = erfa.gd2gce(EARTHRAD_M, FLATTENING, math.radians(lon), math.radians(lat), height) / 1000.0
    r_tod = erfa.rz(-gast, np.eye(3)) @ r_fixed  # km, true equator and equinox
    v_tod = np.cross([0.0, 0.0, OMEGA], r_tod)   # km/s
    to_j2000 = precession_nutation(obs.tdb).T
    r = to_j2000 @ (r_tod / KMAU)
    v = to_j2000 @ (v_tod / KMAU * 86400.0)
    return Observer(obs.tdb, obs.pos + r, obs.vel + v, obs.helio + r)


def star_vector(star, obs):
    """Observer-centred position of a catalog star at the TDB date (AU)."""
    ra_h, dec_deg, pm_ra_s_cy, pm_dec_as_cy, parallax, rv = star
    if not parallax > 0.0:
        parallax = 1e-7  # the parallax floor for a star without one
    dist = RAD2SEC / parallax
    pv = erfa.s2pv(math.radians(ra_h * 15.0), math.radians(dec_deg), dist,
                   pm_ra_s_cy * 15.0 / RAD2SEC / 36525.0,   # rad/day of right ascension
                   pm_dec_as_cy / RAD2SEC / 36525.0,        # rad/day of declination
                   rv * 86400.0 / KMAU)                      # AU/day
    pos = pv[0] + (obs.tdb - T0) * pv[1]
    return pos - obs.pos


def planet_vector(talvex, number, obs):
    """Body at the retarded time seen from the observer, by the light-time
    rule: iterate until successive retarded times agree to 1e-8 day, the
    body taken at the earlier of the two."""
    pos, _ = talvex.state(obs.tdb, number, 0)
    geo = pos - obs.pos
    distance = np.linalg.norm(geo)
    t = obs.tdb - distance / C_AU_DAY
    while True:
        t_prev = t
        pos, _ = talvex.state(t, number, 0)
        geo = pos - obs.pos
        t = obs.tdb - np.linalg.norm(geo) / C_AU_DAY
        if abs(t - t_prev) <= 1e-8:
            return geo, distance


def deflect_and_aberrate(geo, obs, star, sun=False):
    """Unit direction after light deflection by the Sun and aberration. The
    Sun's own light is not bent on its way to us."""
    em = np.linalg.norm(obs.helio)
    e = obs.helio / em
    p = geo / np.linalg.norm(geo)
    if star:
        p = erfa.ldsun(p, e, em)
    elif not sun:
        q = (geo + obs.helio) / np.linalg.norm(geo + obs.helio)  # Sun -> body
        p = erfa.ld(1.0, p, q, e, em, 1e-9)
    v = obs.vel / C_AU_DAY
    return erfa.ab(p, v, em, math.sqrt(1.0 - v @ v))


def radec(v):
    ra, dec = erfa.c2s(v)
    return math.degrees(erfa.anp(ra)) / 15.0, math.degrees(dec)


def reference_place(kind, geo, obs, star, sun=False):
    if kind == "astro":
        return radec(geo)
    p = deflect_and_aberrate(geo, obs, star, sun)
    if kind == "virtual":
        return radec(p)
    return radec(precession_nutation(obs.tdb) @ p)


def separation_uas(ra1, dec1, ra2, dec2):
    return math.degrees(erfa.seps(math.radians(ra1 * 15), math.radians(dec1),
                                  math.radians(ra2 * 15), math.radians(dec2))) * 3600e6


# ---------------------------------------------------------------------------
# The ten place functions: each kind of place of stars and of bodies, seen
# from the Earth's centre and from the sites.

PLACES = [
    # function        reference kind
    ("astro_star", "astro"), ("virtual_star", "virtual"), ("app_star", "apparent"),
    ("local_star", "virtual"), ("topo_star", "apparent"),
    ("astro_planet", "astro"), ("virtual_planet", "virtual"), ("app_planet", "apparent"),
    ("local_planet", "virtual"), ("topo_planet", "apparent"),
]


@pytest.mark.parametrize("fn, kind", PLACES, ids=[fn for fn, _ in PLACES])
def test_places_match_the_reference(talvex, fn, kind):
    of_star = fn.endswith("_star")
    from_site = fn.startswith(("local_", "topo_"))
    # Body places from the sites: every other date, as each costs a light-time
    # loop per body and site.
    dates = DATES[::2] if from_site and not of_star else DATES
    sites = list(SITES.items()) if from_site else [(None, None)]
    if of_star:
        targets = list(STARS.items())
    else:
        # The Earth from its own centre is the native tests' case; from a
        # site it is the Earth's centre seen from there.
        targets = [(number, number) for number in BODIES if from_site or number != 3]
    worst = 0.0
    for tt in dates:
        for site_name, site in sites:
            obs = topocentre(talvex, tt, site) if from_site else geocentre(talvex, tt)
            for name, target in targets:
                if of_star:
                    status, ra, dec = talvex.star(fn, tt, target, site)
                    want = reference_place(kind, star_vector(target, obs), obs, True)
                    bound = STAR_UAS
                else:
                    geo, distance = planet_vector(talvex, target, obs)
                    status, ra, dec, dist = talvex.planet(fn, tt, target, site)
                    want = reference_place(kind, geo, obs, False, target == 10)
                    bound = PLANET_UAS
                    if from_site:
                        # The site's position follows a different route
                        # (rotation of the site vs. rotation of the
                        # reference's matrices): the distances agree to well
                        # under a millimetre.
                        assert dist == pytest.approx(distance, abs=1e-14)
                    else:
                        assert dist == pytest.approx(distance, rel=1e-14)
                assert status == 0
                sep = separation_uas(ra, dec, *want)
                worst = max(worst, sep)
                assert sep < bound, (fn, name, site_name, tt, sep)
                assert 0.0 <= ra < 24.0
    print(f"\nmax {fn} difference (uas): {worst:.3g}")


# ---------------------------------------------------------------------------
# Mean place against the reference apparent place.

def test_mean_star_inverts_the_reference_apparent_place(talvex):
    # A motionless star at the parallax floor: its reference apparent place
    # fed to mean_star gives back its catalog place.
    for tt in DATES[::3]:
        obs = geocentre(talvex, tt)
        for ra0, dec0 in [(0.00002, 12.0), (23.99995, -40.0), (9.5, 75.0), (15.25, -3.0)]:
            star = (ra0, dec0, 0.0, 0.0, 0.0, 0.0)
            app = reference_place("apparent", star_vector(star, obs), obs, True)
            mean_ra, mean_dec = D(), D()
            status = talvex.lib.mean_star(tt, ctypes.byref(talvex.earth), app[0], app[1],
                                          ctypes.byref(mean_ra), ctypes.byref(mean_dec))
            assert status == 0
            assert separation_uas(mean_ra.value, mean_dec.value, ra0, dec0) < 10.0
            assert 0.0 <= mean_ra.value < 24.0


# ---------------------------------------------------------------------------
# ERFA's modern pipeline: only a coarse bound.

def _modern_bound_arcsec(tt):
    # Frame bias and nutation model differences (tens of mas), plus the IAU
    # 2000 precession-rate correction of 0.30 arcsec per century.
    return 0.05 + 0.35 * abs(tt - T0) / 36525.0


def _erfa_motion(star):
    """Catalog entry -> ERFA's arguments: radians, rad/yr of RA and dec."""
    ra_h, dec_deg, pm_ra_s_cy, pm_dec_as_cy, parallax, rv = star
    return (math.radians(ra_h * 15), math.radians(dec_deg), pm_ra_s_cy * 15 / RAD2SEC / 100,
            pm_dec_as_cy / RAD2SEC / 100, parallax, rv)


def test_apparent_star_near_the_modern_pipeline(talvex):
    """app_star against erfa.atci13 (IAU 2006/2000A, CIRS) minus the equation
    of the origins, i.e. on the true equator and equinox of date. The models
    differ (frame bias of 23 mas, IAU 2000A nutation, and the precession-rate
    correction of -0.30 arcsec per century in longitude that the 1976
    precession lacks), so the agreement is only some tens of milliarcseconds
    near J2000.0, growing by about 0.3 arcsec per century away from it."""
    worst = 0.0
    for tt in DATES:
        for name, star in STARS.items():
            ri, di, eo = erfa.atci13(*_erfa_motion(star), tt, 0.0)
            status, ra, dec = talvex.star("app_star", tt, star)
            assert status == 0
            sep_arcsec = separation_uas(ra, dec, math.degrees(erfa.anp(ri - eo)) / 15,
                                        math.degrees(di)) * 1e-6
            worst = max(worst, sep_arcsec)
            assert sep_arcsec < _modern_bound_arcsec(tt), (name, tt, sep_arcsec)
    print(f"\nmax app_star difference from the modern pipeline: {worst:.4f} arcsec")


def test_topocentric_star_near_the_modern_pipeline(talvex):
    """topo_star against erfa.atco13 without refraction (observed CIO right
    ascension minus the equation of the origins), with the same coarse bound
    and for the same reasons; ERFA's site (WGS84) and its rotation differ
    from the library's too, which matters only at the micro-arcsecond level
    for stars. UTC is derived from TT with ERFA's leap-second table and
    dut1 = UT1 - UTC from the same Delta T the library is given."""
    worst = 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", erfa.ErfaWarning)  # "dubious year" outside the table
        for tt in DATES:
            tai1, tai2 = erfa.tttai(tt, 0.0)
            utc1, utc2 = erfa.taiutc(tai1, tai2)
            dut1 = ((tt - DELTA_T / 86400.0) - (utc1 + utc2)) * 86400.0
            for site_name, (lat, lon, height) in SITES.items():
                for name, star in STARS.items():
                    status, ra, dec = talvex.star("topo_star", tt, star, (lat, lon, height))
                    assert status == 0
                    # Pressure 0: no refraction. Polar motion 0.
                    _, _, _, dob, rob, eo = erfa.atco13(
                        *_erfa_motion(star), utc1, utc2, dut1, math.radians(lon), math.radians(lat),
                        height, 0.0, 0.0, 0.0, 0.0, 0.0, 0.55)
                    sep_arcsec = separation_uas(ra, dec, math.degrees(erfa.anp(rob - eo)) / 15,
                                                math.degrees(dob)) * 1e-6
                    worst = max(worst, sep_arcsec)
                    assert sep_arcsec < _modern_bound_arcsec(tt), (name, site_name, tt, sep_arcsec)
    print(f"\nmax topo_star difference from the modern pipeline: {worst:.4f} arcsec")
