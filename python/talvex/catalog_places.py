# SPDX-License-Identifier: MIT
"""Places of catalog rows, a chunk at a time: the computation shared by the
streaming command (``talvex catalog``) and :mod:`talvex.dask`.

A :class:`CatalogColumns` says which input columns hold the six catalog
fields and in which units; a :class:`ChunkPlaces` turns the columns of one
chunk (numpy arrays, or a pandas DataFrame) into ``ra_h``, ``dec_deg``,
``status`` and, when asked, ``alt_deg``, ``az_deg``. A ``ChunkPlaces`` is
small and picklable: it carries the ephemeris file's *path*, the instant as
five floats, the site and the column mapping, and each process opens the
file itself, once (:func:`open_ephemeris`).

Missing values: in ``ra`` and ``dec`` a null or NaN makes the row fail
(status 4, NaN outputs). In the optional fields (``pmra``, ``pmdec``,
``parallax``, ``rv``) a null or NaN means "not measured" and counts as 0
(no motion, no parallax: the star far away, no radial velocity), as most
rows of a survey lack a radial velocity; ``missing="fail"`` makes such rows
fail instead. An infinite value always fails (status 4).
"""

from __future__ import annotations

import dataclasses
import math
import os
import threading
from typing import TYPE_CHECKING

import numpy as np

from .errors import TalvexError
from .moment import Moment

if TYPE_CHECKING:
    from .sites import Site

__all__ = ["FIELDS", "UNITS", "CatalogColumns", "ChunkPlaces", "open_ephemeris", "PLACE_KINDS"]

#: The catalog fields, in the order Stars.from_arrays takes them.
FIELDS = ("ra", "dec", "pmra", "pmdec", "parallax", "rv")
#: Fields a row may lack (counted as 0 unless missing="fail").
OPTIONAL = ("pmra", "pmdec", "parallax", "rv")
#: Gaia's column names of the fields, looked for when no column is named.
GAIA_COLUMNS = {
    "ra": "ra",
    "dec": "dec",
    "pmra": "pmra",
    "pmdec": "pmdec",
    "parallax": "parallax",
    "rv": "radial_velocity",
}
#: Gaia's identifier column, copied to the output when present.
GAIA_ID = "source_id"
#: Gaia's column of each row's reference epoch (a Julian year).
GAIA_EPOCH = "ref_epoch"

_DEG_PER_RAD = 180.0 / math.pi
#: Units each field may be given in, the first the default, with the factor
#: that turns a value into the modern unit (deg, deg, mas/yr, mas/yr, mas,
#: km/s). The proper motion in right ascension in mas/yr is mu_alpha* (along
#: the great circle, multiplied by cos dec); in s/cy it is the rate of the
#: angle RA itself in seconds of time per Julian century (the library's
#: catalog unit), converted with cos dec.
UNITS = {
    "ra": {"deg": 1.0, "h": 15.0, "rad": _DEG_PER_RAD},
    "dec": {"deg": 1.0, "rad": _DEG_PER_RAD},
    "pmra": {"mas/yr": 1.0, "s/cy": 150.0},
    "pmdec": {"mas/yr": 1.0, "arcsec/cy": 10.0},
    "parallax": {"mas": 1.0, "arcsec": 1000.0},
    "rv": {"km/s": 1.0},
}

#: The library's own column names, each naming a field and its unit (the
#: names of Stars.from_arrays' and Stars.from_catalog_units' arguments):
#: looked for, like Gaia's, when no column is named for a field.
NAMED_COLUMNS = {
    "ra_deg": ("ra", "deg"),
    "ra_h": ("ra", "h"),
    "dec_deg": ("dec", "deg"),
    "pm_ra_cosdec_mas_yr": ("pmra", "mas/yr"),
    "pm_ra_s_cy": ("pmra", "s/cy"),
    "pm_dec_mas_yr": ("pmdec", "mas/yr"),
    "pm_dec_arcsec_cy": ("pmdec", "arcsec/cy"),
    "parallax_mas": ("parallax", "mas"),
    "parallax_arcsec": ("parallax", "arcsec"),
    "rv_km_s": ("rv", "km/s"),
}

