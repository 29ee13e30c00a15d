# SPDX-License-Identifier: MIT
"""An all-sky chart of a sky listing: altitude-azimuth polar projection as
seen looking up, north at the top and east on the left, the zenith at the
centre and the horizon as the circle at 90 degrees of zenith distance.
Bodies below the horizon (a listing made with ``--all``) fall outside that
circle, drawn hollow. The listing is :mod:`talvex.sky`'s; the command that
asks for the chart is :mod:`talvex.cli.sky`.

What it shows:

* the sky's colour by the Sun's altitude: day (Sun above the horizon),
  civil (to -6 degrees), nautical (to -12) and astronomical (to -18)
  twilight, night; in daylight and twilight the stars fainter than the sky
  lets through are left out (:data:`SKY_STATES`);
* each listed body the sky lets one see as one marker with ``gid``
  "body-NAME" (NAME through :func:`element_id`: no spaces), the others
  named below the disc ("hidden-bodies"); Earth satellites (kind
  "satellite", the ``sunlit`` flag of their entry) as small diamonds, only
  above the horizon, bright in sunlight and dim in the Earth's shadow; the chart's
  fainter background stars as one scatter collection, ``gid``
  "background-stars", their HIP numbers and magnitudes in ``hips`` and
  ``magnitudes``; star and planet markers grow with brightness; the Moon
  drawn with its phase, its lit limb towards the Sun;
* constellation figures (one line collection per constellation, ``gid``
  "constellation-ABR", segments between the stars' HIP numbers kept in
  ``hip_pairs``) and names, when the sky is dark enough to see them;
* labels (``gid`` "label-NAME"), placed beside their marker where they lie
  inside the disc, clear of each other and of the markers, and nearer
  their own marker than any other, by priority: the Sun, the Moon, the
  planets, the asteroids and comets, Polaris, the satellites (sunlit ones
  first, at most :data:`SATELLITE_LABELS` of them on a chart of the
  default size), the brightest stars, the
  constellation names; a
  solar-system body or a star to :data:`LEADER_MAG` without such a place
  is labelled farther out with a leader line ("leader-NAME"), any other
  label with no free place is left out, and of markers on one spot only
  the first is labelled;
* a legend (star sizes by magnitude, a planet, a satellite sunlit and in
  shadow when there are any, a hollow marker below the horizon) and the
  sky's state with its magnitude limit below the disc.

Needs matplotlib (``pip install 'talvex[chart]'``); it is imported here only.
The chart is a Figure on an Agg canvas of its own, without pyplot (whose
import costs more than the drawing, and whose backend stays the caller's);
each label's size is measured once, not at every spot tried. SVG text
stays text.
"""

from __future__ import annotations

import dataclasses
import io
import math
import os
import pathlib
import re
from typing import TYPE_CHECKING, Any, NamedTuple, Sequence

from .errors import TalvexError

if TYPE_CHECKING:
    from .sky import Entry

FORMATS = {".png": "png", ".svg": "svg"}
DEFAULT_SIZE_PX = 900
MIN_SIZE_PX, MAX_SIZE_PX = 300, 6000
#: Stars drawn at night down to this magnitude (besides the listed ones).
NIGHT_LIMIT_MAG = 5.5
#: The least that text is scaled down on a chart smaller than the default.
MIN_TEXT_SCALE = 0.85
_DPI = 100.0


@dataclasses.dataclass(frozen=True)
class SkyState:
    name: str
    sun_above_deg: float  # the state holds while the Sun's altitude is above this
    colour: str  # the sky's colour
    ink: str  # text and lines drawn on it
    faintest_mag: float  # the faintest stars the eye sees
    figures: bool  # constellation figures shown


#: From the brightest sky to the darkest. The faintest magnitudes are the
#: usual naked-eye rule of thumb: only Sirius-class stars by day, first
#: magnitude in civil twilight, the main figures in nautical twilight.
SKY_STATES = (
    SkyState("day", 0.0, "#8cc4ec", "#0b2545", -1.0, False),
    SkyState("civil twilight", -6.0, "#3f6ea6", "#f4f7ff", 1.5, False),
    SkyState("nautical twilight", -12.0, "#1e355f", "#dfe8ff", 3.5, True),
    SkyState("astronomical twilight", -18.0, "#101d3b", "#d5e0f5", 5.0, True),
    SkyState("night", -math.inf, "#060b1a", "#cfdaf0", math.inf, True),
)
_PAGE = "#12161e"
_PAGE_INK = "#d8dee9"
_PLANET_STYLE = {
    "sun": ("#ffd21f", 18.0),
    "moon": ("#f2f0e6", 17.0),
    "planet": ("#ffae6b", 7.0),
    "asteroid": ("#b8c98a", 4.0),
    "comet": ("#7fe3ff", 5.0),
}
_STAR_COLOUR = "#ffffff"
_PRIORITY = {
    "sun": 0,
    "moon": 1,
    "planet": 2,
    "star": 3,
    "asteroid": 2.7,
    "comet": 2.6,
    "satellite": 2.8,
}
#: Earth satellites: a diamond, bright when sunlit, dim (and smaller) in the
#: Earth's shadow, where the eye cannot see them; their labels are capped,
#: since a catalogue puts a hundred of them above the horizon at once.
_SATELLITE_LIT = "#6dffb0"
_SATELLITE_DARK = "#7d8fa3"
_SATELLITE_SIZE = 4.2
SATELLITE_LABELS = 12
#: Stars labelled right after the planets, whatever their magnitude: the
#: pole star people look for (HIP 11767, Polaris).
LANDMARK_HIPS = frozenset({11767})
#: Solar-system bodies, and stars at least this bright, crowded out of
#: every spot beside their marker get their label farther out with a leader
#: line to the marker.
LEADER_MAG = 1.5
#: Background stars at least this bright keep labels off them, as the
#: listed bodies' markers do.
_MARKED_MAG = 3.5


