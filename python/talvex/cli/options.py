# SPDX-License-Identifier: MIT
"""The options every command shares, each read in one place: the parser's
own error handling; the site (--site or --lat/--lon/--height, the air) and
its one check; the ephemeris file, opened with one advice for a file that
cannot be used; the time scales; the dates of --date, --start and --stop
(read in --tz by the library's one ISO 8601 reader, leap seconds and signed
years included) and the instant they give. Output paths are checked by the
library's one check (:mod:`talvex.output_files`), which the chart and the
catalog writers make.

The sites, pathlib and dataclasses load when a command adds or reads the
options that need them, so that ``talvex jd`` and ``cal`` start without
them."""

from __future__ import annotations

import argparse
import math
import os
import re
import sys

from ..constants import DAY_S, MJD_ZERO
from ..errors import TalvexError

#: typing.TYPE_CHECKING without importing typing, which ``talvex jd`` and
#: ``cal`` do not otherwise load (type checkers take the name as theirs).
TYPE_CHECKING = False
if TYPE_CHECKING:
    import pathlib
    from collections.abc import Callable
    from typing import Literal, overload

    from ..sites import Site
    from ..timescales import Instant

#: The site's fields by the options that give them, for the messages.
SITE_OPTIONS = {
    "lat_deg": "--lat",
    "lon_deg": "--lon",
    "height_m": "--height",
    "temperature_C": "--temp",
    "pressure_mbar": "--pressure",
    "humidity": "--humidity",
    "wavelength_um": "--wavelength",
}


def terminal_columns() -> int:
    """The width of the help text's terminal: $COLUMNS when it is a positive
    whole number, else the terminal of stdout, else 80 (the rule of
    shutil.get_terminal_size, read here because shutil, with the compressors
    it imports, costs more at start than the rest of ``talvex jd``)."""
    try:
        columns = int(os.environ["COLUMNS"])
    except (KeyError, ValueError):
        columns = 0
    if columns > 0:
        return columns
    try:
        return os.get_terminal_size(sys.__stdout__.fileno()).columns or 80  # type: ignore[union-attr]
    except (AttributeError, ValueError, OSError):  # no stdout, or not a terminal
        return 80


_SIZED: dict[type, type] = {}


def _sized(formatter: type) -> type:
    """``formatter`` (an argparse help formatter class) as wide as
    :func:`terminal_columns` says, less argparse's margin of 2, when no
    width is given."""
    if formatter not in _SIZED:

        class Sized(formatter):
            def __init__(self, prog, indent_increment=2, max_help_position=24, width=None):
                if width is None:
                    width = terminal_columns() - 2
                super().__init__(prog, indent_increment, max_help_position, width)

        Sized.__name__ = Sized.__qualname__ = formatter.__name__
        _SIZED[formatter] = Sized
    return _SIZED[formatter]


class Parser(argparse.ArgumentParser):
    """argparse that reports a malformed command in one line, and takes a
    value that starts with a minus and a digit (-1e7, -1d, -0001-01-01) as
    the value of an option, as it takes -1 and -1.5; its help as wide as
    the terminal (:func:`terminal_columns`)."""

    def __init__(self, *args, **kwargs):
        kwargs["formatter_class"] = _sized(kwargs.get("formatter_class", argparse.HelpFormatter))
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-\.?\d")

    def error(self, message):  # noqa: D401 - argparse's hook
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def checked_number(
    noun: str = "number",
    whole: bool = False,
    within: tuple[int, int] | None = None,
    label: str = "value",
) -> Callable[[str], float]:
    """An argparse type for a number option: the text read as a finite
    float (or, ``whole``, an int), and with ``within`` one in that closed
    range; else one line that names what was wanted ("'x' is not a
    ``noun``", "'nan' is not a finite ``noun``", "``label`` 0 is not
    within 1-65535")."""

    def read(text: str) -> float:
        try:
            value: float = int(text) if whole else float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a {noun}") from None
        if not whole and not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"{text!r} is not a finite {noun}")
        if within is not None and not within[0] <= value <= within[1]:
            raise argparse.ArgumentTypeError(
                f"{label} {value} is not within {within[0]}-{within[1]}"
            )
        return value

    return read


