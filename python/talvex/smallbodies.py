# SPDX-License-Identifier: MIT
"""Asteroids and comets: :class:`SmallBodies` and its loaders.

::

    eros = talvex.smallbodies.load_mpcorb("MPCORB.DAT")["(433) Eros"]
    p = talvex.Observer(eph, site).topocentric(eros, t)
    p.ra_h, p.dec_deg, p.dist_au, p.mag, p.elongation_deg, p.motion_arcsec_h

A :class:`SmallBodies` holds the osculating elements of N bodies (one
array per element, with their names) read by :mod:`talvex.smallbody_elements`
from the MPC's one-line files (``load_mpcorb``, ``load_comets``), JPL's
small-body export (``load_sbdb_csv``, ``load_sbdb_json``), Stellarium's
files (``load_stellarium``), or any of these (``load_elements``). A damaged
line is left out and named in ``problems``.

An :class:`~talvex.Observer` takes it as it takes stars: N bodies at one
time give N places, at times of shape T the shape T + (N,); one body
(``bodies[k]`` or ``bodies["name"]``) gives the shape of the times. The
engine moves each body on its two-body conic about the Sun (universal
variables: ellipses, parabolas and hyperbolas alike) and carries it through
the planets' chain in the Observer's model: light time against the Sun's
barycentric state from the ephemeris file, deflection, aberration, the
equator of date. Under the IAU 2006 models the light time is iterated until
the retarded date settles, the light is deflected by the Sun, Jupiter and
Saturn (and the Earth for a site), and places of date are on the true
equator and equinox ("iau2006") or the CIRS ("iau2006-cirs"); under
"classical" the Sun alone deflects and the equator of date is IAU
1976/1980's.

``bodies.with_perturbations()`` gives the same bodies moved by their
perturbed motion instead of their conics: each integrated from its
elements' epoch under the Sun, the planets, the Earth and the Moon of the
Observer's ephemeris, then through the same chain (the light time on the
integrated motion, the Sun's state read at each retarded date); the places
say so (``perturbed``).

A place of small bodies adds to :class:`~talvex.Place`: ``mag`` (asteroids:
the IAU H, G system, or H, G1, G2 where given; comets: the total magnitude
M1 + 5 log delta + K1 log r), ``sun_dist_au`` (r), ``elongation_deg`` (from
the Sun), ``phase_deg`` (Sun - body - observer), ``names``, and
``motion_arcsec_h`` (the motion on the sky in right ascension times cos dec
and in declination, arcseconds per hour, from places half an hour either
side, computed when first asked).

Statuses beyond the places' own: 50 an element not finite or out of range,
51 a semi-major axis that does not fit the eccentricity (e >= 1 with a > 0),
52 a perihelion distance q <= 0, 53 the elements' epoch outside the
ephemeris file, 54 Kepler's equation not solved.
"""

from __future__ import annotations

import difflib
import os
import re
from collections.abc import Mapping

import numpy as np

from . import smallbody_elements as _elements
from . import smallbody_magnitudes as magnitudes
from ._native import engine
from .constants import J2000_JD
from .errors import TalvexError
from .observer import Place
from .smallbody_elements import SmallBodyRecord, read_file

__all__ = [
    "SmallBodies",
    "SmallBodyPlace",
    "asteroid_masses",
    "integration_perturbers",
    "kuiper_ring",
    "load_comets",
    "load_elements",
    "load_mpcorb",
    "load_sbdb_csv",
    "load_sbdb_json",
    "load_stellarium",
]

_COLUMNS = (
    "form",
    "scale",
    "epoch_jd",
    "a_au",
    "mean_anomaly_deg",
    "q_au",
    "tp_jd",
    "e",
    "i_deg",
    "node_deg",
    "peri_deg",
)
_MAGNITUDE_FIELDS = ("h", "g", "g1", "g2", "m1", "k1")


def _fold(text: str) -> str:
    return " ".join(text.replace("_", " ").split()).casefold()