#: Place kinds the catalog computations offer (geocentric unless topocentric).
PLACE_KINDS = ("apparent", "topocentric", "astrometric")


def _parse_pairs(text, what: str) -> dict:
    """``a=b,c=d`` (or a dict) as a dict of str."""
    if text is None:
        return {}
    if isinstance(text, dict):
        return {str(k).strip(): str(v).strip() for k, v in text.items()}
    out = {}
    for item in str(text).split(","):
        if not item.strip():
            continue
        key, sep, value = item.partition("=")
        if not sep or not key.strip() or not value.strip():
            raise TalvexError(
                f"{what} {item.strip()!r} is not FIELD=VALUE: write e.g. "
                f"{'ra=RA_ICRS,dec=DE_ICRS' if what == '--columns' else 'ra=h'}"
            )
        out[key.strip()] = value.strip()
    return out


@dataclasses.dataclass(frozen=True)
class CatalogColumns:
    """Where the catalog fields are in the input and in which units.

    ``names``: field -> input column (fields ``ra``, ``dec``, ``pmra``,
    ``pmdec``, ``parallax``, ``rv``); a field not named is looked for under
    Gaia's name, and an optional field found nowhere is 0. ``units``: field
    -> unit (see :data:`UNITS`; modern units by default). ``id``: the column
    copied to the output (default Gaia's ``source_id`` when present).
    ``epoch``: the catalog's epoch, a Julian year (e.g. 2016.0) or date;
    None: the value of Gaia's ``ref_epoch`` column when the input has one,
    else 2000.0. ``missing``: ``"zero"`` or ``"fail"`` for nulls and NaN in
    the optional fields (see the module's documentation)."""

    names: tuple = ()  # ((field, column), ...) as given
    units: tuple = ()  # ((field, unit), ...) as given
    id: str | None = None
    epoch: float | None = None
    missing: str = "zero"

    @classmethod
    def parse(cls, columns=None, units=None, id=None, epoch=None, missing="zero"):
        """From ``--columns``/``--units`` texts (``ra=RA_ICRS,...``) or dicts;
        refuses unknown fields and units in one line naming the remedy."""
        names = _parse_pairs(columns, "--columns")
        hints = _parse_pairs(units, "--units")
        for field in list(names) + list(hints):
            if field not in FIELDS:
                raise TalvexError(
                    f"unknown catalog field {field!r}: the fields are " + ", ".join(FIELDS)
                )
        for field, unit in hints.items():
            if unit not in UNITS[field]:
                raise TalvexError(
                    f"unknown unit {unit!r} for {field}: give one of " + ", ".join(UNITS[field])
                )
        if missing not in ("zero", "fail"):
            raise TalvexError(f"missing must be 'zero' or 'fail', not {missing!r}")
        if epoch is not None:
            epoch = float(epoch)
            if not math.isfinite(epoch):
                raise TalvexError(f"the epoch {epoch!r} is not a finite number")
        return cls(
            tuple(sorted(names.items())),
            tuple(sorted(hints.items())),
            None if id is None else str(id),
            epoch,
            missing,
        )

    def unit(self, field: str) -> str:
        return dict(self.units).get(field, next(iter(UNITS[field])))

    def resolve(self, available, source: str, option: str = "--columns") -> "ResolvedColumns":
        """The input columns to read, checked against the input's column
        names ``available``: an error names a missing column and the ones
        there are. A field not named is looked for under Gaia's name (in the
        unit of ``units``, else the modern one) and under the library's own
        names (:data:`NAMED_COLUMNS`, whose unit is part of the name); two
        columns for one field, or a column the input holds twice, are
        refused."""
        available = list(available)
        have = set(available)
        given = dict(self.names)
        hints = dict(self.units)
        chosen, units = {}, {}
        for field in FIELDS:
            if field in given:
                if given[field] not in have:
                    raise TalvexError(
                        f"{source} has no column {given[field]!r} (for {field}): "
                        f"its columns are {_listing(available)}"
                    )
                chosen[field] = given[field]
                units[field] = self.unit(field)
                continue
            found = [(GAIA_COLUMNS[field], self.unit(field))] if GAIA_COLUMNS[field] in have else []
            found += [(c, u) for c, (f, u) in NAMED_COLUMNS.items() if f == field and c in have]
            if len(found) > 1:
                names = [c for c, _ in found]
                raise TalvexError(
                    f"{source} has {'both ' if len(names) == 2 else ''}"
                    f"{', '.join(names[:-1])} and {names[-1]} for {field}: keep "
                    f"one, or name it with {option} {field}=COLUMN"
                )
            if found:
                column, unit = found[0]
                if column != GAIA_COLUMNS[field] and field in hints and hints[field] != unit:
                    raise TalvexError(
                        f"the column {column} of {source} is in {unit}, not in "
                        f"{hints[field]} as the units say for {field}"
                    )
                chosen[field], units[field] = column, unit
            elif field not in OPTIONAL:
                names = [c for c, (f, _) in NAMED_COLUMNS.items() if f == field]
                names.append(repr(GAIA_COLUMNS[field]))
                raise TalvexError(
                    f"{source} has no column {', '.join(names[:-1])} or {names[-1]} "
                    f"for {field}: name it with {option} {field}=COLUMN (its "
                    f"columns are {_listing(available)})"
                )
        if self.id is not None and self.id not in have:
            raise TalvexError(
                f"{source} has no identifier column {self.id!r}: its columns are "
                f"{_listing(available)}"
            )
        ident = self.id if self.id is not None else (GAIA_ID if GAIA_ID in have else None)
        epoch_column = GAIA_EPOCH if self.epoch is None and GAIA_EPOCH in have else None
        used = [*chosen.values(), *(c for c in (ident, epoch_column) if c is not None)]
        twice = sorted({c for c in used if available.count(c) > 1})
        if twice:
            raise TalvexError(
                f"{source} holds the column{'s' if len(twice) > 1 else ''} "
                f"{', '.join(twice)} more than once: keep one of each"
            )
        return ResolvedColumns(
            self, tuple(chosen.items()), ident, epoch_column, tuple(units.items())
        )

    def known_columns(self) -> set:
        """Every column name this mapping would read from some input."""
        return {
            *dict(self.names).values(),
            *GAIA_COLUMNS.values(),
            *NAMED_COLUMNS,
            GAIA_ID,
            GAIA_EPOCH,
            *(c for c in (self.id,) if c is not None),
        }


