"""The command line's sky: an ephemeris file opened with the Python library
(:func:`talvex.load`), an observer at a site, and the command line's
errors for whatever fails. The places its :class:`Session` hands back are
the library's (:class:`talvex.observer.Place`); this module defines none.

:class:`Session` finds the file (an explicit path, else
:func:`talvex.ephemeris.default_path`), opens it, and computes places with
:class:`talvex.Observer`: topocentric or apparent places of bodies and
stars on the true equator and equinox of date, astrometric ones for the
magnitudes, and horizon coordinates. Times are :class:`talvex.Time` (two-part
TT, TT - UT1 and the pole), or :class:`talvex.moment.Moment` for a time given as numbers.
A failed element raises :class:`~talvex.errors.TalvexError` with a message
that tells a date outside the file, one too close to its ends, and a
damaged file apart. Nothing depends on the current directory::

    from talvex import Site
    from talvex.moment import Moment
    from talvex.places import Session
    with Session(site=Site(lat_deg=52.0, lon_deg=4.4)) as sky:
        mars = sky.body(4, Moment(tt_jd, delta_t_s=69.2))
        horizon = sky.altaz(mars)
"""

from __future__ import annotations

import os
import pathlib
from typing import TYPE_CHECKING

from ._lazy import numpy as np
from .data.bright_stars import Star
from .errors import TalvexError
from .moment import Moment
from .sites import GREENWICH, Site

if TYPE_CHECKING:
    from .starset import Stars

#: Refraction options of the horizon computation, by command-line name
#: (refco: A tan z + B tan^3 z from the site's air, IAU 2006 models only).
REFRACTION = {"none": 0, "standard": 1, "site": 2, "refco": 3}

#: Dates this close (days) to an end of the file may fail through light time.
_EDGE_DAYS = 1.0


def _date_text(jd: float) -> str:
    """The calendar date of a Julian date, or the date itself where the
    calendar text cannot show it."""
    from .timescales import format_jd_utc

    try:
        return format_jd_utc(jd)[:10]
    except (OverflowError, ValueError):
        return f"JD {jd:.1f}"


def _cwd() -> str:
    """The current directory, or an error when it has been removed."""
    try:
        return os.getcwd()
    except FileNotFoundError:
        raise TalvexError(
            "the current directory no longer exists: change to an existing directory and run again"
        ) from None


def resolve_ephemeris(path: os.PathLike | str | None = None) -> pathlib.Path:
    """The ephemeris file to use: ``path``, else the default path
    (``$TALVEX_EPHEMERIS``, else the data directory). Either may name the
    file or a directory holding ``JPLEPH``. Errors say how to make it."""
    from . import ephemeris

    explicit = path is not None
    try:
        if path is None:
            candidate = ephemeris.default_path()
        else:
            candidate = pathlib.Path(path).expanduser()
    except RuntimeError:  # "~user" of no known user, or "~" without a home
        candidate = pathlib.Path(
            path if path is not None else os.environ.get("TALVEX_EPHEMERIS", "~")
        )
    if candidate.parts and candidate.parts[0].startswith("~"):
        where = "$TALVEX_EPHEMERIS" if path is None else "--ephemeris"
        raise TalvexError(
            f"{where} {str(candidate)!r}: {candidate.parts[0]} names no user's home "
            "directory here: give the path in full"
        ) from None
    if not candidate.is_absolute():
        candidate = pathlib.Path(_cwd()) / candidate
    try:
        if candidate.is_dir():
            candidate = candidate / "JPLEPH"
        found = candidate.is_file()
    except OSError as exc:
        raise TalvexError(f"cannot reach the ephemeris file {candidate}: {exc.strerror}") from None
    if not found:
        if os.path.lexists(candidate):
            raise TalvexError(
                f"{candidate} is not a regular file, so not an ephemeris file: give "
                "--ephemeris the path of an ephemeris file JPLEPH or its directory"
            )
        build = "talvex ephemeris build" + (f" --out {candidate}" if explicit else "")
        raise TalvexError(f"no ephemeris file at {candidate}: build it with {build}")
    return candidate.resolve()