def _aliases(name: str, designation: str) -> set[str]:
    """The folded names a body answers to: its name, its designation, and
    for a numbered one "(433) Eros", "433 Eros", "433" and "Eros"."""
    out = {_fold(name), _fold(designation)}
    m = re.match(r"^\(?(\d+)\)?\s*([^()]*)", name.strip())
    if m:
        number, proper = m.group(1), _fold(m.group(2))
        out |= {number, f"({number})"}
        if proper:
            out |= {proper, f"({number}) {proper}", f"{number} {proper}"}
    return {a for a in out if a}


class SmallBodies:
    """Osculating elements of asteroids and comets, one array each.

    ``names``, ``designations``, ``kinds`` ("asteroid" or "comet") are
    arrays of str; ``elements`` the (N, 14) float array the engine takes
    (form, scale, epoch_jd, a_au, mean_anomaly_deg, q_au, tp_jd, e, i_deg,
    node_deg, peri_deg, and the magnitude law and its two parameters);
    ``h``, ``g``, ``g1``, ``g2``, ``m1``, ``k1`` the magnitude parameters
    (NaN where not given). ``problems`` lists the
    lines that could not be read, one line each; ``source`` the file."""

    # The magnitude parameters, one array each (set from _MAGNITUDE_FIELDS).
    h: np.ndarray
    g: np.ndarray
    g1: np.ndarray
    g2: np.ndarray
    m1: np.ndarray
    k1: np.ndarray

    def __init__(self, records, problems=(), source: str = "", *, _scalar: bool = False):
        records = list(records)
        for r in records:
            if not isinstance(r, SmallBodyRecord):
                raise TypeError(f"SmallBodies takes SmallBodyRecord items, not {type(r).__name__}")
        n = len(records)
        self.names = np.array([r.name for r in records], dtype=object)
        self.designations = np.array([r.designation for r in records], dtype=object)
        self.kinds = np.array([r.kind for r in records], dtype=object)
        self.sources = np.array([r.source for r in records], dtype=object)
        for f in _MAGNITUDE_FIELDS:
            setattr(self, f, np.array([getattr(r, f) for r in records], dtype=np.float64))
        self._comet = self.kinds == "comet"
        self._three = np.isfinite(self.g1) & np.isfinite(self.g2)
        # The engine's magnitude law of each body: H, G (1) or a comet's M1,
        # K1 (2); none (0) where the parameters are missing or where G1 and
        # G2 are given (those are computed here, in the H, G1, G2 system).
        hg = ~self._comet & np.isfinite(self.h) & np.isfinite(self.g) & ~self._three
        total = self._comet & np.isfinite(self.m1) & np.isfinite(self.k1)
        law = np.where(hg, 1.0, np.where(total, 2.0, 0.0))
        p1 = np.where(self._comet, self.m1, self.h)
        p2 = np.where(self._comet, self.k1, self.g)
        self.elements = np.column_stack(
            [
                np.array(
                    [[float(getattr(r, c)) for c in _COLUMNS] for r in records], dtype=np.float64
                ).reshape(n, len(_COLUMNS)),
                law,
                p1,
                p2,
            ]
        )
        self.problems = tuple(problems)
        self.source = source
        self._records = records
        self._scalar = _scalar and n == 1
        self._perturbed = False
        self._perturbers: tuple | None = None  # (SmallBodies, GMs) added to the forces
        self._orbits: tuple | None = None
        self._index: dict[str, list[int]] | None = None

    # -- shape and selection ------------------------------------------------------

    @property
    def shape(self) -> tuple:
        return () if self._scalar else (len(self._records),)

    @property
    def size(self) -> int:
        return len(self._records)

    def __len__(self) -> int:
        if self._scalar:
            raise TypeError("a single small body has no len(); it is bodies[k] of a collection")
        return len(self._records)

    @property
    def records(self) -> list[SmallBodyRecord]:
        return list(self._records)

    def find(self, name: str) -> int:
        """The index of the body called ``name`` (its name or designation,
        any case; "(433) Eros", "433 Eros", "Eros" and "433" alike).
        Raises KeyError naming the closest names when none or several
        answer."""
        if self._index is None:
            index: dict[str, list[int]] = {}
            for k, r in enumerate(self._records):
                for alias in _aliases(r.name, r.designation):
                    index.setdefault(alias, []).append(k)
            self._index = index
        hits = self._index.get(_fold(name), [])
        if len(hits) == 1:
            return hits[0]
        if hits:
            raise KeyError(
                f"{len(hits)} bodies answer to {name!r}: "
                + ", ".join(str(self.names[k]) for k in hits[:5])
            )
        close = difflib.get_close_matches(_fold(name), list(self._index), n=3, cutoff=0.7)
        hint = f": did you mean {', '.join(close)}?" if close else ""
        raise KeyError(f"no body called {name!r} in {self.source or 'these elements'}{hint}")

    def __getitem__(self, index) -> SmallBodies:
        if isinstance(index, str):
            index = self.find(index)
        if isinstance(index, (int, np.integer)) and not isinstance(index, bool):
            k = int(index)
            if not -self.size <= k < self.size:
                raise IndexError(f"body index {k} out of range for {self.size} bodies")
            return self._subset([k % self.size], scalar=True)
        picked = np.arange(self.size)[index]
        return self._subset([int(k) for k in np.ravel(picked)], scalar=False)

    @property
    def perturbed(self) -> bool:
        """True when places and states come from the integrated motion
        (:meth:`with_perturbations`), False on the two-body conics."""
        return self._perturbed

    def with_perturbations(
        self, perturbed: bool = True, *, perturbers: SmallBodies | None = None, perturber_gm=None
    ) -> SmallBodies:
        """These bodies, their places and states from their motion
        integrated under the ephemeris file's Sun, planets, Earth and Moon
        (``perturbed=True``) or on their two-body conics (False). A body
        costs about 2 milliseconds per year between its epoch and the
        date, on one core.

        ``perturbers`` (with ``perturber_gm``, their GMs in AU^3/day^2 of
        the file's AU) are added to the forces, each moved on its conic:
        ``with_perturbations(perturbers=big, perturber_gm=gm)`` with ``big,
        gm = asteroid_masses(asteroids, eph)`` adds the asteroids whose
        masses the file's header gives, :func:`integration_perturbers` all
        the minor bodies of the file's own integration that the release's
        constants give. A body is never pulled by itself. Each perturber is
        solved twice per integration step: the 166 of DE440's header make
        an integration some 3 times longer, the 379 of the release 6 times."""
        if (perturbers is None) != (perturber_gm is None):
            raise ValueError("perturbers and perturber_gm go together")
        extra = None
        if perturbers is not None:
            if not isinstance(perturbers, SmallBodies):
                raise TypeError("perturbers must be SmallBodies")
            gm = np.atleast_1d(np.asarray(perturber_gm, dtype=np.float64))
            if gm.shape != (perturbers.size,):
                raise ValueError(
                    f"perturber_gm must hold {perturbers.size} values, one per "
                    f"perturber (got shape {gm.shape})"
                )
            extra = (perturbers, gm)
        sub = self._subset(list(range(self.size)), scalar=self._scalar)
        sub.problems = self.problems
        sub._perturbed = bool(perturbed)
        sub._perturbers = extra if perturbed else None
        return sub

    def _extra(self, eph) -> dict:
        """The perturbers' keywords of the engine's calls."""
        if self._perturbers is None:
            return {}
        bodies, gm = self._perturbers
        return {"perturbers": bodies.orbits(eph), "perturber_gm": gm}

    def _subset(self, ks: list[int], scalar: bool) -> SmallBodies:
        sub = SmallBodies([self._records[k] for k in ks], (), self.source, _scalar=scalar)
        sub._perturbed = self._perturbed
        sub._perturbers = self._perturbers
        if self._orbits is not None:
            native, gm, orbits = self._orbits
            sub._orbits = (native, gm, orbits.take(np.asarray(ks, dtype=np.int64)))
        return sub

    def __repr__(self) -> str:
        motion = ", perturbed" if self._perturbed else ""
        if self._scalar:
            return f"<talvex.SmallBodies {self.names[0]!r} ({self.kinds[0]}{motion})>"
        where = f" from {self.source}" if self.source else ""
        extra = f", {len(self.problems)} lines not read" if self.problems else ""
        return f"<talvex.SmallBodies {self.size} bodies{where}{extra}{motion}>"

    # -- orbits -----------------------------------------------------------------

    def orbits(self, eph, gm_au3_d2: float = 0.0):
        """The engine's orbits of these elements for the ephemeris ``eph`` (a
        talvex.Ephemeris, whose span bounds the epochs; None for no bound),
        made once and kept. ``gm_au3_d2``: the Sun's GM (0 = Gauss' k^2)."""
        native = None if eph is None else eph.native()
        if self._orbits is not None and self._orbits[0] is native and self._orbits[1] == gm_au3_d2:
            return self._orbits[2]
        orbits = engine().make_orbits(native, self.elements, gm_au3_d2)
        self._orbits = (native, gm_au3_d2, orbits)
        return orbits

    @property
    def status(self) -> np.ndarray:
        """Each body's element status without an ephemeris (0 usable; 50-52
        as in the module's notes)."""
        return np.asarray(engine().make_orbits(None, self.elements, 0.0).status)

    def states(
        self,
        tdb1,
        tdb2=None,
        *,
        eph=None,
        gm_au3_d2: float = 0.0,
        perturbed: bool | None = None,
        threads: int = 0,
    ):
        """Heliocentric positions (AU) and velocities (AU/day), ICRF, at TDB
        dates (arrays of shape M): (pos (M, N, 3), vel (M, N, 3), status (M, N)).

        ``perturbed=True`` integrates each body from its elements' epoch
        under the Sun, the planets, the Earth and the Moon of ``eph`` (read
        from the file at every step, with the Sun's relativistic term;
        ``talvex_orbits_integrate``) instead of moving it on its conic; None
        (the default) follows :attr:`perturbed`."""
        if perturbed is None:
            perturbed = self._perturbed
        t1 = np.atleast_1d(np.asarray(tdb1, dtype=np.float64)).ravel()
        t2 = (
            None
            if tdb2 is None
            else np.broadcast_to(np.asarray(tdb2, np.float64), t1.shape).ravel()
        )
        if perturbed:
            if eph is None:
                raise ValueError(
                    "perturbed states need the ephemeris: states(..., eph=eph, perturbed=True)"
                )
            return engine().orbit_integrate(
                eph.native(),
                self.orbits(eph, gm_au3_d2),
                t1,
                t2,
                threads=threads,
                **self._extra(eph),
            )
        return engine().orbit_states(self.orbits(eph, gm_au3_d2), t1, t2, threads=threads)

    # -- magnitudes ----------------------------------------------------------------

    def magnitude(self, r_au, delta_au, phase_deg):
        """Visual magnitude of each body at heliocentric distance r, distance
        delta from the observer (AU) and phase angle (degrees); arrays whose
        last axis runs over the bodies. NaN where the file gave none."""
        law, p1, p2 = self.elements[:, 11], self.elements[:, 12], self.elements[:, 13]
        mag = engine().small_body_magnitude(law, p1, p2, r_au, delta_au, phase_deg)
        return self._with_hg1g2(mag, r_au, delta_au, phase_deg)

    def _with_hg1g2(self, mag, r_au, delta_au, phase_deg):
        """mag with the H, G1, G2 magnitudes of the bodies that have them."""
        if not self._three.any():
            return mag
        with np.errstate(invalid="ignore", divide="ignore"):
            three = magnitudes.asteroid_hg1g2(self.h, self.g1, self.g2, r_au, delta_au, phase_deg)
        return np.where(self._three, three, mag)

    # -- places (the Observer's hook) ----------------------------------------------

    def _observed_by(self, observer, kind: str, t, threads: int, strict: bool):
        from .observer import _KINDS, _Times
        from .statuses import check

        site = observer._site_for(kind)
        times = _Times(t)
        tt1, tt2, dt, xp, yp = times.flat(times.shape, "tt1", "tt2", "delta_t_s", "xp", "yp")
        model = observer._model
        perturbed = self._perturbed
        extra = self._extra(observer.eph) if perturbed else {}
        out = engine().orbit_places(
            observer.eph.native(),
            self.orbits(observer.eph),
            _KINDS[kind][0],
            tt1,
            tt2,
            dt,
            site,
            threads=threads,
            model=model,
            xp_arcsec=xp,
            yp_arcsec=yp,
            perturbed=perturbed,
            **extra,
        )
        shape = tuple(times.shape) + self.shape
        fields = {k: np.asarray(v).reshape(shape) for k, v in out.items()}
        status = fields.pop("status")
        mag = fields.pop("mag")
        if self._three.any():
            mag = np.reshape(
                self._with_hg1g2(
                    mag, fields["sun_dist_au"], fields["light_dist_au"], fields["phase_deg"]
                ),
                shape,
            )

        def moved(hours: float):
            t1, t2, d, *pole = _Shifted(times, hours / 24.0).parts()
            return engine().orbit_places(
                observer.eph.native(),
                self.orbits(observer.eph),
                _KINDS[kind][0],
                t1,
                t2,
                d,
                site,
                threads=threads,
                model=model,
                xp_arcsec=pole[0],
                yp_arcsec=pole[1],
                perturbed=perturbed,
                **extra,
            )

        place = SmallBodyPlace(
            kind,
            fields,
            mag,
            status,
            t,
            observer.site,
            shape,
            self.names,
            moved,
            observer.model,
            perturbed=perturbed,
        )
        if strict:
            check(
                place.status,
                f"the {kind} place of "
                + (str(self.names[0]) if self._scalar else "the small bodies"),
            )
        return place


