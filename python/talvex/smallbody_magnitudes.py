# SPDX-License-Identifier: MIT
"""Visual magnitudes of asteroids and comets (the planets' are in
:mod:`talvex.magnitudes`).

- Asteroids, the IAU H, G system (Bowell, E. et al. 1989, "Application of
  photometric models to asteroids", in Asteroids II, 524-556; the two-term
  form adopted by IAU Commission 20 in 1985, for phase angles up to about
  120 degrees):
      V = H + 5 log10(r delta) - 2.5 log10((1 - G) phi1 + G phi2),
      phi_i = exp(-A_i tan(alpha/2)^B_i), A = (3.33, 1.87), B = (0.63, 1.22).
- Asteroids, the H, G1, G2 system (Muinonen, K. et al. 2010, "A
  three-parameter magnitude phase function for asteroids", Icarus 209,
  542-555):
      V = H + 5 log10(r delta) - 2.5 log10(G1 phi1 + G2 phi2 + (1 - G1 - G2) phi3),
  with the basis functions of the paper: phi1, phi2 linear below 7.5 degrees
  and cubic splines through its nodes from 7.5 to 150 degrees; phi3 a cubic
  spline through its nodes from 0 to 30 degrees and 0 beyond.
- Comets, the total magnitude: m = M1 + 5 log10(delta) + K1 log10(r).

r is the distance from the Sun, delta from the observer (AU), alpha the
phase angle (degrees). Each function takes floats or numpy arrays alike.
"""

from __future__ import annotations

import numpy as np

__all__ = ["asteroid_hg", "asteroid_hg1g2", "comet_total", "hg1g2_basis"]


def asteroid_hg(h, g, r_au, delta_au, alpha_deg):
    """The H, G magnitude (Bowell et al. 1989): the engine's, as the places
    compute it."""
    from ._native import engine

    return engine().small_body_magnitude(1, h, g, r_au, delta_au, alpha_deg)


def _clamped_spline(nodes_deg, values, d_first, d_last):
    """Second derivatives of the cubic spline through (nodes, values), x in
    radians, with the first derivatives at both ends given (per radian)."""
    x = np.radians(np.asarray(nodes_deg, dtype=np.float64))
    y = np.asarray(values, dtype=np.float64)
    n = len(x)
    h = np.diff(x)
    a = np.zeros((n, n))
    b = np.zeros(n)
    a[0, 0], a[0, 1] = 2.0 * h[0], h[0]
    b[0] = 6.0 * ((y[1] - y[0]) / h[0] - d_first)
    a[-1, -2], a[-1, -1] = h[-1], 2.0 * h[-1]
    b[-1] = 6.0 * (d_last - (y[-1] - y[-2]) / h[-1])
    for i in range(1, n - 1):
        a[i, i - 1], a[i, i], a[i, i + 1] = h[i - 1], 2.0 * (h[i - 1] + h[i]), h[i]
        b[i] = 6.0 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1])
    return x, y, np.linalg.solve(a, b)


def _spline_at(spline, alpha_rad):
    x, y, m = spline
    k = np.clip(np.searchsorted(x, alpha_rad, side="right") - 1, 0, len(x) - 2)
    h = x[k + 1] - x[k]
    t0, t1 = x[k + 1] - alpha_rad, alpha_rad - x[k]
    return (
        m[k] * t0**3 / (6 * h)
        + m[k + 1] * t1**3 / (6 * h)
        + (y[k] / h - m[k] * h / 6) * t0
        + (y[k + 1] / h - m[k + 1] * h / 6) * t1
    )


# Nodes (degrees), values and end derivatives (per radian) of the basis
# functions, Muinonen et al. 2010, section 3 and Table 4.
_PHI1 = _clamped_spline(
    (7.5, 30.0, 60.0, 90.0, 120.0, 150.0),
    (7.5e-1, 3.3486016e-1, 1.3410560e-1, 5.1104756e-2, 2.1465687e-2, 3.6396989e-3),
    -1.9098593,
    -9.1328612e-2,
)
_PHI2 = _clamped_spline(
    (7.5, 30.0, 60.0, 90.0, 120.0, 150.0),
    (9.25e-1, 6.2884169e-1, 3.1755495e-1, 1.2716367e-1, 2.2373903e-2, 1.6505689e-4),
    -5.7295780e-1,
    -8.6573138e-8,
)
_PHI3 = _clamped_spline(
    (0.0, 0.3, 1.0, 2.0, 4.0, 8.0, 12.0, 20.0, 30.0),
    (
        1.0,
        8.3381185e-1,
        5.7735424e-1,
        4.2144772e-1,
        2.3174230e-1,
        1.0348178e-1,
        6.1733473e-2,
        1.6107006e-2,
        0.0,
    ),
    -1.0630097e-1,
    0.0,
)


def hg1g2_basis(alpha_deg):
    """(phi1, phi2, phi3) of the H, G1, G2 system at phase angles alpha."""
    alpha = np.radians(np.asarray(alpha_deg, dtype=np.float64))
    low = alpha < np.radians(7.5)
    phi1 = np.where(low, 1.0 - 6.0 * alpha / np.pi, _spline_at(_PHI1, alpha))
    phi2 = np.where(low, 1.0 - 9.0 * alpha / (5.0 * np.pi), _spline_at(_PHI2, alpha))
    phi3 = np.where(alpha < np.radians(30.0), _spline_at(_PHI3, alpha), 0.0)
    return phi1, phi2, phi3


def asteroid_hg1g2(h, g1, g2, r_au, delta_au, alpha_deg):
    """The H, G1, G2 magnitude (Muinonen et al. 2010)."""
    phi1, phi2, phi3 = hg1g2_basis(alpha_deg)
    g1 = np.asarray(g1, dtype=np.float64)
    g2 = np.asarray(g2, dtype=np.float64)
    return (
        np.asarray(h, dtype=np.float64)
        + 5.0 * np.log10(np.asarray(r_au) * delta_au)
        - 2.5 * np.log10(g1 * phi1 + g2 * phi2 + (1.0 - g1 - g2) * phi3)
    )


def comet_total(m1, k1, r_au, delta_au):
    """A comet's total magnitude M1 + 5 log10(delta) + K1 log10(r): the
    engine's, as the places compute it."""
    from ._native import engine

    return engine().small_body_magnitude(2, m1, k1, r_au, delta_au, 0.0)
