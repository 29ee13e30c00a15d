# SPDX-License-Identifier: MIT
"""The models of the Earth's orientation and of the place chain, by name,
and the one used when none is named.

``"iau2006"``       IAU 2006/2000A (IERS Conventions 2010): frame bias, IAU
                    2006 precession, IAU 2000A nutation, the Earth rotation
                    angle and the CIO locator, polar motion and s', WGS84,
                    deflection by the Sun, Jupiter, Saturn (and the Earth
                    from a site); places of date on the true equator and
                    equinox
``"iau2006-cirs"``  the same, places of date on the CIRS
``"classical"``     IAU 1976 precession and IAU 1980 nutation, the Sun's
                    deflection, as the classical functions
"""

from __future__ import annotations

from typing import overload

MODELS = ("iau2006", "iau2006-cirs", "classical")
# The engine's (model, equator, ellipsoid) codes.
_CODES = {"iau2006": (1, 1, 0), "iau2006-cirs": (1, 0, 0), "classical": (0, 0, 0)}

_default = "iau2006"


def model_code(model: str) -> tuple[int, int, int]:
    """The engine's (model, equator, ellipsoid) of a model name; ValueError
    in one line for a name that is not one of MODELS."""
    try:
        return _CODES[model]
    except (KeyError, TypeError):
        raise ValueError(f"model must be one of {', '.join(MODELS)}, not {model!r}") from None


def set_default_model(model: str) -> str:
    """Sets the model of the Observers made without one (the command line's
    ``--model`` sets it for its run); returns the one it replaces."""
    global _default
    model_code(model)
    previous, _default = _default, model
    return previous


def default_model() -> str:
    """The model of the Observers made without one."""
    return _default


#: Where an output names its model: the JSON member and the CSV column
#: ``model``, and the key of a Parquet schema's metadata and of a pandas or
#: Dask DataFrame's ``attrs``.
COLUMN = "model"
METADATA_KEY = "talvex.model"


@overload
def with_column(headers: list, rows: list, model: str) -> tuple[list, list]: ...
@overload
def with_column(headers: None, rows: list, model: str) -> tuple[None, list]: ...
@overload
def with_column(headers: list | None, rows: list, model: str) -> tuple[list | None, list]: ...
def with_column(headers: list | None, rows: list, model: str) -> tuple[list | None, list]:
    """CSV ``headers`` (None for a chunk after the first) and ``rows`` with a
    last column ``model`` holding the model's name on every row: a CSV file
    has no header line of its own to say it in."""
    return (None if headers is None else [*headers, COLUMN]), [[*row, model] for row in rows]