class _Shifted:
    """The flat time parts of a request moved by ``days``."""

    def __init__(self, times, days: float):
        self.times, self.days = times, days

    def parts(self):
        tt1, tt2, dt, xp, yp = self.times.flat(
            self.times.shape, "tt1", "tt2", "delta_t_s", "xp", "yp"
        )
        return tt1, np.asarray(tt2, dtype=np.float64) + self.days, dt, xp, yp


def _scalar_or(a: np.ndarray, shape):
    return float(a) if not shape else a


class SmallBodyPlace(Place):
    """Places of small bodies: a :class:`~talvex.Place` (``ra_h``,
    ``dec_deg``, ``dist_au`` the true distance from the observer at the
    date, ``status``, ``ok``, ``kind``, ``frame``, ``t``, ``site``,
    ``shape``; an apparent or topocentric one goes to ``Observer.altaz``)
    with ``sun_dist_au`` (r), ``light_dist_au`` (delta: light time x c),
    ``elongation_deg``, ``phase_deg``, ``mag``, ``names``,
    ``motion_arcsec_h`` (d(ra) cos dec / dt, d(dec) / dt in arcsec per
    hour) and ``perturbed`` (True: from the integrated motion, False: the
    two-body conics)."""

    def __init__(
        self,
        kind,
        fields,
        mag,
        status,
        t,
        site,
        shape,
        names,
        moved,
        model: str = "classical",
        perturbed: bool = False,
    ):
        # The engine gives NaN outputs to every failed element.
        values = {key: _scalar_or(a, shape) for key, a in fields.items()}
        # model: the Observer's, whose chain the engine followed.
        super().__init__(
            kind,
            values.pop("ra_h"),
            values.pop("dec_deg"),
            values.pop("dist_au"),
            int(status) if not shape else status,
            t,
            site,
            shape,
            model=model,
        )
        self.sun_dist_au = values["sun_dist_au"]
        self.light_dist_au = values["light_dist_au"]
        self.elongation_deg = values["elongation_deg"]
        self.phase_deg = values["phase_deg"]
        self.mag = _scalar_or(np.asarray(mag, dtype=np.float64), shape)
        self.names = names
        self.perturbed = perturbed
        self._moved = moved
        self._motion = None

    @property
    def motion_arcsec_h(self):
        """(ra_rate, dec_rate): the motion on the sky in right ascension
        (times cos dec) and declination, arcseconds per hour, from the places
        half an hour before and after (NaN where either failed)."""
        if self._motion is None:
            before, after = self._moved(-0.5), self._moved(0.5)
            shape = self.shape
            ra0 = np.asarray(before["ra_h"]).reshape(shape) * 15.0
            ra1 = np.asarray(after["ra_h"]).reshape(shape) * 15.0
            d0 = np.asarray(before["dec_deg"]).reshape(shape)
            d1 = np.asarray(after["dec_deg"]).reshape(shape)
            dra = (ra1 - ra0 + 180.0) % 360.0 - 180.0
            cosd = np.cos(np.radians(np.asarray(self.dec_deg, dtype=np.float64)))
            rate_ra = dra * cosd * 3600.0
            rate_dec = (d1 - d0) * 3600.0
            self._motion = (_scalar_or(rate_ra, shape), _scalar_or(rate_dec, shape))
        return self._motion

    def __repr__(self) -> str:
        if not self.shape:
            return (
                f"<talvex.SmallBodyPlace {self.kind} {self.names[0]!r} ra_h={self.ra_h!r} "
                f"dec_deg={self.dec_deg!r} mag={self.mag!r} status={self.status}>"
            )
        failed = int(np.count_nonzero(self.status))
        return f"<talvex.SmallBodyPlace {self.kind} shape {self.shape}, {failed} failed>"