def element_id(name: str) -> str:
    """``name`` as it may stand in an SVG id: runs of anything but letters,
    digits, hyphens and dots become one underscore ("Rigil Kentaurus" ->
    "Rigil_Kentaurus", "γ Cas" -> "γ_Cas")."""
    return re.sub(r"[^\w.-]+", "_", name).strip("_") or "_"


def sky_state(sun_alt_deg: float | None) -> SkyState:
    """The sky's state for the Sun at ``sun_alt_deg`` (None: night)."""
    if sun_alt_deg is None or not math.isfinite(sun_alt_deg):
        return SKY_STATES[-1]
    return next(s for s in SKY_STATES if sun_alt_deg > s.sun_above_deg)


def _matplotlib():
    """matplotlib, or a clear error when it is not installed."""
    try:
        import matplotlib
    except ImportError:
        raise TalvexError(
            "the chart needs matplotlib: pip install 'talvex[chart]' "
            "(or apt-get install python3-matplotlib)"
        ) from None
    return matplotlib


def _new_figure(size_in: float, facecolor: str):
    """A square Figure of ``size_in`` inches on an Agg canvas of its own:
    no pyplot, so neither its import nor the process's backend is touched."""
    _matplotlib()
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(size_in, size_in), dpi=_DPI, facecolor=facecolor)
    FigureCanvasAgg(figure)
    return figure


def star_size(magnitude: float) -> float:
    """Marker size in points for a star: brighter (smaller magnitude) is bigger."""
    return max(1.5, 7.5 - 1.6 * magnitude)


#: Marker sizes of planets (points), from the faintest to the brightest:
#: Venus and Jupiter outgrow Sirius, below the Moon's and the Sun's discs.
PLANET_SIZE_RANGE = (3.5, 15.0)


def planet_size(magnitude: float | None) -> float:
    """Marker size in points for a planet: by brightness as for the stars
    (Neptune small, Venus and Jupiter large), a little larger than a star of
    its magnitude and never a speck."""
    if magnitude is None:
        return _PLANET_STYLE["planet"][1]
    low, high = PLANET_SIZE_RANGE
    return min(high, max(low, star_size(magnitude) + 1.0))


def check_size(size_px: int) -> int:
    if not MIN_SIZE_PX <= size_px <= MAX_SIZE_PX:
        raise TalvexError(
            f"--size {size_px} is out of range: give {MIN_SIZE_PX} to {MAX_SIZE_PX} pixels"
        )
    return size_px


# -- geometry ------------------------------------------------------------------------


def _polar(entry: Entry) -> tuple[float, float]:
    return math.radians(entry.az_deg), 90.0 - entry.alt_deg


def bright_limb_angle(ax, moon: Entry, sun: Entry) -> float:
    """Direction (radians, counter-clockwise from the display's +x) in which
    the Moon's lit limb points on the chart: the start of the great circle
    from the Moon towards the Sun, mapped through the projection."""
    alt1, az1 = math.radians(moon.alt_deg), math.radians(moon.az_deg)
    alt2, az2 = math.radians(sun.alt_deg), math.radians(sun.az_deg)
    # Initial bearing on the alt-az sphere: components towards higher
    # azimuth (along the almucantar) and towards higher altitude.
    d_az = math.sin(az2 - az1) * math.cos(alt2)
    d_alt = math.cos(alt1) * math.sin(alt2) - math.sin(alt1) * math.cos(alt2) * math.cos(az2 - az1)
    theta, radius = _polar(moon)
    step = 1e-3
    here = ax.transData.transform((theta, radius))
    along_az = ax.transData.transform((theta + step, radius)) - here
    along_alt = ax.transData.transform((theta, radius - math.degrees(step))) - here
    cos_alt = max(math.cos(alt1), 1e-6)
    vector = along_az * (d_az / cos_alt) + along_alt * d_alt
    return math.atan2(vector[1], vector[0])


