# SPDX-License-Identifier: MIT
"""Observers, places and horizon coordinates: :class:`Site`,
:class:`Observer`, :class:`Place`, :class:`Horizon`, and the body numbers.

An :class:`Observer` pairs an :class:`~talvex.loader.Ephemeris` with an
optional :class:`Site`. Its five place methods follow the library's kinds:

=================  =========================================================
``astrometric``    geocentric; light time (bodies) or space motion (stars)
                   only; mean equator and equinox of J2000.0
``virtual``        plus light deflection by the Sun and annual aberration;
                   J2000.0 frame
``apparent``       the virtual place on the true equator and equinox of date
``local``          as ``virtual`` for the observer at the site (J2000.0
                   frame, diurnal aberration and parallax included)
``topocentric``    as ``apparent`` for the observer at the site
=================  =========================================================

The first three are geocentric whatever the site; ``local`` and
``topocentric`` need one. Each takes a body (``"mars"``, ``talvex.MARS``,
a body number 1-11) or a :class:`~talvex.starset.Stars` collection, and a
time (a ``Time``: two-part TT, TT - UT1, polar motion; scalar or array).

Arrays broadcast: N stars at one time give N places; one star or one body
at N times gives N places; stars of shape S at times of shape T give the
broadcast shape of S and T. Scalars in, scalars out. An element that fails
(a date outside the file, a NaN) has NaN outputs and its status; the others
are computed as usual. ``strict=True`` raises :class:`ComputationError`
instead when any element failed.

Every computation releases the interpreter lock; ``threads=0`` (the
default) uses all cores for large batches, ``threads=1`` the calling
thread only. The results do not depend on it, bit for bit.
"""

from __future__ import annotations

import math
import numbers
from typing import Any, Protocol, Union

import numpy as np
import numpy.typing as npt

from . import models
from ._native import engine
from .bodies import (
    BODY_NAMES,
    BODY_NUMBERS,
    EARTH,
    JUPITER,
    MARS,
    MERCURY,
    MOON,
    NEPTUNE,
    PLUTO,
    SATURN,
    SUN,
    URANUS,
    VENUS,
)
from .loader import Ephemeris, closed_raises
from .models import MODELS, default_model, model_code, set_default_model
from .sites import Site
from .starset import Stars
from .statuses import SiteRequiredError, UnknownBodyError, check

__all__ = [
    "Site",
    "Observer",
    "Place",
    "Horizon",
    "body_number",
    "MODELS",
    "default_model",
    "set_default_model",
    "MERCURY",
    "VENUS",
    "EARTH",
    "MARS",
    "JUPITER",
    "SATURN",
    "URANUS",
    "NEPTUNE",
    "PLUTO",
    "SUN",
    "MOON",
]

# Place kinds: engine code and whether the result is on the true equator and
# equinox of date (else the J2000.0 frame).
_KINDS = {
    "astrometric": (0, False),
    "virtual": (1, False),
    "apparent": (2, True),
    "local": (3, False),
    "topocentric": (4, True),
}
_REFRACTION = {None: 0, "none": 0, "standard": 1, "site": 2}

F64 = npt.NDArray[np.float64]
#: A float for a scalar request, an array of them for a batch.
Floats = Union[float, F64]
#: Per-element statuses: an int for a scalar request, an array otherwise.
Statuses = Union[int, npt.NDArray[np.int16]]
Mask = Union[bool, npt.NDArray[np.bool_]]
#: A body name or number.
Body = Union[str, int]
Target = Union[Body, Stars]


class TimeLike(Protocol):
    """What the place methods read of a time (talvex.Time has it)."""

    @property
    def tt1(self) -> Floats: ...
    @property
    def tt2(self) -> Floats: ...
    @property
    def delta_t_s(self) -> Floats: ...


