# SPDX-License-Identifier: MIT
"""Other frames and angles of places: galactic and ecliptic coordinates,
the angular separation and position angle of two places, the hour angle
and parallactic angle, and the air mass. Numpy arrays in and out (any
shapes that broadcast), degrees and hours as the names say.

Galactic coordinates
    ``definition="hipparcos"`` (the default): the galactic pole at
    RA 192.85948 deg, Dec +27.12825 deg and the longitude of the ascending
    node of the galactic plane on the equator 32.93192 deg, on the ICRS axes
    (ESA 1997, *The Hipparcos and Tycho Catalogues*, vol. 1, sec. 1.5.3),
    which Murray (1989, A&A 218, 325) derived from the IAU 1958 definition
    on the FK4 of B1950.0 through FK5 J2000.0. ``definition="fk5"``: those
    same numbers taken, as Murray gave them, on the mean equator and
    equinox of J2000.0, which an ICRS place reaches by the frame bias (IERS
    Conventions 2010, sec. 5.4.4: about 23 mas); the two differ by that.
Ecliptic coordinates
    The mean ecliptic and equinox of J2000.0, or of date, of the IAU 2006
    model, from ICRS places: the engine's frame bias and IAU 2006
    precession to the mean equator of the date (the Fukushima-Williams
    angles, Hilton et al. 2006, Celest. Mech. 94, 351; IERS Conventions
    2010, sec. 5.6.4), then the rotation by that date's mean obliquity
    (84381.406 arcsec at J2000.0).
Air mass
    From the altitude each formula takes: ``"secant"`` (plane-parallel
    atmosphere, 1 / sin h; infinite at the horizon), ``"young_1994"``
    (Young 1994, Applied Optics 33, 1108: the true, unrefracted altitude;
    31.7 at the true horizon, where refraction lifts the place about half a
    degree), ``"kasten_young_1989"`` (Kasten & Young 1989, Applied Optics
    28, 4735) and ``"pickering_2002"`` (Pickering 2002, DIO 12, 3), both of
    the apparent altitude (37.9 and 38.7 at the apparent horizon). Below
    the horizon the air mass is NaN.
"""

from __future__ import annotations

import functools
import math
from typing import NamedTuple

import numpy as np

from .constants import J2000_JD

#: The galactic pole and node (degrees), ESA 1997 vol. 1 sec. 1.5.3.
GALACTIC_POLE_RA_DEG = 192.85948
GALACTIC_POLE_DEC_DEG = 27.12825
GALACTIC_NODE_LON_DEG = 32.93192

AIRMASS_FORMULAS = ("secant", "young_1994", "kasten_young_1989", "pickering_2002")


class GalacticPlace(NamedTuple):
    l_deg: np.ndarray  # galactic longitude, [0, 360)
    b_deg: np.ndarray  # galactic latitude


class EclipticPlace(NamedTuple):
    lon_deg: np.ndarray  # ecliptic longitude, [0, 360)
    lat_deg: np.ndarray  # ecliptic latitude


# -- rotations -----------------------------------------------------------------------


def _ecliptic_matrices(tt1, tt2=None) -> np.ndarray:
    """ICRS -> mean ecliptic and equinox of each TT date (n, 3, 3): the
    engine's IAU 2006 bias-precession matrix, then R1(mean obliquity)."""
    from ._native import engine

    e = engine()
    tt1 = np.ascontiguousarray(np.atleast_1d(tt1), dtype=float)
    tt2 = None if tt2 is None else np.ascontiguousarray(np.atleast_1d(tt2), dtype=float)
    bias_precession = e.bias_precession_2006(tt1, tt2)
    eps = e.precession_angles_2006(tt1, tt2)[3]
    c, s = np.cos(eps), np.sin(eps)
    r1 = np.zeros((len(eps), 3, 3))
    r1[:, 0, 0] = 1.0
    r1[:, 1, 1], r1[:, 1, 2], r1[:, 2, 1], r1[:, 2, 2] = c, s, -s, c
    return r1 @ bias_precession


