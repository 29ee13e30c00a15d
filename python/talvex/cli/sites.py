# SPDX-License-Identifier: MIT
"""``talvex sites [PATTERN]``: the observatories and cities ``--site`` knows
(:mod:`talvex.sites`), with their coordinates, heights and zones."""

from __future__ import annotations

import sys

from .. import output, sites
from ..errors import TalvexError


def add_parser(sub) -> None:
    """Registers ``sites`` on the command line's subparsers."""
    p = sub.add_parser(
        "sites",
        help="the site names --site knows",
        description="Observatories and the cities of the system's time-zone table, "
        "with the coordinates --site takes from them: the gazetteer of "
        "kstars-data's where it has the city (with its height), else "
        "the zone table's at sea level, marked approximate.",
    )
    p.add_argument(
        "pattern",
        nargs="?",
        metavar="PATTERN",
        help="only the sites whose name or zone holds this text, or matches "
        "this shell pattern (Par*, *Santiago); case and spaces aside",
    )
    p.set_defaults(run=command)


def listing(pattern: str | None = None) -> str:
    """The text of ``talvex sites [PATTERN]``: name, latitude, longitude,
    height, zone of each site :func:`matching` the pattern."""
    found = sites.matching(pattern)
    if not found:
        raise TalvexError(
            f"no site matches {pattern!r}: talvex sites lists them all; or give "
            "--lat, --lon and --height"
        )
    rows = [
        [
            s.name,
            f"{s.lat_deg:+.4f}",
            f"{s.lon_deg:+.4f}",
            f"{s.height_m:g}",
            s.zone,
            "approximate" if s.approximate else "",
        ]
        for s in found
    ]
    return output.table(
        ["Site", "Lat (°)", "Lon (°)", "Height (m)", "Zone", "Place"], rows, right={1, 2, 3}
    )


def command(args) -> int:
    """``talvex sites``."""
    sys.stdout.write(listing(getattr(args, "pattern", None)))
    return 0