def catalogue_star(name: str) -> Stars:
    """The star called ``name``, found as the command line finds it
    (:func:`talvex.data.hipparcos.resolve`: a proper name, a Bayer or
    Flamsteed designation or "HIP n" of the Hipparcos catalogue, or a star
    of the bright-star list where the catalogue is not installed), as a
    single star; :class:`UnknownBodyError` with the closest names when there
    is none."""
    from .data import hipparcos
    from .errors import TalvexError

    try:
        star = hipparcos.resolve(name)
    except TalvexError as exc:
        raise UnknownBodyError(str(exc)) from None
    if not hasattr(star, "promora"):  # a planet's other spelling ("Mars " is a body)
        raise UnknownBodyError(f"unknown body {name!r}: give a body name or a star's name")
    return Stars.from_catalog_units(
        star.ra_h, star.dec_deg, star.promora, star.promodec, star.parallax, star.radialvelocity
    )


def body_number(body: Body) -> int:
    """The body number (1 Mercury ... 9 Pluto, 10 Sun, 11 Moon; 3 the Earth,
    observable only from a site) of a name (any case) or number."""
    if isinstance(body, str):
        number = BODY_NUMBERS.get(body.strip().lower())
        if number is None:
            raise UnknownBodyError(
                f"unknown body {body!r}: give one of "
                + ", ".join(BODY_NUMBERS)
                + " or a body number 1-11"
            )
        return number
    if isinstance(body, numbers.Integral) and not isinstance(body, bool):
        if 1 <= int(body) <= 11:
            return int(body)
        raise UnknownBodyError(
            f"body number {body} is not one of 1-11 (1 Mercury ... 9 Pluto, 10 Sun, 11 Moon)"
        )
    raise UnknownBodyError(
        f"cannot observe {body!r}: give a body name, a body number 1-11 "
        "or a talvex.Stars collection"
    )


class _Times:
    """The parts of a time: TT (two parts), TT - UT1 (s) and polar motion
    (arcsec), as floats for a scalar time and arrays otherwise; ``shape`` is
    the broadcast of the parts' shapes.

    A time is a :class:`talvex.Time`, or any object with the same
    attributes: ``tt1``, ``tt2`` (TT Julian date in two parts),
    ``delta_t_s`` (TT - UT1, seconds) and optionally ``polar_x_arcsec``,
    ``polar_y_arcsec`` (the pole's coordinates; zero when absent)."""

    __slots__ = ("shape", "size", "scalar", "tt1", "tt2", "delta_t_s", "xp", "yp")
    shape: tuple[int, ...]
    size: int
    scalar: bool
    tt1: Floats
    tt2: Floats
    delta_t_s: Floats
    xp: Floats
    yp: Floats

    def __init__(self, t: TimeLike) -> None:
        try:
            tt1, tt2 = t.tt1, t.tt2
            delta_t_s = t.delta_t_s
        except AttributeError:
            raise TypeError(
                f"expected a talvex Time (from talvex.timescale()), not {type(t).__name__}"
            ) from None
        xp = getattr(t, "polar_x_arcsec", 0.0)
        yp = getattr(t, "polar_y_arcsec", 0.0)
        values = (tt1, tt2, delta_t_s, xp, yp)
        if all(type(v) in (float, int, np.float64) for v in values):
            # A scalar time: plain numbers, arrays only when a path needs them.
            self.shape, self.size, self.scalar = (), 1, True
            self.tt1, self.tt2, self.delta_t_s, self.xp, self.yp = (float(v) for v in values)
            return
        self.scalar = False
        parts = [np.asarray(v, dtype=np.float64) for v in values]
        shape = parts[0].shape
        if any(p.shape != shape for p in parts):
            shape = np.broadcast_shapes(*(p.shape for p in parts))
        self.shape = shape
        self.size = int(np.prod(shape, dtype=np.int64)) if shape else 1
        self.tt1, self.tt2, self.delta_t_s, self.xp, self.yp = parts

    def flat(self, shape, *names):
        """The named parts broadcast to ``shape``, flattened (one value when
        the time is a scalar)."""
        if not self.shape:
            return [np.asarray(getattr(self, n), dtype=np.float64).reshape(1) for n in names]
        out = []
        for n in names:
            part = getattr(self, n)
            if part.shape != shape:
                part = np.broadcast_to(part, shape)
            out.append(np.ravel(part))
        return out