#: A finite float: the type of most number options.
finite_float = checked_number()


# -- shared option groups ----------------------------------------------------------


def add_site(
    parser: argparse.ArgumentParser,
    refraction: bool = True,
    title: str = "site (default: Greenwich; --site NAME also sets the time zone of "
    "dates, unless --tz)",
) -> None:
    """The site options; with ``refraction`` also --refraction and the air
    of the refco refraction (--humidity, --wavelength)."""
    from .. import sites

    group = parser.add_argument_group(title)
    add_site_name(group)
    d = sites.GREENWICH
    group.add_argument(
        "--lat",
        type=finite_float,
        metavar="DEG",
        help=f"latitude, degrees north (default {d.lat_deg}, Greenwich)",
    )
    group.add_argument(
        "--lon",
        type=finite_float,
        metavar="DEG",
        help=f"longitude, degrees east (default {d.lon_deg:g}, Greenwich)",
    )
    group.add_argument(
        "--height",
        type=finite_float,
        metavar="M",
        help=f"height above sea level, metres (default 0 with --lat or --lon, "
        f"else Greenwich's {d.height_m:g})",
    )
    group.add_argument(
        "--temp",
        type=finite_float,
        default=d.temperature_C,
        metavar="C",
        help=f"air temperature, degrees Celsius (default {d.temperature_C:g})",
    )
    group.add_argument(
        "--pressure",
        type=finite_float,
        default=d.pressure_mbar,
        metavar="MBAR",
        help=f"air pressure, millibars (default {d.pressure_mbar:g})",
    )
    if not refraction:
        return
    from ..places import REFRACTION  # here: talvex jd and cal need none of the places

    group.add_argument(
        "--refraction",
        choices=list(REFRACTION),
        default="standard",
        help="refraction of altitudes: none, a standard atmosphere, the "
        "site's --temp and --pressure, or refco (A tan z + B tan^3 z from "
        "--temp, --pressure, --humidity and --wavelength; iau2006 models "
        "only) (default standard)",
    )
    group.add_argument(
        "--humidity",
        type=finite_float,
        default=d.humidity,
        metavar="RH",
        help=f"relative humidity 0-1, for --refraction refco (default {d.humidity:g})",
    )
    group.add_argument(
        "--wavelength",
        type=finite_float,
        default=d.wavelength_um,
        metavar="UM",
        help=f"wavelength, micrometres (above 100: radio), for --refraction "
        f"refco (default {d.wavelength_um:g})",
    )


def add_common(parser: argparse.ArgumentParser) -> None:
    import pathlib

    from .. import models

    parser.add_argument(
        "--ephemeris",
        type=pathlib.Path,
        metavar="PATH",
        help="the ephemeris file (any DE number) or its directory (default: "
        "$TALVEX_EPHEMERIS, else $XDG_DATA_HOME/talvex/JPLEPH)",
    )
    times = parser.add_argument_group(
        "time scales (default: leap seconds, UT1 - UTC and the pole from the IERS files of "
        "astropy-iers-data; Delta T from a historical model outside them)"
    )
    times.add_argument(
        "--eop",
        choices=["iers", "none"],
        default="iers",
        help="Earth orientation: the IERS series, or none (UT1 = UTC and no "
        "polar motion, as before the series were read)",
    )
    times.add_argument(
        "--dut1",
        type=finite_float,
        metavar="SECONDS",
        help="UT1 - UTC in seconds for every UTC date, instead of the series",
    )
    times.add_argument(
        "--polar-motion",
        type=finite_float,
        nargs=2,
        metavar=("X", "Y"),
        help="the pole's x and y in arcseconds, instead of the series",
    )
    parser.add_argument(
        "--model",
        choices=list(models.MODELS),
        default=models.default_model(),
        help="the model of the Earth's orientation and of the places: iau2006 "
        "(IAU 2006/2000A, IERS Conventions 2010; places of date on the true "
        "equator and equinox), iau2006-cirs (the same on the CIRS) or "
        "classical (IAU 1976/1980) (default %(default)s)",
    )
    times.add_argument(
        "--delta-t",
        type=finite_float,
        metavar="SECONDS",
        help="TT - UT1 in seconds for every date, instead of the series and the "
        "model; the dates given are then read as TT",
    )


