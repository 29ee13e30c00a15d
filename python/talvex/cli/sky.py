# SPDX-License-Identifier: MIT
"""``talvex sky``: the bodies above the horizon at an instant and site, and
what it shows of its computed sky: the options of the listing and the
chart, which bodies are listed, the times as displayed, the chart and its
constellation figures."""

from __future__ import annotations

import argparse
import datetime
import json
import math
import pathlib
import re
import sys
from typing import TYPE_CHECKING

from .. import models, output
from ..constants import AU_KM
from ..data import bright_stars as stars
from ..data import hipparcos
from ..errors import TalvexError
from . import options

if TYPE_CHECKING:
    from ..sky import Entry


_magnitude = options.checked_number("magnitude")
_pixels = options.checked_number("whole number of pixels", whole=True)


def add_options(parser: argparse.ArgumentParser) -> None:
    """``--stars-to``, ``--size`` and ``--tz`` of ``talvex sky``."""
    from .. import chart

    parser.add_argument(
        "--stars-to",
        type=_magnitude,
        metavar="MAG",
        help="list the stars down to this visual magnitude (default "
        f"{hipparcos.DEFAULT_LISTING_MAG:g} from the Hipparcos catalogue; "
        "every star of a --stars file); the chart draws stars to at least "
        f"{chart.NIGHT_LIMIT_MAG:g} in a dark sky",
    )
    parser.add_argument(
        "--size",
        type=_pixels,
        default=chart.DEFAULT_SIZE_PX,
        metavar="PX",
        help=f"width and height of the chart in pixels (default {chart.DEFAULT_SIZE_PX})",
    )
    parser.add_argument(
        "--force",
        action="store_true",
        help="let --chart replace an existing regular file (never an input, "
        "never a FIFO, device or directory)",
    )
    options.add_zone_option(parser)


def chart_inputs(args) -> tuple:
    """The files ``talvex sky`` reads, which its chart may never replace."""
    from ..places import resolve_ephemeris

    found = [getattr(args, "stars", None)]
    try:
        found.append(resolve_ephemeris(getattr(args, "ephemeris", None)))
    except TalvexError:
        pass
    return tuple(p for p in found if p is not None)


def chart_extra(args) -> float | None:
    """The faintest stars to compute for the chart, None without one; a
    --chart path the chart may not write (an existing file without --force,
    an input) and a bad --size are refused here, before the sky is
    computed."""
    from .. import chart

    if args.chart is None:
        return None
    chart.check_path(args.chart, getattr(args, "force", False), chart_inputs(args))
    chart.check_size(args.size)
    return chart.NIGHT_LIMIT_MAG


def listed(everything: list[Entry], listed_to: float, include_below: bool) -> list[Entry]:
    """The bodies the listing shows: all solar-system bodies and the stars to
    ``listed_to``, above the horizon unless ``include_below``."""
    return [
        e
        for e in everything
        if (include_below or e.alt_deg > 0.0)
        and (e.solar_system or e.magnitude is None or e.magnitude <= listed_to)
    ]


def when(instant, args) -> str:
    """The instant as displayed: its UTC label, or with ``--tz`` the clock
    time in that zone (a leap second as the zone's :60, as in the label)."""
    zone = getattr(args, "tz", None)
    if zone is None or instant.utc_jd is None:
        return instant.label
    from .. import localtime  # here: the zones' database only for a zone

    return localtime.display_label(instant.label, zone)


def chart_options(
    everything: list[Entry],
    stars_to: float | None = None,
    size_px: int | None = None,
    show_below: bool = False,
) -> dict:
    """The options of :func:`talvex.chart.draw` for a computed sky: the
    background stars, the Sun, the constellation figures and names."""
    from .. import chart
    from ..data import skyculture

    figures = names = None
    stars_by_hip = [e for e in everything if e.kind == "star" and e.hip is not None]
    if stars_by_hip:
        try:
            figures = skyculture.constellation_lines()
            names = skyculture.constellation_names()
        except TalvexError:
            figures = names = None
    faintest = max(chart.NIGHT_LIMIT_MAG, stars_to if stars_to is not None else -math.inf)
    extra = [e for e in stars_by_hip if e.magnitude is not None and e.magnitude <= faintest]
    return dict(
        size_px=size_px or chart.DEFAULT_SIZE_PX,
        extra_stars=extra,
        sun=next((e for e in everything if e.kind == "sun"), None),
        figures=figures,
        constellation_names=names,
        show_below=show_below,
    )