_STAR_FIELDS = ("ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy", "parallax_arcsec", "rv_km_s")


def _flat(a):
    return None if a is None else np.ravel(a)


def _expand(arrays, computed_shape, shape):
    """Flat results of ``computed_shape`` spread over the broadcast
    ``shape`` (which differs by added or unit axes only), flat again."""
    if tuple(computed_shape) == tuple(shape):
        return arrays
    return tuple(np.ravel(np.broadcast_to(a.reshape(computed_shape), shape)).copy() for a in arrays)


def _finish(shape, arrays, status):
    """Outputs reshaped; NaN where the status says failed (the engine already
    writes NaN there: this keeps the promise whatever the element)."""
    if not shape:
        code = int(status[0])
        return [float(a[0]) if code == 0 else math.nan for a in arrays], code
    if status.size and status.any():
        bad = status != 0
        for a in arrays:
            a[bad] = np.nan
    return [a.reshape(shape) for a in arrays], status.reshape(shape)


class Place:
    """A computed place: ``ra_h`` (hours, [0, 24)), ``dec_deg`` (degrees),
    ``dist_au`` (the true distance from the observer at the date, AU; None
    for stars), ``status`` (0 where computed), ``ok`` (status == 0).
    ``kind`` names the place kind; ``frame`` is ``"J2000"`` (mean equator
    and equinox of J2000.0) or ``"of date"`` (true equator and equinox of
    date); ``t`` the time and ``site`` the observer's site (None for the
    Earth's centre). Scalars for a scalar request, numpy arrays otherwise."""

    __slots__ = ("kind", "ra_h", "dec_deg", "dist_au", "status", "t", "site", "_shape", "model")

    def __init__(
        self,
        kind: str,
        ra_h: Floats,
        dec_deg: Floats,
        dist_au: Floats | None,
        status: Statuses,
        t: TimeLike,
        site: Site | None,
        shape: tuple[int, ...],
        model: str = "classical",
    ) -> None:
        self.model = model
        self.kind = kind
        self.ra_h = ra_h
        self.dec_deg = dec_deg
        self.dist_au = dist_au
        self.status = status
        self.t = t
        self.site = site
        self._shape = shape

    @property
    def shape(self) -> tuple[int, ...]:
        return self._shape

    @property
    def ok(self) -> Mask:
        return self.status == 0

    @property
    def frame(self) -> str:
        """``"J2000"`` (the J2000.0 frame; for the IAU 2006 model the GCRS),
        ``"tete"`` (true equator and equinox of date) or ``"cirs"``."""
        if not _KINDS[self.kind][1]:
            return "J2000"
        return "cirs" if self.model == "iau2006-cirs" else "tete"

    def to_skycoord(self) -> Any:
        """The place as an astropy ``SkyCoord`` (astropy needed). Apparent and
        topocentric places become a ``TETE`` frame (true equator and equinox
        of date) with ``obstime`` = the place's time (with its UT1 - UTC
        when the time is a :class:`talvex.Time`), and for
        topocentric places ``location`` = the site. Bodies carry
        ``dist_au``, the true distance at the date; astropy's own apparent
        distance is the one at the retarded time, which differs by the
        body's radial motion during the light time (thousands of km for a
        planet, a metre for the Moon).

        A place of the IAU 2006 models agrees with astropy's own TETE or CIRS
        transformation of the same star within a milliarcsecond; one of the
        classical model (IAU 1976 precession, IAU 1980 nutation, its own
        aberration and deflection) differs by about 0.1-0.2 arcsec, the
        difference of the models."""
        try:
            import astropy.units as u
            from astropy.coordinates import CIRS, TETE, EarthLocation, SkyCoord
            from astropy.time import Time as AstropyTime
        except ImportError:
            raise ImportError("Place.to_skycoord needs astropy: pip install astropy") from None
        if self.frame == "J2000":
            raise ValueError(
                f"a {self.kind} place is in the J2000.0 frame; to_skycoord takes "
                "apparent and topocentric places (true equator and equinox of date)"
            )
        if hasattr(self.t, "to_astropy"):
            obstime = self.t.to_astropy()  # carries UT1 - UTC
        else:
            obstime = AstropyTime(
                np.asarray(self.t.tt1), np.asarray(self.t.tt2), format="jd", scale="tt"
            )
        location = None
        site = self.site
        if self.kind == "topocentric" and site is not None:
            location = EarthLocation.from_geodetic(
                site.lon_deg * u.deg, site.lat_deg * u.deg, site.height_m * u.m
            )
        kind = CIRS if self.frame == "cirs" else TETE
        frame = (
            kind(obstime=obstime, location=location)
            if location is not None
            else kind(obstime=obstime)
        )
        distance = None if self.dist_au is None else np.asarray(self.dist_au) * u.au
        return SkyCoord(
            ra=np.asarray(self.ra_h) * u.hourangle,
            dec=np.asarray(self.dec_deg) * u.deg,
            distance=distance,
            frame=frame,
        )

    def __repr__(self) -> str:
        if not self._shape:
            dist = "" if self.dist_au is None else f" dist_au={self.dist_au!r}"
            return (
                f"<talvex.Place {self.kind} ra_h={self.ra_h!r} dec_deg={self.dec_deg!r}"
                f"{dist} status={self.status}>"
            )
        failed = int(np.count_nonzero(self.status))
        return f"<talvex.Place {self.kind} shape {self._shape}, {failed} failed>"