def single_epoch(epochs, column: str, option: str = "--epoch") -> float:
    """The one epoch of the distinct values ``epochs`` of the epoch
    column (NaN for a null), 2000.0 for none; else one line saying what
    the column holds."""
    epochs = np.asarray(epochs, dtype=np.float64)
    missing = ~np.isfinite(epochs)
    if missing.any():
        raise TalvexError(
            f"the column {column} has rows without a finite epoch (null, NaN "
            f"or infinite): give the catalog's epoch with {option}"
        )
    if epochs.size == 0:
        return 2000.0
    if epochs.size != 1:
        shown = ", ".join(f"{e:g}" for e in np.sort(epochs)[:4])
        raise TalvexError(
            f"the column {column} holds more than one epoch ({shown}"
            f"{' ...' if epochs.size > 4 else ''}): the rows of a catalog "
            f"share one epoch: give it with {option}, or split the catalog"
        )
    return float(epochs[0])


def _listing(names) -> str:
    names = list(names)
    shown = ", ".join(names[:20])
    return shown + (f" and {len(names) - 20} more" if len(names) > 20 else "") if names else "none"


@dataclasses.dataclass(frozen=True)
class ResolvedColumns:
    """A :class:`CatalogColumns` checked against one input: the column of
    each field present, the identifier column (or None) and the column of
    the reference epoch (or None)."""

    spec: CatalogColumns
    fields: tuple  # ((field, column), ...)
    id: str | None
    epoch_column: str | None
    units: tuple = ()  # ((field, unit), ...) of the fields present

    def unit(self, field: str) -> str:
        """The unit of ``field``'s column in this input."""
        return dict(self.units).get(field) or self.spec.unit(field)

    def with_epoch(self, epoch: float) -> "ResolvedColumns":
        """The same columns with the catalog's epoch known (found for the
        whole input beforehand): the epoch column is no longer read."""
        return dataclasses.replace(
            self, spec=dataclasses.replace(self.spec, epoch=float(epoch)), epoch_column=None
        )

    @property
    def read(self) -> list[str]:
        """The input columns to read, each once."""
        wanted = [c for _, c in self.fields]
        wanted += [c for c in (self.id, self.epoch_column) if c is not None]
        return list(dict.fromkeys(wanted))

    def epoch_of(self, values, option: str = "--epoch") -> float:
        """The epoch of rows: the one given, or the rows' single
        ``ref_epoch`` value (``values``, every row of the input), or
        2000.0."""
        if self.spec.epoch is not None:
            return self.spec.epoch
        if self.epoch_column is None:
            return 2000.0
        return single_epoch(
            np.unique(np.asarray(values, dtype=np.float64)), self.epoch_column, option
        )

    def modern(self, columns) -> tuple[dict, float]:
        """The catalog fields of one chunk in modern units (field -> float64
        array; optional fields absent from the input left out) and the
        chunk's epoch as a TDB Julian date. ``columns`` maps input column
        names to arrays (or is a pandas DataFrame). Nulls stay NaN: the
        engine's ``missing_as_zero`` reads them as 0 when asked."""
        from .starset import checked_epoch_jd

        modern = {}
        for field, column in self.fields:
            values = _floats(columns[column], column)
            factor = UNITS[field][self.unit(field)]
            modern[field] = values * factor if factor != 1.0 else values
        if "pmra" in modern and self.unit("pmra") == "s/cy":
            # the rate of RA itself: along the great circle it is cos dec times smaller
            with np.errstate(all="ignore"):
                modern["pmra"] = modern["pmra"] * np.cos(modern["dec"] / _DEG_PER_RAD)
        epoch = (
            self.epoch_of(columns[self.epoch_column]) if self.epoch_column else self.epoch_of(None)
        )
        return modern, checked_epoch_jd(epoch)

    def stars(self, columns):
        """The :class:`talvex.Stars` of one chunk (the rows as one library
        call takes them); ``columns`` as for :meth:`modern`."""
        from .starset import Stars

        modern, epoch_jd = self.modern(columns)
        if self.spec.missing == "zero":
            modern = {
                f: np.where(np.isnan(v), 0.0, v) if f in OPTIONAL else v for f, v in modern.items()
            }
        with np.errstate(all="ignore"):  # a bad row gets its status from the engine
            return Stars.from_arrays(*(modern.get(f, 0.0) for f in FIELDS), epoch=epoch_jd)


