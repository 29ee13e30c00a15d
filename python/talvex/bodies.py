# SPDX-License-Identifier: MIT
"""Names of the bodies the command line knows: the Sun, the Moon and the
planets by their body numbers, and the stars of the catalog by proper name
or designation. Unknown names are refused with the closest known ones."""

from __future__ import annotations

import dataclasses

from .data.bright_stars import Star
from .errors import TalvexError

#: Body numbers of the planetary ephemeris.
MERCURY, VENUS, EARTH, MARS, JUPITER, SATURN, URANUS, NEPTUNE, PLUTO, SUN, MOON = range(1, 12)
#: The bodies by name (lower case), in the order of their numbers: the one
#: table of body names (the Earth is the observer's body).
BODY_NUMBERS = {
    "mercury": MERCURY,
    "venus": VENUS,
    "earth": EARTH,
    "mars": MARS,
    "jupiter": JUPITER,
    "saturn": SATURN,
    "uranus": URANUS,
    "neptune": NEPTUNE,
    "pluto": PLUTO,
    "sun": SUN,
    "moon": MOON,
}
#: The name (lower case) of each body number.
BODY_NAMES = {number: name for name, number in BODY_NUMBERS.items()}
#: The bodies seen from the Earth, by the names the command line shows.
PLANETS = {
    name.capitalize(): BODY_NUMBERS[name]
    for name in (
        "sun",
        "moon",
        "mercury",
        "venus",
        "mars",
        "jupiter",
        "saturn",
        "uranus",
        "neptune",
        "pluto",
    )
}
#: The solar-system bodies of the sky listing, in this order before sorting.
SKY_PLANETS = ("Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune")


@dataclasses.dataclass(frozen=True)
class Planet:
    name: str
    number: int


def planet(name: str) -> Planet:
    return Planet(name, PLANETS[name])


def _fold(name: str) -> str:
    return " ".join(name.replace("_", " ").split()).casefold()


def resolve(name: str, stars: list[Star] | None = None) -> Planet | Star:
    """The planet or star called ``name`` (case does not matter; a star by its
    proper name or designation). ``stars`` None means planets only."""
    wanted = _fold(name)
    for known, number in PLANETS.items():
        if _fold(known) == wanted:
            return Planet(known, number)
    if wanted == "earth":
        raise TalvexError(
            "the Earth is the observer's own body, not one seen from it: name the "
            "Sun, the Moon, a planet or a star"
        )
    for star in stars or ():
        if wanted in (_fold(star.name), _fold(star.designation)):
            return star
    choices = list(PLANETS) + [s.name for s in stars or ()] + [s.designation for s in stars or ()]
    folded = {_fold(c): c for c in choices}
    import difflib  # here: only an unknown name needs it

    close = [folded[c] for c in difflib.get_close_matches(wanted, list(folded), n=3, cutoff=0.6)]
    hint = (
        f"did you mean {', '.join(close)}?"
        if close
        else (
            "known bodies: "
            + ", ".join(PLANETS)
            + (" and the catalog's stars (talvex sky --all lists them)" if stars else "")
        )
    )
    raise TalvexError(f"unknown body {name!r}: {hint}")
