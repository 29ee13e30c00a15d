# SPDX-License-Identifier: MIT
"""The ``talvex`` command line.

    talvex sky        the Sun, Moon, planets and bright stars above the horizon
    talvex table      an ephemeris table of one body
    talvex ephemeris  build or describe the DE405 ephemeris file
    talvex jd | cal   calendar date to Julian date and back

Errors are one line on stderr starting "talvex: error:" with the remedy,
and exit status 1 (2 for a malformed command line).
"""

from __future__ import annotations

import argparse
import datetime as _dt
import json
import math
import pathlib
import sys

from . import __version__, bodies, output, stars, timescales
from .errors import TalvexError
from .places import REFRACTION, Site

_DEFAULT_SITE = Site()


class _Parser(argparse.ArgumentParser):
    """argparse that reports a malformed command in one line."""

    def error(self, message):  # noqa: D401 - argparse's hook
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def _float(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


# -- shared option groups ----------------------------------------------------------

def _add_site(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("site (default: Greenwich)")
    d = _DEFAULT_SITE
    group.add_argument("--lat", type=_float, default=d.lat_deg, metavar="DEG",
                       help=f"latitude, degrees north (default {d.lat_deg})")
    group.add_argument("--lon", type=_float, default=d.lon_deg, metavar="DEG",
                       help=f"longitude, degrees east (default {d.lon_deg:g})")
    group.add_argument("--height", type=_float, default=d.height_m, metavar="M",
                       help=f"height above sea level, metres (default {d.height_m:g})")
    group.add_argument("--temp", type=_float, default=d.temp_c, metavar="C",
                       help=f"air temperature, degrees Celsius (default {d.temp_c:g})")
    group.add_argument("--pressure", type=_float, default=d.pressure_mbar, metavar="MBAR",
                       help=f"air pressure, millibars (default {d.pressure_mbar:g})")
    group.add_argument("--refraction", choices=list(REFRACTION), default="standard",
                       help="refraction of altitudes: none, a standard atmosphere, or the "
                            "site's --temp and --pressure (default standard)")


def _add_common(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--ephemeris", type=pathlib.Path, metavar="PATH",
                        help="the DE405 file JPLEPH or its directory (default: "
                             "$TALVEX_EPHEMERIS, else $XDG_DATA_HOME/talvex/JPLEPH)")
    parser.add_argument("--dut1", type=_float, default=0.0, metavar="SECONDS",
                        help="UT1 - UTC in seconds, from IERS Bulletin A (default 0, "
                             "which leaves UT1 uncertain by up to 0.9 s)")


def _site(args) -> Site:
    return Site(args.lat, args.lon, args.height, args.temp, args.pressure).check()


def _instant(args) -> timescales.Instant:
    explicit = args.tt is not None or args.ut1 is not None
    if explicit and (args.date is not None or args.jd is not None):
        raise TalvexError("give the instant once: --date or --jd (UTC), or --tt/--ut1")
    if args.date is not None and args.jd is not None:
        raise TalvexError("give the instant once: --date or --jd, not both")
    if args.tt is not None:
        return timescales.from_tt(args.tt, args.ut1, args.dut1)
    if args.ut1 is not None:
        return timescales.from_ut1(args.ut1, args.dut1)
    if args.date is not None:
        return timescales.from_utc(timescales.jd_from_datetime(timescales.parse_iso(args.date)),
                                   args.dut1)
    if args.jd is not None:
        return timescales.from_utc(args.jd, args.dut1)
    return timescales.now(args.dut1)


# -- talvex sky ----------------------------------------------------------------------

def _cmd_sky(args) -> int:
    from . import sky
    from .places import Observatory

    site = _site(args)
    if args.chart is not None:
        from . import chart
        chart.check_path(args.chart)
    instant = _instant(args)
    catalog = stars.load(args.stars)
    with Observatory(args.ephemeris, site) as obs:
        entries = sky.compute(obs, instant, catalog, args.refraction, args.all)
    if instant.warning:
        print(instant.warning, file=sys.stderr)
    title = (f"{instant.label}  {site.lat_deg:+.4f}° {site.lon_deg:+.4f}° "
             f"{site.height_m:g} m")
    if args.chart is not None:
        from . import chart
        chart.save(entries, args.chart, title)
    if args.format == "json":
        document = {
            "instant": {"utc": instant.label if instant.utc_jd is not None else None,
                        "utc_jd": instant.utc_jd, "tt_jd": instant.tt_jd,
                        "ut1_jd": instant.ut1_jd, "delta_t_s": instant.delta_t},
            "site": {"lat_deg": site.lat_deg, "lon_deg": site.lon_deg, "height_m": site.height_m,
                     "temp_c": site.temp_c, "pressure_mbar": site.pressure_mbar},
            "refraction": args.refraction,
            "bodies": [{"name": e.name, "kind": e.kind, "ra_h": e.ra_h, "dec_deg": e.dec_deg,
                        "dist_au": e.dist_au, "alt_deg": e.alt_deg, "az_deg": e.az_deg,
                        "magnitude": e.magnitude} for e in entries],
        }
        sys.stdout.write(json.dumps(document, indent=2) + "\n")
    elif args.format == "csv":
        headers = ["name", "kind", "ra_h", "dec_deg", "dist_au", "alt_deg", "az_deg", "magnitude"]
        sys.stdout.write(output.csv_text(headers, [
            [e.name, e.kind, e.ra_h, e.dec_deg, e.dist_au, e.alt_deg, e.az_deg, e.magnitude]
            for e in entries]))
    else:
        sys.stdout.write(f"{title}  TT JD {instant.tt_jd:.6f}  TT-UT1 {instant.delta_t:.3f} s  "
                         f"refraction {args.refraction}\n")
        rows = [[e.name, output.hms(e.ra_h), output.dms(e.dec_deg),
                 "" if e.dist_au is None else f"{e.dist_au:.6f}",
                 f"{e.alt_deg:+.2f}", f"{e.az_deg:.2f}",
                 "" if e.magnitude is None else f"{e.magnitude:.2f}"] for e in entries]
        sys.stdout.write(output.table(
            ["Body", "RA (h m s)", "Dec (d m s)", "Dist (AU)", "Alt (°)", "Az (°)", "Mag"],
            rows, right={3, 4, 5, 6}))
    return 0


# -- talvex table --------------------------------------------------------------------

def _cmd_table(args) -> int:
    from . import table
    from .places import Observatory

    site = _site(args)
    catalog = None
    try:
        target = bodies.resolve(args.body)
    except TalvexError:
        catalog = stars.load(args.stars)
        target = bodies.resolve(args.body, catalog)
    start = timescales.parse_iso(args.start)
    stop = timescales.parse_iso(args.stop)
    moments = table.instants(start, stop, table.parse_step(args.step))
    if args.delta_t is None:
        timescales.check_dut1(args.dut1)
    with Observatory(args.ephemeris, site) as obs:
        rows = table.compute(obs, target, moments, args.mode, args.refraction, args.dut1,
                             args.delta_t, progress=not args.no_progress)
    name = target.name
    if args.format == "csv":
        headers = ["time", "tt_jd", "ra_h", "dec_deg", "dist_au", "alt_deg", "az_deg"]
        sys.stdout.write(output.csv_text(headers, [
            [r.label, r.tt_jd, r.ra_h, r.dec_deg, r.dist_au, r.alt_deg, r.az_deg] for r in rows]))
    else:
        sys.stdout.write(f"{name}: {args.mode} places, true equator and equinox of date; "
                         f"altitude and azimuth at {site.lat_deg:+.4f}° {site.lon_deg:+.4f}° "
                         f"{site.height_m:g} m, refraction {args.refraction}\n")
        text_rows = [[r.label, f"{r.tt_jd:.6f}", output.hms(r.ra_h, 3), output.dms(r.dec_deg, 2),
                      "" if r.dist_au is None else f"{r.dist_au:.8f}",
                      f"{r.alt_deg:+.3f}", f"{r.az_deg:.3f}"] for r in rows]
        headers = ["Time", "TT JD", "RA (h m s)", "Dec (d m s)", "Dist (AU)", "Alt (°)", "Az (°)"]
        if isinstance(target, stars.Star):
            headers.pop(4)
            for row in text_rows:
                row.pop(4)
        sys.stdout.write(output.table(headers, text_rows, right={4, 5, 6}))
    return 0


# -- talvex ephemeris ----------------------------------------------------------------

def _span(start_jd: float, end_jd: float) -> str:
    return (f"JD {start_jd} to {end_jd} (TDB), {timescales.format_jd_utc(start_jd)[:10]} "
            f"to {timescales.format_jd_utc(end_jd)[:10]}")


def _cmd_ephemeris(args) -> int:
    from . import ephemeris

    if args.action == "build":
        try:
            out = ephemeris.build(args.out)
        except OSError as exc:
            where = exc.filename or args.out or ephemeris.default_path()
            raise TalvexError(f"cannot write {where}: {exc.strerror}; choose another place "
                              "with --out PATH") from None
        d = ephemeris.info(out)
        sys.stdout.write(f"wrote {out}: DE{d['ephemeris_number']}, {_span(d['start_jd'], d['end_jd'])}\n")
        return 0
    d = ephemeris.info(args.path)
    lines = [title for title in d["titles"] if title]
    lines += [f"file:      {d['path']}",
              f"ephemeris: DE{d['ephemeris_number']}",
              f"span:      {_span(d['start_jd'], d['end_jd'])}",
              f"records:   {d['record_count']} of {d['span_days']:g} days",
              f"AU:        {d['au_km']!r} km",
              f"EMRAT:     {d['emrat']!r}",
              f"constants: {len(d['constants'])}"]
    cells = [f"{name:<6} {value:>24.16g}" for name, value in d["constants"].items()]
    lines += ["   ".join(cells[k:k + 3]) for k in range(0, len(cells), 3)]
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


# -- talvex jd / cal ------------------------------------------------------------------

def _cmd_jd(args) -> int:
    from .places import import_module

    moment = timescales.parse_iso(args.date)
    hour = (moment.hour + moment.minute / 60.0 + moment.second / 3600.0
            + moment.microsecond / 3.6e9)
    jd = import_module().Cal2JD(moment.year, moment.month, moment.day, hour)
    sys.stdout.write(f"{jd:.8f}".rstrip("0").rstrip(".") + "\n")
    return 0


def calendar_text(year: int, month: int, day: int, hour: float) -> str:
    """ISO 8601 text of a date and hour, to the millisecond."""
    milliseconds = round(hour * 3.6e6)
    if 1 <= year <= 9999:
        moment = _dt.datetime(year, month, day) + _dt.timedelta(milliseconds=milliseconds)
        if moment.year <= 9999:
            text = moment.isoformat(timespec="milliseconds")
            return text[:-4] if text.endswith(".000") else text
    seconds, ms = divmod(milliseconds, 1000)
    text = f"{year:+05d}-{month:02d}-{day:02d}T{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
    return text + (f".{ms:03d}" if ms else "")


def _cmd_cal(args) -> int:
    from .places import import_module

    year, month, day, hour = import_module().JD2Cal(args.jd)
    if not math.isfinite(hour):
        raise TalvexError(f"JD {args.jd!r} has no calendar date: give a Julian date between "
                          "about -10,000,000 and +12,000,000")
    sys.stdout.write(calendar_text(year, month, day, hour) + "\n")
    return 0


# -- the parser ------------------------------------------------------------------------

def parser() -> argparse.ArgumentParser:
    top = _Parser(prog="talvex", description="Positional astronomy from a JPL DE405 ephemeris.")
    top.add_argument("--version", action="version", version=f"talvex {__version__}")
    sub = top.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=_Parser)

    p = sub.add_parser("sky", help="what is above the horizon at a date and site",
                       description="The Sun, the Moon, the planets Mercury to Neptune and the "
                                   "bright stars above the horizon: topocentric places on the true "
                                   "equator and equinox of date, altitude and azimuth. Solar-system "
                                   "bodies come first, then stars; each group highest first.")
    when = p.add_argument_group("instant (default: now, by the system clock)")
    when.add_argument("--date", metavar="ISO", help="UTC date and time, e.g. 2026-12-20T21:00:00")
    when.add_argument("--jd", type=_float, metavar="JD", help="UTC Julian date")
    when.add_argument("--tt", type=_float, metavar="JD", help="TT Julian date")
    when.add_argument("--ut1", type=_float, metavar="JD",
                      help="UT1 Julian date; with --tt, both scales as given (any date the file covers)")
    _add_site(p)
    _add_common(p)
    p.add_argument("--all", action="store_true", help="include bodies below the horizon")
    p.add_argument("--format", choices=["table", "csv", "json"], default="table")
    p.add_argument("--chart", type=pathlib.Path, metavar="FILE",
                   help="also draw an all-sky chart, FILE.png or FILE.svg")
    p.add_argument("--stars", type=pathlib.Path, metavar="PATH",
                   help=f"star catalog (default {stars.DEFAULT_CATALOG})")
    p.set_defaults(run=_cmd_sky)

    p = sub.add_parser("table", help="an ephemeris table of one body",
                       description="Places of one body (sun, moon, a planet, or a catalog star by "
                                   "name) from --start to --stop inclusive, every --step.")
    p.add_argument("body", help="e.g. mars, moon, sirius")
    p.add_argument("--start", required=True, metavar="ISO", help="first instant (UTC)")
    p.add_argument("--stop", required=True, metavar="ISO", help="last instant (UTC), included")
    p.add_argument("--step", default="1d", help="e.g. 1d, 6h, 30m, 10s (default 1d)")
    p.add_argument("--mode", choices=["topocentric", "apparent"], default="topocentric",
                   help="right ascension and declination for the site, or geocentric apparent "
                        "(default topocentric); altitude and azimuth are always for the site")
    p.add_argument("--delta-t", type=_float, metavar="SECONDS",
                   help="read the dates as TT and use this TT - UT1 throughout (for dates before 1972)")
    _add_site(p)
    _add_common(p)
    p.add_argument("--format", choices=["table", "csv"], default="table")
    p.add_argument("--stars", type=pathlib.Path, metavar="PATH",
                   help=f"star catalog (default {stars.DEFAULT_CATALOG})")
    p.add_argument("--no-progress", action="store_true",
                   help="no progress bar, even on a terminal")
    p.set_defaults(run=_cmd_table)

    p = sub.add_parser("ephemeris", help="build or describe the DE405 ephemeris file")
    actions = p.add_subparsers(dest="action", required=True, metavar="ACTION", parser_class=_Parser)
    from .ephemeris import default_path
    b = actions.add_parser("build", help="build the file from Debian's casacore DE405 table")
    b.add_argument("--out", type=pathlib.Path, metavar="PATH",
                   help=f"where to write it (default {default_path()})")
    i = actions.add_parser("info", help="span, ephemeris number and constants of a file")
    i.add_argument("path", nargs="?", type=pathlib.Path, help=f"the file (default {default_path()})")
    p.set_defaults(run=_cmd_ephemeris)

    p = sub.add_parser("jd", help="Julian date of a calendar date",
                       description="Julian date of a proleptic Gregorian date and time (no change "
                                   "of time scale: the result is on the date's own scale).")
    p.add_argument("date", help="ISO 8601, e.g. 2026-12-20T21:00:00")
    p.set_defaults(run=_cmd_jd)

    p = sub.add_parser("cal", help="calendar date of a Julian date")
    p.add_argument("jd", type=_float, help="e.g. 2461395.375")
    p.set_defaults(run=_cmd_cal)
    return top


def main(argv: list[str] | None = None) -> int:
    args = parser().parse_args(argv)
    from .ephemeris import EphemerisError

    try:
        return args.run(args)
    except (TalvexError, EphemerisError) as exc:
        print(f"talvex: error: {exc}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("talvex: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader of a pipe went away (e.g. talvex table ... | head): not an error.
        sys.stderr.close()
        return 0


if __name__ == "__main__":
    sys.exit(main())
