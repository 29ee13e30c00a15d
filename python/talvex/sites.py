# SPDX-License-Identifier: MIT
"""Observing sites by name: a few observatories, and the cities of the
system's time-zone table.

The cities are those of tzdata's ``zone1970.tab`` (else ``zone.tab``) in
``/usr/share/zoneinfo``: each zone's principal city, named by the last part
of the zone's name ("Europe/Paris" -> "Paris", "America/New_York" -> "New
York"), with its zone. Where the gazetteer of Debian's ``kstars-data``
(``/usr/share/kstars/citydb.sqlite``) holds the same city (the same name
within 50 km of the zone table's place), the city takes that gazetteer's
coordinates and height; the others keep the zone table's coordinates (ISO
6709, to the arc minute or second, for the zone's principal place rather
than the city's centre: up to tens of kilometres off) at sea level, and say
they are approximate (``approximate``; a one-line warning when used). The
zone's full name finds the city too. Names are compared without regard to
case, spaces or underscores; an unknown name is refused with the closest
ones.
"""

from __future__ import annotations

import contextlib
import dataclasses
import fnmatch
import functools
import math
import os
import pathlib
import re

from .errors import TalvexError

ZONEINFO = pathlib.Path("/usr/share/zoneinfo")
#: Debian's kstars-data gazetteer (``$TALVEX_CITYDB`` overrides).
CITYDB = pathlib.Path("/usr/share/kstars/citydb.sqlite")
#: How far (km) a gazetteer city of the zone city's name may lie from the
#: zone table's place to be taken as the same city.
SAME_CITY_KM = 50.0


#: The ranges (low, high, unit) :meth:`Site.check` holds each value to.
SITE_LIMITS = {
    "lat_deg": (-90.0, 90.0, "degrees, north positive"),
    "lon_deg": (-180.0, 360.0, "degrees, east positive"),
    "height_m": (-500.0, 100000.0, "metres above sea level"),
    "temperature_C": (-90.0, 60.0, "degrees Celsius"),
    "pressure_mbar": (0.0, 1200.0, "millibars"),
    "humidity": (0.0, 1.0, "(relative humidity)"),
    "wavelength_um": (0.1, 1.0e6, "micrometres"),
}


@dataclasses.dataclass(frozen=True)
class Site:
    """An observer on the Earth: geodetic latitude and longitude (degrees,
    north and east positive), height above sea level (metres), and the air's
    temperature (degrees Celsius) and pressure (millibars), which only the
    ``"site"`` and ``"refco"`` refractions read; the relative humidity (0-1)
    and the wavelength (micrometres) are read by ``"refco"`` alone."""

    lat_deg: float
    lon_deg: float
    height_m: float = 0.0
    temperature_C: float = 10.0
    pressure_mbar: float = 1010.0
    humidity: float = 0.5
    wavelength_um: float = 0.55

    def __post_init__(self) -> None:
        for field in dataclasses.fields(self):
            value = float(getattr(self, field.name))
            if not math.isfinite(value):
                raise ValueError(f"Site {field.name} must be finite, not {value}")
            object.__setattr__(self, field.name, value)
        if not -90.0 <= self.lat_deg <= 90.0:
            raise ValueError(f"Site lat_deg {self.lat_deg} lies outside -90 to 90 degrees")

    def as_tuple(self) -> tuple[float, float, float, float, float]:
        """(latitude, longitude, height, temperature, pressure), as the
        engine takes a site."""
        return (self.lat_deg, self.lon_deg, self.height_m, self.temperature_C, self.pressure_mbar)

    def check(self, names: dict[str, str] | None = None) -> "Site":
        """The site itself when every value lies in its range
        (:func:`check_site_values`), else TalvexError."""
        check_site_values(dataclasses.asdict(self), names)
        return self


def check_site_values(values: dict[str, float], names: dict[str, str] | None = None) -> None:
    """Nothing when each of the site's ``values`` (by field name) lies in
    its range of :data:`SITE_LIMITS` (a place on the Earth's surface or
    above it, an air the refraction models were made for), else TalvexError
    naming the first value out of range as ``names`` calls it (the field's
    name by default; the command line gives its options)."""
    for field, (low, high, unit) in SITE_LIMITS.items():
        value = values.get(field)
        if value is not None and not (math.isfinite(value) and low <= value <= high):
            name = (names or {}).get(field, field)
            raise TalvexError(f"{name} {value:g} is out of range: give {low:g} to {high:g} {unit}")


@dataclasses.dataclass(frozen=True)
class NamedSite:
    name: str
    lat_deg: float
    lon_deg: float  # east positive
    height_m: float
    zone: str  # the IANA time zone of the place
    source: str
    approximate: bool = False  # the zone table's coordinates, at sea level


