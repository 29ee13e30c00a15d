# SPDX-License-Identifier: MIT
"""Columns that the commands derive from a computed place, named in
``--columns`` beside its ``field=column`` pairs: ``constellation``,
``galactic``, ``ecliptic``, ``hour_angle``, ``parallactic_angle`` and
``airmass`` (see :mod:`talvex.frames` and :mod:`talvex.constellations`).

Galactic and ecliptic coordinates are those of places of the J2000.0 frame
(astrometric places); the constellation of a place of date (apparent,
topocentric) takes its true equator for the mean one (within the nutation's
17 arcseconds); the hour angle, the parallactic angle and the air mass come
from the altitude and azimuth at the site."""

from __future__ import annotations

import numpy as np

from .errors import TalvexError

#: Each derived column's name in --columns -> the output columns it adds.
DERIVED = {
    "constellation": ("constellation",),
    "galactic": ("galactic_l_deg", "galactic_b_deg"),
    "ecliptic": ("ecliptic_lon_deg", "ecliptic_lat_deg"),
    "hour_angle": ("hour_angle_h",),
    "parallactic_angle": ("parallactic_angle_deg",),
    "airmass": ("airmass",),
}
#: Those that need the J2000.0 frame, and those that need the horizon.
NEED_J2000 = ("galactic", "ecliptic")
NEED_HORIZON = ("hour_angle", "parallactic_angle", "airmass")


def split(text: str | None) -> tuple[str | None, tuple[str, ...]]:
    """``--columns`` as (its ``field=column`` pairs, or None; the derived
    columns named in it, in order). An item that is neither is left to the
    pairs' own reader, which says what is wrong."""
    if text is None or isinstance(text, dict):
        return text, ()
    pairs, derived = [], []
    for item in str(text).split(","):
        word = item.strip()
        if word in DERIVED:
            if word not in derived:
                derived.append(word)
        elif word:
            pairs.append(word)
    return (",".join(pairs) or None), tuple(derived)


def check(derived, place: str, horizon: bool, option: str = "--columns") -> None:
    """A one-line error when a derived column cannot be had for places of
    the kind ``place`` (with or without the horizon)."""
    for name in derived:
        if name in NEED_J2000 and place != "astrometric":
            raise TalvexError(
                f"{option} {name} takes places of the J2000.0 frame: give --place astrometric"
            )
        if name in NEED_HORIZON and not horizon:
            raise TalvexError(
                f"{option} {name} comes from the altitude and azimuth: give "
                "--place topocentric --horizon"
            )


def names(derived) -> tuple[str, ...]:
    """The output columns of the derived columns ``derived``."""
    return tuple(n for d in derived for n in DERIVED[d])


def compute(derived, out: dict, place: str, tt_jd: float, lat_deg: float | None) -> dict:
    """The derived columns (output name -> array) of the places in ``out``
    (``ra_h``, ``dec_deg`` and, with the horizon, ``alt_deg`` and
    ``az_deg``) of kind ``place`` at TT Julian date ``tt_jd``, seen from
    latitude ``lat_deg``."""
    from . import frames
    from .constellations import constellation_of

    ra, dec = np.asarray(out["ra_h"]), np.asarray(out["dec_deg"])
    columns = {}
    for name in derived:
        if name == "constellation":
            equinox = None if place == "astrometric" else np.full(ra.shape, tt_jd)
            columns["constellation"] = constellation_of(ra, dec, equinox)
        elif name == "galactic":
            columns["galactic_l_deg"], columns["galactic_b_deg"] = frames.galactic(ra, dec)
        elif name == "ecliptic":
            columns["ecliptic_lon_deg"], columns["ecliptic_lat_deg"] = frames.ecliptic(ra, dec)
        else:
            alt, az = np.asarray(out["alt_deg"]), np.asarray(out["az_deg"])
            ha, dec_seen = frames.equatorial_of_horizon(alt, az, lat_deg)
            if name == "hour_angle":
                columns["hour_angle_h"] = np.asarray(ha, dtype=float)
            elif name == "parallactic_angle":
                columns["parallactic_angle_deg"] = np.asarray(
                    frames.parallactic_angle_deg(ha, dec_seen, lat_deg), dtype=float
                )
            else:
                columns["airmass"] = np.asarray(frames.airmass(alt), dtype=float)
    return {k: np.atleast_1d(v) for k, v in columns.items()}


