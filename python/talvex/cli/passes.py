# SPDX-License-Identifier: MIT
"""``talvex passes``: passes of Earth satellites over a site, from a TLE or
OMM file (:mod:`talvex.satellites`).

    talvex passes --tle /usr/share/gpredict/data/satdata/satellites.dat --name 'ISS*' \\
        --site Paris --start 2018-01-21 --stop 2018-01-22 --visible

Text: one row per pass (rise, highest point and set: time, altitude,
azimuth; whether it is visible and its brightest magnitude where known).
CSV and JSON: one row per event, with ``satellite``, ``number``, ``event``
(rise, culminate, set), ``utc``, ``local`` (with ``--tz``), ``tt_jd``,
``alt_deg``, ``az_deg``, ``range_km``, ``sunlit``, ``sun_alt_deg``,
``magnitude``, ``visible`` and ``pass`` (the pass's number in the listing).
"""

from __future__ import annotations

import argparse
import json
import math
import pathlib
import sys

from ..errors import TalvexError
from . import options

_FIELDS = [
    "pass",
    "satellite",
    "number",
    "event",
    "utc",
    "local",
    "tt_jd",
    "alt_deg",
    "az_deg",
    "range_km",
    "sunlit",
    "sun_alt_deg",
    "magnitude",
    "visible",
]
_DESCRIPTION = """\
Passes of the satellites of an element file (TLE: two-line, three-line with
names, or gpredict's satellites.dat; or CCSDS OMM with --omm) over the site
from --start to --stop (UTC unless --tz): rise and set at --min-alt
(geometric altitude of the satellite, degrees; default 10) and every
culmination between them. A pass is visible when the satellite is in
sunlight while the Sun is 6 degrees or more below the site's horizon.
Elements more than --max-age days from a date give no pass there. Times
are to better than 0.1 s of each condition (SGP4/SDP4, TEME -> ITRS by the
Greenwich mean sidereal time of 1982 and polar motion, WGS84 site).
"""