if TYPE_CHECKING:

    @overload
    def site_of(args, optional: Literal[False] = False) -> Site: ...
    @overload
    def site_of(args, optional: bool) -> Site | None: ...


def site_of(args, optional: bool = False) -> Site | None:
    """The site of --site, or of --lat, --lon and --height (0 m when only
    --lat or --lon is given), or Greenwich (None with ``optional``), checked
    (:func:`talvex.sites.check_site_values`: the ranges of every value); a name
    and coordinates together are refused, as one would be dropped."""
    from .. import sites

    given = [
        f"--{name} {value:g}"
        for name, value in (("lat", args.lat), ("lon", args.lon), ("height", args.height))
        if value is not None
    ]
    if getattr(args, "site", None) is not None and given:
        raise TalvexError(
            f"give --site {args.site} or {' '.join(given)}, not both: the site's "
            "name fixes its latitude, longitude and height"
        )
    d = sites.GREENWICH
    placed = args.lat is not None or args.lon is not None
    if optional and not placed and getattr(args, "site", None) is None:
        return None
    values = {
        "lat_deg": d.lat_deg if args.lat is None else args.lat,
        "lon_deg": d.lon_deg if args.lon is None else args.lon,
        "height_m": (0.0 if placed else d.height_m) if args.height is None else args.height,
        "temperature_C": args.temp,
        "pressure_mbar": args.pressure,
        "humidity": getattr(args, "humidity", d.humidity),
        "wavelength_um": getattr(args, "wavelength", d.wavelength_um),
    }
    sites.check_site_values(values, SITE_OPTIONS)
    return site_for(args, sites.Site(**values))


def site_zone(args) -> None:
    """--site NAME sets --tz to the site's zone (as ``talvex sites`` lists
    it) for the dates read and shown, unless --tz is given."""
    if getattr(args, "site", None) is None or not hasattr(args, "tz") or args.tz is not None:
        return
    from .. import sites

    zone = sites.find(args.site).zone
    if zone:
        args.tz = zone


def instant(args) -> Instant:
    from .. import timescales

    explicit = args.tt is not None or args.ut1 is not None
    if explicit and (args.date is not None or args.jd is not None):
        raise TalvexError("give the instant once: --date or --jd (UTC), or --tt/--ut1")
    if args.date is not None and args.jd is not None:
        raise TalvexError("give the instant once: --date or --jd, not both")
    if args.tt is not None and args.ut1 is not None and args.delta_t is not None:
        raise TalvexError("--tt and --ut1 fix TT - UT1 already: leave out --delta-t")
    ts = timescale(args)
    if args.tt is not None:
        return timescales.from_tt(args.tt, args.ut1, ts=ts)
    if args.ut1 is not None:
        return timescales.from_ut1(args.ut1, ts=ts)
    if args.date is not None:
        moment = read_date(args.date, "--date", args)
        t = time_at(ts, moment, reads_tt(args))
        label = moment_text(moment, reads_tt(args)) if reads_tt(args) else None
        return timescales.instant_of(t, ts, label)
    if args.jd is not None:
        if args.delta_t is not None:
            return timescales.from_tt(args.jd, ts=ts)
        return timescales.from_utc(args.jd, ts=ts)
    return timescales.now(ts=ts)