def _floats(values, column: str) -> np.ndarray:
    """A column as float64 (nulls as NaN), or an error for a non-numeric one."""
    try:
        if hasattr(values, "to_numpy") and not isinstance(values, np.ndarray):
            try:
                return np.asarray(values.to_numpy(dtype=np.float64, na_value=np.nan))
            except TypeError:  # an Arrow array: no dtype argument
                return np.asarray(values.to_numpy(zero_copy_only=False), dtype=np.float64)
        return np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError) as exc:
        raise TalvexError(
            f"the column {column} is not numeric ({' '.join(str(exc).split())})"
        ) from None


_opened: dict = {}
_opened_lock = threading.Lock()


def file_identity(path) -> tuple:
    """What tells one ephemeris file from another at the same path: its
    device, inode, size and modification time."""
    info = os.stat(path)
    return (info.st_dev, info.st_ino, info.st_size, info.st_mtime_ns)


def open_identified(path):
    """``(ephemeris, identity)``: the file at ``path`` opened, and the
    :func:`file_identity` of the file that was opened (refused when the
    file changed while it was being opened). The opened file is what
    :func:`open_ephemeris` hands out for this identity in this process."""
    from .loader import load

    before = file_identity(path)
    eph = load(path)
    if file_identity(eph.path) != before:
        eph.close()
        raise TalvexError(
            f"the ephemeris {path} changed while it was being opened: run the "
            "command again once it is in place"
        )
    keep_open(eph, before)
    return eph, before