def lit_path(fraction: float):
    """The lit part of a unit disc whose Sun lies towards +x, as a
    matplotlib Path: the limb's half from the top through +x to the bottom,
    then back along the terminator, a half ellipse of semi-axis 1 - 2k."""
    from matplotlib.path import Path

    k = min(1.0, max(0.0, fraction))
    e = 1.0 - 2.0 * k
    steps = 48
    limb = [
        (math.cos(math.pi / 2 - math.pi * i / steps), math.sin(math.pi / 2 - math.pi * i / steps))
        for i in range(steps + 1)
    ]
    terminator = [
        (
            e * math.cos(-math.pi / 2 + math.pi * i / steps),
            math.sin(-math.pi / 2 + math.pi * i / steps),
        )
        for i in range(steps + 1)
    ]
    vertices = limb + terminator[1:] + [limb[0]]
    codes = [Path.MOVETO] + [Path.LINETO] * (len(vertices) - 2) + [Path.CLOSEPOLY]
    return Path(vertices, codes)


# -- labels ---------------------------------------------------------------------------


class _Box(NamedTuple):
    """A text's or a marker's box in display pixels."""

    x0: float
    y0: float
    x1: float
    y1: float


class _TextExtents:
    """Sizes of label texts in display pixels, each text and font measured
    once on the figure's renderer (a label tried in many spots keeps its
    size), and the box a text takes for an alignment and an offset from its
    anchor, by the same arithmetic as matplotlib's own layout of unrotated
    one-line text."""

    def __init__(self, figure, renderer) -> None:
        from matplotlib.text import Text
        from matplotlib.transforms import IdentityTransform

        self._probe = Text(0.0, 0.0, "", ha="left", va="bottom", transform=IdentityTransform())
        self._probe.set_figure(figure)
        self._renderer = renderer
        self._sizes: dict[tuple, tuple[float, float]] = {}

    def size(self, text) -> tuple[float, float]:
        """Width and height of ``text`` (a matplotlib Text) in pixels."""
        key = (text.get_text(), text.get_fontproperties())
        found = self._sizes.get(key)
        if found is None:
            probe = self._probe
            probe.set_text(key[0])
            probe.set_fontproperties(key[1])
            # At the origin, untransformed and aligned left and bottom, the
            # box starts at exactly (0, 0) and ends at the width and height.
            box = probe.get_window_extent(self._renderer)
            found = self._sizes[key] = (box.x1, box.y1)
        return found

    @staticmethod
    def box(
        size: tuple[float, float],
        ha: str,
        va: str,
        anchor: tuple[float, float],
        offset: tuple[float, float],
    ) -> _Box:
        width, height = size
        bottom = -height  # the layout's lowest point below its top
        left = 0.0 - (0.0 if ha == "left" else width if ha == "right" else width / 2)
        low = bottom - (bottom if va == "bottom" else 0.0 if va == "top" else bottom / 2)
        tx = offset[0] + anchor[0]
        ty = offset[1] + anchor[1]
        return _Box(left + tx, low + ty, (left + width) + tx, (low + height) + ty)