def timescale(args, warnings: str = "keep"):
    """The time scale the time-scale options ask for (a
    :class:`talvex.timelib.Timescale`). Its warnings (an expired
    leap-second list, dates beyond the IERS series) are kept in
    ``.warnings`` for :func:`say_warnings` ("keep"), told at once in one
    line each ("tell"), or dropped ("quiet", where another output says them
    already)."""
    from .. import timescales

    polar = tuple(args.polar_motion) if args.polar_motion is not None else None
    ts = timescales.make_timescale(args.eop, args.dut1, args.delta_t, polar)
    if warnings == "tell":
        ts.warn = warn
    elif warnings == "quiet":
        ts.warn = lambda message: None
    return ts


def warn(message: str) -> None:
    """A warning on stderr, in one line."""
    print("talvex: warning: " + " ".join(str(message).split()), file=sys.stderr)


def say_warnings(ts) -> None:
    """The warnings a time scale of :func:`timescale` kept, told once."""
    for message in getattr(ts, "warnings", ()):
        warn(message)
    ts.warnings = []


#: Days beyond the file's ends that a Julian date option may lie before the
#: time-scale arithmetic (UTC, TT and UT1 differ by far less).
OPTION_MARGIN_DAYS = 1.0


def check_delta_t(seconds: float, what: str, tt_jd: float) -> None:
    """An error unless TT - UT1 = ``seconds`` (from ``what``) lies near the
    model's Delta T at TT ``tt_jd`` (:func:`talvex.delta_t.check_given`)."""
    from .. import delta_t

    delta_t.check_given(seconds, tt_jd, what)


def check_instant_options(args, obs) -> None:
    """Dates given on the command line lie near the ephemeris file's span
    before any time-scale arithmetic is done on them, so that an absurd
    number is refused as a date outside the file."""
    from .. import timescales

    tt, ut1 = getattr(args, "tt", None), getattr(args, "ut1", None)
    both = tt is not None and ut1 is not None  # then only TT needs the file
    given = [
        (f"--{name} {value!r}", value)
        for name, value in (
            ("jd", getattr(args, "jd", None)),
            ("tt", tt),
            ("ut1", None if both else ut1),
        )
        if value is not None
    ]
    if getattr(args, "date", None) is not None:
        given.append(
            (f"--date {args.date}", timescales.moment_jd(read_date(args.date, "--date", args)))
        )
    for label, jd in given:
        if not obs.start_jd - OPTION_MARGIN_DAYS <= jd <= obs.end_jd + OPTION_MARGIN_DAYS:
            obs.check_date(jd, label)
    if tt is not None and ut1 is not None:
        check_delta_t((tt - ut1) * DAY_S, "--tt and --ut1", tt)


def add_site_name(group) -> None:
    group.add_argument(
        "--site",
        metavar="NAME",
        help="an observatory or a city by name (talvex sites lists them): its "
        "latitude, longitude and height replace --lat, --lon and --height",
    )


def site_for(args, given):
    """The site of the command line: ``given`` (a :class:`talvex.Site`
    from --lat, --lon, --height, --temp, --pressure), its place replaced by
    that of ``--site NAME`` when one is named."""
    name = getattr(args, "site", None)
    if name is None:
        return given
    import dataclasses

    from .. import sites

    found = sites.find(name)
    if found.approximate:
        print(
            f"talvex: warning: the coordinates of {found.name} are approximate ({found.source}"
            "): give --lat, --lon and --height for a precise site",
            file=sys.stderr,
        )
    return dataclasses.replace(
        given, lat_deg=found.lat_deg, lon_deg=found.lon_deg, height_m=found.height_m
    )


def add_zone_option(parser: argparse.ArgumentParser) -> None:
    parser.add_argument(
        "--tz",
        metavar="ZONE",
        help="time zone of dates written without an offset, and of the times "
        "shown: an IANA name (Europe/Paris), or local for the system's "
        "(default UTC); it changes no computed place",
    )


# -- dates --------------------------------------------------------------------------


