# SPDX-License-Identifier: MIT
"""The search shared by the almanac, phenomena, eclipses, occultations and
satellite passes, on functions whose roots and extrema are known exactly:
each bracket ends at its own root (the brackets' indices reach the
function), the tolerances hold, and a search that cannot settle says so."""
import math

import numpy as np
import pytest

from talvex import search
from talvex.errors import TalvexError

DAY_S = 86400.0

# (name, f of offsets in days, bracket, the root)
ROOTS = [
    ("cubic", lambda x: x ** 3 - 2.0, (1.0, 2.0), 2.0 ** (1.0 / 3.0)),
    ("steep step", lambda x: np.tanh(50.0 * (x - 0.3)), (0.0, 1.0), 0.3),
    ("sine", np.sin, (3.0, 4.0), math.pi),
    ("root near an end", lambda x: np.exp(x) - math.exp(0.999), (0.0, 1.0), 0.999),
]


@pytest.mark.parametrize("name, f, bracket, root", ROOTS, ids=[r[0] for r in ROOTS])
def test_refine_ends_within_its_bracket_tolerance_of_the_root(name, f, bracket, root):
    a, b = np.array([bracket[0]]), np.array([bracket[1]])
    x = search.refine(lambda x, k: f(x), a, b, f(a), f(b), name)
    assert abs(x[0] - root) <= search.BRACKET_D, (x[0] - root) * DAY_S


def test_refine_hands_each_bracket_its_own_index():
    # One function, a different root per bracket: a bracket refined with
    # another's index would end at the wrong root.
    # The first is linear, settled by the first step; the others go on with
    # the indices of the brackets still open.
    roots = np.array([0.1, 0.35, 0.62, 0.9])
    a, b = roots - 0.07, roots + 0.05

    def f(x, k):
        curved = np.arctan(20.0 * (x - roots[k])) + 0.3 * (x - roots[k]) ** 2
        return np.where(k == 0, x - roots[k], curved)

    every = np.arange(roots.size)
    x = search.refine(f, a, b, f(a, every), f(b, every), "four roots")
    assert np.max(np.abs(x - roots)) <= search.BRACKET_D


def test_a_value_tolerance_stops_early_and_holds():
    calls = []

    def f(x, k):
        calls.append(x.size)
        return x ** 3 - 0.125

    a, b = np.array([0.0]), np.array([1.0])
    fine = search.refine(f, a, b, f(a, None), f(b, None), "cube")
    steps_fine = len(calls)
    calls.clear()
    coarse = search.refine(f, a, b, f(a, None), f(b, None), "cube", value_tol=1e-3)
    assert abs(coarse[0] ** 3 - 0.125) <= 1e-3
    assert len(calls) < steps_fine
    assert abs(fine[0] - 0.5) <= search.BRACKET_D


def test_a_search_that_does_not_settle_names_its_event():
    a, b = np.array([0.0, 0.0]), np.array([1.0, 1.0])
    names = ("the first", "the second")
    with pytest.raises(TalvexError, match="the first: the event near TT JD offset .* did not "
                                          "converge"):
        search.refine(lambda x, k: x ** 9 - 0.5, a, b, np.full(2, -0.5), np.full(2, 0.5),
                      lambda j: names[j], max_steps=2)


def test_illinois_on_a_model_reaches_milliseconds_in_a_few_steps():
    centre = np.array([0.2, 0.45, 0.7])
    a, b = centre - 1.0 / 24.0, centre + 1.0 / 24.0

    def f(x):
        return np.sin(2.0 * math.pi * (x - np.resize(centre, x.shape)))

    x = search.illinois(f, a, b, f(a), f(b), 8)
    assert np.max(np.abs(x - centre)) * DAY_S < 1e-3


