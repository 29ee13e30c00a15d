# SPDX-License-Identifier: MIT
"""``talvex events``: rising, setting and transit, twilight, the Moon's
phases, equinoxes and solstices for a site and a span, from the almanac
(:mod:`talvex.almanac`); and with ``--kinds`` the planets' phenomena, the
Moon's perigee, apogee, nodes and greatest declinations, the eclipses and
the occultations seen from the site (:mod:`talvex.phenomena`,
:mod:`talvex.eclipses`, :mod:`talvex.occultations`), whose rows carry
``details`` (their values and contacts, units in the names).

    talvex events moon mars --start 2026-12-01 --stop 2027-01-01 --site Paris
    talvex events --kinds twilight,phases --start 2026-06-01 --stop 2026-07-01 --format json

Each row is an event: ``body``, ``event`` (rise, set, transit,
lower_transit, civil_dawn ... astronomical_dusk, new_moon ... last_quarter,
march_equinox ... december_solstice), ``state`` ("crossing"; or "above" /
"below" on a day the event does not happen because the body stays above or
below its threshold: the row's time is then its lowest or highest point),
``utc`` (ISO 8601, milliseconds), ``local`` (on the clocks of ``--tz``,
when given), ``tt_jd``, ``alt_deg`` and ``az_deg`` (geometric, for the
site's events).
"""

from __future__ import annotations

import argparse
import json
import sys

from ..errors import TalvexError
from ..upcoming import MOON_KINDS, PLANET_KINDS, SKY_KINDS
from . import options

KINDS = ("rise", "set", "transit", "twilight", "phases", "seasons")
#: Kinds of the phenomena, eclipses and occultations (their event names):
#: the planets' for the planets named (all seven when none is), the
#: Moon's, the eclipses (a solar eclipse with its circumstances at the
#: site), and the occultations by the Moon seen from the site (Hipparcos
#: stars to magnitude 7 and the planets).
ALL_KINDS = KINDS + PLANET_KINDS + MOON_KINDS + SKY_KINDS
_FIELDS = ["body", "event", "state", "utc", "local", "tt_jd", "alt_deg", "az_deg"]
_DESCRIPTION = """\
Events from --start to --stop (UTC unless --tz; the stop excluded) at the
site: rise, set and transit of the bodies named (sun, moon, a planet, a
star by name; default the Sun and the Moon), twilight (the Sun's centre
at -6, -12, -18 degrees), the Moon's phases and the equinoxes and
solstices. The Sun rises and sets with its centre at -0°50' (geometric),
the Moon with its upper limb (topocentric, its semi-diameter less 34' of
refraction), planets and stars with their centre at -0°34'. Days without a
rising or setting (circumpolar, or below the horizon all day) are rows
with state "above" or "below". Times are to 0.1 s of each condition.

The other kinds: conjunction (state inferior or superior), opposition,
quadrature, greatest_elongation_east/west, station_retrograde/direct,
perihelion, aphelion of the planets named (all seven when none is);
perigee, apogee, ascending_node, descending_node, greatest_declination of
the Moon; lunar_eclipse and solar_eclipse (with the circumstances at the
site); occultation: the Moon passing a Hipparcos star to magnitude 7 or a
planet, seen from the site (the Moon above the horizon at a contact).
"""


def _kinds(text: str) -> tuple[str, ...]:
    chosen = tuple(k.strip() for k in text.split(",") if k.strip())
    unknown = [k for k in chosen if k not in ALL_KINDS]
    if unknown or not chosen:
        raise argparse.ArgumentTypeError(f"--kinds {text!r}: give some of {','.join(ALL_KINDS)}")
    return chosen


