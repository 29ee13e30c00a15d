# SPDX-License-Identifier: MIT
"""The bright-star catalog: Debian's ``astronomical-almanac`` ships 66 FK5
stars at ``/usr/share/aa/star.cat``, mean equator and equinox J2000.0,
epoch J2000.0, one star a line::

    2000 06 45  8.871 -16 42 57.99  -3.847 -120.53  -7.6 0.3751  -1.46 alCMa(Sirius)       1591

epoch; right ascension h m s; declination d m s (the sign belongs to the
whole field, so ``-00 30 ...`` is south); proper motion in right ascension
(seconds of time per Julian century) and in declination (arcseconds per
century); radial velocity (km/s); parallax (arcseconds); visual magnitude;
designation with the proper name in parentheses; the star's number in the
file's source catalog. These are the units of the library's catalog entry.

The file ends with the worked examples of the almanac program: entries at
other epochs (1950, 1986.5) and entries without a catalog number (a page
of the Astronomical Almanac, a duplicate of a star above), after a line of
dashes. Those are left out; what remains are the stars themselves, each at
epoch and equinox J2000.0. Underscores in proper names read as spaces
("Kaus Aust."); names are kept as the file writes them, even where it
abbreviates them ("Aldebara", "Rigil").
"""

from __future__ import annotations

import dataclasses
import pathlib

from .errors import TalvexError

DEFAULT_CATALOG = pathlib.Path("/usr/share/aa/star.cat")


@dataclasses.dataclass(frozen=True)
class Star:
    designation: str  # e.g. "alCMa" (Bayer letter and constellation)
    name: str         # the proper name, e.g. "Sirius"; the designation when none
    number: int
    ra_h: float
    dec_deg: float
    promora: float    # s of time per century
    promodec: float   # arcsec per century
    radialvelocity: float  # km/s
    parallax: float   # arcsec
    magnitude: float


def _sexagesimal(fields: list[str]) -> float:
    """Degrees (or hours) from "d m s" text; the sign of the first field,
    including "-00", applies to the whole value."""
    whole, minutes, seconds = fields
    value = abs(float(whole)) + float(minutes) / 60.0 + float(seconds) / 3600.0
    return -value if whole.lstrip().startswith("-") else value


def parse_line(line: str) -> Star | None:
    """One catalog line as a star; None for a line that is not a J2000.0
    star with a catalog number (a separator, another epoch, a worked
    example); ValueError for a line that cannot be read."""
    words = line.split()
    if not words or set(line.strip()) == {"-"}:
        return None
    if len(words) not in (13, 14):
        raise ValueError(f"expected 14 fields, found {len(words)}")
    if float(words[0]) != 2000.0 or len(words) == 13:
        return None
    label = words[12]
    designation, _, rest = label.partition("(")
    name = (rest.rstrip(")") or designation).replace("_", " ")
    return Star(
        designation=designation,
        name=name,
        number=int(words[13]),
        ra_h=_sexagesimal(words[1:4]),
        dec_deg=_sexagesimal(words[4:7]),
        promora=float(words[7]),
        promodec=float(words[8]),
        radialvelocity=float(words[9]),
        parallax=float(words[10]),
        magnitude=float(words[11]),
    )


def load(path: pathlib.Path | str | None = None) -> list[Star]:
    """All stars of the catalog file, in file order."""
    path = pathlib.Path(path) if path is not None else DEFAULT_CATALOG
    try:
        text = path.read_text(encoding="ascii", errors="replace")
    except FileNotFoundError:
        hint = ("apt-get install astronomical-almanac" if path == DEFAULT_CATALOG
                else f"give --stars the path of a star catalog (Debian's is {DEFAULT_CATALOG}, "
                     "from apt-get install astronomical-almanac)")
        raise TalvexError(f"the star catalog {path} is missing: {hint}") from None
    except OSError as exc:
        raise TalvexError(f"cannot read the star catalog {path}: {exc.strerror}") from None
    stars = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        try:
            star = parse_line(line)
        except ValueError as exc:
            raise TalvexError(f"{path}:{number}: not a star-catalog line ({exc})") from None
        if star is not None:
            stars.append(star)
    if not stars:
        raise TalvexError(f"the star catalog {path} holds no stars")
    return stars
