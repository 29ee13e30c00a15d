# SPDX-License-Identifier: MIT
"""What the engine's per-element statuses mean, and the exceptions of the
Python library.

Every computation returns a status per element (``Place.status``); 0 is
success. A failed element has NaN outputs and keeps its status, so a batch
with some bad dates or stars is still returned whole. The library raises
only for a malformed request (an unknown body, a site missing where one is
needed, a closed ephemeris), for a file that cannot be used, and, when the
caller asks with ``strict=True``, for any failed element.

All exceptions derive from :class:`talvex.TalvexError`; each also derives
from the built-in exception a Python programmer would catch for that kind of
failure (``FileNotFoundError``, ``ValueError``, ``ImportError``).
"""

from __future__ import annotations

from typing import Union

import numpy as np
import numpy.typing as npt

from .errors import TalvexError

__all__ = [
    "TalvexError",
    "EngineMissingError",
    "EphemerisNotFoundError",
    "EphemerisFileError",
    "EphemerisClosedError",
    "UnknownBodyError",
    "SiteRequiredError",
    "ComputationError",
    "OutOfRangeError",
    "describe",
    "BAD_INPUT",
    "BAD_ARGUMENT",
    "LIGHT_TIME_DIVERGED",
]

#: A status: one for a scalar request, an array of them for a batch.
Statuses = Union[int, npt.NDArray[np.int16]]

#: A non-finite catalog field, site value or date of a horizon computation.
BAD_INPUT = 4
#: Arguments that do not fit together (never produced by this package's calls).
BAD_ARGUMENT = 5
#: The light-time iteration of a body's place did not settle.
LIGHT_TIME_DIVERGED = 40

# Stars: 1-4 as below. Bodies: a failure of the Earth's state gives its
# status + 10, a failure of the body's own state (at the retarded time) the
# ephemeris' status, which is also 11-13; so 11-14 say what failed, not for
# which of the two.
_MEANINGS = {
    0: "computed",
    1: "not a body of the ephemeris (the observer's, the target or the centre)",
    2: "the ephemeris cannot give the state (unusable data)",
    3: "the date lies outside the ephemeris or is not finite",
    BAD_INPUT: "an input value (catalog field, site or date) is not finite",
    BAD_ARGUMENT: "the arguments do not fit together",
    LIGHT_TIME_DIVERGED: "the light-time iteration did not converge",
    # Orbits of asteroids and comets (talvex.smallbodies).
    50: "an orbital element is not finite or out of range",
    51: "the semi-major axis does not fit the eccentricity (e >= 1 with a > 0)",
    52: "the perihelion distance is not positive",
    53: "the elements' epoch lies outside the ephemeris",
    54: "Kepler's equation could not be solved",
}


def describe(status: int) -> str:
    """One line saying what a status means."""
    status = int(status)
    if status in _MEANINGS:
        return _MEANINGS[status]
    if 11 <= status <= 14:
        return _MEANINGS[status - 10] + " (the Earth's or the body's state)"
    return f"failure status {status}"


class EngineMissingError(TalvexError, ImportError):
    """The native extension ``talvex._engine`` cannot be imported."""


class EphemerisNotFoundError(TalvexError, FileNotFoundError):
    """No ephemeris file where one was looked for; the message says how to
    build it."""


class EphemerisFileError(TalvexError, ValueError):
    """A file that exists but cannot be used as an ephemeris (unreadable, not
    in the DE layout, damaged)."""


class EphemerisClosedError(TalvexError, ValueError):
    """A computation asked of an ephemeris after ``close()``."""


class UnknownBodyError(TalvexError, ValueError):
    """A body name or number the library does not know."""


class SiteRequiredError(TalvexError, ValueError):
    """A local, topocentric or horizon computation on an Observer without a
    site."""


class ComputationError(TalvexError):
    """Raised with ``strict=True`` when some elements failed.

    ``status`` holds the statuses of all elements (numpy array, or an int
    for a scalar request) and ``ok`` the mask of those that succeeded."""

    def __init__(
        self, message: str, status: Statuses, ok: Union[bool, npt.NDArray[np.bool_]]
    ) -> None:
        super().__init__(message)
        self.status = status
        self.ok = ok


class OutOfRangeError(ComputationError):
    """A ComputationError whose failed elements all lie outside the
    ephemeris' dates (statuses 3 and 13)."""


def check(status: Statuses, what: str) -> None:
    """Raises :class:`ComputationError` (or :class:`OutOfRangeError`) if any
    status is nonzero: the count, the first failure and its meaning."""
    codes = np.asarray(status)
    bad = codes != 0
    if not bad.any():
        return
    flat = codes.reshape(-1)
    first = int(np.flatnonzero(flat)[0])
    failed = flat[flat != 0]
    where = (
        ""
        if codes.ndim == 0
        else f" ({int(bad.sum())} of {codes.size} elements; first at index {first})"
    )
    message = f"{what} failed{where}: status {int(flat[first])}, {describe(flat[first])}"
    kind = OutOfRangeError if np.isin(failed, (3, 13)).all() else ComputationError
    raise kind(message, status, ~bad if codes.ndim else not bool(bad))
