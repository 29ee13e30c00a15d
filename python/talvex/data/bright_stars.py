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

Debian's file ends with the worked examples of the almanac program:
entries at other epochs (1950, 1986.5) and an entry without a catalog
number (a page of the Astronomical Almanac, a duplicate of a star above),
then a closing line of dashes. The lines between the last numbered J2000.0
entry and such a closing line of dashes are a file's worked examples and
are left out. Anywhere else, a line without a catalog number is a star
(number 0), and an entry at another epoch is refused with a line naming
the file and the line: talvex reads places at epoch and equinox J2000.0,
and will not silently drop a star of the file. Underscores in proper names read as spaces
("Kaus Aust."); names are kept as the file writes them, even where it
abbreviates them ("Aldebara", "Rigil").
"""

from __future__ import annotations

import dataclasses
import math
import os
import pathlib

from ..errors import TalvexError

DEFAULT_CATALOG = pathlib.Path("/usr/share/aa/star.cat")
#: The most a catalog file may hold; a larger file (or an endless one such
#: as /dev/zero) is refused rather than read into memory.
MAX_CATALOG_BYTES = 8 * 1024 * 1024
#: Star numbers are stored in a 32-bit field.
_INT32 = (-(2**31), 2**31 - 1)
#: Bounds of the catalog fields beyond which a line is taken as damaged:
#: (field, lowest, highest, unit).
_FIELD_LIMITS = (
    ("proper motion in right ascension", -1e5, 1e5, "s of time per century"),
    ("proper motion in declination", -1e6, 1e6, "arcsec per century"),
    ("radial velocity", -299792.458, 299792.458, "km/s"),
    ("parallax", -10.0, 10.0, "arcsec"),
    ("magnitude", -30.0, 40.0, "mag"),
)


@dataclasses.dataclass(frozen=True)
class Star:
    designation: str  # e.g. "alCMa" (Bayer letter and constellation)
    name: str  # the proper name, e.g. "Sirius"; the designation when none
    number: int
    ra_h: float
    dec_deg: float
    promora: float  # s of time per century
    promodec: float  # arcsec per century
    radialvelocity: float  # km/s
    parallax: float  # arcsec
    magnitude: float


def _number(text: str, what: str) -> float:
    """A finite number from catalog text; ValueError naming the field."""
    value = float(text)
    if not math.isfinite(value):
        raise ValueError(f"the {what} {text!r} is not a finite number")
    return value


def _sexagesimal(fields: list[str], what: str, limit: float) -> float:
    """Degrees (or hours) from "d m s" text; the sign of the first field,
    including "-00", applies to the whole value."""
    whole, minutes, seconds = fields
    w, m, s = (_number(f, what) for f in fields)
    if not (0 <= m < 60 and 0 <= s < 60):
        raise ValueError(f"the {what} {' '.join(fields)} has minutes or seconds outside 0 to 60")
    value = abs(w) + m / 60.0 + s / 3600.0
    if value > limit:
        raise ValueError(f"the {what} {' '.join(fields)} lies beyond {limit:g}")
    return -value if whole.lstrip().startswith("-") else value


def _separator(line: str) -> bool:
    return set(line.strip()) == {"-"}


def parse_line(line: str) -> Star | None:
    """One catalog line as a star (number 0 when the line has none); None
    for a separator line; ValueError for a line that cannot be read or
    holds an entry at another epoch than J2000.0."""
    words = line.split()
    if not words or _separator(line):
        return None
    if len(words) not in (13, 14):
        raise ValueError(f"expected 14 fields, found {len(words)}")
    epoch = _number(words[0], "epoch")
    if epoch != 2000.0:
        raise ValueError(
            f"an entry at epoch {words[0]}, not 2000: give J2000.0 entries "
            "(mean equator and equinox J2000.0)"
        )
    label = words[12]
    if not label.isprintable() or not label.isascii():
        raise ValueError(f"the name {label!r} holds characters that are not printable ASCII")
    designation, _, rest = label.partition("(")
    name = (rest.rstrip(")") or designation).replace("_", " ")
    number = int(words[13]) if len(words) == 14 else 0
    if not _INT32[0] <= number <= _INT32[1]:
        raise ValueError(f"the star number {words[13]} does not fit 32 bits")
    ra_h = _sexagesimal(words[1:4], "right ascension", 24.0)
    dec_deg = _sexagesimal(words[4:7], "declination", 90.0)
    values = []
    for text, (what, low, high, unit) in zip(words[7:12], _FIELD_LIMITS, strict=True):
        value = _number(text, what)
        if not low <= value <= high:
            raise ValueError(f"the {what} {text} lies outside {low:g} to {high:g} {unit}")
        values.append(value)
    promora, promodec, radialvelocity, parallax, magnitude = values
    return Star(
        designation=designation,
        name=name,
        number=number,
        ra_h=ra_h,
        dec_deg=dec_deg,
        promora=promora,
        promodec=promodec,
        radialvelocity=radialvelocity,
        parallax=parallax,
        magnitude=magnitude,
    )


def load(path: os.PathLike[str] | str | None = None) -> list[Star]:
    """All stars of the catalog file, in file order."""
    path = pathlib.Path(path) if path is not None else DEFAULT_CATALOG
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_CATALOG_BYTES + 1)
    except FileNotFoundError:
        hint = (
            "apt-get install astronomical-almanac"
            if path == DEFAULT_CATALOG
            else f"give --stars the path of a star catalog (Debian's is {DEFAULT_CATALOG}, "
            "from apt-get install astronomical-almanac)"
        )
        raise TalvexError(f"the star catalog {path} is missing: {hint}") from None
    except OSError as exc:
        raise TalvexError(f"cannot read the star catalog {path}: {exc.strerror}") from None
    if len(data) > MAX_CATALOG_BYTES:
        raise TalvexError(
            f"the star catalog {path} holds more than {MAX_CATALOG_BYTES // 2**20} "
            "MiB, more than talvex reads from a catalog: give a smaller one"
        )
    text = data.decode("ascii", errors="replace")
    lines = [
        (n, line)
        for n, line in enumerate(text.splitlines(), 1)
        if line.strip() and not line.lstrip().startswith("#")
    ]
    examples = _worked_examples(lines)
    stars = []
    for number, line in lines:
        if number in examples:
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


def _worked_examples(lines) -> set[int]:
    """The line numbers of a file's worked examples: the lines after its
    last numbered J2000.0 entry when a closing line of dashes follows
    them (see the module's documentation)."""
    if not lines or not _separator(lines[-1][1]):
        return set()
    last = -1
    for k, (_, line) in enumerate(lines[:-1]):
        words = line.split()
        if len(words) == 14 and words[0] in ("2000", "2000.0"):
            last = k
    return {n for n, _ in lines[last + 1 : -1]}