class _Placer:
    """Places text labels beside points, inside a disc (display pixels) and
    clear of each other and of reserved boxes."""

    _DIRECTIONS = ((1, 0), (-1, 0), (0, 1), (0, -1), (1, 1), (-1, 1), (1, -1), (-1, -1))
    _HA = {1: "left", -1: "right", 0: "center"}
    _VA = {1: "bottom", -1: "top", 0: "center"}

    def __init__(self, figure, centre, radius_px, margin_px=2.0) -> None:
        import numpy as np

        self.renderer = figure.canvas.get_renderer()
        self.extents = _TextExtents(figure, self.renderer)
        self.centre = centre
        self.radius = radius_px
        self.boxes: list[_Box] = []
        self._box_array: Any = None  # self.boxes as an (n, 4) array, made when needed
        self.margin = margin_px
        self._np = np
        self.points = np.zeros((0, 3))  # markers (x, y, radius), display pixels

    def add_markers(self, points) -> None:
        """Markers a label must not cover and must not lie nearer to than
        to its own: (x, y, radius) rows in display pixels."""
        np = self._np
        self.points = np.vstack([self.points, np.asarray(points, float).reshape(-1, 3)])

    def _nearest_is_own(self, box, own) -> bool:
        """Whether no marker but the label's own (and those drawn on the same
        spot) lies as near the label, or under it."""
        np = self._np
        if own is None or not len(self.points):
            return True
        x, y, r = self.points[:, 0], self.points[:, 1], self.points[:, 2]
        dx = np.maximum(np.maximum(box.x0 - x, x - box.x1), 0.0)
        dy = np.maximum(np.maximum(box.y0 - y, y - box.y1), 0.0)
        edge = np.hypot(dx, dy) - r  # from the label to each marker's rim
        ox, oy, orad = own
        same_spot = np.hypot(x - ox, y - oy) <= max(orad, 2.0)
        odx = max(box.x0 - ox, ox - box.x1, 0.0)
        ody = max(box.y0 - oy, oy - box.y1, 0.0)
        own_edge = max(math.hypot(odx, ody) - orad, 0.0)
        others = edge[~same_spot]
        return bool(np.all(others > max(own_edge, 0.0) + self.margin))

    def inside(self, box, margin=2.0) -> bool:
        cx, cy = self.centre
        return all(
            math.hypot(x - cx, y - cy) <= self.radius - margin
            for x in (box.x0, box.x1)
            for y in (box.y0, box.y1)
        )

    def clear(self, box, pad=1.5) -> bool:
        if not self.boxes:
            return True
        if self._box_array is None:
            self._box_array = self._np.array(self.boxes, float)
        b = self._box_array
        overlaps = (
            (box.x0 - pad < b[:, 2])
            & (b[:, 0] < box.x1 + pad)
            & (box.y0 - pad < b[:, 3])
            & (b[:, 1] < box.y1 + pad)
        )
        return not overlaps.any()

    def reserve(self, box) -> None:
        self.boxes.append(_Box(box.x0, box.y0, box.x1, box.y1))
        self._box_array = None

    def place(self, text, gap_px, own=None, leader: bool = False, anchor=None):
        """Moves ``text`` (positioned in offset pixels from its anchor, at
        display pixels ``anchor``) to the first free spot, where (for a
        label of the marker ``own``, (x, y, radius)) that marker is the
        nearest to it. With ``leader``, when no such spot is free, a free
        spot farther out will do, and the label's box is returned for a
        leader line to its marker. Returns True (or the box), or removes the
        text and returns False."""
        if anchor is None:
            anchor = text.axes.transData.transform(text.xy)
        anchor = (float(anchor[0]), float(anchor[1]))
        size = self.extents.size(text)
        for nearest, reaches in ((True, (1.0, 2.2, 3.5)), (False, (4.5, 6.0, 8.0))):
            if not nearest and not leader:
                break
            for (dx, dy), reach in ((d, r) for r in reaches for d in self._DIRECTIONS):
                ha, va = self._HA[dx], self._VA[dy]
                scale = (0.75 if dx and dy else 1.0) * reach
                offset = (dx * gap_px * scale, dy * gap_px * scale)
                box = self.extents.box(size, ha, va, anchor, offset)
                if (
                    self.inside(box)
                    and self.clear(box)
                    and (not nearest or self._nearest_is_own(box, own))
                ):
                    text.set_ha(ha)
                    text.set_va(va)
                    text.set_position(offset)
                    self.reserve(box)
                    return True if nearest else box
        text.remove()
        return False


# -- the figure --------------------------------------------------------------------------


