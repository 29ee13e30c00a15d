# SPDX-License-Identifier: MIT
"""An all-sky chart of a sky listing: altitude-azimuth polar projection as
seen looking up, north at the top and east on the left, the zenith at the
centre and the horizon as the circle at 90 degrees of zenith distance.
Bodies below the horizon (a listing made with ``--all``) fall outside that
circle, drawn hollow. Each body is one marker, with ``gid`` "body-NAME",
and a label; star markers grow with brightness.

Needs matplotlib (``pip install 'talvex[chart]'``); it is imported here only,
with the non-interactive Agg backend.
"""

from __future__ import annotations

import math
import pathlib

from .errors import TalvexError
from .sky import Entry

FORMATS = {".png": "png", ".svg": "svg"}
_PLANET_STYLE = {"sun": ("#ffd21f", 15.0), "moon": ("#e8e8e8", 12.0), "planet": ("#ff9a52", 7.0)}
_STAR_COLOUR = "#ffffff"
_SKY = "#0b1a33"


def _pyplot():
    try:
        import matplotlib
    except ImportError:
        raise TalvexError("the chart needs matplotlib: pip install 'talvex[chart]' "
                          "(or apt-get install python3-matplotlib)") from None
    matplotlib.use("Agg", force=True)
    from matplotlib import pyplot
    return pyplot


def star_size(magnitude: float) -> float:
    """Marker size in points for a star: brighter (smaller magnitude) is bigger."""
    return max(1.5, 7.5 - 1.6 * magnitude)


def draw(entries: list[Entry], title: str = ""):
    """The chart as a matplotlib Figure (call ``savefig`` or ``close``)."""
    pyplot = _pyplot()
    figure = pyplot.figure(figsize=(8.0, 8.6), dpi=100)
    ax = figure.add_subplot(projection="polar")
    ax.set_theta_zero_location("N")
    ax.set_theta_direction(1)  # azimuth grows counter-clockwise: east on the left
    ax.set_facecolor(_SKY)
    lowest = max([90.0] + [90.0 - e.alt_deg for e in entries])
    rmax = 90.0 if lowest <= 90.0 else min(180.0, 10.0 * math.ceil(lowest / 10.0))
    ax.set_ylim(0.0, rmax)
    rings = [r for r in (30.0, 60.0, 90.0, 120.0, 150.0, 180.0) if r <= rmax]
    ax.set_rgrids(rings, [f"{90 - r:.0f}°" for r in rings], color="#8fa3c0", fontsize=7)
    ax.set_thetagrids(range(0, 360, 45), ["N", "NE", "E", "SE", "S", "SW", "W", "NW"])
    ax.grid(color="#33507a", linewidth=0.5)
    circle = [math.radians(a) for a in range(0, 361, 2)]
    ax.plot(circle, [90.0] * len(circle), color="#7fb3ff", linewidth=1.4, gid="horizon")

    for entry in entries:
        theta, radius = math.radians(entry.az_deg), 90.0 - entry.alt_deg
        if entry.kind == "star":
            colour, size = _STAR_COLOUR, star_size(entry.magnitude or 0.0)
        else:
            colour, size = _PLANET_STYLE[entry.kind]
        below = entry.alt_deg <= 0.0
        ax.plot([theta], [radius], linestyle="none", marker="o", markersize=size,
                markerfacecolor="none" if below else colour, markeredgecolor=colour,
                markeredgewidth=0.8, gid=f"body-{entry.name}", label=entry.name)
        ax.annotate(entry.name, (theta, radius), xytext=(size / 2 + 2, 2), textcoords="offset points",
                    fontsize=8 if entry.solar_system else 6,
                    color=colour if entry.solar_system else "#c8d4e6")
    if title:
        ax.set_title(title, fontsize=10, pad=18)
    return figure


def check_path(path: pathlib.Path | str) -> str:
    """The chart format for ``path`` by its suffix, or an error; also makes
    sure matplotlib is there before any work is done."""
    path = pathlib.Path(path)
    kind = FORMATS.get(path.suffix.lower())
    if kind is None:
        raise TalvexError(f"cannot write a chart as {path.name}: name the file .png or .svg")
    _pyplot()
    return kind


def save(entries: list[Entry], path: pathlib.Path | str, title: str = "") -> pathlib.Path:
    """Writes the chart to ``path``, PNG or SVG by its suffix."""
    path = pathlib.Path(path)
    kind = check_path(path)
    figure = draw(entries, title)
    try:
        figure.savefig(path, format=kind, facecolor="white")
    except OSError as exc:
        raise TalvexError(f"cannot write the chart {path}: {exc.strerror}") from None
    finally:
        _pyplot().close(figure)
    return path