def test_newton_steps_from_a_model_slope_and_carry_the_value_to_the_root():
    # The model's slope is 0.1 % off, as the almanac's is at worst: the
    # root is still found to a millisecond, and the carried value ("alt",
    # the function plus 0.5) is stepped to its value at the root.
    roots = np.array([0.25, 0.6])

    def exact(x, idx):
        value = np.sinh(3.0 * (x - roots[idx]))
        return value, {"alt": value + 0.5}

    start = roots + 5.0 / DAY_S * np.array([1.0, -1.0])
    slope = np.full(2, 3.0 * 1.001)
    x, last = search.newton(exact, start, slope, roots - 0.01, roots + 0.01, "two roots")
    assert np.max(np.abs(x - roots)) * DAY_S < 1e-3
    assert last["alt"] == pytest.approx([0.5, 0.5], abs=1e-12)


def test_newton_bisects_where_its_steps_do_not_settle(monkeypatch):
    monkeypatch.setattr(search, "_NEWTON_STOP_S", -1.0)  # no step counts as settled
    root = np.array([0.4])

    def exact(x, idx):
        return x - root[idx], {"alt": x}

    x, _ = search.newton(exact, root + 0.001, np.array([1.0]), root - 0.013, root + 0.007, "root")
    assert abs(x[0] - root[0]) * DAY_S < 1e-3


def test_newton_refuses_a_bracket_without_a_crossing(monkeypatch):
    monkeypatch.setattr(search, "_NEWTON_STOP_S", -1.0)

    def exact(x, idx):
        return (x - 0.4) ** 2 + 1e-3, {"alt": x}  # never zero

    with pytest.raises(TalvexError, match="grazing: .* has no exact crossing"):
        search.newton(exact, np.array([0.4]), np.array([1.0]), np.array([0.3]),
                      np.array([0.5]), "grazing")


@pytest.mark.parametrize("centre", [0.3, 0.3 + 1e-4, 0.55])
def test_extrema_of_a_peak(centre):
    lo, hi = np.array([0.2]), np.array([0.6])

    def peak(x):
        return 1.0 - (x - centre) ** 2

    x = search.golden_maximum(peak, lo, hi, width_s=2.0)
    assert abs(x[0] - centre) * DAY_S <= 1.0  # half the final bracket
    # A parabola's vertex is exact after one round of parabola steps.
    v = search.vertex(peak, np.array([0.4]), lo, hi, rounds=1)
    assert v[0] == pytest.approx(centre, abs=1e-12)


def test_sign_changes_and_the_rate_whose_roots_are_extrema():
    values = np.array([-1.0, 2.0, 3.0, -0.5, -0.1, 0.4])
    assert search.sign_changes(values).tolist() == [0, 2, 4]
    assert search.sign_changes(values, np.abs(values) < 1.0).tolist() == [4]
    rate = search.centred_rate(lambda x: np.cos(x), 1e-3)
    assert rate(np.array([0.0, math.pi / 2]))[1] == pytest.approx(-1.0, abs=1e-6)


def test_lagrange4_reproduces_a_cubic():
    knots = np.linspace(0.0, 3.0, 7)
    cubic = lambda x: 2.0 * x ** 3 - x ** 2 + 0.5 * x - 4.0  # noqa: E731
    values = cubic(knots)[:, None]
    x = np.array([0.1, 1.27, 2.93])
    assert search.lagrange4(knots, values, x)[:, 0] == pytest.approx(cubic(x), abs=1e-12)


@pytest.mark.parametrize("first, second, error, match", [
    (lambda ts: 2451545.0, lambda ts: ts.utc(2026, 1, 2), TypeError, "t0 must be a scalar"),
    (lambda ts: ts.utc(2026, 1, 1), lambda ts: ts.utc([2026], 1, 2), TypeError,
     "t1 must be a scalar"),
    (lambda ts: ts.utc(2026, 1, 2), lambda ts: ts.utc(2026, 1, 1), TalvexError,
     "ends .* before it starts"),
    (lambda ts: ts.utc(2026, 1, 1), lambda ts: ts.utc(2026, 1, 1), TalvexError,
     "ends .* before it starts"),
])
def test_a_span_is_two_scalar_times_in_order(ts, first, second, error, match):
    with pytest.raises(error, match=match):
        search.check_span(first(ts), second(ts))