def reads_tt(args) -> bool:
    """Whether the dates given are TT: with --delta-t, UTC does not enter."""
    return getattr(args, "delta_t", None) is not None


def read_date(text: str, option: str, args) -> tuple[int, float]:
    """(day as integer MJD, seconds past its 0 h) of the value of a date
    option (``option`` names it in messages): ISO 8601 by the library's one
    reader, with a Z or an offset, else in --tz (UTC without it); or now,
    today, tonight, tomorrow. UTC, or TT with --delta-t. A leap second
    23:59:60 is kept as such (86400 seconds or more into its day); signed
    years (-0100-03-01) are read too."""
    from .. import timescales

    return timescales.read_moment(text, option, getattr(args, "tz", None), reads_tt(args))


def time_at(ts, moment: tuple[int, float], tt: bool):
    """The :class:`talvex.Time` of a moment of :func:`read_date` on the
    time scale ``ts``: UTC (a leap second is refused on a day without one),
    or TT with ``tt``."""
    from .. import timescales

    mjd, seconds = moment
    if tt:
        return ts.tt_jd(MJD_ZERO + float(mjd), seconds / DAY_S)
    return ts.utc(timescales.iso_text_of(mjd, seconds))


def moment_text(moment: tuple[int, float], tt: bool) -> str:
    """A moment as ISO 8601 text: UTC ending in Z, or marked TT."""
    from .. import timescales

    text = timescales.iso_text_of(*moment)
    return text[:-1] + " TT" if tt else text


#: Longest span of talvex events and passes (years of 366 days).
MAX_SPAN_YEARS = 200


def read_span(args, eph, ts):
    """The Times of --start and --stop (read by :func:`read_date`), refused
    in one line unless the stop is after the start, the span at most
    :data:`MAX_SPAN_YEARS` long, and both inside the ephemeris file ``eph``
    with a day to spare (judged from the dates alone, before any time-scale
    arithmetic on them)."""
    from .. import timescales

    start = read_date(args.start, "--start", args)
    stop = read_date(args.stop, "--stop", args)
    if not stop > start:  # (MJD, seconds): a leap second comes before the next day's 0 h
        raise TalvexError(f"--stop {args.stop} is not after --start {args.start}")
    jd = [timescales.moment_jd(start), timescales.moment_jd(stop)]
    if jd[1] - jd[0] > 366.0 * MAX_SPAN_YEARS:
        raise TalvexError(f"the span is longer than {MAX_SPAN_YEARS} years: give a shorter one")
    # TT - UTC is minutes at most within the file's centuries, and a day is
    # kept clear of each end.
    if jd[0] < eph.span.start_jd + 1.01 or jd[1] > eph.span.end_jd - 1.01:
        from ..ephemeris.layout import iso_date

        # The dates named are midnights inside those bounds: the first after
        # the start's, the last before the end's.
        first = math.ceil(eph.span.start_jd + 1.01 - 0.5) + 0.5
        last = math.floor(eph.span.end_jd - 1.01 - 0.5) + 0.5
        raise TalvexError(
            f"the span {args.start} to {args.stop} is not inside the ephemeris "
            f"{eph.path}: give dates from {iso_date(first)} to {iso_date(last)}"
        )
    tt = reads_tt(args)
    return time_at(ts, start, tt), time_at(ts, stop, tt)


# -- the ephemeris file -------------------------------------------------------------


def ephemeris_path(args) -> pathlib.Path:
    """The ephemeris file that --ephemeris (a file or its directory) or the
    default names, refused in one line when it is missing (with the command
    that builds it there) or not a regular file."""
    from ..places import resolve_ephemeris

    return resolve_ephemeris(getattr(args, "ephemeris", None))


def open_ephemeris(args):
    """The :class:`talvex.Ephemeris` of :func:`ephemeris_path`, opened. A
    file that cannot be used is refused with the library's one advice,
    which never writes over it (:data:`talvex.loader.NEW_FILE_ADVICE`)."""
    from ..loader import load

    return load(ephemeris_path(args))
