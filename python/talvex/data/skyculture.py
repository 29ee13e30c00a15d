# SPDX-License-Identifier: MIT
"""Star names, designations and constellation figures from Debian's
``stellarium-data`` (read at run time from ``/usr/share/stellarium``):

* ``stars/default/name.fab``: ``HIP|designation`` lines, the Bayer letter
  or Flamsteed number and the constellation joined by ``_`` (``α_CMa``,
  ``9_CMa``);
* ``skycultures/western/star_names.fab``: ``HIP|_("Name") refs`` lines, the
  references numbered in the sky culture's ``reference.fab``; references 6
  (the IAU Catalog of Star Names) and 12 (IAU, Naming Stars) mark the IAU
  proper name;
* ``skycultures/western/constellationship.fab``: one line per
  constellation, ``Abr count hip hip hip hip ...``, a figure of ``count``
  line segments, each joining two HIP numbers;
* ``skycultures/western/constellation_names.eng.fab``: ``Abr "Name" ...``.

The western sky culture is licensed CC BY-SA 4.0 and Free Art License;
the star data GPL-2+ (``/usr/share/doc/stellarium-data/copyright``).
"""

from __future__ import annotations

import functools
import pathlib
import re

from ..errors import TalvexError

#: References of star_names.fab that mark an IAU proper name.
IAU_REFERENCES = {"6", "12"}
_NAME_LINE = re.compile(r'^\s*(\d+)\s*\|\s*_\("([^"]+)"\)\s*([\d,\s]*)$')
_CONSTELLATION_NAME = re.compile(r'^\s*(\w+)\s+"([^"]+)"')


def _dir() -> pathlib.Path:
    from .hipparcos import stellarium_dir

    return stellarium_dir()


def _lines(path: pathlib.Path) -> list[str]:
    try:
        text = path.read_text(encoding="utf-8")
    except FileNotFoundError:
        raise TalvexError(f"{path} is missing: apt-get install stellarium-data") from None
    except (OSError, UnicodeDecodeError) as exc:
        raise TalvexError(f"cannot read {path}: {getattr(exc, 'strerror', None) or exc}") from None
    return [
        line for line in text.splitlines() if line.strip() and not line.lstrip().startswith("#")
    ]


@functools.lru_cache(maxsize=1)
def designations() -> dict[int, tuple[str, str]]:
    """HIP -> (Bayer designation, Flamsteed designation), each "" when
    absent, written with a space: ("α CMa", "9 CMa")."""
    out: dict[int, list[str]] = {}
    path = _dir() / "stars" / "default" / "name.fab"
    for line in _lines(path):
        number, _, text = line.partition("|")
        try:
            hip = int(number)
        except ValueError:
            raise TalvexError(f"{path}: not a designation line: {line.strip()[:40]!r}") from None
        text = text.strip().replace("_", " ")
        pair = out.setdefault(hip, ["", ""])
        slot = 1 if text[:1].isdigit() else 0
        if not pair[slot]:
            pair[slot] = text
    return {hip: (bayer, flamsteed) for hip, (bayer, flamsteed) in out.items()}


@functools.lru_cache(maxsize=1)
def star_names() -> dict[int, tuple[str, tuple[str, ...]]]:
    """HIP -> (IAU proper name or "", the other names in file order)."""
    path = _dir() / "skycultures" / "western" / "star_names.fab"
    found: dict[int, list] = {}
    for line in _lines(path):
        match = _NAME_LINE.match(line)
        if not match:
            continue
        hip, name = int(match.group(1)), match.group(2)
        refs = set(match.group(3).replace(",", " ").split())
        entry = found.setdefault(hip, ["", []])
        if not entry[0] and refs & IAU_REFERENCES:
            entry[0] = name
        elif name not in entry[1]:
            entry[1].append(name)
    return {
        hip: (iau, tuple(n for n in others if n != iau)) for hip, (iau, others) in found.items()
    }


@functools.lru_cache(maxsize=1)
def constellation_lines() -> dict[str, tuple[tuple[int, int], ...]]:
    """IAU abbreviation -> the figure's segments as pairs of HIP numbers."""
    path = _dir() / "skycultures" / "western" / "constellationship.fab"
    figures = {}
    for line in _lines(path):
        words = line.split()
        try:
            count = int(words[1])
            hips = [int(w) for w in words[2:]]
        except (IndexError, ValueError):
            raise TalvexError(f"{path}: not a figure line: {line.strip()[:40]!r}") from None
        if len(hips) != 2 * count:
            raise TalvexError(
                f"{path}: {words[0]} announces {count} segments, lists {len(hips) / 2:g}"
            )
        figures[words[0]] = tuple(zip(hips[0::2], hips[1::2], strict=True))
    return figures


@functools.lru_cache(maxsize=1)
def constellation_names() -> dict[str, str]:
    """IAU abbreviation -> English name ("CMa" -> "Canis Major")."""
    path = _dir() / "skycultures" / "western" / "constellation_names.eng.fab"
    names = {}
    for line in _lines(path):
        match = _CONSTELLATION_NAME.match(line)
        if match:
            names[match.group(1)] = match.group(2)
    return names
