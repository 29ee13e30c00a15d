# SPDX-License-Identifier: MIT
"""Finding the instants where a smooth function of time crosses zero or
peaks: the search shared by the almanac, the phenomena, the eclipses, the
occultations and the satellite passes.

Each of those modules defines its quantity and samples it on a grid fine
enough that no event falls between two points unseen; this module turns
the brackets of that grid into instants. Times are day offsets ``x`` from
a base TT Julian date (a midnight: an offset of two centuries still
resolves a microsecond). Everything is vectorised over brackets: a
function takes an array of offsets and returns an array of values.

* :func:`span`: two Times as offsets, with the ephemeris' usable range;
  :class:`Clock`: Delta T and full Times at offsets.
* :func:`sign_changes`: the brackets of a sampled function.
* :func:`illinois`: a fixed number of Illinois steps (on a fast model).
* :func:`refine`: Illinois steps on the exact quantity until each bracket
  is under a tolerance.
* :func:`newton`: Newton steps on the exact quantity from a model's roots,
  with bisection where Newton does not settle.
* :func:`vertex`: extrema of a smooth function by parabola steps;
  :func:`golden_maximum`: the maximum of a unimodal one by golden-section
  steps; :func:`centred_rate`: a derivative whose roots are extrema.
* :func:`lagrange4`: four-point interpolation of a model's knots.
"""

from __future__ import annotations

import math
from collections.abc import Callable

import numpy as np

from .constants import DAY_S as _DAY_S
from .errors import TalvexError
from .statuses import OutOfRangeError

__all__ = [
    "Clock",
    "KnotTime",
    "span",
    "check_span",
    "sign_changes",
    "illinois",
    "refine",
    "newton",
    "vertex",
    "golden_maximum",
    "centred_rate",
    "lagrange4",
    "BRACKET_D",
]

#: :func:`refine` stops once a bracket is narrower than this (days: 10 ms).
BRACKET_D = 0.01 / _DAY_S
# Margin kept from the ends of the ephemeris file, days: light time (hours
# for the outer planets) and the knots around the first and last grid
# points.
_FILE_MARGIN_D = 1.0
# Newton stops when its last step is under this (s); the step after it is
# smaller by the ratio of the model's slope error (under 1e-3), so the event
# lies within a millisecond of its condition.
_NEWTON_STOP_S = 0.05


# -- the span and its clock ----------------------------------------------------------------


def check_span(t0, t1) -> None:
    """Refuses a span that is not two scalar Times, the second after the
    first."""
    for name, t in (("t0", t0), ("t1", t1)):
        if not hasattr(t, "tt1") or np.ndim(t.tt1) != 0:
            raise TypeError(f"{name} must be a scalar talvex Time (from talvex.timescale())")
    if not (float(t1.tt1) - float(t0.tt1)) + (float(t1.tt2) - float(t0.tt2)) > 0.0:
        raise TalvexError(f"the span ends ({t1.utc_iso(0)}) before it starts ({t0.utc_iso(0)})")


def span(eph, t0, t1):
    """(timescale, base TT JD, x0, x1, lo, hi) of a span of Times: the span
    and the file's usable dates as offsets from the base (the midnight
    before t0); refuses spans the ephemeris cannot cover."""
    check_span(t0, t1)
    ts = t0.timescale
    base = math.floor(float(t0.tt1) - 0.5) + 0.5
    x0 = (float(t0.tt1) - base) + float(t0.tt2)
    x1 = (float(t1.tt1) - base) + float(t1.tt2)
    start, end = eph.span.start_jd + _FILE_MARGIN_D, eph.span.end_jd - _FILE_MARGIN_D
    if base + x0 < start or base + x1 > end:
        first, last = ts.tt_jd(start), ts.tt_jd(end)
        raise OutOfRangeError(
            f"the span {t0.utc_iso(0)} to {t1.utc_iso(0)} is not inside the ephemeris "
            f"{eph.path} (events from {first.utc_iso(0)} to {last.utc_iso(0)})",
            13,
            False,
        )
    return ts, base, x0, x1, start - base, end - base


class KnotTime:
    """A time without the time scale's bookkeeping (TT in two parts and
    Delta T), for a model's knots and the places of a search."""

    def __init__(self, base, x, delta_t_s):
        self.tt1 = np.full(np.shape(x), base)
        self.tt2 = np.asarray(x, dtype=float)
        self.delta_t_s = np.asarray(delta_t_s, dtype=float)