def draw(
    entries: list[Entry],
    title: str = "",
    size_px: int = DEFAULT_SIZE_PX,
    extra_stars: Sequence[Entry] = (),
    sun: Entry | None = None,
    figures=None,
    constellation_names: dict[str, str] | None = None,
    show_below: bool | None = None,
    max_star_labels: int | None = None,
):
    """The chart as a matplotlib Figure (call ``savefig`` or ``close``).

    ``entries`` are the listed bodies; ``extra_stars`` more stars drawn
    without labels; ``sun`` the Sun's entry, for the sky's colour and the
    Moon's phase (else the Sun among ``entries``, else night); ``figures``
    constellation segments by abbreviation (pairs of HIP numbers), drawn
    between the stars of ``entries`` and ``extra_stars`` that carry those
    numbers."""
    _matplotlib()
    from matplotlib import patches, transforms
    from matplotlib.collections import LineCollection

    size_px = check_size(int(size_px))
    scale = size_px / DEFAULT_SIZE_PX
    # Text shrinks with the chart only so far: below that it would not read.
    ink = max(scale, MIN_TEXT_SCALE)
    if sun is None:
        sun = next((e for e in entries if e.kind == "sun"), None)
    state = sky_state(None if sun is None else sun.alt_deg)
    if show_below is None:
        show_below = any(e.alt_deg <= 0.0 for e in entries)
    figure = _new_figure(size_px / _DPI, _PAGE)
    ax = figure.add_axes([0.08, 0.09, 0.84, 0.80], projection="polar")
    ax.set_theta_zero_location("N")
    ax.set_theta_direction(1)  # azimuth grows counter-clockwise: east on the left
    ax.set_facecolor(state.colour)
    shown = [e for e in entries if show_below or e.alt_deg > 0.0]
    lowest = max([90.0] + [90.0 - e.alt_deg for e in shown])
    rmax = 90.0 if lowest <= 90.0 else min(180.0, 10.0 * math.ceil(lowest / 10.0))
    ax.set_ylim(0.0, rmax)
    rings = [r for r in (30.0, 60.0, 120.0, 150.0) if r < rmax]
    ax.set_rgrids(rings, [""] * len(rings))
    ax.set_thetagrids(
        range(0, 360, 45),
        ["N", "NE", "E", "SE", "S", "SW", "W", "NW"],
        color=_PAGE_INK,
        fontsize=11 * ink,
    )
    ax.grid(color=state.ink, alpha=0.18, linewidth=0.6)
    ax.spines["polar"].set_color(_PAGE_INK)
    circle = [math.radians(a) for a in range(0, 361, 2)]
    ax.plot(
        circle,
        [90.0] * len(circle),
        color="#7fb3ff" if state.name != "day" else "#2b5f9e",
        linewidth=1.4,
        gid="horizon",
    )
    # Fixes the layout, so that display positions are final (nothing rendered yet).
    figure.draw_without_rendering()
    centre = ax.transData.transform((0.0, 0.0))
    radius_px = float(ax.transData.transform((0.0, rmax))[1] - centre[1])
    placer = _Placer(figure, centre, radius_px)
    fontsize = 9.0 * ink

    # Altitude rings' labels first: they are where they are.
    for ring in (30.0, 60.0):
        if ring < rmax:
            text = ax.text(
                math.radians(22.5),
                ring,
                f"{90 - ring:.0f}°",
                color=state.ink,
                alpha=0.55,
                fontsize=7 * ink,
                ha="center",
                va="center",
                gid=f"ring-label-{90 - ring:.0f}",
            )
            placer.reserve(text.get_window_extent(placer.renderer))

    def visible(e: Entry) -> bool:
        if not (show_below or e.alt_deg > 0.0):
            return False
        # The Sun and the Moon always; planets and stars only as bright as
        # the sky lets through (Venus by day, Neptune only in a dark sky).
        return e.kind in ("sun", "moon") or e.magnitude is None or e.magnitude <= state.faintest_mag

    def body(e: Entry) -> bool:
        """A body of the solar system: labelled in bold, with a leader line
        where crowded out; named when the sky hides it."""
        return e.solar_system and e.kind != "satellite"

    # Constellation figures, under everything else.
    by_hip = {
        e.hip: e
        for e in list(extra_stars) + list(entries)
        if e.kind == "star" and e.hip is not None
    }
    figure_centres = []
    if figures and state.figures:
        for abbreviation, pairs in sorted(figures.items()):
            segments, kept = [], []
            for a, b in pairs:
                ea, eb = by_hip.get(a), by_hip.get(b)
                if ea is None or eb is None or ea.alt_deg <= 0.0 or eb.alt_deg <= 0.0:
                    continue
                segments.append([_polar(ea), _polar(eb)])
                kept.append((a, b))
            if not segments:
                continue
            lines = LineCollection(
                segments,
                colors=state.ink,
                alpha=0.35,
                linewidths=0.7 * scale,
                gid=f"constellation-{abbreviation}",
                zorder=1.5,
            )
            # The figure's segments as HIP pairs, for the readers of the chart's artists.
            lines.hip_pairs = tuple(kept)  # type: ignore[attr-defined]
            # The stars lie inside the horizon's circle, drawn already: the
            # data limits would not change (and the radial ones are fixed).
            ax.add_collection(lines, autolim=False)
            if len(segments) >= 2:
                points = ax.transData.transform([p for s in segments for p in s]).tolist()
                figure_centres.append(
                    (
                        abbreviation,
                        sum(p[0] for p in points) / len(points),
                        sum(p[1] for p in points) / len(points),
                    )
                )

    # Markers.
    markers = []
    listed_hips = {e.hip for e in entries if e.hip is not None}
    background = [e for e in extra_stars if e.hip not in listed_hips and visible(e)]
    if background:
        points = [_polar(e) for e in background]
        sizes = [
            (star_size(e.magnitude if e.magnitude is not None else 6.0) * scale) ** 2
            for e in background
        ]
        # Stars below the horizon (with show_below) are drawn faint.
        colours = [(1.0, 1.0, 1.0, 0.9 if e.alt_deg > 0.0 else 0.3) for e in background]
        stars = ax.scatter(
            [p[0] for p in points],
            [p[1] for p in points],
            s=sizes,
            c=colours,
            edgecolors="none",
            zorder=2,
            gid="background-stars",
        )
        stars.hips = tuple(e.hip for e in background)
        stars.magnitudes = tuple(e.magnitude for e in background)
        # The bright ones among them keep labels off and away.
        bright = [
            (p, size)
            for p, size, e in zip(points, sizes, background, strict=True)
            if e.magnitude is not None and e.magnitude <= _MARKED_MAG
        ]
        if bright:
            xy = ax.transData.transform([p for p, _ in bright])
            placer.add_markers(
                [
                    (x, y, math.sqrt(size) * _DPI / 72.0 / 2.0)
                    for (x, y), (_, size) in zip(xy, bright, strict=True)
                ]
            )
    hidden = []  # listed bodies up but fainter than the sky shows
    for entry in entries:
        if entry.kind == "satellite" and entry.alt_deg <= 0.0:
            continue  # satellites only where they can be seen, whatever show_below
        if not visible(entry):
            if show_below or entry.alt_deg > 0.0:
                hidden.append(entry)
            continue
        theta, radius = _polar(entry)
        marker, alpha = "o", 1.0
        if entry.kind == "star":
            colour = _STAR_COLOUR
            size = star_size(entry.magnitude if entry.magnitude is not None else 0.0)
            edge = "#1a2a44" if state.name == "day" else colour
        elif entry.kind == "satellite":
            lit = entry.sunlit is not False
            colour = _SATELLITE_LIT if lit else _SATELLITE_DARK
            size, alpha, marker = _SATELLITE_SIZE * (1.0 if lit else 0.8), 1.0 if lit else 0.55, "D"
            edge = "#0b2545" if state.name == "day" else colour
        else:
            colour, size = _PLANET_STYLE[entry.kind]
            if entry.kind == "planet":
                size = planet_size(entry.magnitude)
            edge = (
                "#7a5a00" if entry.kind == "sun" else ("#553311" if state.name == "day" else colour)
            )
        size *= scale
        below = entry.alt_deg <= 0.0
        face: str | tuple[int, int, int, int] = "none" if below else colour
        if entry.kind == "moon" and not below:
            face = (0, 0, 0, 0)
        (line,) = ax.plot(
            [theta],
            [radius],
            linestyle="none",
            marker=marker,
            markersize=size,
            markerfacecolor=face,
            markeredgecolor=colour if below else edge,
            markeredgewidth=0.8,
            gid=f"body-{element_id(entry.name)}",
            label=entry.name,
            alpha=alpha,
            zorder=3 if body(entry) else 2.8 if entry.solar_system else 2.5,
        )
        markers.append((entry, size))
        if entry.kind == "moon" and not below:
            _draw_moon(ax, entry, sun, size, patches, transforms, state)
    # The listed bodies' markers are kept clear of labels, and each label
    # nearer its own marker than any other.
    spots = {}
    for entry, size in markers:
        x, y = ax.transData.transform(_polar(entry))
        half = size * _DPI / 72.0 / 2.0
        spots[id(entry)] = (x, y, half)
        placer.reserve(transforms.Bbox([[x - half, y - half], [x + half, y + half]]))
    placer.add_markers(list(spots.values()))

    # Labels by priority; of markers drawn on one spot (the two stars of
    # alpha Centauri) only the first.
    # Bodies above the horizon before those below it (with show_below).
    def priority(m):
        entry = m[0]
        rank = _PRIORITY[entry.kind]
        up = entry.alt_deg > 0.0
        if entry.kind == "star" and entry.hip in LANDMARK_HIPS and up:
            rank = _PRIORITY["planet"] + 0.5
        # Satellites: sunlit first, then by brightness, then the highest
        # (a catalogue seldom gives their magnitudes).
        return (
            not up,
            rank,
            entry.sunlit is False,
            entry.magnitude if entry.magnitude is not None else 99.0,
            -entry.alt_deg if entry.kind == "satellite" else 0.0,
        )

    order = sorted(markers, key=priority)
    limit = max_star_labels if max_star_labels is not None else int(45 * scale)
    stars_labelled = satellites_labelled = 0
    labelled_spots: list[tuple[float, float, float]] = []
    halo = {
        "boxstyle": "round,pad=0.12",
        "facecolor": state.colour,
        "edgecolor": "none",
        "alpha": 0.65,
    }
    satellite_limit = max(3, int(SATELLITE_LABELS * scale))
    for entry, _ in order:
        if entry.kind == "star" and stars_labelled >= limit:
            continue
        if entry.kind == "satellite" and satellites_labelled >= satellite_limit:
            continue
        x, y, half = spots[id(entry)]
        if any(math.hypot(x - x2, y - y2) <= max(half, h2, 2.0) for x2, y2, h2 in labelled_spots):
            continue
        text = ax.annotate(
            entry.name,
            _polar(entry),
            xytext=(0, 0),
            textcoords="offset pixels",
            fontsize=(fontsize + 1.5 * ink) if body(entry) else fontsize,
            fontweight="bold" if body(entry) else "normal",
            color=state.ink,
            gid=f"label-{element_id(entry.name)}",
            zorder=4,
            annotation_clip=False,
            bbox=halo,
        )
        gap = half + 4.0 * scale
        leader = body(entry) or (
            entry.magnitude is not None and entry.magnitude <= LEADER_MAG and entry.alt_deg > 0
        )
        placed = placer.place(text, gap, own=(x, y, half), leader=leader)
        if placed is not False:
            labelled_spots.append((x, y, half))
            if entry.kind == "star":
                stars_labelled += 1
            elif entry.kind == "satellite":
                satellites_labelled += 1
        if placed is not True and placed is not False:
            _leader(figure, placed, (x, y, half), state, entry.name)
    for abbreviation, x, y in figure_centres:
        name = (constellation_names or {}).get(abbreviation, abbreviation)
        theta, radius = ax.transData.inverted().transform((x, y))
        text = ax.annotate(
            name.upper(),
            (theta, radius),
            xytext=(0, 0),
            textcoords="offset pixels",
            fontsize=7.0 * ink,
            color=state.ink,
            alpha=0.6,
            style="italic",
            gid=f"label-{abbreviation}",
            zorder=1.6,
            annotation_clip=False,
        )
        placer.place(text, 0.0)

    _legend(figure, state, scale, ink, show_below, any(m[0].kind == "satellite" for m in markers))
    sun_text = "" if sun is None else f", Sun {sun.alt_deg:+.1f}°"
    limit_text = (
        ""
        if math.isinf(state.faintest_mag)
        else f"; stars and planets to mag {state.faintest_mag:+.1f}"
    )
    figure.text(
        0.97,
        0.025,
        f"{state.name}{sun_text}{limit_text}",
        ha="right",
        va="bottom",
        color=_PAGE_INK,
        fontsize=9 * ink,
        gid="sky-state",
    )
    if hidden:
        # Every listed body is on the chart or named here: too faint to see in this sky.
        bodies = [e.name for e in hidden if body(e)]
        stars = sum(e.kind == "star" for e in hidden)
        satellites = len(hidden) - len(bodies) - stars
        parts = (
            bodies
            + ([f"{stars} listed star{'s' if stars > 1 else ''}"] if stars else [])
            + ([f"{satellites} satellite{'s' if satellites > 1 else ''}"] if satellites else [])
        )
        # in lines short enough for the corner beside the disc
        import textwrap

        text = "\n".join(
            textwrap.wrap(f"not drawn, too faint for this sky: {', '.join(parts)}", width=46)
        )
        note = figure.text(
            0.97,
            0.055,
            text,
            ha="right",
            va="bottom",
            color=_PAGE_INK,
            fontsize=8 * ink,
            gid="hidden-bodies",
            linespacing=1.1,
        )
        note.hidden_names = tuple(e.name for e in hidden)
    if title:
        heading = figure.text(
            0.5,
            0.975,
            title,
            ha="center",
            va="top",
            color=_PAGE_INK,
            fontsize=11 * ink,
            gid="title",
        )
        # A title wider than the chart goes on two lines, the site's
        # coordinates on the second.
        if heading.get_window_extent(placer.renderer).width > 0.96 * size_px and " · " in title:
            head, _, tail = title.rpartition(" · ")
            heading.set_text(f"{head}\n{tail}")
            heading.set_fontsize(9 * ink)
            heading.set_y(0.99)
            heading.set_linespacing(1.15)
    return figure