_TITLE = re.compile(
    r"^(?P<date>\d{4,}-\d\d-\d\d)T(?P<hm>\d\d:\d\d)(?P<s>:\d\d(?:\.\d+)?)?"
    r"(?P<offset>Z|[+-]\d\d:\d\d(?::\d\d)?)?(?P<scale> TT| UT1)?"
    r"(?: \((?P<zone>[^)]*)\))?\s+(?P<lat>[+-][\d.]+)° (?P<lon>[+-][\d.]+)° "
    r"(?P<height>\S+) m$"
)


def chart_title(title: str, args) -> str:
    """The chart's title from the listing's ("2026-12-20T21:00:00Z  +48.8667°
    +2.3333° 0 m"): the site's name when --site gave one, the date and clock
    time as people write them, with the zone, and the site's latitude,
    longitude and height in words ("Paris · 2026-12-20 21:00 UTC · 48.8667° N
    2.3333° E, 0 m"). A title of another shape is kept as it is."""
    match = _TITLE.match(title)
    if not match:
        return title
    g = match.groupdict()
    seconds = g["s"] or ""
    clock = g["hm"] + ("" if seconds in ("", ":00") else seconds)
    offset = g["offset"]
    if g["scale"]:
        zone = g["scale"].strip()
    elif offset in (None, "Z"):
        zone = "UTC"
    else:
        zone = f"{g['zone']} (UTC{offset})" if g["zone"] else f"UTC{offset}"
    lat, lon = float(g["lat"]), float(g["lon"])
    where = (
        f"{abs(lat):.4f}° {'N' if lat >= 0 else 'S'} {abs(lon):.4f}° "
        f"{'E' if lon >= 0 else 'W'}, {g['height']} m"
    )
    parts = [f"{g['date']} {clock} {zone}", where]
    name = getattr(args, "site", None)
    if name:
        from .. import sites

        try:
            parts.insert(0, sites.find(name).name)
        except TalvexError:
            pass
    return " · ".join(parts)


def satellite_entries(rows) -> list[Entry]:
    """The satellites of ``talvex sky --tle`` (rows with name, number,
    ra_h, dec_deg, range_km, alt_deg, az_deg, magnitude, sunlit) as chart
    entries of kind "satellite"; a name that a catalogue gives to several
    satellites (rocket bodies, debris) carries its catalogue number, so that
    each marker has a name of its own."""
    from ..sky import Entry

    names = [" ".join(r["name"].split()) for r in rows]  # "GPS BIIF-3  (PRN 24)" in one space
    counts: dict[str, int] = {}
    for name in names:
        counts[name] = counts.get(name, 0) + 1
    return [
        Entry(
            name if counts[name] == 1 else f"{name} #{r['number']}",
            "satellite",
            r["ra_h"],
            r["dec_deg"],
            r["range_km"] / AU_KM,
            r["alt_deg"],
            r["az_deg"],
            r["magnitude"],
            sunlit=r["sunlit"],
        )
        for name, r in zip(names, rows, strict=True)
    ]


def save_chart(
    entries: list[Entry], everything: list[Entry], args, title: str, satellites=()
) -> None:
    """Draws the chart of ``talvex sky --chart`` (with the rows of
    ``satellites`` of ``--tle`` marked) and says on stderr where."""
    from .. import chart

    title = chart_title(title, args)
    path = chart.save(
        entries + satellite_entries(satellites),
        args.chart,
        title,
        getattr(args, "force", False),
        chart_inputs(args),
        **chart_options(everything, args.stars_to, args.size, args.all),
    )
    print(f"talvex: wrote the chart {path}", file=sys.stderr)


