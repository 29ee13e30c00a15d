# SPDX-License-Identifier: MIT
"""``talvex table``: an ephemeris table of one body (the Sun, the Moon, a
planet, a catalogue star, or an asteroid or comet of an element file) from
--start to --stop every --step, written a chunk of rows at a time."""

from __future__ import annotations

import json
import pathlib
import sys

from .. import localtime, models, output
from ..data import bright_stars as stars
from ..data import hipparcos
from . import options


def add_parser(sub) -> None:
    """Registers ``table`` on the command line's subparsers."""
    p = sub.add_parser(
        "table",
        help="an ephemeris table of one body",
        description="Places of one body (sun, moon, a planet, or a catalog star by "
        "name) from --start to --stop inclusive, every --step.",
    )
    p.add_argument("body", nargs="?", help='e.g. mars, moon, sirius, "alpha CMa", "HIP 32349"')
    p.add_argument(
        "--star", metavar="PLACE", help="a star by its place: " + hipparcos.COORDINATES_HELP
    )
    options.add_zone_option(p)
    p.add_argument("--start", required=True, metavar="ISO", help="first instant (UTC)")
    p.add_argument("--stop", required=True, metavar="ISO", help="last instant (UTC), included")
    p.add_argument("--step", default="1d", help="e.g. 1d, 6h, 30m, 10s (default 1d)")
    p.add_argument(
        "--mode",
        choices=["topocentric", "apparent"],
        default="topocentric",
        help="right ascension and declination for the site, or geocentric apparent "
        "(default topocentric); altitude and azimuth are always for the site",
    )
    options.add_site(p)
    options.add_common(p)
    p.add_argument(
        "--format",
        choices=["table", "csv", "json"],
        default="table",
        help="aligned text, CSV, or a JSON array of rows (default table)",
    )
    p.add_argument(
        "--stars",
        type=pathlib.Path,
        metavar="PATH",
        help="a star catalog in the format of the bright-star list "
        f"{stars.DEFAULT_CATALOG} (default: the Hipparcos catalogue)",
    )
    p.add_argument("--no-progress", action="store_true", help="no progress bar, even on a terminal")
    p.add_argument(
        "--columns",
        metavar="LIST",
        help="columns to add: constellation, hour_angle, parallactic_angle, airmass "
        "(from the altitude and azimuth at the site), galactic, ecliptic (of "
        "the geocentric astrometric place, J2000.0)",
    )
    from . import smallbody

    smallbody.add_table_options(p)
    p.set_defaults(run=command)


#: Rows computed before each write of a table; the table is never held whole.
TABLE_CHUNK_ROWS = 1024
_TABLE_FIELDS = ["time", "tt_jd", "ra_h", "dec_deg", "dist_au", "alt_deg", "az_deg"]


def command(args) -> int:
    from .. import table, timescales
    from ..places import Session

    site = options.site_of(args)
    from . import smallbody

    # --elements FILE --name NAME: an asteroid or comet (talvex.cli.smallbody)
    target = None if args.elements else hipparcos.target(args.body, args.star, args.stars)
    as_tt = options.reads_tt(args)
    start = options.read_date(args.start, "--start", args)
    stop = options.read_date(args.stop, "--stop", args)
    step = table.parse_step(args.step)
    if args.delta_t is None:
        timescales.check_dut1(args.dut1)
    else:
        # the dates are TT: the model's Delta T at both ends
        for moment in (start, stop):
            options.check_delta_t(args.delta_t, "--delta-t", timescales.moment_jd(moment))
    obs = Session(options.ephemeris_path(args), site)
    margin = options.OPTION_MARGIN_DAYS
    for option, moment in (("--start", start), ("--stop", stop)):
        jd = timescales.moment_jd(moment)
        if not obs.start_jd - margin <= jd <= obs.end_jd + margin:
            obs.check_date(jd, f"{option} {options.moment_text(moment, False)}")
    ts = options.timescale(args)
    moments = table.instants(start, stop, step, ts.leap_seconds, args.tz, as_tt)
    from .. import place_columns

    args.derived = place_columns.table_derived(getattr(args, "columns", None))
    args.time_scales = timescales.describe_span(*table.end_instants(moments, ts))
    if args.elements:
        with obs:
            return smallbody.table(args, obs, moments, ts, as_tt)
    assert target is not None  # a body or a star when not --elements
    with obs:
        # Each chunk's dates go to the library in one call; the chunk is
        # written once all its places were computed, so a failure leaves
        # whole rows behind.
        chunks = table.chunks(
            obs,
            target,
            moments,
            args.mode,
            args.refraction,
            args.dut1,
            args.delta_t,
            progress=not args.no_progress,
            ts=ts,
            size=TABLE_CHUNK_ROWS,
            astrometric=place_columns.needs_astrometric(args.derived),
        )
        write = {"csv": _csv_rows, "json": _json_rows, "table": _text_rows}[args.format]
        widths: list[int] = []  # the text table's columns, fixed by its first chunk
        for k, chunk in enumerate(chunks):
            write(chunk, k == 0, len(chunk) == len(moments), args, site, target, widths)
    if args.format == "json":
        sys.stdout.write("\n]\n")
    return 0