def _leader(figure, box, marker, state: SkyState, name: str) -> None:
    """A thin line from a label placed away from its marker to the marker's
    rim, in display pixels."""
    from matplotlib.lines import Line2D
    from matplotlib.transforms import IdentityTransform

    x, y, radius = marker
    bx = min(max(x, box.x0), box.x1)
    by = min(max(y, box.y0), box.y1)
    length = math.hypot(bx - x, by - y)
    if length <= radius + 1.0:
        return
    ux, uy = (bx - x) / length, (by - y) / length
    start = (x + ux * (radius + 1.5), y + uy * (radius + 1.5))
    line = Line2D(
        [start[0], bx],
        [start[1], by],
        transform=IdentityTransform(),
        color=state.ink,
        alpha=0.6,
        linewidth=0.6,
        gid=f"leader-{element_id(name)}",
        zorder=3.9,
    )
    figure.add_artist(line)


def _draw_moon(ax, moon: Entry, sun: Entry | None, size_pt: float, patches, transforms, state):
    """The Moon's disc, dark, and its lit part over it."""
    radius_px = size_pt * _DPI / 72.0 / 2.0
    fraction = 1.0 if moon.illuminated is None else moon.illuminated
    angle = bright_limb_angle(ax, moon, sun) if sun is not None else 0.0
    place = transforms.ScaledTranslation(*_polar(moon), ax.transData)
    shape = transforms.Affine2D().scale(radius_px).rotate(angle)
    ax.add_patch(
        patches.Circle(
            (0.0, 0.0),
            radius_px,
            transform=place,
            facecolor="#3b3f48",
            edgecolor="#9aa0aa",
            linewidth=0.6,
            zorder=3.1,
            gid="moon-disc",
        )
    )
    ax.add_patch(
        patches.PathPatch(
            lit_path(fraction),
            transform=shape + place,
            facecolor="#f4f1e4",
            edgecolor="none",
            zorder=3.2,
            gid="moon-lit",
        )
    )