#: Observatories at their published coordinates (geodetic latitude,
#: longitude east positive, height above sea level), rounded to about 0.0001
#: degree; ``source`` names the publisher.
OBSERVATORIES = (
    NamedSite(
        "Greenwich",
        51.4779,
        0.0,
        46.0,
        "Europe/London",
        "Royal Observatory Greenwich, Airy transit circle (the prime meridian); "
        "the command line's default site",
    ),
    NamedSite(
        "Paris Observatory",
        48.8363,
        2.3372,
        67.0,
        "Europe/Paris",
        "Observatoire de Paris, the Paris meridian 2 20 14 E, 48 50 11 N",
    ),
    NamedSite(
        "Mauna Kea",
        19.8207,
        -155.4681,
        4205.0,
        "Pacific/Honolulu",
        "Maunakea Observatories (University of Hawaii), summit 19 49 14 N 155 28 05 W",
    ),
    NamedSite(
        "Paranal",
        -24.6272,
        -70.4042,
        2635.0,
        "America/Santiago",
        "ESO, Very Large Telescope, 24 37 38 S 70 24 15 W, 2635 m",
    ),
    NamedSite(
        "La Silla",
        -29.2567,
        -70.7300,
        2400.0,
        "America/Santiago",
        "ESO, La Silla Observatory, 29 15 24 S 70 43 48 W, 2400 m",
    ),
    NamedSite(
        "Cerro Tololo",
        -30.1697,
        -70.8065,
        2207.0,
        "America/Santiago",
        "NOIRLab, Cerro Tololo Inter-American Observatory, 30 10 10.78 S 70 48 23.49 W",
    ),
    NamedSite(
        "Kitt Peak",
        31.9583,
        -111.5967,
        2096.0,
        "America/Phoenix",
        "NOIRLab, Kitt Peak National Observatory, 31 57 30 N 111 35 48 W",
    ),
    NamedSite(
        "Palomar",
        33.3564,
        -116.8650,
        1712.0,
        "America/Los_Angeles",
        "Caltech, Palomar Observatory (Hale telescope), 33 21 23 N 116 51 54 W",
    ),
    NamedSite(
        "Roque de los Muchachos",
        28.7569,
        -17.8925,
        2396.0,
        "Atlantic/Canary",
        "Instituto de Astrofisica de Canarias, 28 45 25 N 17 53 33 W",
    ),
    NamedSite(
        "Siding Spring",
        -31.2733,
        149.0617,
        1165.0,
        "Australia/Sydney",
        "Australian Astronomical Observatory, Anglo-Australian Telescope, 31 16 24 S 149 03 42 E",
    ),
)
#: The command line's default site: the Royal Observatory, Greenwich, in a
#: mean atmosphere.
GREENWICH = Site(OBSERVATORIES[0].lat_deg, OBSERVATORIES[0].lon_deg, OBSERVATORIES[0].height_m)

_COORDINATES = re.compile(r"^([+-])(\d{2})(\d{2})(\d{2})?([+-])(\d{3})(\d{2})(\d{2})?$")


def zone_table_path() -> pathlib.Path:
    base = pathlib.Path(os.environ.get("TALVEX_ZONEINFO", ZONEINFO))
    for name in ("zone1970.tab", "zone.tab"):
        if (base / name).is_file():
            return base / name
    raise TalvexError(
        f"no zone1970.tab or zone.tab in {base}: apt-get install tzdata (or give --lat and --lon)"
    )


def parse_iso6709(text: str) -> tuple[float, float]:
    """Latitude and longitude (degrees) of tzdata's ``+DDMM+DDDMM`` or
    ``+DDMMSS+DDDMMSS`` text."""
    match = _COORDINATES.match(text)
    if not match:
        raise ValueError(f"not ISO 6709 coordinates: {text!r}")
    s1, d1, m1, x1, s2, d2, m2, x2 = match.groups()
    lat = int(d1) + int(m1) / 60.0 + int(x1 or 0) / 3600.0
    lon = int(d2) + int(m2) / 60.0 + int(x2 or 0) / 3600.0
    return (-lat if s1 == "-" else lat), (-lon if s2 == "-" else lon)


def _dms(text: str) -> float:
    """Degrees of the gazetteer's ``-157° 27' 00"`` text."""
    match = re.fullmatch(r"\s*([+-]?)(\d+)°\s*(\d+)'\s*(\d+(?:\.\d*)?)\"\s*", text)
    if not match:
        raise ValueError(f"not degrees, minutes and seconds: {text!r}")
    sign, d, m, sec = match.groups()
    value = int(d) + int(m) / 60.0 + float(sec) / 3600.0
    return -value if sign == "-" else value


