# SPDX-License-Identifier: MIT
"""Visual magnitudes of the planets and the Sun, and the illuminated
fraction of a body's disc.

The planets' magnitudes are those of Mallama, A. & Hilton, J. L. (2018),
"Computing apparent planetary magnitudes for The Astronomical Almanac",
Astronomy and Computing 25, 10-24 (arXiv:1808.01973), Table 1 and section
3: V = 5 log10(r * delta) + a phase curve in the phase angle alpha
(degrees), with r the body's distance from the Sun and delta from the
observer in AU. The corrections the paper lists beside the main curves
(Mars' orbital and rotational terms, Jupiter's and Saturn's faint
phase ranges seen only from spacecraft) are left out, as in the paper's
simpler form; Mars is then within about 0.1 mag.

The Sun: V = -26.76 at 1 AU (Willmer 2018, ApJS 236, 47, Table 3).

Each function takes floats or numpy arrays alike.
"""

from __future__ import annotations

import math

import numpy as np

from .constants import J2000_JD, JULIAN_CENTURY_DAYS

SUN_V_AT_1AU = -26.76


def _distance_term(r_au, delta_au):
    return 5.0 * np.log10(np.asarray(r_au, float) * np.asarray(delta_au, float))


def _poly(alpha_deg, coefficients):
    """coefficients[0] + coefficients[1] * alpha + ..."""
    alpha = np.asarray(alpha_deg, float)
    return sum(c * alpha**k for k, c in enumerate(coefficients))


def mercury(r_au, delta_au, alpha_deg):
    """Mercury, valid for phase angles up to about 170 degrees."""
    return _distance_term(r_au, delta_au) + _poly(
        alpha_deg,
        (-0.613, 6.3280e-02, -1.6336e-03, 3.3644e-05, -3.4265e-07, 1.6893e-09, -3.0334e-12),
    )


def venus(r_au, delta_au, alpha_deg):
    """Venus: one curve to 163.7 degrees, another beyond (the forward
    scattering near inferior conjunction)."""
    alpha = np.asarray(alpha_deg, float)
    near = _poly(alpha, (-4.384, -1.044e-03, 3.687e-04, -2.814e-06, 8.938e-09))
    far = _poly(alpha, (236.05828, -2.81914, 8.39034e-03))
    return _distance_term(r_au, delta_au) + np.where(alpha < 163.7, near, far)


def mars(r_au, delta_au, alpha_deg):
    """Mars, without the orbital and rotational corrections."""
    alpha = np.asarray(alpha_deg, float)
    near = _poly(alpha, (-1.601, 2.267e-02, -1.302e-04))
    far = _poly(alpha, (-0.367, -2.573e-02, 3.445e-04))
    return _distance_term(r_au, delta_au) + np.where(alpha <= 50.0, near, far)


def jupiter(r_au, delta_au, alpha_deg):
    alpha = np.asarray(alpha_deg, float)
    near = _poly(alpha, (-9.395, -3.7e-04, 6.16e-04))
    x = alpha / 180.0
    with np.errstate(invalid="ignore", divide="ignore"):
        far = -9.428 - 2.5 * np.log10(
            1.0 - 1.507 * x - 0.363 * x**2 - 0.062 * x**3 + 2.809 * x**4 - 1.876 * x**5
        )
    return _distance_term(r_au, delta_au) + np.where(alpha <= 12.0, near, far)