def _asteroid_number(name: str, designation: str) -> int | None:
    """The number of a numbered asteroid: "(433) Eros", "433 Eros (A898 PA)",
    Stellarium's designation "433eros"; None for a provisional designation
    ("2002 PE153", "(2002 PE153)") or a name alone."""
    name = name.strip()
    m = re.match(r"^\((\d+)\)\s*\S", name) or re.match(r"^(\d+)\s+(?![A-Z]{1,2}\d*(\W|$))\S", name)
    if m is None:
        m = re.match(r"^(\d+)[a-z]", designation.strip())
    return int(m.group(1)) if m else None


def asteroid_masses(
    bodies: SmallBodies, eph, constants: Mapping[str, float] | None = None
) -> tuple[SmallBodies, np.ndarray]:
    """The numbered asteroids of ``bodies`` whose masses the ephemeris
    file's header gives (its constants MAnnnn, nnnn the number: DE440 keeps
    166 of the 343 its integration used), and their GMs (AU^3/day^2 of the
    file's AU), for :meth:`SmallBodies.with_perturbations`. ``constants``
    (name to value) is read instead of the header:
    ``talvex.ephemeris.release_constants(eph)`` holds all of DE440's 343."""
    picked: list[int] = []
    gms: list[float] = []
    for k, name in enumerate(bodies.names):
        number = _asteroid_number(str(name), str(bodies.designations[k]))
        # 8001 ... are the Kuiper-belt objects and the ring's points of a DE
        # release, not asteroids of those numbers.
        if number is None or number >= 8000 or bodies.kinds[k] != "asteroid":
            continue
        try:
            key = f"MA{number:04d}"
            gm = eph.constant(key) if constants is None else constants[key]
        except (KeyError, TalvexError):
            continue
        picked.append(k)
        gms.append(gm)
    return bodies[np.asarray(picked, dtype=np.int64)], np.asarray(gms, dtype=np.float64)