@functools.cache
def _frame_bias() -> np.ndarray:
    """ICRS -> mean equator and equinox of J2000.0: the engine's IAU 2006
    bias-precession matrix at J2000.0, where the precession is nil."""
    from ._native import engine

    return engine().bias_precession_2006(np.array([J2000_JD]))[0]


@functools.cache
def _ecliptic_j2000() -> np.ndarray:
    return _ecliptic_matrices(J2000_JD)[0]


def _galactic_matrix() -> np.ndarray:
    """Equatorial -> galactic: rows are the galactic x (l = b = 0), y
    (l = 90 deg) and z (the north galactic pole) axes."""
    ra, dec = math.radians(GALACTIC_POLE_RA_DEG), math.radians(GALACTIC_POLE_DEC_DEG)
    pole = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
    # The ascending node of the galactic plane on the equator, 90 degrees
    # east of the pole's right ascension, lies at galactic longitude l_node.
    node = np.array([math.cos(ra + math.pi / 2), math.sin(ra + math.pi / 2), 0.0])
    l_node = math.radians(GALACTIC_NODE_LON_DEG)
    x = math.cos(l_node) * node - math.sin(l_node) * np.cross(pole, node)
    return np.array([x, np.cross(pole, x), pole])


#: Equatorial -> galactic, by definition (made on first use: the frame bias
#: comes from the engine).
_GALACTIC = {"hipparcos": _galactic_matrix, "fk5": lambda: _galactic_matrix() @ _frame_bias()}


def unit_vectors(ra_h, dec_deg) -> np.ndarray:
    """Unit vectors (x to the origin of right ascension, z to the pole; on
    the last axis) of right ascensions in hours and declinations in degrees,
    broadcast together."""
    ra = np.radians(np.asarray(ra_h, dtype=float) * 15.0)
    dec = np.radians(np.asarray(dec_deg, dtype=float))
    ra, dec = np.broadcast_arrays(ra, dec)
    cos_dec = np.cos(dec)
    return np.stack([cos_dec * np.cos(ra), cos_dec * np.sin(ra), np.sin(dec)], axis=-1)