@functools.lru_cache(maxsize=1)
def gazetteer() -> dict[str, list[tuple[float, float, float | None, str]]]:
    """Folded city name -> (latitude, longitude, height in metres or None
    where unknown, place) of each city of that name in KStars' gazetteer;
    empty when it is not installed or cannot be read."""
    import sqlite3

    path = pathlib.Path(os.environ.get("TALVEX_CITYDB", CITYDB))
    if not path.is_file():
        return {}
    out: dict[str, list[tuple[float, float, float | None, str]]] = {}
    try:
        with contextlib.closing(sqlite3.connect(f"{path.as_uri()}?mode=ro", uri=True)) as db:
            rows = db.execute(
                "SELECT Name, Province, Country, Latitude, Longitude, Elevation FROM city"
            ).fetchall()
    except sqlite3.Error:
        return {}
    for name, province, country, lat, lon, height in rows:
        try:
            place = (_dms(lat), _dms(lon))
        except (TypeError, ValueError):
            continue
        # KStars writes -10 m for a height it does not know.
        known = None if height is None or float(height) == -10.0 else float(height)
        where = ", ".join(p for p in (province, country) if p)
        out.setdefault(fold(str(name)), []).append((*place, known, where))
    return out


def _distance_km(lat1, lon1, lat2, lon2) -> float:
    p1, p2 = math.radians(lat1), math.radians(lat2)
    dl = math.radians(lon2 - lon1)
    c = math.sin(p1) * math.sin(p2) + math.cos(p1) * math.cos(p2) * math.cos(dl)
    return 6371.0 * math.acos(max(-1.0, min(1.0, c)))


@functools.lru_cache(maxsize=1)
def cities() -> tuple[NamedSite, ...]:
    """The principal city of every zone of the system's zone table, at the
    gazetteer's coordinates and height where it has the city."""
    path = zone_table_path()
    out = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        try:
            lat, lon = parse_iso6709(fields[1])
            zone = fields[2].strip()
        except (IndexError, ValueError):
            raise TalvexError(f"{path}:{number}: not a zone-table line") from None
        city = zone.rsplit("/", 1)[-1].replace("_", " ")
        same = sorted(
            (_distance_km(lat, lon, g[0], g[1]), g) for g in gazetteer().get(fold(city), ())
        )
        if same and same[0][0] <= SAME_CITY_KM:
            g_lat, g_lon, height, where = same[0][1]
            out.append(
                NamedSite(
                    city,
                    g_lat,
                    g_lon,
                    0.0 if height is None else height,
                    zone,
                    f"KStars citydb ({where}); zone {zone} from tzdata",
                    approximate=height is None,
                )
            )
        else:
            out.append(
                NamedSite(
                    city,
                    lat,
                    lon,
                    0.0,
                    zone,
                    f"tzdata {path.name}, zone {zone} (approximate: the zone "
                    "table's place, at sea level)",
                    approximate=True,
                )
            )
    return tuple(out)


def fold(name: str) -> str:
    return re.sub(r"[\s_\-.']", "", name).casefold()


def all_sites() -> tuple[NamedSite, ...]:
    """Observatories first, then the cities."""
    return OBSERVATORIES + cities()


def find(name: str) -> NamedSite:
    """The site called ``name`` (an observatory, a city, or a zone's full
    name), or an error listing the closest names."""
    wanted = fold(name)
    if not wanted:
        raise TalvexError("--site wants a name: talvex sites lists them")
    index: dict[str, NamedSite] = {}
    for site in all_sites():
        index.setdefault(fold(site.name), site)
        if site.zone and site not in OBSERVATORIES:
            index.setdefault(fold(site.zone), site)
    if wanted in index:
        return index[wanted]
    spelled = {fold(s.name): s.name for s in all_sites()}
    import difflib  # here: only an unknown name needs it

    close = difflib.get_close_matches(wanted, list(spelled), n=4, cutoff=0.6)
    hint = (
        f"did you mean {', '.join(spelled[c] for c in close)}?"
        if close
        else "talvex sites lists the names; or give --lat, --lon and --height"
    )
    raise TalvexError(f"unknown site {name!r}: {hint}")


def matching(pattern: str | None) -> tuple[NamedSite, ...]:
    """The sites whose name or zone ``pattern`` matches: a shell pattern
    (``*``, ``?``, ``[...]``) matched whole, or else a part of the name;
    both compared as :func:`find` compares names (case, spaces, underscores,
    hyphens, dots and apostrophes aside). None or "" matches every site."""
    if not pattern:
        return all_sites()
    if any(c in pattern for c in "*?["):
        wanted = re.sub(r"[\s_\-.']", "", pattern).casefold()
        return tuple(
            s
            for s in all_sites()
            if fnmatch.fnmatchcase(fold(s.name), wanted)
            or fnmatch.fnmatchcase(fold(s.zone), wanted)
        )
    wanted = fold(pattern)
    return tuple(s for s in all_sites() if wanted in fold(s.name) or wanted in fold(s.zone))