def saturn(r_au, delta_au, alpha_deg, sun_lat_deg, earth_lat_deg, rings=True):
    """Saturn with its rings (phase angles to 6.5 degrees and ring openings
    to 27 degrees, the opening being the mean of the Sun's and the
    observer's latitudes over the ring plane, as Mallama and Hilton 2018
    bound it; NaN outside), or its globe alone. The ring opening's sine in
    the formula is the geometric mean of the sines of the two latitudes
    (degrees); rings lit from one side and seen from the other count as
    edge-on."""
    alpha = np.asarray(alpha_deg, float)
    sun_lat = np.asarray(sun_lat_deg, float)
    earth_lat = np.asarray(earth_lat_deg, float)
    product = np.sin(np.radians(sun_lat)) * np.sin(np.radians(earth_lat))
    sin_beta = np.sqrt(np.clip(product, 0.0, None))
    with_rings = (
        -8.914 - 1.825 * sin_beta + 0.026 * alpha - 0.378 * sin_beta * np.exp(-2.25 * alpha)
    )
    opening = np.abs(sun_lat + earth_lat) / 2.0
    with_rings = np.where((alpha <= 6.5) & (opening <= 27.0), with_rings, np.nan)
    globe = np.where(
        alpha <= 6.0,
        _poly(alpha, (-8.95, -3.7e-04, 6.16e-04)),
        _poly(alpha, (-8.94, 2.446e-04, 2.672e-04, -1.506e-06, 4.767e-09)),
    )
    return _distance_term(r_au, delta_au) + np.where(rings, with_rings, globe)


def uranus(r_au, delta_au, alpha_deg, sun_lat_deg, earth_lat_deg):
    """Uranus: brighter with the pole turned towards us; the latitude term
    takes the mean of the Sun's and the observer's planetographic latitudes
    (their sizes, degrees). The phase curve is known only beyond 3.1 degrees,
    the largest phase angle seen from the Earth (from spacecraft), and is
    flat within it."""
    lat = (np.abs(np.asarray(sun_lat_deg, float)) + np.abs(np.asarray(earth_lat_deg, float))) / 2.0
    alpha = np.asarray(alpha_deg, float)
    phase = np.where(alpha > 3.1, _poly(alpha, (0.0, 6.587e-03, 1.045e-04)), 0.0)
    return _distance_term(r_au, delta_au) - 7.110 - 8.4e-04 * lat + phase


def neptune(r_au, delta_au, alpha_deg, year):
    """Neptune, which brightened from 1980 to 2000; the phase curve is known
    only beyond 1.9 degrees (from spacecraft) and is flat within it."""
    year = np.asarray(year, float)
    v0 = np.where(
        year > 2000.0, -7.00, np.where(year >= 1980.0, -6.89 - 0.0054 * (year - 1980.0), -6.89)
    )
    alpha = np.asarray(alpha_deg, float)
    phase = np.where(alpha > 1.9, _poly(alpha, (0.0, 7.944e-03, 9.617e-05)), 0.0)
    return _distance_term(r_au, delta_au) + v0 + phase


def sun(delta_au):
    return SUN_V_AT_1AU + 5.0 * np.log10(np.asarray(delta_au, float))


def illuminated_fraction(alpha_deg):
    """The lit part of a sphere's disc seen at phase angle ``alpha``."""
    return (1.0 + np.cos(np.radians(alpha_deg))) / 2.0


# -- geometry from places -------------------------------------------------------------

#: North poles of rotation, ICRF, at J2000.0 and their rates per Julian
#: century (degrees), from the IAU WGCCRE report (Archinal et al. 2011,
#: Celest. Mech. Dyn. Astr. 109, 101, Table 1), and the flattening that
#: turns planetocentric latitudes into planetographic ones.
POLES = {
    "Saturn": (40.589, -0.036, 83.537, -0.004, 0.09796),
    "Uranus": (257.311, 0.0, -15.175, 0.0, 0.02293),
}


def unit_vector(ra_h, dec_deg):
    ra, dec = math.radians(ra_h * 15.0), math.radians(dec_deg)
    return np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])


