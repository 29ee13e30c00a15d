# SPDX-License-Identifier: MIT
"""Delta T = TT - UT1 outside the IERS series: a historical model and its
uncertainty.

The model is the set of polynomial expressions of Espenak & Meeus (2006),
"Five Millennium Canon of Solar Eclipses: -1999 to +3000", NASA Technical
Publication TP-2006-214141, section 2.6 (also published on NASA's eclipse
web site as "Polynomial Expressions for Delta T"), fitted to the values of
Morrison & Stephenson (2004, "Historical values of the Earth's clock error
Delta T and the calculation of eclipses", J. Hist. Astron. 35, 327) and
Stephenson (1997) before 1955, and to observed values after. Before -500
and after 2150 they use Morrison & Stephenson's long-term parabola
-20 + 32 u^2 s, u = (y - 1820)/100 Julian centuries. ``y`` is the
decimal year. The small correction the canon gives for a lunar secular
acceleration other than -26"/cy^2 is not applied (at most 2 s within
1550-2650).

Uncertainty (one standard error, seconds): Morrison & Stephenson's
estimate 0.8 u^2 s for the long-term model; over 1300-1600 at least 20 s,
and from 1600 to 1800 the values of Espenak & Meeus's table of
uncertainties (20 s at 1600, 5 s at 1700, 2 s at 1750, 1 s at 1800),
linear in between; 1 s from 1800 to the start of the IERS series, which
also covers the polynomials' own misfit of some tenths of a second. After
the IERS predictions the same 0.8 u^2 s (at least 1 s) is taken for the
extrapolation, whose errors come from the decade fluctuations of the
Earth's rotation that the long-term model smooths over.
"""

from __future__ import annotations

import numpy as np

#: The polynomials, as published: (first year, last year, origin year,
#: scale, coefficients of t^0, t^1, ...), with t = (y - origin) / scale.
ESPENAK_MEEUS_2006 = (
    (-500.0, 500.0, 0.0, 100.0,
     (10583.6, -1014.41, 33.78311, -5.952053, -0.1798452, 0.022174192, 0.0090316521)),
    (500.0, 1600.0, 1000.0, 100.0,
     (1574.2, -556.01, 71.23472, 0.319781, -0.8503463, -0.005050998, 0.0083572073)),
    (1600.0, 1700.0, 1600.0, 1.0, (120.0, -0.9808, -0.01532, 1.0 / 7129.0)),
    (1700.0, 1800.0, 1700.0, 1.0, (8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000.0)),
    (1800.0, 1860.0, 1800.0, 1.0,
     (13.72, -0.332447, 0.0068612, 0.0041116, -0.00037436, 0.0000121272, -0.0000001699,
      0.000000000875)),
    (1860.0, 1900.0, 1860.0, 1.0,
     (7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174.0)),
    (1900.0, 1920.0, 1900.0, 1.0, (-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197)),
    (1920.0, 1941.0, 1920.0, 1.0, (21.20, 0.84493, -0.076100, 0.0020936)),
    (1941.0, 1961.0, 1950.0, 1.0, (29.07, 0.407, -1.0 / 233.0, 1.0 / 2547.0)),
    (1961.0, 1986.0, 1975.0, 1.0, (45.45, 1.067, -1.0 / 260.0, -1.0 / 718.0)),
    (1986.0, 2005.0, 2000.0, 1.0,
     (63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599)),
    (2005.0, 2050.0, 2000.0, 1.0, (62.92, 0.32217, 0.005589)),
)

#: The joints of the model, in years, where one expression hands over to
#: the next (the parabola outside -500 ... 2150).
JOINTS = (-500.0, 500.0, 1600.0, 1700.0, 1800.0, 1860.0, 1900.0, 1920.0, 1941.0, 1961.0,
          1986.0, 2005.0, 2050.0, 2150.0)

#: Espenak & Meeus's standard errors of Delta T, 1600-1800 (year, seconds).
_SIGMA_TABLE = ((1600.0, 20.0), (1700.0, 5.0), (1750.0, 2.0), (1800.0, 1.0))

#: Julian date of 2000-01-01T00:00 and the mean Gregorian year in days:
#: the decimal year of a date.
_Y2000_JD = 2451544.5
_YEAR_DAYS = 365.2425


def decimal_year(jd):
    """The decimal year of a Julian date (2000.0 at 2000-01-01T00:00)."""
    return 2000.0 + (np.asarray(jd, dtype=float) - _Y2000_JD) / _YEAR_DAYS


def jd_of_decimal_year(year):
    return _Y2000_JD + (np.asarray(year, dtype=float) - 2000.0) * _YEAR_DAYS


def parabola_s(year):
    """Morrison & Stephenson's long-term parabola -20 + 32 u^2, seconds."""
    u = (np.asarray(year, dtype=float) - 1820.0) / 100.0
    return -20.0 + 32.0 * u * u


def _polynomial(year, origin, scale, coefficients):
    t = (year - origin) / scale
    value = np.zeros_like(t)
    for c in reversed(coefficients):
        value = value * t + c
    return value


def model_s(year):
    """Delta T in seconds at decimal ``year`` (any shape) by Espenak &
    Meeus (2006)."""
    year = np.asarray(year, dtype=float)
    value = parabola_s(year)
    for first, last, origin, scale, coefficients in ESPENAK_MEEUS_2006:
        inside = (year >= first) & (year < last)
        if np.any(inside):
            value = np.where(inside, _polynomial(year, origin, scale, coefficients), value)
    # 2050-2150: the parabola, less a linear term that joins it to the
    # 2005-2050 expression at 2050.
    late = (year >= 2050.0) & (year < 2150.0)
    return np.where(late, parabola_s(year) - 0.5628 * (2150.0 - year), value)


def historical_sigma_s(year):
    """One standard error of the model in seconds at a decimal ``year``
    before the IERS series."""
    year = np.asarray(year, dtype=float)
    u = (year - 1820.0) / 100.0
    early = np.maximum(0.8 * u * u, np.where(year >= 1300.0, 20.0, 0.0))
    years, sigmas = zip(*_SIGMA_TABLE)
    return np.where(year < 1600.0, early, np.interp(year, years, sigmas))


def future_sigma_s(year):
    """One standard error in seconds of an extrapolation to a decimal
    ``year`` after the IERS predictions: the long-term model's 0.8 u^2 s,
    at least 1 s."""
    u = (np.asarray(year, dtype=float) - 1820.0) / 100.0
    return np.maximum(1.0, 0.8 * u * u)