def add_parser(sub) -> None:
    """Registers ``passes`` on the command line's subparsers."""

    p = sub.add_parser(
        "passes",
        help="passes of Earth satellites over the site",
        description=_DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    source = p.add_mutually_exclusive_group(required=True)
    source.add_argument("--tle", type=pathlib.Path, metavar="FILE", help="a TLE file")
    source.add_argument(
        "--omm", type=pathlib.Path, metavar="FILE", help="a CCSDS OMM file (KVN, XML, JSON or CSV)"
    )
    p.add_argument(
        "--name",
        metavar="PATTERN",
        help="only the satellites whose name matches (shell pattern, case-blind) "
        "or whose catalog number this is",
    )
    p.add_argument("--start", required=True, metavar="ISO", help="first instant (UTC unless --tz)")
    p.add_argument("--stop", required=True, metavar="ISO", help="end of the span")
    p.add_argument(
        "--min-alt",
        type=float,
        default=10.0,
        metavar="DEG",
        help="altitude of rise and set, degrees (default 10)",
    )
    p.add_argument("--visible", action="store_true", help="only the passes seen lit in a dark sky")
    p.add_argument(
        "--brightest",
        action="store_true",
        help="the brightest passes first (those with a known magnitude), then by highest altitude",
    )
    p.add_argument(
        "--max-age",
        type=float,
        default=365.0,
        metavar="DAYS",
        help="largest distance of a date from the elements' epoch (default 365)",
    )
    options.add_zone_option(p)
    options.add_site(p)
    options.add_common(p)
    p.add_argument("--format", choices=["text", "table", "csv", "json"], default="text")
    p.set_defaults(run=run)


def _catalog(args):
    from .. import satellites

    if args.tle is not None:
        sats = satellites.load_tle(args.tle)
    else:
        sats = satellites.load_omm(args.omm)
    for problem in sats.problems:
        print("talvex: warning: " + " ".join(problem.split()), file=sys.stderr)
    if args.name is not None:
        sats = sats.named(args.name)
        if not len(sats):
            raise TalvexError(f"no satellite of {args.tle or args.omm} is named {args.name!r}")
    return sats


def run(args) -> int:
    import talvex

    from .. import localtime, satellites

    site = options.site_of(args)
    localtime.zone(args.tz)
    # NaN and infinities fail these comparisons too.
    if not -90.0 <= args.min_alt < 90.0:
        raise TalvexError(f"--min-alt {args.min_alt:g} lies outside -90 to 90 degrees")
    if not args.max_age > 0.0:
        raise TalvexError("--max-age must be a positive number of days")
    sats = _catalog(args)
    with options.open_ephemeris(args) as eph:
        ts = options.timescale(args, "tell")
        t0, t1 = options.read_span(args, eph, ts)
        if (float(t1.tt1) - float(t0.tt1)) + (float(t1.tt2) - float(t0.tt2)) > 400.0:
            raise TalvexError(
                "the span is longer than 400 days: SGP4 elements do not "
                "serve that long; give a shorter one"
            )
        obs = talvex.Observer(eph, site)
        passes = satellites.find_passes(
            obs,
            sats,
            t0,
            t1,
            min_alt_deg=args.min_alt,
            visible=args.visible,
            max_age_days=args.max_age,
        )
    if args.brightest:
        passes.sort(
            key=lambda p: (
                math.isnan(p.brightest),
                p.brightest if not math.isnan(p.brightest) else 0.0,
                -p.max_alt_deg,
            )
        )
    rows = _rows(passes, args.tz)
    if args.format == "json":
        document = {
            "site": {"lat_deg": site.lat_deg, "lon_deg": site.lon_deg, "height_m": site.height_m},
            "start": t0.utc_iso(3),
            "stop": t1.utc_iso(3),
            "min_alt_deg": args.min_alt,
            "visible_only": args.visible,
            "time_zone": args.tz,
            "satellites": len(sats),
            "passes": len(passes),
            "model": obs.model,
            "events": rows,
        }
        sys.stdout.write(json.dumps(document, indent=2) + "\n")
    elif args.format == "csv":
        from ..models import with_column
        from ..output import csv_text

        sys.stdout.write(
            csv_text(*with_column(_FIELDS, [[r[k] for k in _FIELDS] for r in rows], obs.model))
        )
    else:
        sys.stdout.write(_text(passes, rows, site, args, t0, t1, len(sats), obs.model))
    return 0


def _rows(passes, zone) -> list[dict]:
    from .. import localtime
    from ..sat_passes import utc_texts

    events = [(k + 1, p, e) for k, p in enumerate(passes) for e in p.events]
    texts = utc_texts([e for _, _, e in events])
    rows = []
    for (number, p, e), utc in zip(events, texts, strict=True):
        row = e.as_dict(utc)
        row["pass"] = number
        row["local"] = None if zone is None else localtime.display_label(utc, zone)
        row["visible"] = p.visible
        rows.append({k: row[k] for k in _FIELDS})
    return rows


def _text(passes, rows, site, args, t0, t1, count, model: str) -> str:
    from ..output import table

    header = (
        f"passes {t0.utc_iso(0)} to {t1.utc_iso(0)} at {site.lat_deg:+.4f}° "
        f"{site.lon_deg:+.4f}° {site.height_m:g} m, above {args.min_alt:g}°"
        f"{', visible only' if args.visible else ''}; {count} satellite"
        f"{'s' if count != 1 else ''}, {len(passes)} pass{'es' if len(passes) != 1 else ''}"
        f", model {model}" + (f", times in {args.tz}" if args.tz else "") + "\n"
    )
    by_pass: dict[int, list[dict]] = {}
    for r in rows:
        by_pass.setdefault(r["pass"], []).append(r)

    def when(r):
        return (r["local"] if args.tz else r["utc"]) if r else ""

    cells = []
    for k, p in enumerate(passes, 1):
        rs = by_pass.get(k, [])
        rise = next((r for r in rs if r["event"] == "rise"), None)
        top = max(
            (r for r in rs if r["event"] == "culminate"), key=lambda r: r["alt_deg"], default=None
        )
        down = next((r for r in rs if r["event"] == "set"), None)
        peaks = sum(1 for r in rs if r["event"] == "culminate")
        cells.append(
            [
                p.satellite,
                when(rise),
                "" if rise is None else f"{rise['az_deg']:.0f}",
                when(top),
                "" if top is None else f"{top['alt_deg']:.1f}",
                "" if top is None else f"{top['az_deg']:.0f}",
                when(down),
                "" if down is None else f"{down['az_deg']:.0f}",
                "yes" if p.visible else "no",
                "" if math.isnan(p.brightest) else f"{p.brightest:.1f}",
                (f"{peaks} culminations" if peaks > 1 else "")
                + ("; under way at the start" if rise is None else "")
                + ("; still up at the stop" if down is None else ""),
            ]
        )
    zone = "Local" if args.tz else "UTC"
    return header + table(
        [
            "Satellite",
            f"Rise ({zone})",
            "Az",
            f"Highest ({zone})",
            "Alt",
            "Az",
            f"Set ({zone})",
            "Az",
            "Visible",
            "Mag",
            "Note",
        ],
        cells,
        right={2, 4, 5, 7, 9},
    )


# -- talvex sky --tle ----------------------------------------------------------------


def add_sky_option(parser) -> None:
    """``talvex sky --tle FILE``: the satellites above the horizon too."""
    parser.add_argument(
        "--tle",
        type=pathlib.Path,
        metavar="FILE",
        help="also the Earth satellites of this TLE file above the horizon "
        "(geometric altitude), highest first",
    )


def sky_satellites(args, site, instant) -> list[dict]:
    """The satellites of ``args.tle`` above the site's horizon at the
    instant of ``talvex sky``: rows with name, number, alt_deg, az_deg,
    range_km, ra_h, dec_deg (topocentric, of date), sunlit, magnitude."""
    import numpy as np

    import talvex

    args.omm = None
    args.name = getattr(args, "name", None)
    sats = _catalog(args)
    with options.open_ephemeris(args) as eph:
        ts = options.timescale(args, "quiet")  # the listing's own header says them already
        t = ts.tt_jd(np.array([instant.tt_jd]))
        obs = talvex.Observer(eph, site)
        view = obs.satellites(sats, t)
    up = np.flatnonzero((view.status[:, 0] == 0) & (view.alt_deg[:, 0] >= 0.0))
    up = up[np.argsort(-view.alt_deg[up, 0])]
    rows = []
    for i in up:
        mag = float(view.magnitude[i, 0])
        rows.append(
            {
                "name": str(sats.names[i]),
                "number": int(sats.numbers[i]),
                "alt_deg": float(view.alt_deg[i, 0]),
                "az_deg": float(view.az_deg[i, 0]),
                "range_km": float(view.range_km[i, 0]),
                "ra_h": float(view.ra_h[i, 0]),
                "dec_deg": float(view.dec_deg[i, 0]),
                "sunlit": bool(view.sunlit[i, 0]),
                "magnitude": None if math.isnan(mag) else mag,
            }
        )
    failed = int(np.count_nonzero(view.status[:, 0]))
    if failed:
        print(
            f"talvex: warning: {failed} of the {len(sats)} satellites have no place at this "
            "instant (decayed, or elements too far from it)",
            file=sys.stderr,
        )
    return rows


def sky_satellites_text(rows) -> str:
    from ..output import dms, hms, table

    cells = [
        [
            r["name"],
            str(r["number"]),
            hms(r["ra_h"]),
            dms(r["dec_deg"]),
            f"{r['range_km']:.1f}",
            f"{r['alt_deg']:+.2f}",
            f"{r['az_deg']:.2f}",
            "" if r["magnitude"] is None else f"{r['magnitude']:.1f}",
            "yes" if r["sunlit"] else "no",
        ]
        for r in rows
    ]
    return f"\nsatellites above the horizon: {len(rows)}\n" + table(
        [
            "Satellite",
            "Number",
            "RA (h m s)",
            "Dec (d m s)",
            "Range (km)",
            "Alt (°)",
            "Az (°)",
            "Mag",
            "Sunlit",
        ],
        cells,
        right={1, 4, 5, 6, 7},
    )