def phase_geometry(body_ra_h, body_dec_deg, body_dist_au, sun_ra_h, sun_dec_deg, sun_dist_au):
    """Heliocentric distance r (AU), observer distance delta (AU), phase
    angle (degrees), and the body's position from the observer and from the
    Sun (AU vectors), from the observer-centred places of the body and the
    Sun in one frame."""
    body = unit_vector(body_ra_h, body_dec_deg) * body_dist_au
    sun_vec = unit_vector(sun_ra_h, sun_dec_deg) * sun_dist_au
    from_sun = body - sun_vec
    r = float(np.linalg.norm(from_sun))
    cos_alpha = float(np.dot(body, from_sun) / (body_dist_au * r))
    alpha = math.degrees(math.acos(max(-1.0, min(1.0, cos_alpha))))
    return r, float(body_dist_au), alpha, body, from_sun


def sub_latitudes(name: str, tt_jd: float, body, from_sun, planetographic: bool = True):
    """Latitudes (degrees) of the sub-solar and sub-observer points of Saturn
    or Uranus, from the body's J2000 (ICRF) vectors seen from the observer
    and from the Sun: planetographic, or planetocentric (the geometric
    latitude over the equator and so over Saturn's ring plane)."""
    ra0, ra_rate, dec0, dec_rate, flattening = POLES[name]
    centuries = (tt_jd - J2000_JD) / JULIAN_CENTURY_DAYS
    pole = unit_vector((ra0 + ra_rate * centuries) / 15.0, dec0 + dec_rate * centuries)

    def latitude(towards_planet):
        centric = math.asin(
            -float(np.dot(pole, towards_planet)) / float(np.linalg.norm(towards_planet))
        )
        if not planetographic:
            return math.degrees(centric)
        return math.degrees(math.atan(math.tan(centric) / (1.0 - flattening) ** 2))

    return latitude(from_sun), latitude(body)


def planet_magnitude(
    name: str,
    tt_jd: float,
    r_au: float,
    delta_au: float,
    alpha_deg: float,
    body=None,
    from_sun=None,
) -> float | None:
    """The visual magnitude of a planet named ``name`` by the formulas
    above; None for a body without one. Saturn and Uranus need the J2000
    vectors of :func:`phase_geometry` for their pole's tilt."""
    if name == "Mercury":
        value = mercury(r_au, delta_au, alpha_deg)
    elif name == "Venus":
        value = venus(r_au, delta_au, alpha_deg)
    elif name == "Mars":
        value = mars(r_au, delta_au, alpha_deg)
    elif name == "Jupiter":
        value = jupiter(r_au, delta_au, alpha_deg)
    elif name in ("Saturn", "Uranus"):
        sun_lat, earth_lat = sub_latitudes(name, tt_jd, body, from_sun, name == "Uranus")
        if name == "Saturn":
            value = saturn(r_au, delta_au, alpha_deg, sun_lat, earth_lat, True)
            if not np.isfinite(value):
                value = saturn(r_au, delta_au, alpha_deg, sun_lat, earth_lat, False)
        else:
            value = uranus(r_au, delta_au, alpha_deg, sun_lat, earth_lat)
    elif name == "Neptune":
        value = neptune(r_au, delta_au, alpha_deg, 2000.0 + (tt_jd - J2000_JD) / 365.25)
    else:
        return None
    return float(value)


def solar_system(obs, tt_jd: float, names) -> dict[str, tuple[float | None, float]]:
    """Name -> (visual magnitude or None, illuminated fraction) of the
    bodies ``names`` ("Sun", "Moon", planets) at TT ``tt_jd``, seen from the
    centre of the Earth: their astrometric places (J2000 frame, light time
    included) give the distances and phase angles. ``obs`` is a
    :class:`talvex.places.Session`."""
    from . import bodies

    def place(name):
        return obs.astrometric(bodies.PLANETS[name], tt_jd, name)

    sun_place = place("Sun")
    out: dict[str, tuple[float | None, float]] = {}
    for name in names:
        if name == "Sun":
            out[name] = (float(sun(sun_place[2])), 1.0)
            continue
        r, delta, alpha, body, from_sun = phase_geometry(*place(name), *sun_place)
        out[name] = (
            planet_magnitude(name, tt_jd, r, delta, alpha, body, from_sun),
            float(illuminated_fraction(alpha)),
        )
    return out