def _legend(
    figure,
    state: SkyState,
    scale: float,
    ink: float,
    show_below: bool = False,
    satellites: bool = False,
) -> None:
    """Star sizes by magnitude, a planet and (with bodies below the horizon)
    a hollow marker, in the lower left corner; with satellites on the chart,
    one sunlit and one in shadow on a row above, clear of the sky's state on
    the right."""
    rows = 2 if satellites else 1
    ax = figure.add_axes(
        [0.02, 0.01, 0.56, 0.05 + 0.035 * (rows - 1)], facecolor=_PAGE, gid="legend"
    )
    ax.set_xlim(-0.5, 12.5)
    ax.set_ylim(-1.0, 1.0 + 1.4 * (rows - 1))  # the first row where it is without satellites
    ax.axis("off")
    magnitudes = [m for m in (-1, 0, 1, 2, 3, 4, 5, 6) if m <= state.faintest_mag]
    for k, mag in enumerate(magnitudes):
        ax.plot(
            [k],
            [0.25],
            marker="o",
            linestyle="none",
            markersize=star_size(mag) * scale,
            markerfacecolor=_STAR_COLOUR,
            markeredgecolor="#8899aa",
            markeredgewidth=0.4,
        )
        ax.text(k, -0.75, f"{mag}", ha="center", va="bottom", color=_PAGE_INK, fontsize=7 * ink)
    ax.text(
        len(magnitudes) - 0.3, 0.0, "mag", ha="left", va="center", color=_PAGE_INK, fontsize=7 * ink
    )
    x = len(magnitudes) + 1.2
    colour = _PLANET_STYLE["planet"][0]
    ax.plot(
        [x],
        [0.25],
        marker="o",
        linestyle="none",
        markersize=planet_size(0.0) * scale,
        markerfacecolor=colour,
        markeredgecolor=colour,
        gid="legend-planet",
    )
    ax.text(x, -0.75, "planet", ha="center", va="bottom", color=_PAGE_INK, fontsize=7 * ink)
    if show_below:
        x += 2.0
        ax.plot(
            [x],
            [0.25],
            marker="o",
            linestyle="none",
            markersize=star_size(1.0) * scale,
            markerfacecolor="none",
            markeredgecolor=_PAGE_INK,
            markeredgewidth=0.8,
            gid="legend-below",
        )
        ax.text(
            x, -0.75, "below horizon", ha="center", va="bottom", color=_PAGE_INK, fontsize=7 * ink
        )
    if satellites:
        for x, lit, gid, words in (
            (0.0, True, "legend-satellite", "satellite, sunlit"),
            (4.2, False, "legend-satellite-shadow", "in the Earth's shadow"),
        ):
            colour = _SATELLITE_LIT if lit else _SATELLITE_DARK
            ax.plot(
                [x],
                [1.75],
                marker="D",
                linestyle="none",
                markersize=_SATELLITE_SIZE * (1.0 if lit else 0.8) * scale,
                markerfacecolor=colour,
                markeredgecolor=colour,
                alpha=1.0 if lit else 0.55,
                gid=gid,
            )
            ax.text(
                x + 0.45, 1.75, words, ha="left", va="center", color=_PAGE_INK, fontsize=7 * ink
            )