# The Kuiper-belt ring of DE440's integration: 36 points of equal mass
# (its constants MA8201 ... MA8236) on a circle of radius 44 AU in the
# ecliptic (R. S. Park et al., AJ 161:105, 2021). Placed on circular
# heliocentric orbits: inside the ring its pull depends on neither the
# points' phase nor its centre (Sun or barycentre) to the 1e-9 AU that
# matter.
RING_RADIUS_AU = 44.0
_RING_POINTS = 36
_RING_FIRST = 8201


def kuiper_ring(
    eph, constants: Mapping[str, float] | None = None
) -> tuple[SmallBodies, np.ndarray]:
    """The Kuiper-belt ring of the ephemeris's integration as 36 bodies on
    circular orbits of 44 AU in the ecliptic, and their GMs (the release's
    MA8201 ... MA8236, AU^3/day^2 of the file's AU), for
    :meth:`SmallBodies.with_perturbations`. ``constants`` defaults to
    ``talvex.ephemeris.release_constants(eph)``. A release without a ring
    (DE405, DE421) gives none; one whose ring points are not all listed
    raises TalvexError."""
    if constants is None:
        from .ephemeris import release_constants

        constants = release_constants(eph)
    keys = [f"MA{_RING_FIRST + k:04d}" for k in range(_RING_POINTS)]
    present = [k in constants for k in keys]
    if not any(present):
        return SmallBodies([], source="Kuiper-belt ring"), np.zeros(0)
    if not all(present):
        raise TalvexError(
            f"the constants list {sum(present)} of the {_RING_POINTS} points of the "
            "Kuiper-belt ring (MA8201 ... MA8236), not all"
        )
    records = [
        SmallBodyRecord(
            name=f"Kuiper-belt ring point {k + 1}",
            designation=keys[k],
            kind="asteroid",
            form=_elements.MEAN_ANOMALY,
            scale=_elements.TDB,
            epoch_jd=J2000_JD,
            e=0.0,
            i_deg=0.0,
            node_deg=0.0,
            peri_deg=0.0,
            a_au=RING_RADIUS_AU,
            mean_anomaly_deg=360.0 * k / _RING_POINTS,
            source="Kuiper-belt ring",
        )
        for k in range(_RING_POINTS)
    ]
    gm = np.array([constants[k] for k in keys], dtype=np.float64)
    return SmallBodies(records, source="Kuiper-belt ring"), gm