class Clock:
    """Times of one search as day offsets ``x`` from a base TT Julian date,
    TT - UT1 interpolated from a table of the time scale every ``step_d``
    days (it changes by milliseconds a day, smoothly: UT1 has no leap
    seconds), and full :class:`~talvex.timescale.Time` values for the exact
    steps."""

    def __init__(self, ts, x0: float, x1: float, base: float, step_d: float = 1.0):
        self.ts = ts
        self.base = base
        n = max(2, int(math.ceil((x1 - x0) / step_d)) + 1)
        self.knots = (
            x0 + np.arange(n) * ((x1 - x0) / (n - 1)) if x1 > x0 else np.array([x0, x0 + 1])
        )
        t = ts.tt_jd(np.full(self.knots.shape, base), self.knots)
        self.delta_t_s = np.asarray(t.delta_t_s, dtype=float)

    def delta_t(self, x):
        return np.interp(x, self.knots, self.delta_t_s)

    def time(self, x):
        x = np.asarray(x, dtype=float)
        return self.ts.tt_jd(np.full(x.shape, self.base), x)

    def knot_time(self, x) -> KnotTime:
        """The places' time at offsets ``x``, Delta T interpolated."""
        return KnotTime(self.base, x, self.delta_t(x))


# -- brackets and roots --------------------------------------------------------------------


def sign_changes(values, ok=None):
    """Indices i with values[i] and values[i + 1] of opposite signs (and
    ``ok[i]`` where given)."""
    s = np.sign(values)
    i = np.flatnonzero(s[:-1] * s[1:] < 0)
    return i if ok is None else i[ok[i]]


def illinois(f, a, b, fa, fb, iterations: int):
    """A fixed number of Illinois steps (regula falsi that halves the value
    of an end kept twice running) on brackets [a, b] of sign changes of
    ``f(x)``: on a fast model, where a few steps reach milliseconds."""
    a, b, fa, fb = (np.array(v, dtype=float) for v in (a, b, fa, fb))
    side = np.zeros(a.shape, dtype=np.int8)
    x = 0.5 * (a + b)
    for _ in range(iterations):
        denominator = np.where(fb != fa, fb - fa, 1.0)
        x = np.clip(a - fa * (b - a) / denominator, a, b)
        fx = f(x)
        left = np.sign(fx) == np.sign(fa)
        fb = np.where(left, np.where(side == 1, 0.5 * fb, fb), fx)
        fa = np.where(left, fx, np.where(side == -1, 0.5 * fa, fa))
        a = np.where(left, x, a)
        b = np.where(left, b, x)
        side = np.where(left, 1, -1).astype(np.int8)
    return x


def refine(
    f,
    a,
    b,
    fa,
    fb,
    what: str | Callable[[int], str],
    *,
    bracket_d: float = BRACKET_D,
    value_tol: float = 0.0,
    max_steps: int = 100,
):
    """Roots of ``f(x, k)`` in the brackets [a, b] (arrays; fa, fb of
    opposite signs; ``k`` the indices of the brackets whose offsets ``x``
    are) by Illinois steps (regula falsi halving the value of an end kept
    twice running), each bracket until it is under ``bracket_d`` days or
    its value within ``value_tol`` of zero. A bracket that has not settled
    after ``max_steps`` is an error naming ``what`` (a text, or a function
    of the bracket's index giving one)."""
    a, b, fa, fb = (np.array(v, dtype=float) for v in (a, b, fa, fb))
    x = 0.5 * (a + b)
    side = np.zeros(a.shape, dtype=np.int8)
    active = np.ones(a.shape, dtype=bool)
    for _ in range(max_steps):
        k = np.flatnonzero(active)
        if not k.size:
            return x
        xs = np.clip(a[k] - fa[k] * (b[k] - a[k]) / (fb[k] - fa[k]), a[k], b[k])
        fx = f(xs, k)
        left = np.sign(fx) == np.sign(fa[k])
        new_fa = np.where(left, fx, np.where(side[k] == -1, 0.5 * fa[k], fa[k]))
        new_fb = np.where(left, np.where(side[k] == 1, 0.5 * fb[k], fb[k]), fx)
        a[k], b[k] = np.where(left, xs, a[k]), np.where(left, b[k], xs)
        fa[k], fb[k] = new_fa, new_fb
        side[k] = np.where(left, 1, -1)
        x[k] = xs
        active[k] = (np.abs(fx) > value_tol) & (b[k] - a[k] > bracket_d)
    if not active.any():
        return x
    j = int(np.flatnonzero(active)[0])
    name = what(j) if callable(what) else what
    raise TalvexError(f"{name}: the event near TT JD offset {x[j]:.6f} did not converge")