def _angles(v: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Longitude [0, 360) and latitude, degrees, of vectors on the last axis."""
    lon = np.degrees(np.arctan2(v[..., 1], v[..., 0])) % 360.0
    lat = np.degrees(np.arctan2(v[..., 2], np.hypot(v[..., 0], v[..., 1])))
    return np.where(lon == 360.0, 0.0, lon), lat


def _radec(place_or_ra_h, dec_deg, what: str):
    """(ra_h, dec_deg) of ICRS/J2000 places: a :class:`talvex.Place` of the
    J2000.0 frame, or the two arrays."""
    if dec_deg is None:
        place = place_or_ra_h
        if not (hasattr(place, "ra_h") and hasattr(place, "dec_deg")):
            raise TypeError(f"{what} takes a talvex.Place, or ra_h and dec_deg")
        frame = getattr(place, "frame", "J2000")
        if frame != "J2000":
            raise ValueError(
                f"{what} takes places of the J2000.0 frame (astrometric or "
                f"virtual); this {getattr(place, 'kind', '')} place is {frame}"
            )
        return place.ra_h, place.dec_deg
    return place_or_ra_h, dec_deg


def _out(values):
    return values if np.ndim(values) else float(values)


# -- frames -----------------------------------------------------------------------------


def galactic(place_or_ra_h, dec_deg=None, *, definition: str = "hipparcos") -> GalacticPlace:
    """Galactic longitude and latitude (degrees) of ICRS places: a
    :class:`talvex.Place` of the J2000.0 frame, or ``ra_h`` and ``dec_deg``
    arrays. ``definition``: ``"hipparcos"`` or ``"fk5"`` (see the module)."""
    matrix = _GALACTIC.get(definition)
    if matrix is None:
        raise ValueError(
            f"unknown galactic definition {definition!r}: give one of {', '.join(_GALACTIC)}"
        )
    matrix = matrix()
    ra, dec = _radec(place_or_ra_h, dec_deg, "galactic")
    lon, lat = _angles(unit_vectors(ra, dec) @ matrix.T)
    return GalacticPlace(_out(lon), _out(lat))


def ecliptic(place_or_ra_h, dec_deg=None, *, equinox: str = "J2000", tt_jd=None) -> EclipticPlace:
    """Ecliptic longitude and latitude (degrees) of ICRS places on the mean
    ecliptic and equinox of J2000.0 (``equinox="J2000"``) or of date
    (``equinox="date"``), IAU 2006 (see the module): a :class:`talvex.Place`
    of the J2000.0 frame (its time is the date), or ``ra_h`` and ``dec_deg``
    arrays with ``tt_jd``, the TT Julian dates (broadcast with them)."""
    if equinox not in ("J2000", "date"):
        raise ValueError(f"ecliptic(equinox={equinox!r}): give 'J2000' or 'date'")
    ra, dec = _radec(place_or_ra_h, dec_deg, "ecliptic")
    v = unit_vectors(ra, dec)
    if equinox == "J2000":
        lon, lat = _angles(v @ _ecliptic_j2000().T)
        return EclipticPlace(_out(lon), _out(lat))
    if tt_jd is None:
        t = getattr(place_or_ra_h, "t", None) if dec_deg is None else None
        if t is None or not hasattr(t, "tt1"):
            raise ValueError(
                "ecliptic(equinox='date') needs the date: a Place with its time, or tt_jd"
            )
        tt1, tt2 = np.asarray(t.tt1, float), np.asarray(t.tt2, float)
    else:
        tt1, tt2 = np.asarray(tt_jd, float), np.zeros(np.shape(tt_jd))
    shape = np.broadcast_shapes(v.shape[:-1], tt1.shape)
    v = np.broadcast_to(v, shape + (3,)).reshape(-1, 3)
    tt1 = np.broadcast_to(tt1, shape).ravel()
    tt2 = np.broadcast_to(tt2, shape).ravel()
    # one matrix per distinct date
    dates, index = np.unique(np.stack([tt1, tt2]), axis=1, return_inverse=True)
    matrices = _ecliptic_matrices(dates[0], dates[1])
    w = np.einsum("kij,kj->ki", matrices[np.ravel(index)], v)
    lon, lat = _angles(w.reshape(shape + (3,)))
    return EclipticPlace(_out(lon), _out(lat))


# -- angles between places ------------------------------------------------------------


def separation_deg(ra1_h, dec1_deg, ra2_h, dec2_deg):
    """The angle between two places (degrees, [0, 180]), by Vincenty's
    formula, accurate at every distance."""
    a1, d1 = np.radians(np.asarray(ra1_h, float) * 15.0), np.radians(np.asarray(dec1_deg, float))
    a2, d2 = np.radians(np.asarray(ra2_h, float) * 15.0), np.radians(np.asarray(dec2_deg, float))
    da = a2 - a1
    s1, c1, s2, c2 = np.sin(d1), np.cos(d1), np.sin(d2), np.cos(d2)
    y = np.hypot(c2 * np.sin(da), c1 * s2 - s1 * c2 * np.cos(da))
    x = s1 * s2 + c1 * c2 * np.cos(da)
    return _out(np.degrees(np.arctan2(y, x)))


def position_angle_deg(ra1_h, dec1_deg, ra2_h, dec2_deg):
    """The position angle of place 2 seen from place 1 (degrees, [0, 360)),
    from north through east."""
    a1, d1 = np.radians(np.asarray(ra1_h, float) * 15.0), np.radians(np.asarray(dec1_deg, float))
    a2, d2 = np.radians(np.asarray(ra2_h, float) * 15.0), np.radians(np.asarray(dec2_deg, float))
    da = a2 - a1
    y = np.sin(da) * np.cos(d2)
    x = np.cos(d1) * np.sin(d2) - np.sin(d1) * np.cos(d2) * np.cos(da)
    angle = np.degrees(np.arctan2(y, x)) % 360.0
    return _out(np.where(angle == 360.0, 0.0, angle))


# -- the site's view -------------------------------------------------------------------


def hour_angle_h(ra_h, sidereal_time_h):
    """The hour angle (hours, [-12, 12), positive west of the meridian) of
    a place of right ascension ``ra_h`` at local sidereal time
    ``sidereal_time_h`` (apparent for places of date)."""
    h = (np.asarray(sidereal_time_h, float) - np.asarray(ra_h, float) + 12.0) % 24.0 - 12.0
    return _out(h)


def equatorial_of_horizon(alt_deg, az_deg, lat_deg):
    """(hour angle in hours [-12, 12), declination in degrees) of a place at
    altitude ``alt_deg`` and azimuth ``az_deg`` (from north through east)
    seen from geodetic latitude ``lat_deg``: the hour angle on the site's
    meridian, found from the horizon coordinates without the sidereal
    time. Give the unrefracted altitude for the geometric place."""
    h, a = np.radians(np.asarray(alt_deg, float)), np.radians(np.asarray(az_deg, float))
    phi = np.radians(np.asarray(lat_deg, float))
    x = np.sin(h) * np.cos(phi) - np.cos(h) * np.sin(phi) * np.cos(a)
    y = -np.cos(h) * np.sin(a)
    z = np.sin(h) * np.sin(phi) + np.cos(h) * np.cos(phi) * np.cos(a)
    ha = (np.degrees(np.arctan2(y, x)) / 15.0 + 12.0) % 24.0 - 12.0
    return _out(ha), _out(np.degrees(np.arctan2(z, np.hypot(x, y))))


def parallactic_angle_deg(ha_h, dec_deg, lat_deg):
    """The parallactic angle (degrees, (-180, 180]): the angle at the place
    from the direction of the north celestial pole to that of the zenith,
    positive when the place is west of the meridian."""
    ha = np.radians(np.asarray(ha_h, float) * 15.0)
    dec, phi = np.radians(np.asarray(dec_deg, float)), np.radians(np.asarray(lat_deg, float))
    # tan q = sin H / (cos dec tan phi - sin dec cos H), both sides times
    # cos phi (never negative), which keeps the form finite at the poles.
    y = np.cos(phi) * np.sin(ha)
    x = np.sin(phi) * np.cos(dec) - np.cos(phi) * np.sin(dec) * np.cos(ha)
    return _out(np.degrees(np.arctan2(y, x)))


def airmass(alt_deg, formula: str = "kasten_young_1989"):
    """The relative air mass (1 at the zenith) at altitude ``alt_deg``
    (degrees; which altitude each formula takes, true or apparent, is in
    the module's note). NaN below the horizon, and for altitudes above 90
    degrees."""
    h = np.asarray(alt_deg, dtype=float)
    with np.errstate(divide="ignore", invalid="ignore"):
        if formula == "secant":
            x = 1.0 / np.sin(np.radians(h))
        elif formula == "young_1994":
            c = np.cos(np.radians(90.0 - h))
            x = (1.002432 * c * c + 0.148386 * c + 0.0096467) / (
                c**3 + 0.149864 * c * c + 0.0102963 * c + 0.000303978
            )
        elif formula == "kasten_young_1989":
            x = 1.0 / (np.sin(np.radians(h)) + 0.50572 * (h + 6.07995) ** -1.6364)
        elif formula == "pickering_2002":
            x = 1.0 / np.sin(np.radians(h + 244.0 / (165.0 + 47.0 * np.abs(h) ** 1.1)))
        else:
            raise ValueError(
                f"unknown air-mass formula {formula!r}: give one of {', '.join(AIRMASS_FORMULAS)}"
            )
    return _out(np.where((h >= 0.0) & (h <= 90.0), x, np.nan))