def open_ephemeris(path: str, identity: tuple = ()):
    """The ephemeris at ``path`` whose :func:`file_identity` is
    ``identity``, opened once per process and kept open: in the process
    that opened it first, that very file, whatever is at the path now; in
    another (a Dask worker), the file at the path, refused in one line when
    it is not the same file (replaced, changed or deleted since the run
    began). ``identity`` empty: whatever file is at the path, opened once."""
    real = os.path.realpath(path)
    with _opened_lock:
        eph = _opened.get((real, identity))
        if eph is not None and not eph.closed:
            return eph
        try:
            found = file_identity(path)
        except OSError as exc:
            raise TalvexError(
                f"the ephemeris {path} this run began with cannot be opened "
                f"({exc.strerror}): it was moved or deleted during the run"
            ) from None
        if identity and found != identity:
            raise TalvexError(
                f"the ephemeris {path} is not the file this run began with (it was "
                "replaced or changed during the run): run the command again"
            )
        from .loader import load

        eph = load(path)
        if file_identity(eph.path) != found:
            eph.close()
            raise TalvexError(
                f"the ephemeris {path} changed while it was being opened: run the command again"
            )
        _opened[(real, identity or ())] = eph
        return eph


def keep_open(eph, identity: tuple | None = None) -> None:
    """Lets :func:`open_ephemeris` hand out ``eph`` (an open Ephemeris) for
    its path and ``identity`` (default: the file now at its path), instead
    of mapping the file a second time."""
    identity = file_identity(eph.path) if identity is None else identity
    with _opened_lock:
        _opened[(os.path.realpath(eph.path), identity)] = eph


