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
also covers the polynomials' own misfit of some tenths of a second.

After the IERS predictions (about a year ahead), Delta T is extrapolated
(:func:`extrapolated_s`): the same expressions, shifted to the last
predicted value, plus a term that starts at the difference between the
predictions' final rate and the model's and fades over
:data:`JOIN_YEARS` years, so that value and rate run on from the
predictions without a step and the long-term trend of the model takes
over. Its uncertainty (:func:`extrapolation_sigma_s`) grows from the last
prediction's: the rate of Delta T wanders by about 1 s/yr over decades
(between -0.5 and +1.5 s/yr in the 20th century, from the tabulated
values), and the long-term models published disagree by far more than
that spread over a century or more; half the gap between the model and a
straight continuation of the predicted rate is added for that.
"""

from __future__ import annotations

import math

import numpy as np

from .errors import TalvexError

#: The polynomials, as published: (first year, last year, origin year,
#: scale, coefficients of t^0, t^1, ...), with t = (y - origin) / scale.
ESPENAK_MEEUS_2006 = (
    (
        -500.0,
        500.0,
        0.0,
        100.0,
        (10583.6, -1014.41, 33.78311, -5.952053, -0.1798452, 0.022174192, 0.0090316521),
    ),
    (
        500.0,
        1600.0,
        1000.0,
        100.0,
        (1574.2, -556.01, 71.23472, 0.319781, -0.8503463, -0.005050998, 0.0083572073),
    ),
    (1600.0, 1700.0, 1600.0, 1.0, (120.0, -0.9808, -0.01532, 1.0 / 7129.0)),
    (1700.0, 1800.0, 1700.0, 1.0, (8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000.0)),
    (
        1800.0,
        1860.0,
        1800.0,
        1.0,
        (
            13.72,
            -0.332447,
            0.0068612,
            0.0041116,
            -0.00037436,
            0.0000121272,
            -0.0000001699,
            0.000000000875,
        ),
    ),
    (
        1860.0,
        1900.0,
        1860.0,
        1.0,
        (7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174.0),
    ),
    (1900.0, 1920.0, 1900.0, 1.0, (-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197)),
    (1920.0, 1941.0, 1920.0, 1.0, (21.20, 0.84493, -0.076100, 0.0020936)),
    (1941.0, 1961.0, 1950.0, 1.0, (29.07, 0.407, -1.0 / 233.0, 1.0 / 2547.0)),
    (1961.0, 1986.0, 1975.0, 1.0, (45.45, 1.067, -1.0 / 260.0, -1.0 / 718.0)),
    (
        1986.0,
        2005.0,
        2000.0,
        1.0,
        (63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599),
    ),
    (2005.0, 2050.0, 2000.0, 1.0, (62.92, 0.32217, 0.005589)),
)

#: The joints of the model, in years, where one expression hands over to
#: the next (the parabola outside -500 ... 2150).
JOINTS = (
    -500.0,
    500.0,
    1600.0,
    1700.0,
    1800.0,
    1860.0,
    1900.0,
    1920.0,
    1941.0,
    1961.0,
    1986.0,
    2005.0,
    2050.0,
    2150.0,
)

#: Espenak & Meeus's standard errors of Delta T, 1600-1800 (year, seconds).
_SIGMA_TABLE = ((1600.0, 20.0), (1700.0, 5.0), (1750.0, 2.0), (1800.0, 1.0))

#: Julian date of 2000-01-01T00:00 and the mean Gregorian year in days:
#: the decimal year of a date.
_Y2000_JD = 2451544.5
_YEAR_DAYS = 365.2425


def decimal_year(jd):
    """The decimal year of a Julian date (2000.0 at 2000-01-01T00:00)."""
    return 2000.0 + (np.asarray(jd, dtype=float) - _Y2000_JD) / _YEAR_DAYS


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
    if year.ndim == 0:
        return _model_one(year)
    # Each expression evaluated on its own years only.
    flat = np.ravel(year)
    value = np.empty_like(flat)
    piece = np.searchsorted(_PIECE_EDGES, flat, side="right")
    for k in np.unique(piece):
        chosen = piece == k
        value[chosen] = _model_one(flat[chosen])
    return value.reshape(year.shape)


#: The years where the expressions of :func:`model_s` change.
_PIECE_EDGES = np.array([e[0] for e in ESPENAK_MEEUS_2006] + [2050.0, 2150.0])


def _model_one(year):
    """:func:`model_s` by trying every expression (for a scalar, or for
    years of one expression)."""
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
    years, sigmas = zip(*_SIGMA_TABLE, strict=True)
    return np.where(year < 1600.0, early, np.interp(year, years, sigmas))


#: The e-folding time, in years, of the extrapolation's rate correction.
JOIN_YEARS = 20.0
#: The wander of Delta T's rate over decades, seconds per year.
RATE_WANDER_S_PER_YEAR = 1.0


def model_rate_s_per_year(year):
    """d(Delta T)/d(year) of the model at decimal ``year`` (a centred
    difference over a tenth of a year, inside one expression but at the
    joints)."""
    year = np.asarray(year, dtype=float)
    h = 0.05
    return (model_s(year + h) - model_s(year - h)) / (2 * h)


def extrapolated_s(year, join_year: float, join_value_s: float, join_rate_s_per_year: float):
    """Delta T (s) at decimal ``year`` after ``join_year``, where the IERS
    predictions end with ``join_value_s`` and run at
    ``join_rate_s_per_year`` (see the module's note)."""
    year = np.asarray(year, dtype=float)
    shift = join_value_s - float(model_s(join_year))
    misfit = join_rate_s_per_year - float(model_rate_s_per_year(join_year))
    x = np.maximum(year - join_year, 0.0) / JOIN_YEARS
    return model_s(year) + shift + misfit * JOIN_YEARS * x * np.exp(-x)


def extrapolation_sigma_s(
    year, join_year: float, join_value_s: float, join_rate_s_per_year: float, join_sigma_s: float
):
    """One standard error (s) of :func:`extrapolated_s` (see the module's
    note): ``join_sigma_s`` at the join, growing with the rate's wander
    and half the gap to a straight continuation of the predictions."""
    year = np.asarray(year, dtype=float)
    later = np.maximum(year - join_year, 0.0)
    straight = join_value_s + join_rate_s_per_year * later
    gap = np.abs(extrapolated_s(year, join_year, join_value_s, join_rate_s_per_year) - straight)
    return np.hypot(join_sigma_s, RATE_WANDER_S_PER_YEAR * later) + 0.5 * gap


#: How far a TT - UT1 given by the user may lie from the model's Delta T at
#: its date, seconds: six hours, or five of the model's standard errors
#: (0.8 u^2 s, u = (year - 1820) / 100) where those are more. A wrong value
#: is refused, while DE422 and DE440 dates far from today, where Delta T is
#: hours (about 20 h at -3000), are taken.
MAX_GIVEN_OFFSET_S = 6 * 3600.0
_GIVEN_SIGMAS = 5.0


def check_given(seconds, tt_jd, what: str) -> None:
    """An error unless TT - UT1 = ``seconds`` (from ``what``, e.g.
    "--delta-t") lies near the model's Delta T at TT ``tt_jd`` (arrays
    broadcast; the first date that fails is named)."""
    seconds, tt_jd = np.broadcast_arrays(
        np.asarray(seconds, dtype=float), np.asarray(tt_jd, dtype=float)
    )
    year = decimal_year(tt_jd)
    model = model_s(year)
    u = (year - 1820.0) / 100.0
    allowed = np.maximum(MAX_GIVEN_OFFSET_S, _GIVEN_SIGMAS * 0.8 * u * u)
    with np.errstate(invalid="ignore", over="ignore"):
        bad = ~(np.abs(seconds - model) <= allowed)
    if not np.any(bad):
        return
    k = int(np.flatnonzero(np.ravel(bad))[0])
    value, y = float(np.ravel(seconds)[k]), float(np.ravel(year)[k])
    limit, m = float(np.ravel(allowed)[k]), float(np.ravel(model)[k])
    year_text = f"{y:.0f}" if math.isfinite(y) else "of the date"
    raise TalvexError(
        f"TT - UT1 = {value:.6g} s from {what} lies more than {limit / 3600:.3g} "
        f"hours from Delta T = {m:.0f} s of the year {year_text} (Espenak and "
        "Meeus's model): check the value (TT - UT1 is about 69 s today)"
    )