def newton(exact_f, x, slope_per_day, lo, hi, what: str, stepped: str | None = "alt"):
    """Newton steps on the exact function from a model's roots ``x``, with
    the model's slope (per day), kept inside the brackets [lo, hi].

    ``exact_f(xs, idx)`` returns the values at ``xs`` (of the brackets
    ``idx``) and a dict of extra values there; the result is the roots and
    the last exact evaluation's extra values, the one named ``stepped``
    moved to the root to first order (the function's own value less the
    step's change: an altitude at its threshold). A root where Newton does
    not settle (a slope near zero, at a grazing crossing) is bisected on
    the exact function instead."""
    x = np.array(x, dtype=float)
    active = np.ones(x.shape, dtype=bool)
    last: dict[str, np.ndarray] = {}

    def keep(idx, extra):
        for key, arr in extra.items():
            last.setdefault(key, np.full(x.shape, np.nan))[idx] = arr

    for _ in range(8):
        idx = np.flatnonzero(active)
        if idx.size == 0:
            return x, last
        value, extra = exact_f(x[idx], idx)
        keep(idx, extra)
        step = -value / slope_per_day[idx]
        x[idx] = np.clip(x[idx] + step, lo[idx], hi[idx])
        if stepped is not None:
            last[stepped][idx] = last[stepped][idx] - value
        active[idx] = np.abs(step) * _DAY_S > _NEWTON_STOP_S
    idx = np.flatnonzero(active)
    a, b = lo[idx].copy(), hi[idx].copy()
    fa, _ = exact_f(a, idx)
    fb, _ = exact_f(b, idx)
    if np.any(np.sign(fa) == np.sign(fb)):
        j = idx[np.flatnonzero(np.sign(fa) == np.sign(fb))[0]]
        raise TalvexError(
            f"{what}: the event near TT JD offset {x[j]:.6f} has no exact crossing in its bracket"
        )
    # Bisection to 2**-30 of the bracket (well under a millisecond).
    for _ in range(30):
        m = 0.5 * (a + b)
        fm, extra = exact_f(m, idx)
        same = np.sign(fm) == np.sign(fa)
        a, fa = np.where(same, m, a), np.where(same, fm, fa)
        b = np.where(same, b, m)
    x[idx] = 0.5 * (a + b)
    _, extra = exact_f(x[idx], idx)
    keep(idx, extra)
    return x, last


# -- extrema -------------------------------------------------------------------------------


def vertex(f, x, lo, hi, rounds: int = 3):
    """Extrema of a smooth ``f`` near ``x``, inside [lo, hi]: the vertex of
    the parabola through three points, taken again on points closer in
    (1/15 of the distance each round)."""
    h = (hi - lo) / 2.0
    for _ in range(rounds):
        y = f(np.concatenate([x - h, x, x + h])).reshape(3, -1)
        curvature = y[0] - 2.0 * y[1] + y[2]
        shift = np.where(
            curvature != 0.0,
            0.5 * h * (y[0] - y[2]) / np.where(curvature != 0.0, curvature, 1.0),
            0.0,
        )
        x = np.clip(x + np.clip(shift, -h, h), lo, hi)
        h = h / 15.0
    return x


def golden_maximum(f, lo, hi, width_s: float = 2.0):
    """The maximum of each unimodal ``f`` on [lo, hi], to within
    ``width_s`` seconds: golden-section steps, the bracket shrinking by
    0.618 at each evaluation (one new evaluation per bracket). For peaks
    too sharp for a parabola through points a grid step apart."""
    ratio = (math.sqrt(5.0) - 1.0) / 2.0
    a, b = lo.copy(), hi.copy()
    c = b - ratio * (b - a)
    d = a + ratio * (b - a)
    fc, fd = f(c), f(d)
    while np.max(b - a) * _DAY_S > width_s:
        left = ~(fc < fd)  # keep [a, d]
        b = np.where(left, d, b)
        a = np.where(left, a, c)
        nc = np.where(left, b - ratio * (b - a), d)
        nd = np.where(left, c, a + ratio * (b - a))
        # The new evaluation: at c where [a, d] was kept, at d else.
        new_x = np.where(left, nc, nd)
        fnew = f(new_x)
        fd, fc = np.where(left, fc, fnew), np.where(left, fnew, fd)
        c, d = nc, nd
    return 0.5 * (a + b)


def centred_rate(f, h: float):
    """The centred difference of ``f`` (a function of offsets) with step
    ``h`` days: its roots are the extrema of ``f``."""
    return lambda x: (f(x + h) - f(x - h)) / (2.0 * h)


# -- the model's interpolation -------------------------------------------------------------


def lagrange4(knots_x, values, x):
    """Four-point Lagrange interpolation of ``values`` (n, k) given at the
    uniform ``knots_x`` (n,), at ``x``."""
    h = knots_x[1] - knots_x[0]
    u = (x - knots_x[0]) / h
    n = knots_x.size
    i = np.clip(np.floor(u).astype(np.int64), 1, n - 3)
    s = (u - i)[..., None]
    w0 = -s * (s - 1.0) * (s - 2.0) / 6.0
    w1 = (s + 1.0) * (s - 1.0) * (s - 2.0) / 2.0
    w2 = -(s + 1.0) * s * (s - 2.0) / 2.0
    w3 = (s + 1.0) * s * (s - 1.0) / 6.0
    return w0 * values[i - 1] + w1 * values[i] + w2 * values[i + 1] + w3 * values[i + 2]