@dataclasses.dataclass(frozen=True)
class ChunkPlaces:
    """The places of one chunk of catalog rows; picklable.

    ``ephemeris``: the file's path (each process opens it itself);
    ``identity``: the :func:`file_identity` of the file the run opened
    first (every chunk is computed with that file or fails);
    ``instant``: :class:`talvex.moment.Moment`; ``place``: one of :data:`PLACE_KINDS`;
    ``site``: a :class:`talvex.Site` (needed for topocentric places and the
    horizon); ``horizon``: None, or the refraction for alt_deg and az_deg
    (``"none"``, ``"standard"``, ``"site"``); ``columns``: the
    :class:`ResolvedColumns` of the input; ``threads``: the engine's threads
    per chunk (1: the parallelism is across chunks); ``model``: one of
    :data:`talvex.models.MODELS` ("": the default model where the job is
    made, so that every worker computes with the same one)."""

    ephemeris: str
    instant: Moment
    place: str
    columns: ResolvedColumns
    site: Site | None = None
    horizon: str | None = None
    threads: int = 1
    identity: tuple = ()
    derived: tuple = ()  # columns derived from the places (talvex.place_columns)
    model: str = ""

    def __post_init__(self):
        from . import models
        from .cores import thread_count

        model = self.model or models.default_model()
        try:
            models.model_code(model)
        except ValueError as exc:
            raise TalvexError(str(exc)) from None
        object.__setattr__(self, "model", model)

        object.__setattr__(self, "threads", thread_count(self.threads, "threads"))
        if self.place not in PLACE_KINDS:
            raise TalvexError(
                f"unknown place kind {self.place!r}: give one of " + ", ".join(PLACE_KINDS)
            )
        if self.place == "topocentric" and self.site is None:
            raise TalvexError("topocentric places need a site: give --site NAME or --lat and --lon")
        if self.horizon is not None and self.place != "topocentric":
            raise TalvexError(
                "altitude and azimuth (--horizon) come with topocentric places: "
                "give --place topocentric"
            )
        from . import place_columns

        place_columns.check(self.derived, self.place, self.horizon is not None)

    @property
    def outputs(self) -> tuple[str, ...]:
        """The names of the computed columns."""
        from .place_columns import names

        return (
            ("ra_h", "dec_deg", "status")
            + (("alt_deg", "az_deg") if self.horizon else ())
            + names(self.derived)
        )

    def compute(self, columns) -> dict:
        """Output name -> array for the rows of ``columns`` (input column
        name -> array, or a DataFrame): the rows as stored (modern units,
        the catalog's epoch) go through the engine in one pass, converted,
        carried to J2000.0 and reduced to places, the same arithmetic as
        :meth:`ResolvedColumns.stars` followed by the Observer's places."""
        from ._native import engine
        from .observer import Observer, Place

        e = engine()
        modern, epoch_jd = self.columns.modern(columns)
        eph = open_ephemeris(self.ephemeris, self.identity)
        t = self.instant
        kind = {"apparent": e.APPARENT, "topocentric": e.TOPOCENTRIC, "astrometric": e.ASTROMETRIC}[
            self.place
        ]
        site = (
            self.site.as_tuple() if self.place == "topocentric" and self.site is not None else None
        )  # (a topocentric place without a site is refused at the start)
        fields = [modern.get(f) for f in FIELDS]
        missing_as_zero = self.columns.spec.missing == "zero"
        if self.model == "classical":
            ra, dec, status = e.catalog_places(
                eph.native(),
                kind,
                t.tt1,
                t.tt2,
                t.delta_t_s,
                site,
                e.MODERN_UNITS,
                epoch_jd,
                *fields,
                missing_as_zero=missing_as_zero,
                threads=self.threads,
            )
        else:
            from .models import model_code

            ra, dec, status = e.catalog_places_model(
                eph.native(),
                model_code(self.model),
                kind,
                t.tt1,
                t.tt2,
                t.delta_t_s,
                t.polar_x_arcsec,
                t.polar_y_arcsec,
                site,
                e.MODERN_UNITS,
                epoch_jd,
                *fields,
                missing_as_zero=missing_as_zero,
                threads=self.threads,
            )
        out = {"ra_h": ra, "dec_deg": dec, "status": status}
        if self.horizon is not None:
            refraction = None if self.horizon == "none" else self.horizon
            place = Place(self.place, ra, dec, None, status, t, self.site, ra.shape, self.model)
            h = Observer(eph, self.site).altaz(place, refraction, threads=self.threads)
            out["alt_deg"], out["az_deg"] = h.alt_deg, h.az_deg
            out["status"] = np.asarray(h.status, dtype=np.int16)
        if self.derived:
            from . import place_columns

            lat = self.site.lat_deg if self.site is not None else None
            out.update(place_columns.compute(self.derived, out, self.place, t.tt1 + t.tt2, lat))
        return out

    def __call__(self, df):
        """The places of a pandas DataFrame's rows as a DataFrame with the
        same index: the identifier column (when the input has one), then
        :attr:`outputs`; its ``attrs`` name the model (``"talvex.model"``)."""
        import pandas as pd

        from .models import METADATA_KEY

        out = {}
        if self.columns.id is not None:
            out[self.columns.id] = df[self.columns.id].to_numpy()
        if len(df):
            out.update(self.compute(df))
        else:
            out.update(empty_outputs(self.outputs))
        frame = pd.DataFrame(out, index=df.index)
        frame.attrs[METADATA_KEY] = self.model
        return frame


def empty_outputs(names) -> dict:
    return {n: np.empty(0, dtype=np.int16 if n == "status" else np.float64) for n in names}