def json_fields(entry: Entry) -> dict:
    """The listing's JSON fields beyond the place of ``entry``: the lit
    fraction, the HIP number, the constellation, the hour angle, the
    parallactic angle, the air mass (Kasten & Young 1989), and the galactic
    and ecliptic (J2000.0) coordinates of the local place."""
    return {
        "illuminated": entry.illuminated,
        "hip": entry.hip,
        "constellation": entry.constellation,
        "hour_angle_h": entry.hour_angle_h,
        "parallactic_angle_deg": entry.parallactic_angle_deg,
        "airmass": entry.airmass,
        "galactic_l_deg": entry.galactic_l_deg,
        "galactic_b_deg": entry.galactic_b_deg,
        "ecliptic_lon_deg": entry.ecliptic_lon_deg,
        "ecliptic_lat_deg": entry.ecliptic_lat_deg,
    }


def lit_text(entry: Entry) -> str:
    if entry.illuminated is None or entry.kind == "sun":
        return ""
    return f"{100 * entry.illuminated:.0f}%"


def shown(label: str, zone: str | None) -> str:
    """A table row's UTC label ("...Z") as the clock time in ``zone``;
    labels of other scales (TT) and all labels without a zone unchanged."""
    if zone is None or not label.endswith("Z"):
        return label
    from .. import localtime

    return localtime.display(datetime.datetime.fromisoformat(label[:-1]), zone)


# -- the command -----------------------------------------------------------------------


def add_parser(sub) -> None:
    """Registers ``sky`` on the command line's subparsers."""
    p = sub.add_parser(
        "sky",
        help="what is above the horizon at a date and site",
        description="The Sun, the Moon, the planets Mercury to Neptune and the "
        "bright stars above the horizon: topocentric places on the "
        "true equator and equinox of date, altitude and azimuth. "
        "Solar-system bodies come first, then stars; each group "
        "highest first.",
    )
    when = p.add_argument_group("instant (default: now, by the system clock)")
    when.add_argument("--date", metavar="ISO", help="UTC date and time, e.g. 2026-12-20T21:00:00")
    when.add_argument("--jd", type=options.finite_float, metavar="JD", help="UTC Julian date")
    when.add_argument("--tt", type=options.finite_float, metavar="JD", help="TT Julian date")
    when.add_argument(
        "--ut1",
        type=options.finite_float,
        metavar="JD",
        help="UT1 Julian date; with --tt, both scales as given (any date the file covers)",
    )
    options.add_site(p)
    options.add_common(p)
    p.add_argument("--all", action="store_true", help="include bodies below the horizon")
    p.add_argument("--format", choices=["table", "csv", "json"], default="table")
    p.add_argument(
        "--chart",
        type=pathlib.Path,
        metavar="FILE",
        help="also draw an all-sky chart, FILE.png or FILE.svg",
    )
    p.add_argument(
        "--stars",
        type=pathlib.Path,
        metavar="PATH",
        help="a star catalog in the format of the bright-star list "
        f"{stars.DEFAULT_CATALOG} (default: the Hipparcos catalogue)",
    )
    add_options(p)
    from . import smallbody

    smallbody.add_sky_options(p)
    p.add_argument(
        "--events",
        action="store_true",
        help="also the next rise and set of each body listed, and the next event "
        "of each kind for the Sun, the Moon and the planets listed (phenomena, "
        "phases, seasons, eclipses and occultations seen from the site)",
    )
    from . import passes

    passes.add_sky_option(p)
    p.set_defaults(run=command)


