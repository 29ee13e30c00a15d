# SPDX-License-Identifier: MIT
"""The library's time record: one instant (or one array of instants) in the
five numbers the place computations read.

A :class:`talvex.Time` carries much more (UTC, its leap seconds, where UT1
came from); a :class:`Moment` is what remains once those are settled: TT as
a two-part Julian date, TT - UT1 and the pole. The places take either
alike. Plain floats travel cheaply to worker processes, which then need no
time scale; no numpy here, so that a command that only reads a date starts
without it.
"""

from __future__ import annotations

import dataclasses
from typing import Any

__all__ = ["Moment"]


@dataclasses.dataclass(frozen=True)
class Moment:
    """An instant as numbers: TT Julian date in two parts (``tt1 + tt2``),
    TT - UT1 in seconds (``delta_t_s``) and the pole's x, y in arcseconds.
    Floats, or arrays of one shape."""

    tt1: Any
    tt2: Any = 0.0
    delta_t_s: Any = 0.0
    polar_x_arcsec: Any = 0.0
    polar_y_arcsec: Any = 0.0

    @classmethod
    def of(cls, t) -> "Moment":
        """The moment of one instant ``t``: a scalar :class:`talvex.Time`,
        a Moment, or any object with the attributes ``tt1``, ``tt2``,
        ``delta_t_s`` and optionally the pole's (zero when absent)."""
        if isinstance(t, Moment):
            return t
        try:
            parts = [
                t.tt1,
                t.tt2,
                t.delta_t_s,
                getattr(t, "polar_x_arcsec", 0.0),
                getattr(t, "polar_y_arcsec", 0.0),
            ]
        except AttributeError:
            raise TypeError(
                f"expected a talvex Time (from talvex.timescale()), not {type(t).__name__}"
            ) from None
        if any(getattr(p, "ndim", 0) != 0 or isinstance(p, (list, tuple)) for p in parts):
            raise ValueError("a catalog's places are computed at one instant: give a scalar Time")
        return cls(*(float(p) for p in parts))