# -- talvex table ---------------------------------------------------------------------

#: The table's text headers of the derived columns' outputs.
_TEXT_HEADERS = {
    "constellation": "Const",
    "hour_angle_h": "HA (h)",
    "parallactic_angle_deg": "Par (°)",
    "airmass": "Airmass",
    "galactic_l_deg": "Gal l (°)",
    "galactic_b_deg": "Gal b (°)",
    "ecliptic_lon_deg": "Ecl lon (°)",
    "ecliptic_lat_deg": "Ecl lat (°)",
}


def table_derived(text: str | None, option: str = "--columns") -> tuple[str, ...]:
    """The derived columns of ``talvex table --columns LIST``; any other
    word is refused in one line. Its places are of date, with the altitude
    and azimuth at the site; the galactic and ecliptic columns come from
    each row's geocentric astrometric place (rows made with
    :func:`needs_astrometric`)."""
    if text is None:
        return ()
    found = []
    for item in text.split(","):
        word = item.strip()
        if not word:
            continue
        if word not in DERIVED:
            raise TalvexError(
                f"{option} {word!r} is not a column the table adds: give " + ", ".join(DERIVED)
            )
        if word not in found:
            found.append(word)
    return tuple(found)


def needs_astrometric(derived) -> bool:
    """Whether the table's rows must carry their astrometric places for
    the derived columns ``derived`` (:func:`talvex.table.chunks`
    ``astrometric``)."""
    return any(d in NEED_J2000 for d in derived)


def table_values(derived, rows, lat_deg: float) -> list[list]:
    """The derived columns' values of each table row (with ``tt_jd``,
    ``ra_h``, ``dec_deg``, ``alt_deg``, ``az_deg``): a list per row in the
    order of :func:`names`; an air mass below the horizon is None."""
    if not derived or not rows:
        return [[] for _ in rows]
    from .constellations import constellation_of

    out = {
        "ra_h": np.array([r.ra_h for r in rows]),
        "dec_deg": np.array([r.dec_deg for r in rows]),
        "alt_deg": np.array([r.alt_deg for r in rows]),
        "az_deg": np.array([r.az_deg for r in rows]),
    }
    columns = compute(
        [d for d in derived if d not in ("constellation",) + NEED_J2000],
        out,
        "apparent",
        0.0,
        lat_deg,
    )
    j2000 = [d for d in derived if d in NEED_J2000]
    if j2000:
        if any(r.astro_ra_h is None for r in rows):
            raise TalvexError(
                f"{', '.join(j2000)} columns take the rows' astrometric places: "
                "make the rows with astrometric=True"
            )
        columns.update(
            compute(
                j2000,
                {
                    "ra_h": np.array([r.astro_ra_h for r in rows]),
                    "dec_deg": np.array([r.astro_dec_deg for r in rows]),
                },
                "astrometric",
                0.0,
                lat_deg,
            )
        )
    if "constellation" in derived:
        columns["constellation"] = constellation_of(
            out["ra_h"], out["dec_deg"], np.array([r.tt_jd for r in rows])
        )
    values = []
    for k in range(len(rows)):
        row = []
        for name in names(derived):
            v = columns[name][k]
            row.append(
                str(v) if name == "constellation" else None if not np.isfinite(v) else float(v)
            )
        values.append(row)
    return values


def table_text(derived, values: list) -> tuple[list[str], list[str]]:
    """(the text headers, the text cells of one row's ``values``)."""
    headers = [_TEXT_HEADERS[n] for n in names(derived)]
    cells = []
    for name, v in zip(names(derived), values, strict=True):
        if v is None:
            cells.append("")
        elif name == "constellation":
            cells.append(v)
        elif name == "hour_angle_h":
            cells.append(f"{v:+.4f}")
        elif name == "parallactic_angle_deg":
            cells.append(f"{v:+.3f}")
        elif name in ("galactic_l_deg", "ecliptic_lon_deg"):
            cells.append(f"{v:.5f}")
        elif name in ("galactic_b_deg", "ecliptic_lat_deg"):
            cells.append(f"{v:+.5f}")
        else:
            cells.append(f"{v:.3f}")
    return headers, cells