def _cells(chunk, args, site):
    """The column names (the derived columns and the model's added) and the
    cells of a chunk's rows, for CSV and JSON alike."""
    from .. import place_columns

    derived = getattr(args, "derived", ())
    extra = place_columns.table_values(derived, chunk, site.lat_deg)
    return models.with_column(
        _TABLE_FIELDS + list(place_columns.names(derived)),
        [
            [
                localtime.display_label(r.label, args.tz),
                r.tt_jd,
                r.ra_h,
                r.dec_deg,
                r.dist_au,
                r.alt_deg,
                r.az_deg,
                *more,
            ]
            for r, more in zip(chunk, extra, strict=True)
        ],
        args.model,
    )


def _csv_rows(chunk, first, whole, args, site, target, widths) -> None:
    names, cells = _cells(chunk, args, site)
    sys.stdout.write(output.csv_text(names if first else None, cells))


def _json_rows(chunk, first, whole, args, site, target, widths) -> None:
    """The rows as one JSON array of objects, written a chunk at a time."""
    names, cells = _cells(chunk, args, site)
    text = ",\n".join("  " + json.dumps(dict(zip(names, row, strict=True))) for row in cells)
    sys.stdout.write(("[\n" if first else ",\n") + text)


def _text_rows(chunk, first, whole, args, site, target, widths) -> None:
    """The aligned plain-text table. A table that fits one chunk is aligned
    on its own cells; a longer one on its first chunk's cells and the widest
    values its columns can take, so later rows line up too. The first chunk
    sets ``widths`` for the later ones."""
    from .. import place_columns

    is_star = isinstance(target, stars.Star)
    right = {4, 5} if is_star else {4, 5, 6}
    derived = getattr(args, "derived", ())
    extra = place_columns.table_values(derived, chunk, site.lat_deg)
    cells = []
    for r, more in zip(chunk, extra, strict=True):
        row = [
            localtime.display_label(r.label, args.tz),
            f"{r.tt_jd:.6f}",
            output.hms(r.ra_h, 3),
            output.dms(r.dec_deg, 2),
            "" if r.dist_au is None else f"{r.dist_au:.8f}",
            f"{r.alt_deg:+.3f}",
            f"{r.az_deg:.3f}",
        ]
        if is_star:
            row.pop(4)
        cells.append(row + place_columns.table_text(derived, more)[1])
    extra_headers = place_columns.table_text(derived, [None] * len(place_columns.names(derived)))[0]
    right |= set(range(len(right) + 4, len(right) + 4 + len(extra_headers)))
    if first:
        headers = ["Time", "TT JD", "RA (h m s)", "Dec (d m s)", "Dist (AU)", "Alt (°)", "Az (°)"]
        if is_star:
            headers.pop(4)
        headers += extra_headers
        widths[:] = output.column_widths(headers, cells)
        if not whole:
            # at most "99.12345678" AU, "-90.000" and "359.999" degrees
            widest = [0, 0, 0, 0] + ([] if is_star else [11]) + [7, 7]
            widths[:] = [max(w, v) for w, v in zip(widths, widest, strict=True)]
        equator = "CIRS" if args.model == "iau2006-cirs" else "true equator and equinox of date"
        sys.stdout.write(
            f"{target.name}: {args.mode} places, {equator}, model {args.model}; "
            f"altitude and azimuth at {site.lat_deg:+.4f}° {site.lon_deg:+.4f}° "
            f"{site.height_m:g} m, refraction {args.refraction}; "
            f"{args.time_scales}" + (f"; times in {args.tz}" if args.tz else "") + "\n"
        )
        sys.stdout.write(output.aligned(headers, widths, right) + "\n")
        sys.stdout.write(output.aligned(["-" * w for w in widths], widths, right) + "\n")
    for row in cells:
        sys.stdout.write(output.aligned(row, widths, right) + "\n")