def check_path(path: pathlib.Path | str, force: bool = True, inputs=()) -> str:
    """The chart format for ``path`` by its suffix, or an error; the path
    must be one the chart may write (:func:`talvex.output_files.output_target`:
    a new file, or with ``force`` a regular file that is none of ``inputs``;
    never a directory, FIFO or device); also makes sure matplotlib is there
    before any work is done."""
    from . import output_files  # here: talvex sky's listing without a chart does not write

    path = pathlib.Path(path)
    kind = FORMATS.get(path.suffix.lower())
    if kind is None:
        raise TalvexError(f"cannot write a chart as {path.name}: name the file .png or .svg")
    output_files.output_target(path, force=force, inputs=inputs, option="--chart")
    _matplotlib()
    return kind


def save(
    entries: list[Entry],
    path: pathlib.Path | str,
    title: str = "",
    force: bool = False,
    inputs=(),
    **options,
) -> pathlib.Path:
    """Writes the chart to ``path``, PNG or SVG by its suffix (SVG text as
    text), by the rules of :mod:`talvex.output_files` (``force`` replaces a
    regular file that is none of ``inputs``, keeping its mode and owner);
    ``options`` go to :func:`draw`."""
    path = pathlib.Path(path)
    kind = check_path(path, force, inputs)
    matplotlib = _matplotlib()
    figure = draw(entries, title, **options)  # no pyplot: nothing to close
    buffer = io.BytesIO()
    with matplotlib.rc_context({"svg.fonttype": "none"}):
        figure.savefig(buffer, format=kind, facecolor=figure.get_facecolor(), dpi=_DPI)
    data = buffer.getvalue()
    if kind == "svg":
        # matplotlib sizes an SVG in points; the chart's size is in pixels.
        width, height = (round(v * _DPI) for v in figure.get_size_inches())
        data = re.sub(
            rb'width="[\d.]+pt" height="[\d.]+pt"',
            f'width="{width}px" height="{height}px"'.encode(),
            data,
            count=1,
        )
    return _write(path, data, force, inputs)


def _write(path: pathlib.Path, data: bytes, force: bool, inputs) -> pathlib.Path:
    """``data`` into a temporary file beside the target, renamed over it in
    one step once the target has passed the output rules again."""
    import tempfile

    from . import output_files

    target = output_files.output_target(path, force=force, inputs=inputs, option="--chart")
    tmp = None
    try:
        fd, tmp = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".part", dir=target.parent)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        target = output_files.output_target(target, force=force, inputs=inputs, option="--chart")
        output_files.adopt_mode(tmp, target)
        os.replace(tmp, target)
        tmp = None
    except OSError as exc:
        raise TalvexError(
            f"cannot write the chart {target}: {exc.strerror}; {target} left as it was"
        ) from None
    finally:
        if tmp is not None:
            os.unlink(tmp)
    return path