def add_parser(sub) -> None:
    """Registers ``events`` on the command line's subparsers."""

    p = sub.add_parser(
        "events",
        help="rise, set, transit, twilight, Moon phases, seasons",
        description=_DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument(
        "bodies",
        nargs="*",
        metavar="BODY",
        help="sun, moon, a planet, or a star's name (default: sun moon)",
    )
    p.add_argument("--start", required=True, metavar="ISO", help="first instant (UTC unless --tz)")
    p.add_argument("--stop", required=True, metavar="ISO", help="end of the span, excluded")
    p.add_argument(
        "--kinds",
        type=_kinds,
        default=("rise", "set", "transit"),
        metavar="K,K",
        help="some of " + ",".join(ALL_KINDS) + " (default rise,set,transit)",
    )
    p.add_argument(
        "--lower-transit", action="store_true", help="also the lower transits (hour angle 12 h)"
    )
    p.add_argument(
        "--dip",
        action="store_true",
        help="lower the horizon of rise and set by the dip of the sea horizon at the "
        "site's --height (1.76' x sqrt(metres))",
    )
    options.add_zone_option(p)
    options.add_site(p)
    options.add_common(p)
    p.add_argument("--format", choices=["table", "csv", "json"], default="table")
    p.add_argument(
        "--stars",
        metavar="PATH",
        help="a star catalog in the format of the bright-star list, for the stars "
        "named (default: the Hipparcos catalogue)",
    )
    p.set_defaults(run=run)


def _targets(names, stars_path):
    """Body names or numbers, and one-star collections for stars."""
    from ..observer import body_number
    from ..starset import Stars
    from ..statuses import UnknownBodyError

    out = []
    for name in names:
        try:
            number = body_number(name)
        except UnknownBodyError:
            from ..data import hipparcos  # here: the Sun, the Moon and the planets need none

            star = hipparcos.resolve(name, stars_path)
            if not hasattr(star, "promora"):
                raise TalvexError(f"cannot find rise and set of {name!r}") from None
            out.append(
                Stars.from_catalog_units(
                    [star.ra_h],
                    [star.dec_deg],
                    [star.promora],
                    [star.promodec],
                    [star.parallax],
                    [star.radialvelocity],
                    names=[star.name],
                )
            )
            continue
        if number == 3:
            raise TalvexError("the Earth does not rise: name the Sun, the Moon, a planet or a star")
        out.append(number)
    return out


def run(args) -> int:
    import talvex

    from .. import almanac, localtime

    site = options.site_of(args)
    localtime.zone(args.tz)  # an unknown zone is refused before any work
    names = list(args.bodies) or ["sun", "moon"]
    targets = _targets(names, args.stars)
    with options.open_ephemeris(args) as eph:
        ts = options.timescale(args, "tell")
        t0, t1 = options.read_span(args, eph, ts)
        obs = talvex.Observer(eph, site)
        almanac_kinds = tuple(k for k in args.kinds if k in KINDS)
        found = (
            almanac.events(
                obs, targets, t0, t1, almanac_kinds, lower_transit=args.lower_transit, dip=args.dip
            )
            if almanac_kinds
            else []
        )
        found += _phenomena(obs, names if args.bodies else [], t0, t1, args.kinds)
        found.sort(key=lambda e: e.tt1 + e.tt2)
    rows = _rows(found, args.tz, ts)
    if args.format == "json":
        document = {
            "site": {"lat_deg": site.lat_deg, "lon_deg": site.lon_deg, "height_m": site.height_m},
            "start": t0.utc_iso(3),
            "stop": t1.utc_iso(3),
            "kinds": list(args.kinds),
            "time_zone": args.tz,
            "model": obs.model,
            "events": [
                {
                    **{k: r[k] for k in _FIELDS},
                    **({"details": r["details"]} if "details" in r else {}),
                }
                for r in rows
            ],
        }
        sys.stdout.write(json.dumps(document, indent=2) + "\n")
    elif args.format == "csv":
        from ..models import with_column
        from ..output import csv_text

        sys.stdout.write(
            csv_text(*with_column(_FIELDS, [[r[k] for k in _FIELDS] for r in rows], obs.model))
        )
    else:
        sys.stdout.write(_text(rows, site, args, t0, t1, obs.model))
    return 0


def _rows(found, zone, ts) -> list[dict]:
    """The rows of events, their times formatted in one call of the time
    scale: UTC to the millisecond, and the same instant, rounded the same,
    on the clock of ``zone``."""
    from .. import localtime

    if not found:
        return []
    times = ts.tt_jd([e.tt1 for e in found], [e.tt2 for e in found])
    texts = times.utc_iso(3).tolist()
    rows = [
        {
            "body": e.body,
            "event": e.event,
            "state": e.state,
            "utc": utc,
            "local": None if zone is None else localtime.display_label(utc, zone),
            "tt_jd": e.tt_jd,
            "alt_deg": e.alt_deg,
            "az_deg": e.az_deg,
        }
        for e, utc in zip(found, texts, strict=True)
    ]
    # The phenomena's details, their contacts' TT dates as UTC (one call).
    contact = [
        (j, key)
        for j, e in enumerate(found)
        for key in getattr(e, "details", {})
        if key.endswith("_tt_jd")
    ]
    utc = (
        ts.tt_jd([found[j].details[key] for j, key in contact]).utc_iso(3).tolist()
        if contact
        else []
    )
    for j, e in enumerate(found):
        if hasattr(e, "details"):
            rows[j]["details"] = {k: v for k, v in e.details.items() if not k.endswith("_tt_jd")}
    for (j, key), text in zip(contact, utc, strict=True):
        rows[j]["details"][key[: -len("_tt_jd")] + "_utc"] = text
    return rows


def _phenomena(obs, named, t0, t1, kinds) -> list:
    """The phenomena, eclipses and occultations of ``kinds`` in [t0, t1):
    those of the planets in ``named`` (all seven when it names none), the
    Moon's, the eclipses (each solar one with its circumstances at the
    site) and the occultations seen from the site."""
    from .. import eclipses, phenomena, upcoming
    from ..bodies import BODY_NAMES

    eph = obs.eph
    out: list = []
    known = [BODY_NAMES[n] for n in phenomena.PLANETS]
    planets = [n.lower() for n in named if n.lower() in known] or known
    wanted = set(kinds)
    if wanted & set(PLANET_KINDS):
        for planet in planets:
            found = phenomena.sun_conjunctions(eph, planet, t0, t1)
            if planet in ("mercury", "venus"):
                found += phenomena.greatest_elongations(eph, planet, t0, t1)
            found += phenomena.stations(eph, planet, t0, t1)
            found += phenomena.apsides(eph, planet, t0, t1)
            out += [e for e in found if e.event in wanted]
    if wanted & {"perigee", "apogee"}:
        out += [e for e in phenomena.moon_apsides(eph, t0, t1) if e.event in wanted]
    if wanted & {"ascending_node", "descending_node"}:
        out += [e for e in phenomena.moon_nodes(eph, t0, t1) if e.event in wanted]
    if "greatest_declination" in wanted:
        out += phenomena.moon_declinations(eph, t0, t1)
    if "lunar_eclipse" in wanted:
        out += eclipses.lunar_eclipses(eph, t0, t1)
    if "solar_eclipse" in wanted:
        for e in eclipses.solar_eclipses(eph, t0, t1):
            e.details.update(
                upcoming.local_details(eclipses.local_circumstances(eph, obs.site, e.t))
            )
            out.append(e)
    if "occultation" in wanted:
        out += upcoming.seen_occultations(obs, t0, t1)
    return out


def _note(r) -> str:
    details = r.get("details")
    if details is not None:
        return _detail_note(r, details)
    if r["state"] == "crossing":
        return ""
    what = "twilight" if r["event"].endswith(("_dawn", "_dusk")) else "horizon"
    if r["state"] == "above":
        return (
            "circumpolar: stays up (lowest at this time)"
            if what == "horizon"
            else "the Sun stays above this twilight's depth (lowest at this time)"
        )
    return (
        "does not rise (highest at this time)"
        if what == "horizon"
        else "the Sun stays below this twilight's depth (highest at this time)"
    )


def _detail_note(r, d) -> str:
    """A short note of a phenomenon's details for the table."""
    parts = []
    if r["state"] not in ("crossing", None):
        parts.append(r["state"])
    if "other" in d:
        parts.append(d["other"])
    for key, label, unit in (
        ("elongation_deg", "elongation", "°"),
        ("separation_deg", "separation", "°"),
        ("dec_deg", "dec", "°"),
        ("umbral_magnitude", "umbral mag", ""),
        ("magnitude", "mag", ""),
        ("distance_km", "", " km"),
    ):
        if key in d and d[key] is not None:
            value = d[key]
            text = (
                f"{value:.0f}"
                if key == "distance_km"
                else f"{value:.3f}"
                if "mag" in key
                else f"{value:.2f}"
            )
            parts.append(f"{label} {text}{unit}".strip())
    if r["event"] == "solar_eclipse":
        parts.append(
            "not seen from the site"
            if d.get("local_type") is None
            else f"{d['local_type']} here, magnitude {d['local_magnitude']:.3f}, "
            f"Sun at {d['local_max_sun_alt_deg']:+.0f}°"
        )
    if r["event"] == "occultation":
        parts.append(
            f"disappears {d['disappearance_utc'][11:19]} UTC PA "
            f"{d['disappearance_pa_deg']:.0f}°, reappears "
            f"{d['reappearance_utc'][11:19]} UTC, Moon at "
            f"{d['disappearance_moon_alt_deg']:+.0f}°"
        )
    if "constellation" in d:
        parts.append(f"in {d['constellation']}")
    return ", ".join(parts)


def _text(rows, site, args, t0, t1, model: str) -> str:
    from ..output import table

    # Before 1961 there was no UTC: the times are UT1 (written without "Z").
    when = (
        "Local"
        if args.tz
        else ("UTC" if all(r["utc"].endswith("Z") for r in rows) else "UTC (UT1 before 1961)")
    )
    header = (
        f"events {t0.utc_iso(0)} to {t1.utc_iso(0)} at {site.lat_deg:+.4f}° "
        f"{site.lon_deg:+.4f}° {site.height_m:g} m, model {model}"
        + (f", times in {args.tz}" if args.tz else "")
        + "\n"
    )
    cells = []
    for r in rows:
        shown = r["local"] if args.tz else r["utc"]
        cells.append(
            [
                shown,
                r["body"],
                r["event"],
                "" if r["alt_deg"] is None else f"{r['alt_deg']:+.3f}",
                "" if r["az_deg"] is None else f"{r['az_deg']:.2f}",
                _note(r),
            ]
        )
    return header + table([when, "Body", "Event", "Alt (°)", "Az (°)", "Note"], cells, right={3, 4})


# -- talvex sky --events --------------------------------------------------------------

#: How far ahead ``talvex sky --events`` looks for the next rise and set:
#: a lunar day (24 h 50 m on average, up to 25 h 40 m at high latitude) and
#: a margin.
SKY_WINDOW_D = 1.1


def sky_next(args, site, instant, entries, catalog) -> list[dict]:
    """The next rise and set (or the row saying there is none) of each body
    and star of the ``talvex sky`` listing, within :data:`SKY_WINDOW_D` of
    its instant: rows as ``talvex events --format json`` writes them."""
    import talvex

    from .. import almanac
    from ..starset import Stars

    if args.format == "csv":
        raise TalvexError("--events goes with --format table or json, not csv")
    stars_by_name = {s.name: s for s in catalog}
    with options.open_ephemeris(args) as eph:
        ts = options.timescale(args, "quiet")  # the listing's own header says them already
        t0 = ts.tt_jd(instant.tt_jd)
        t1 = ts.tt_jd(instant.tt_jd + SKY_WINDOW_D)
        obs = talvex.Observer(eph, site)
        rows = []
        for entry in entries:
            if entry.kind == "star":
                star = stars_by_name.get(entry.name)
                if star is None:
                    continue
                target = Stars.from_catalog_units(
                    [star.ra_h],
                    [star.dec_deg],
                    [star.promora],
                    [star.promodec],
                    [star.parallax],
                    [star.radialvelocity],
                    names=[star.name],
                )
            else:
                target = entry.name.lower()
            found = almanac.risings_and_settings(obs, target, t0, t1)
            chosen = []
            for event in ("rise", "set"):
                first = next((e for e in found if e.event == event), None)
                if first is None:  # stays up or down: the row of the other event says so
                    first = next((e for e in found if not e.occurs), None)
                if first is not None and first not in chosen:
                    chosen.append(first)
            for row in _rows(sorted(chosen, key=lambda e: e.tt_jd), args.tz, ts):
                row["body"] = entry.name
                rows.append(row)
    return rows


def sky_upcoming(args, site, instant, entries) -> list[dict]:
    """The next event of each kind after the ``talvex sky`` instant for the
    Sun, the Moon and the planets of its listing (:mod:`talvex.upcoming`):
    the planets' phenomena, the Moon's, its phases, the seasons, and the
    eclipses and occultations seen from the site, as rows of ``talvex
    events --format json`` named as the listing names the bodies."""
    import talvex

    from .. import upcoming

    names = {e.name.lower(): e.name for e in entries if e.kind != "star"}
    bodies = [n for n in names if n in upcoming.BODIES]
    if not bodies:
        return []
    with options.open_ephemeris(args) as eph:
        ts = options.timescale(args, "quiet")
        found = upcoming.next_events(talvex.Observer(eph, site), ts.tt_jd(instant.tt_jd), bodies)
        rows = _rows(found, args.tz, ts)
    for row in rows:
        row["body"] = names.get(row["body"], row["body"])
    return rows


def sky_upcoming_text(rows, args) -> str:
    """The rows of :func:`sky_upcoming` as the text after the listing."""
    from ..output import table

    cells = [[r["local"] if args.tz else r["utc"], r["body"], r["event"], _note(r)] for r in rows]
    return "\nnext of each kind (eclipses and occultations seen from the site)\n" + table(
        ["Local" if args.tz else "UTC", "Body", "Event", "Note"], cells
    )


def sky_next_text(rows, args) -> str:
    """The rows of :func:`sky_next` as the text after the listing."""
    from ..output import table

    cells = [[r["local"] if args.tz else r["utc"], r["body"], r["event"], _note(r)] for r in rows]
    return (
        "\nnext rise and set (the Sun at -0°50', the Moon's upper limb, others at -0°34')\n"
        + table(["Local" if args.tz else "UTC", "Body", "Event", "Note"], cells)
    )
