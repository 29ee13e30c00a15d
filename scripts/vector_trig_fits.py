#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Print the polynomial coefficients of core/vector_trig.h.

Chebyshev (near-minimax) fits, in 60-digit arithmetic, of
    S(z) = (sin r / r - 1) / z            z = r^2 in [0, (pi/4)^2], 6 terms
    C(z) = (cos r - 1 + z / 2) / z^2      same interval, 6 terms
    A(z) = (atan t / t - 1) / z           z = t^2 in [0, tan^2(pi/8)], 11 terms
so that sin r = r + r^3 S, cos r = 1 - r^2/2 + r^4 C, atan t = t + t^3 A;
with the bound of each fit's error on the function itself.
"""

import mpmath as mp  # type: ignore[import-untyped]

mp.mp.dps = 60


def g_sin(z: mp.mpf) -> mp.mpf:
    if z == 0:
        return mp.mpf(-1) / 6
    r = mp.sqrt(z)
    return (mp.sin(r) / r - 1) / z


def g_cos(z: mp.mpf) -> mp.mpf:
    if z == 0:
        return mp.mpf(1) / 24
    r = mp.sqrt(z)
    return (mp.cos(r) - 1 + z / 2) / (z * z)


def g_atan(z: mp.mpf) -> mp.mpf:
    if z == 0:
        return mp.mpf(-1) / 3
    t = mp.sqrt(z)
    return (mp.atan(t) / t - 1) / z


def main() -> None:
    quarter = (mp.pi / 4) ** 2
    eighth = mp.tan(mp.pi / 8) ** 2
    for name, g, top, terms, power in [
        ("kS", g_sin, quarter, 6, 1),
        ("kC", g_cos, quarter, 6, 2),
        ("kA", g_atan, eighth, 11, 1),
    ]:
        coeffs, err = mp.chebyfit(g, [0, top], terms, error=True)
        values = ", ".join(repr(float(c)) for c in reversed(coeffs))
        print(f"{name}[{terms}] = {{{values}}}  // error <= {mp.nstr(err * top**power, 3)}")


if __name__ == "__main__":
    main()
