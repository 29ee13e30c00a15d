# SPDX-License-Identifier: MIT
"""``talvex jd`` and ``talvex cal``: the Julian date of a proleptic
Gregorian date and time, and back."""

from __future__ import annotations

import sys

from .. import calendar
from . import options


def add_parser(sub) -> None:
    """Registers ``jd`` and ``cal`` on the command line's subparsers."""
    p = sub.add_parser(
        "jd",
        help="Julian date of a calendar date",
        description="Julian date of a proleptic Gregorian date and time (no change "
        "of time scale: the result is on the date's own scale).",
    )
    p.add_argument("date", help="ISO 8601, e.g. 2026-12-20T21:00:00")
    p.set_defaults(run=jd_command)

    p = sub.add_parser("cal", help="calendar date of a Julian date")
    p.add_argument("jd", type=options.finite_float, help="e.g. 2461395.375")
    p.set_defaults(run=cal_command)


def jd_command(args) -> int:
    jd = calendar.julian_date_of_iso(args.date)
    sys.stdout.write(f"{jd:.8f}".rstrip("0").rstrip(".") + "\n")
    return 0


def cal_command(args) -> int:
    sys.stdout.write(calendar.iso_of_julian_date(args.jd) + "\n")
    return 0