class Horizon:
    """Horizon coordinates: ``alt_deg`` (altitude, refracted when asked),
    ``az_deg`` (azimuth, degrees from north through east, [0, 360)),
    ``ra_h`` and ``dec_deg`` (the place displaced by the refraction, true
    equator and equinox of date), ``zd_deg`` = 90 - alt_deg, ``status``,
    ``ok``; ``refraction`` the option used."""

    __slots__ = ("alt_deg", "az_deg", "ra_h", "dec_deg", "status", "refraction", "_shape")

    def __init__(
        self,
        alt_deg: Floats,
        az_deg: Floats,
        ra_h: Floats | None,
        dec_deg: Floats | None,
        status: Statuses,
        refraction: str | None,
        shape: tuple[int, ...],
    ) -> None:
        self.alt_deg = alt_deg
        self.az_deg = az_deg
        self.ra_h = ra_h
        self.dec_deg = dec_deg
        self.status = status
        self.refraction = refraction
        self._shape = shape

    @property
    def zd_deg(self) -> Floats:
        return 90.0 - self.alt_deg

    @property
    def shape(self) -> tuple[int, ...]:
        return self._shape

    @property
    def ok(self) -> Mask:
        return self.status == 0

    def __repr__(self) -> str:
        if not self._shape:
            return (
                f"<talvex.Horizon alt_deg={self.alt_deg!r} az_deg={self.az_deg!r} "
                f"status={self.status}>"
            )
        return f"<talvex.Horizon shape {self._shape}, {int(np.count_nonzero(self.status))} failed>"