def integration_perturbers(bodies: SmallBodies, eph) -> tuple[SmallBodies, np.ndarray]:
    """The minor bodies of the ephemeris's own integration that ``bodies``
    and the release's constants can give, with their GMs, for
    :meth:`SmallBodies.with_perturbations`: the numbered asteroids of
    ``bodies`` with a mass in ``talvex.ephemeris.release_constants(eph)``
    (all 343 of DE440 from KStars' asteroids) and the Kuiper-belt ring.
    DE440's 30 Kuiper-belt objects are not among them: the release gives
    their masses but neither their names nor their orbits."""
    from .ephemeris import release_constants

    constants = release_constants(eph)
    asteroids, gm = asteroid_masses(bodies, eph, constants)
    ring, ring_gm = kuiper_ring(eph, constants)
    together = SmallBodies(list(asteroids._records) + list(ring._records), source=bodies.source)
    return together, np.concatenate([gm, ring_gm])


# -- loaders ---------------------------------------------------------------------


def load_elements(path: os.PathLike | str, fmt: str | None = None) -> SmallBodies:
    """The bodies of an element file of any of the formats read here (or of
    ``fmt``: "mpcorb", "comets", "sbdb-csv", "sbdb-json", "stellarium")."""
    records, problems = read_file(path, fmt)
    if not records and problems:
        raise TalvexError(
            f"no body could be read from {os.fspath(path)}: {problems[0]}"
            + (f" (and {len(problems) - 1} more lines)" if len(problems) > 1 else "")
        )
    return SmallBodies(records, problems, os.fspath(path))


def load_mpcorb(path: os.PathLike | str) -> SmallBodies:
    """Minor planets of an MPCORB-format file (the whole MPCORB.DAT or an
    excerpt)."""
    return load_elements(path, "mpcorb")


def load_comets(path: os.PathLike | str) -> SmallBodies:
    """Comets of a file in the MPC's one-line comet format (CometEls.txt)."""
    return load_elements(path, "comets")


def load_sbdb_csv(path: os.PathLike | str) -> SmallBodies:
    """Bodies of a CSV export of JPL's small-body database."""
    return load_elements(path, "sbdb-csv")


def load_sbdb_json(path: os.PathLike | str) -> SmallBodies:
    """Bodies of a JSON answer of JPL's small-body database query (KStars'
    asteroids.dat and comets.dat)."""
    return load_elements(path, "sbdb-json")


def load_stellarium(path: os.PathLike | str) -> SmallBodies:
    """Bodies of a Stellarium solar-system file (ssystem_minor.ini)."""
    return load_elements(path, "stellarium")
