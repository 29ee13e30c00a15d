# SPDX-License-Identifier: MIT
"""A coarse model of the Earth's orientation for the searches' grids: the
nutation from its four largest terms (to about 0.5"), the IAU 1980 mean
obliquity, the true obliquity and the equation of the equinoxes from
them. The searches bracket their events on it and refine them on the
ephemeris places, so its half-arcsecond never reaches an event's time.
Dates are TT Julian dates (floats or arrays)."""

from __future__ import annotations

import numpy as np

from .constants import J2000_JD, JULIAN_CENTURY_DAYS

__all__ = [
    "nutation_approx_arcsec",
    "mean_obliquity_deg",
    "model_obliquity_deg",
    "equation_of_equinoxes_deg",
]


def nutation_approx_arcsec(tt_jd):
    """Nutation in longitude and obliquity (arcsec) from their four largest
    terms (the Moon's node, twice the Sun's and the Moon's mean longitudes,
    twice the node; Meeus, Astronomical Algorithms, ch. 22), to about 0.5"."""
    t = (tt_jd - J2000_JD) / JULIAN_CENTURY_DAYS
    node = np.radians(125.04452 - 1934.136261 * t)
    sun_l = np.radians(280.4665 + 36000.7698 * t)
    moon_l = np.radians(218.3165 + 481267.8813 * t)
    dpsi = (
        -17.20 * np.sin(node)
        - 1.32 * np.sin(2 * sun_l)
        - 0.23 * np.sin(2 * moon_l)
        + 0.21 * np.sin(2 * node)
    )
    deps = (
        9.20 * np.cos(node)
        + 0.57 * np.cos(2 * sun_l)
        + 0.10 * np.cos(2 * moon_l)
        - 0.09 * np.cos(2 * node)
    )
    return dpsi, deps


def mean_obliquity_deg(tt_jd):
    """Mean obliquity of the ecliptic, IAU 1980 (Lieske et al. 1977), degrees."""
    t = (tt_jd - J2000_JD) / JULIAN_CENTURY_DAYS
    return (84381.448 + t * (-46.8150 + t * (-0.00059 + t * 0.001813))) / 3600.0


def model_obliquity_deg(tt_jd):
    """True obliquity from the mean obliquity and the largest nutation terms
    (to 0.5"), degrees."""
    return mean_obliquity_deg(tt_jd) + nutation_approx_arcsec(tt_jd)[1] / 3600.0


def equation_of_equinoxes_deg(tt_jd):
    """The equation of the equinoxes, dpsi cos(mean obliquity), degrees:
    apparent less mean sidereal time, and the true less the mean equinox's
    right ascension of one direction."""
    dpsi, _ = nutation_approx_arcsec(tt_jd)
    return dpsi * np.cos(np.radians(mean_obliquity_deg(tt_jd))) / 3600.0