class Observer:
    """Places seen from the Earth's centre or from a site.

    ``eph``: an :class:`~talvex.loader.Ephemeris` (kept open by the caller);
    ``site``: a :class:`Site`, or None for the Earth's centre (then local,
    topocentric and horizon coordinates are refused); ``model``: one of
    MODELS ("iau2006": IAU 2006/2000A, places of date on the true equator
    and equinox; "iau2006-cirs": the same on the CIRS; "classical": IAU
    1976/1980 as the classical functions); None: :func:`default_model`."""

    def __init__(self, eph: Ephemeris, site: Site | None = None, model: str | None = None) -> None:
        model = models.default_model() if model is None else model
        self._model = model_code(model)
        self.model = model
        if not isinstance(eph, Ephemeris):
            raise TypeError(
                f"Observer needs a talvex.Ephemeris (from talvex.load()), not {type(eph).__name__}"
            )
        if site is not None and not isinstance(site, Site):
            raise TypeError(f"site must be a talvex.Site or None, not {type(site).__name__}")
        self.eph = eph
        self.site = site

    def __repr__(self) -> str:
        where = "the Earth's centre" if self.site is None else repr(self.site)
        return f"<talvex.Observer at {where}, DE{self.eph.denum}, {self.model}>"

    # -- the five place kinds -------------------------------------------------------

    def astrometric(
        self, target: Target, t: TimeLike, *, threads: int = 0, strict: bool = False
    ) -> Place:
        """Astrometric place (J2000.0 frame, geocentric)."""
        return self._place("astrometric", target, t, threads, strict)

    def virtual(
        self, target: Target, t: TimeLike, *, threads: int = 0, strict: bool = False
    ) -> Place:
        """Virtual place (J2000.0 frame, geocentric, deflection and aberration)."""
        return self._place("virtual", target, t, threads, strict)

    def apparent(
        self, target: Target, t: TimeLike, *, threads: int = 0, strict: bool = False
    ) -> Place:
        """Apparent place (true equator and equinox of date, geocentric)."""
        return self._place("apparent", target, t, threads, strict)

    def local(
        self, target: Target, t: TimeLike, *, threads: int = 0, strict: bool = False
    ) -> Place:
        """Local place (J2000.0 frame, for the observer at the site)."""
        return self._place("local", target, t, threads, strict)

    def topocentric(
        self, target: Target, t: TimeLike, *, threads: int = 0, strict: bool = False
    ) -> Place:
        """Topocentric place (true equator and equinox of date, at the site)."""
        return self._place("topocentric", target, t, threads, strict)

    def satellites(
        self, sats: Any, t: TimeLike, *, max_age_days: float | None = 365.0, threads: int = 0
    ) -> Any:
        """Earth satellites from the site at the dates ``t``: alt/az, range,
        RA/Dec of date, sub-satellite points, shadow (a
        :class:`talvex.satellites.SatelliteView`, (N, M) arrays)."""
        from .satellites import view

        return view(self, sats, t, max_age_days=max_age_days, threads=threads)

    def _site_for(self, kind: str) -> tuple[float, float, float, float, float] | None:
        if kind in ("local", "topocentric"):
            if self.site is None:
                raise SiteRequiredError(
                    f"a {kind} place needs an Observer with a site: "
                    "talvex.Observer(eph, talvex.Site(lat_deg, lon_deg))"
                )
            return self.site.as_tuple()
        return None

    @closed_raises
    def _place(self, kind: str, target: Target, t: TimeLike, threads: int, strict: bool) -> Place:
        # Asteroids and comets (talvex.smallbodies) compute their own places.
        if hasattr(target, "_observed_by"):
            return target._observed_by(self, kind, t, threads, strict)
        site = self._site_for(kind)
        times = _Times(t)
        native = self.eph.native()
        code = _KINDS[kind][0]
        e = engine()
        if isinstance(target, str) and target.strip().lower() not in BODY_NUMBERS:
            target = catalogue_star(target)
        if isinstance(target, Stars):
            try:
                shape = np.broadcast_shapes(times.shape, target.shape)
            except ValueError:
                raise ValueError(
                    f"stars of shape {target.shape} and times of shape "
                    f"{times.shape} do not broadcast together: give one time, "
                    "one star, equal lengths, or times of shape (M, 1)"
                ) from None
            if target.size == 1 and (times.size != 1 or not target.shape):
                # One star: its place at each date.
                tt1, tt2, dt = times.flat(times.shape, "tt1", "tt2", "delta_t_s")
                star = [
                    0.0 if getattr(target, f) is None else float(np.ravel(getattr(target, f))[0])
                    for f in _STAR_FIELDS
                ]
                if self._model[0]:
                    xp, yp = times.flat(times.shape, "xp", "yp")
                    ra, dec, status = e.star_places_model(
                        native,
                        self._model,
                        code,
                        tt1,
                        tt2,
                        dt,
                        xp,
                        yp,
                        site,
                        *(np.full(tt1.shape, v) for v in star),
                        threads=threads,
                    )
                else:
                    ra, dec, status = e.star_places_at(
                        native, code, tt1, tt2, dt, site, *star, threads=threads
                    )
                ra, dec, status = _expand((ra, dec, status), times.shape, shape)
            elif times.size == 1:
                # Many stars at one date: one frame.
                tt1, tt2, dt = (
                    np.ravel(np.asarray(getattr(times, n), dtype=np.float64))[:1]
                    for n in ("tt1", "tt2", "delta_t_s")
                )
                fields = [_flat(getattr(target, f)) for f in _STAR_FIELDS]
                if self._model[0]:
                    xp, yp = (
                        np.ravel(np.asarray(getattr(times, n), dtype=np.float64))[:1]
                        for n in ("xp", "yp")
                    )
                    ra, dec, status = e.star_places_model(
                        native,
                        self._model,
                        code,
                        tt1,
                        tt2,
                        dt,
                        xp,
                        yp,
                        site,
                        *fields,
                        threads=threads,
                    )
                else:
                    ra, dec, status = e.star_places(
                        native, code, tt1, tt2, dt, site, *fields, threads=threads
                    )
                ra, dec, status = _expand((ra, dec, status), target.shape, shape)
            else:
                # Star k at date k, over the broadcast shape.
                tt1, tt2, dt = times.flat(shape, "tt1", "tt2", "delta_t_s")
                fields = [
                    None
                    if getattr(target, f) is None
                    else np.ravel(np.broadcast_to(getattr(target, f), shape))
                    for f in _STAR_FIELDS
                ]
                if self._model[0]:
                    xp, yp = times.flat(shape, "xp", "yp")
                    ra, dec, status = e.star_places_model(
                        native,
                        self._model,
                        code,
                        tt1,
                        tt2,
                        dt,
                        xp,
                        yp,
                        site,
                        *fields,
                        threads=threads,
                    )
                else:
                    ra, dec, status = e.star_places(
                        native, code, tt1, tt2, dt, site, *fields, threads=threads
                    )
            (ra, dec), status = _finish(shape, [ra, dec], status)
            place = Place(kind, ra, dec, None, status, t, self.site, shape, self.model)
            what = f"the {kind} place of {'a star' if not target.shape else 'the stars'}"
        else:
            number = body_number(target)
            if number == EARTH and site is None:
                raise UnknownBodyError(
                    "the Earth seen from its own centre has no direction: "
                    "ask for a local or topocentric place from an Observer "
                    "with a site"
                )
            if times.scalar and self._model[0]:
                ra, dec, dist, status = (
                    a[0]
                    for a in e.body_places_model(
                        native,
                        self._model,
                        number,
                        code,
                        *times.flat((), "tt1", "tt2", "delta_t_s", "xp", "yp"),
                        site,
                        threads=1,
                    )
                )
                status = int(status)
                if status:
                    ra = dec = dist = math.nan
                place = Place(
                    kind, float(ra), float(dec), float(dist), status, t, self.site, (), self.model
                )
                if strict:
                    check(status, f"the {kind} place of {BODY_NAMES[number].capitalize()}")
                return place
            if times.scalar:
                ra, dec, dist, status = e.body_place(
                    native, number, code, times.tt1, times.tt2, times.delta_t_s, site
                )
                if status:
                    ra = dec = dist = math.nan
                place = Place(kind, ra, dec, dist, status, t, self.site, ())
                if strict:
                    check(status, f"the {kind} place of {BODY_NAMES[number].capitalize()}")
                return place
            tt1, tt2, dt = times.flat(times.shape, "tt1", "tt2", "delta_t_s")
            if self._model[0]:
                xp, yp = times.flat(times.shape, "xp", "yp")
                ra, dec, dist, status = e.body_places_model(
                    native, self._model, number, code, tt1, tt2, dt, xp, yp, site, threads=threads
                )
            else:
                ra, dec, dist, status = e.body_places(
                    native, number, code, tt1, tt2, dt, site, threads=threads
                )
            shape = times.shape
            (ra, dec, dist), status = _finish(shape, [ra, dec, dist], status)
            place = Place(kind, ra, dec, dist, status, t, self.site, shape, self.model)
            what = f"the {kind} place of {BODY_NAMES[number].capitalize()}"
        if strict:
            check(place.status, what)
        return place

    # -- horizon ----------------------------------------------------------------

    @closed_raises
    def altaz(
        self,
        place: Place,
        refraction: str | None = "standard",
        *,
        threads: int = 0,
        strict: bool = False,
        humidity: float = 0.5,
        wavelength_um: float = 0.55,
    ) -> Horizon:
        """Altitude and azimuth at the site of an apparent or topocentric place
        (true equator and equinox of date), at the place's time: its UT1 and
        polar motion turn the Earth. ``refraction``: ``"standard"`` (a
        standard atmosphere at the site's height), ``"site"`` (the site's
        temperature and pressure) or None. An apparent (geocentric) place
        lacks the diurnal parallax: use topocentric places for the Moon and
        near bodies. Elements whose place failed keep its status.

        A place of the IAU 2006 model is turned by the Earth rotation angle,
        the TIO locator and polar motion, with the site's vertical on
        WGS84; ``refraction="refco"`` then refracts by A tan z + B tan^3 z
        from the site's temperature and pressure, ``humidity`` (0-1) and
        ``wavelength_um``. Its ``ra_h`` and ``dec_deg`` are those of the
        place itself (None when refracted)."""
        if self.site is None:
            raise SiteRequiredError(
                "horizon coordinates need an Observer with a site: "
                "talvex.Observer(eph, talvex.Site(lat_deg, lon_deg))"
            )
        if not isinstance(place, Place):
            raise TypeError(f"altaz takes a talvex.Place, not {type(place).__name__}")
        if place.frame == "J2000":
            raise ValueError(
                f"altaz takes an apparent or topocentric place (true equator and "
                f"equinox of date, or CIRS), not a {place.kind} place"
            )
        if place.kind == "topocentric" and place.site != self.site:
            raise ValueError(
                f"this topocentric place was computed for {place.site}, not for "
                f"this Observer's {self.site}"
            )
        modern = getattr(place, "model", "classical") != "classical"
        try:
            option = 3 if modern and refraction == "refco" else _REFRACTION[refraction]
        except (KeyError, TypeError):
            also = ", 'refco'" if modern else ""
            raise ValueError(
                f"refraction must be 'standard', 'site'{also} or None, not {refraction!r}"
            ) from None
        times = _Times(place.t)
        shape = place.shape
        ra = np.ravel(np.asarray(place.ra_h, dtype=np.float64))
        dec = np.ravel(np.asarray(place.dec_deg, dtype=np.float64))
        if not times.shape:
            parts = times.flat((), "tt1", "tt2", "delta_t_s", "xp", "yp")
        else:
            parts = times.flat(shape, "tt1", "tt2", "delta_t_s", "xp", "yp")
        if modern:
            zd, az, status = engine().observed(
                self.eph.native(),
                model_code(place.model),
                *parts,
                self.site.as_tuple(),
                ra,
                dec,
                option,
                humidity,
                wavelength_um,
                threads=threads,
            )
            ra_r, dec_r = (ra, dec) if option == 0 else (None, None)
        else:
            zd, az, ra_r, dec_r, status = engine().horizon(
                ra, dec, *parts, self.site.as_tuple(), option, threads=threads
            )
        before = np.ravel(np.asarray(place.status))
        status = np.where(before != 0, before, status).astype(np.int16)
        alt = 90.0 - zd
        if ra_r is None:
            (alt, az), status = _finish(shape, [alt, az], status)
        else:
            (alt, az, ra_r, dec_r), status = _finish(shape, [alt, az, ra_r, dec_r], status)
        result = Horizon(alt, az, ra_r, dec_r, status, refraction, shape)
        if strict:
            check(result.status, "the horizon coordinates")
        return result