def command(args) -> int:
    from .. import sky, timescales
    from ..places import Session

    site = options.site_of(args)
    if args.chart is not None:
        from .. import chart

        chart.check_path(args.chart)  # its format, before the ephemeris is read
    obs = Session(options.ephemeris_path(args), site)
    options.check_instant_options(args, obs)
    instant = options.instant(args)
    options.check_delta_t(
        instant.delta_t,
        "--delta-t"
        if getattr(args, "delta_t", None) is not None
        else "--tt and --ut1"
        if instant.utc_jd is None
        else "the instant",
        instant.tt_jd,
    )
    catalog, listed_to = hipparcos.sky_stars(args.stars, args.stars_to, chart_extra(args))
    with obs:
        everything = sky.compute(obs, instant, catalog, args.refraction, True)
        if args.elements:  # asteroids and comets above the horizon, brightest first
            from . import smallbody

            small = smallbody.sky_entries(args, obs, sky.time_of(instant), args.refraction)
    entries = listed(everything, listed_to, args.all)
    if args.elements:
        entries += small
    if getattr(args, "events", False):
        from . import events

        next_events = events.sky_next(args, site, instant, entries, catalog)
        next_of_each = events.sky_upcoming(args, site, instant, entries)
    if getattr(args, "tle", None) is not None:
        from . import passes

        satellites_up = passes.sky_satellites(args, site, instant)
    if instant.warning:
        print(instant.warning, file=sys.stderr)
    zone = f" ({args.tz})" if args.tz and instant.utc_jd is not None else ""
    title = (
        f"{when(instant, args)}{zone}  {site.lat_deg:+.4f}° {site.lon_deg:+.4f}° "
        f"{site.height_m:g} m"
    )
    if args.chart is not None:
        from .. import chart

        save_chart(
            entries,
            everything,
            args,
            title,
            satellites_up if getattr(args, "tle", None) is not None else (),
        )
    if args.format == "json":
        document = {
            "instant": timescales.as_json(instant),
            "site": {
                "lat_deg": site.lat_deg,
                "lon_deg": site.lon_deg,
                "height_m": site.height_m,
                "temp_c": site.temperature_C,
                "pressure_mbar": site.pressure_mbar,
            },
            "refraction": args.refraction,
            "model": args.model,
            "bodies": [
                {
                    "name": e.name,
                    "kind": e.kind,
                    "ra_h": e.ra_h,
                    "dec_deg": e.dec_deg,
                    "dist_au": e.dist_au,
                    "alt_deg": e.alt_deg,
                    "az_deg": e.az_deg,
                    "magnitude": e.magnitude,
                    **json_fields(e),
                }
                for e in entries
            ],
        }
        if getattr(args, "events", False):
            document["events"] = next_events
            document["next_of_each_kind"] = next_of_each
        if getattr(args, "tle", None) is not None:
            document["satellites"] = satellites_up
        sys.stdout.write(json.dumps(document, indent=2) + "\n")
    elif args.format == "csv":
        headers = [
            "name",
            "kind",
            "ra_h",
            "dec_deg",
            "dist_au",
            "alt_deg",
            "az_deg",
            "magnitude",
            "illuminated",
            "hip",
        ]
        sys.stdout.write(
            output.csv_text(
                *models.with_column(
                    headers,
                    [
                        [
                            e.name,
                            e.kind,
                            e.ra_h,
                            e.dec_deg,
                            e.dist_au,
                            e.alt_deg,
                            e.az_deg,
                            e.magnitude,
                            e.illuminated,
                            e.hip,
                        ]
                        for e in entries
                    ]
                    + (
                        [
                            [
                                r["name"],
                                "satellite",
                                r["ra_h"],
                                r["dec_deg"],
                                r["range_km"] / AU_KM,
                                r["alt_deg"],
                                r["az_deg"],
                                r["magnitude"],
                                None,
                                None,
                            ]
                            for r in satellites_up
                        ]
                        if getattr(args, "tle", None) is not None
                        else []
                    ),
                    args.model,
                )
            )
        )
    else:
        sys.stdout.write(
            f"{title}  {timescales.describe(instant)}  "
            f"refraction {args.refraction}  model {args.model}\n"
        )
        rows = [
            [
                e.name,
                output.hms(e.ra_h),
                output.dms(e.dec_deg),
                "" if e.dist_au is None else f"{e.dist_au:.6f}",
                f"{e.alt_deg:+.2f}",
                f"{e.az_deg:.2f}",
                "" if e.magnitude is None else f"{e.magnitude:.2f}",
                lit_text(e),
            ]
            for e in entries
        ]
        sys.stdout.write(
            output.table(
                [
                    "Body",
                    "RA (h m s)",
                    "Dec (d m s)",
                    "Dist (AU)",
                    "Alt (°)",
                    "Az (°)",
                    "Mag",
                    "Lit",
                ],
                rows,
                right={3, 4, 5, 6, 7},
            )
        )
        if getattr(args, "events", False):
            sys.stdout.write(events.sky_next_text(next_events, args))
            sys.stdout.write(events.sky_upcoming_text(next_of_each, args))
        if getattr(args, "tle", None) is not None:
            sys.stdout.write(passes.sky_satellites_text(satellites_up))
    return 0