def stars_of(stars) -> Stars:
    """The catalog entries ``stars`` (:class:`talvex.data.bright_stars.Star`, one or a
    list) as a :class:`talvex.Stars` collection, J2000.0, catalog units;
    one star gives a single star (shape ())."""
    from .starset import Stars

    if isinstance(stars, Star):
        return Stars.from_catalog_units(
            stars.ra_h,
            stars.dec_deg,
            stars.promora,
            stars.promodec,
            stars.parallax,
            stars.radialvelocity,
        )
    columns = [
        np.array([getattr(s, f) for s in stars], dtype=np.float64)
        for f in ("ra_h", "dec_deg", "promora", "promodec", "parallax", "radialvelocity")
    ]
    return Stars.from_catalog_units(*columns)


def _open(path: pathlib.Path):
    """The ephemeris at ``path`` (:func:`talvex.load`: its advice for a file
    that cannot be used never writes over it)."""
    from .loader import load

    return load(path)


class Session:
    """An ephemeris file and a site, for the command line.

    ``ephemeris``: the file or its directory (None: the default path);
    ``site``: a :class:`talvex.Site` (checked; None: Greenwich). ``path``, ``denum``, ``start_jd``
    and ``end_jd`` (the TDB dates the file covers), ``observer`` (a
    :class:`talvex.Observer` at the site) and ``geocentre`` (one at the
    Earth's centre). A context manager, which closes the file on leaving."""

    def __init__(self, ephemeris: os.PathLike | str | None = None, site: Site | None = None):
        from .observer import Observer

        self.site = (GREENWICH if site is None else site).check()
        self.path = resolve_ephemeris(ephemeris)
        self.eph = _open(self.path)
        self.denum = self.eph.denum
        self.start_jd, self.end_jd = self.eph.span
        if not self.start_jd < self.end_jd:
            from .loader import NEW_FILE_ADVICE

            self.eph.close()
            raise TalvexError(
                f"the ephemeris file {self.path} covers no dates (TDB JD "
                f"{self.start_jd!r} to {self.end_jd!r}): {NEW_FILE_ADVICE}"
            )
        self.observer = Observer(self.eph, self.site)
        self.geocentre = Observer(self.eph)

    def close(self) -> None:
        self.eph.close()

    def __enter__(self) -> "Session":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    # -- dates and statuses ------------------------------------------------------

    def check_date(self, tt_jd: float, label: str | None = None) -> None:
        """An error unless the TT date lies inside the ephemeris file."""
        if not self.start_jd <= tt_jd <= self.end_jd:
            when = label or f"TT JD {tt_jd:.5f}"
            from .ephemeris import covering_advice

            raise TalvexError(
                f"{when} lies outside the ephemeris file {self.path}, which covers "
                f"{_date_text(self.start_jd)} to {_date_text(self.end_jd)}: "
                f"choose a date in that span; {covering_advice(tt_jd)}"
            )

    def _status(self, status: int, tt_jd: float, what: str) -> None:
        """The error for a failed element of status ``status`` at TT ``tt_jd``."""
        code = status % 10
        from .loader import NEW_FILE_ADVICE

        if code == 2:
            raise TalvexError(
                f"the ephemeris file {self.path} was refused or gave no usable "
                f"data (status {status}): {NEW_FILE_ADVICE}"
            )
        if code == 3:
            self.check_date(tt_jd)
            # Inside the span the file fails only where light time or TDB -
            # TT reaches past one of its ends, or where a record is damaged.
            if tt_jd - self.start_jd < _EDGE_DAYS or self.end_jd - tt_jd < _EDGE_DAYS:
                end = "start" if tt_jd - self.start_jd < self.end_jd - tt_jd else "end"
                raise TalvexError(
                    f"TT JD {tt_jd:.5f} is too close to the {end} of the ephemeris "
                    f"file {self.path} for {what} (status {status}): choose a date "
                    "further inside"
                )
            raise TalvexError(
                f"the ephemeris file {self.path} has no usable data for {what} at "
                f"TT JD {tt_jd:.5f} (status {status}), a date inside its span: the "
                f"file is damaged; {NEW_FILE_ADVICE}"
            )
        from .statuses import describe

        raise TalvexError(
            f"the place of {what} at TT JD {tt_jd:.5f} failed with status "
            f"{status} ({describe(status)})"
        )

    def check(self, result, what, t=None):
        """``result`` (a place or horizon of this session) when every element
        was computed to finite numbers; otherwise the error for its first
        failed element. ``what`` names the target in errors (a str, or one
        name per element); ``t`` is the time of a horizon (a place carries
        its own)."""
        status = np.ravel(np.asarray(result.status))
        fields = ("alt_deg", "az_deg") if hasattr(result, "alt_deg") else ("ra_h", "dec_deg")
        values = [np.ravel(np.asarray(getattr(result, f), dtype=np.float64)) for f in fields]
        bad = (status != 0) | ~(np.isfinite(values[0]) & np.isfinite(values[1]))
        if not bad.any():
            return result
        k = int(np.flatnonzero(bad)[0])
        t = result.t if t is None else t
        tt = np.ravel(np.asarray(t.tt1, dtype=np.float64) + np.asarray(t.tt2, dtype=np.float64))
        tt_jd = float(tt[k if tt.size > 1 else 0])
        name = what if isinstance(what, str) else str(what[k])
        if status[k]:
            self._status(int(status[k]), tt_jd, name)
        raise TalvexError(
            f"the place of {name} at TT JD {tt_jd:.5f} came out as "
            f"({values[0][k]!r}, {values[1][k]!r}), not finite numbers: check the "
            "ephemeris file and the catalog entry"
        )

    # -- places ----------------------------------------------------------------------

    def body(self, number: int, t, topocentric: bool = True, what: str | None = None):
        """The topocentric (or geocentric apparent) place of body ``number``
        at ``t`` (true equator and equinox of date): a :class:`talvex.Place`
        with ``ra_h``, ``dec_deg``, ``dist_au``."""
        if topocentric:
            place = self.observer.topocentric(number, t, threads=0)
        else:
            place = self.geocentre.apparent(number, t, threads=0)
        return self.check(place, what or f"body {number}")

    def stars(self, stars, t, topocentric: bool = True, what="the stars"):
        """The topocentric (or apparent) places of a :class:`talvex.Stars`
        collection at ``t``; ``what`` names them in errors (a str, or a name
        per star)."""
        if topocentric:
            place = self.observer.topocentric(stars, t, threads=0)
        else:
            place = self.geocentre.apparent(stars, t, threads=0)
        return self.check(place, what)

    def altaz(self, place, refraction: str = "standard", what="the horizon place"):
        """Altitude and azimuth at the site (:class:`talvex.Horizon`) of a
        topocentric place of this session, at its time (UT1 and the pole),
        with refraction ``none``, ``standard``, ``site`` or ``refco`` (the
        site's humidity and wavelength too)."""
        horizon = self.observer.altaz(
            place,
            None if refraction == "none" else refraction,
            threads=0,
            humidity=self.site.humidity,
            wavelength_um=self.site.wavelength_um,
        )
        return self.check(horizon, what, place.t)

    def astrometric(
        self, number: int, tt_jd: float, what: str | None = None
    ) -> tuple[float, float, float]:
        """Right ascension (h), declination (deg), J2000.0 frame, and distance
        (AU) of body ``number`` from the Earth's centre at TT ``tt_jd``, light
        time included."""
        place = self.check(
            self.geocentre.astrometric(number, Moment(tt_jd), threads=0), what or f"body {number}"
        )
        return place.ra_h, place.dec_deg, place.dist_au
