# SPDX-License-Identifier: MIT
"""Which constellation a place lies in, by the IAU boundaries.

The boundaries are those of Delporte (1930, *Délimitation scientifique des
constellations*, IAU), drawn along the meridians and parallels of the mean
equator and equinox of B1875.0. Debian's ``stellarium-data`` carries them in
``data/constellation_boundaries.dat``: the boundary pieces of Davenhall &
Leggett (1989, CDS catalogue VI/49), interpolated and precessed to J2000.0,
each line ``N ra dec ... ra dec 2 ABR ABR`` (N vertices, right ascension in
hours and declination in degrees, and the two constellations the piece
separates; Serpens in its two parts ``SER1`` and ``SER2``).

The file is read once, at the first look-up. Its vertices are precessed
back to B1875.0 with the library's IAU 1976 precession, where every piece
runs along a parallel or a meridian again (to about 0.02 arcseconds), and
the sky is cut into bands of declination at the parallels, each band into
zones at the meridians that cross it. Each zone's constellation follows
from the band above: the same one where no parallel separates them, the
other of the pair the parallel separates where one does, starting from the
band around the north pole of B1875.0 (Ursa Minor); every meridian's pair
is then checked against the zones on its two sides, and the south pole
must come out in Octans. A place is looked up in two binary searches, in
native code (:func:`talvex._engine.constellation_codes`).

A place on a boundary belongs to the constellation east of a meridian and
north of a parallel (the zones hold ``low <= dec``, ``start <= ra < end``).
"""

from __future__ import annotations

import functools
import os
import pathlib
import stat

import numpy as np

from ._native import engine
from .errors import TalvexError

#: The boundary file of ``stellarium-data``, below its data directory.
BOUNDARY_FILE = pathlib.Path("data") / "constellation_boundaries.dat"
#: A piece whose ends differ by less than this in declination (degrees) or
#: right ascension (hours) once in B1875.0 runs along a parallel or a
#: meridian; parallels closer than _SAME_PARALLEL_DEG are one.
_ALONG_DEG = 1e-4
_ALONG_H = 1e-4
_SAME_PARALLEL_DEG = 1e-3
#: The most the boundary file is read of (it holds about 0.2 MB).
_MAX_BYTES = 1 << 23
#: The constellations around the poles of B1875.0.
NORTH_POLE, SOUTH_POLE = "UMi", "Oct"


def boundary_path() -> pathlib.Path:
    from .data.hipparcos import stellarium_dir

    return stellarium_dir() / BOUNDARY_FILE


def _read_pieces(path: pathlib.Path) -> list[tuple[np.ndarray, np.ndarray, str, str]]:
    """The file's boundary pieces: (ra_h, dec_deg, name, name), the names
    as the file writes them (upper case)."""
    try:
        # Opened without blocking (a FIFO would wait for a writer), read
        # only when a regular file, and only so much (the file is 0.2 MB).
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
        with os.fdopen(fd, "rb") as f:
            if not stat.S_ISREG(os.fstat(fd).st_mode):
                raise TalvexError(f"{path} is not a regular file: reinstall stellarium-data")
            data = f.read(_MAX_BYTES + 1)
        if len(data) > _MAX_BYTES:
            raise TalvexError(
                f"{path} is larger than a boundary file can be: reinstall stellarium-data"
            )
    except FileNotFoundError:
        raise TalvexError(
            f"{path} is missing: the constellations need it (apt-get install stellarium-data)"
        ) from None
    except OSError as exc:
        raise TalvexError(f"cannot read {path}: {exc.strerror}") from None
    words = data.decode("ascii", "replace").split()
    pieces, i = [], 0
    try:
        while i < len(words):
            n = int(words[i])
            values = np.array(words[i + 1 : i + 1 + 2 * n], dtype=float)
            i += 1 + 2 * n
            count = int(words[i])
            names = words[i + 1 : i + 1 + count]
            i += 1 + count
            if n < 2 or len(values) != 2 * n or count != 2 or len(names) != 2:
                raise ValueError
            pieces.append((values[0::2], values[1::2], names[0], names[1]))
    except (ValueError, IndexError):
        raise TalvexError(
            f"{path}: not a boundary line near word {i}: reinstall stellarium-data"
        ) from None
    if not pieces:
        raise TalvexError(f"{path} holds no boundaries: reinstall stellarium-data")
    return pieces


def _abbreviations() -> dict[str, str]:
    """The file's upper-case names -> IAU abbreviations ("UMI" -> "UMi")."""
    from .data import skyculture

    proper = {abr.upper(): abr for abr in skyculture.constellation_names()}
    proper["SER1"] = proper["SER2"] = proper.get("SER", "Ser")
    return proper


class Zones:
    """The B1875.0 zone table: ``band_low_deg``, ``band_first``,
    ``zone_end_h``, ``zone_code`` (as the engine takes them) and ``names``,
    the IAU abbreviation of each code."""

    def __init__(self, band_low_deg, band_first, zone_end_h, zone_code, names):
        self.band_low_deg = np.ascontiguousarray(band_low_deg, dtype=float)
        self.band_first = np.ascontiguousarray(band_first, dtype=np.uint64)
        self.zone_end_h = np.ascontiguousarray(zone_end_h, dtype=float)
        self.zone_code = np.ascontiguousarray(zone_code, dtype=np.int16)
        self.names = np.array(list(names) + [""], dtype="<U3")  # code -1: the last, ""

    def codes(self, ra_h, dec_deg, equinox_tt_jd=None) -> np.ndarray:
        return engine().constellation_codes(
            self.band_low_deg,
            self.band_first,
            self.zone_end_h,
            self.zone_code,
            ra_h,
            dec_deg,
            equinox_tt_jd,
        )


def _in_band(ra_h: float, start_h: float, end_h: float) -> bool:
    """Whether ``ra_h`` lies on the arc from ``start_h`` eastwards to
    ``end_h`` (hours, the arc shorter than 24 h)."""
    return (ra_h - start_h) % 24.0 < (end_h - start_h) % 24.0


def build(path: pathlib.Path | None = None) -> Zones:
    """The zone table from the boundary file at ``path`` (default
    :func:`boundary_path`); an error names the file if it does not make a
    consistent partition of the sky."""
    path = boundary_path() if path is None else path
    pieces = _read_pieces(path)
    proper = _abbreviations()
    try:
        named = [(ra, dec, proper[a], proper[b]) for ra, dec, a, b in pieces]
    except KeyError as exc:
        raise TalvexError(f"{path}: unknown constellation {exc.args[0]}") from None

    # Every vertex to B1875.0 at once.
    ra_all = np.concatenate([p[0] for p in named])
    dec_all = np.concatenate([p[1] for p in named])
    ra_b, dec_b = engine().to_b1875(ra_all, dec_all)
    parallels: list[list] = []  # [dec, ra_from, ra_to, pair]
    meridians: list[tuple] = []  # (ra, dec_lo, dec_hi, pair)
    k = 0
    for ra, _, a, b in named:
        r, d = ra_b[k : k + len(ra)], dec_b[k : k + len(ra)]
        k += len(ra)
        pair = frozenset((a, b))
        # The piece's runs along one parallel or one meridian, each from
        # its first vertex to its last (the file interpolates them at
        # steps of a degree or four minutes of time).
        along: list[tuple[str, int, int]] = []  # (kind, first vertex, last vertex)
        for j in range(len(r) - 1):
            d_ra = (r[j + 1] - r[j] + 12.0) % 24.0 - 12.0
            if abs(d[j + 1] - d[j]) < _ALONG_DEG:
                kind = "parallel"
            elif abs(d_ra) < _ALONG_H:
                kind = "meridian"
            else:
                raise TalvexError(
                    f"{path}: a boundary of {a} and {b} runs neither along a "
                    "parallel nor along a meridian of B1875.0: reinstall "
                    "stellarium-data"
                )
            if along and along[-1][0] == kind:
                along[-1] = (kind, along[-1][1], j + 1)
            else:
                along.append((kind, j, j + 1))
        for kind, j0, j1 in along:
            if kind == "parallel":
                d_ra = np.sum((np.diff(r[j0 : j1 + 1]) + 12.0) % 24.0 - 12.0)
                start, end = (r[j0], r[j1]) if d_ra > 0 else (r[j1], r[j0])
                parallels.append([float(np.mean(d[j0 : j1 + 1])), start, end, pair])
            else:
                lo, hi = sorted((d[j0], d[j1]))
                ra_mean = r[j0] + np.mean((r[j0 : j1 + 1] - r[j0] + 12.0) % 24.0 - 12.0)
                meridians.append((ra_mean, lo, hi, pair))

    # One value for each parallel: the pieces' own values within 3.6" are one.
    values = np.sort(np.array([p[0] for p in parallels]))
    groups = np.split(values, np.flatnonzero(np.diff(values) > _SAME_PARALLEL_DEG) + 1)
    levels = np.array([g.mean() for g in groups])
    for p in parallels:
        p[0] = levels[np.argmin(np.abs(levels - p[0]))]
    lows = np.concatenate([[-90.0], levels])
    highs = np.concatenate([levels, [90.0]])

    # Each band's meridians, from the top band down.
    names = sorted(set(proper.values()))
    code_of = {n: i for i, n in enumerate(names)}
    band_zones: list[tuple[list[float], list[str]]] = [([], []) for _ in lows]
    parallel_at: dict = {}
    for p in parallels:
        parallel_at.setdefault(p[0], []).append(p)

    def zone_at(band: int, ra_h: float) -> str:
        ends, owners = band_zones[band]
        return owners[int(np.searchsorted(ends, ra_h, side="right"))] if ends else owners[0]

    m_ra = np.array([m[0] for m in meridians]) % 24.0
    m_lo = np.array([m[1] for m in meridians])
    m_hi = np.array([m[2] for m in meridians])
    for band in range(len(lows) - 1, -1, -1):
        probe = lows[band] + 0.37 * (highs[band] - lows[band])
        crossing = sorted(
            (float(m_ra[j]), meridians[j][3])
            for j in np.flatnonzero((m_lo < probe) & (probe <= m_hi))
        )
        # A meridian at 0 h is where the band's zones begin anyway.
        at_zero = [c for c in crossing if min(c[0], 24.0 - c[0]) < 1e-5]
        crossing = [c for c in crossing if min(c[0], 24.0 - c[0]) >= 1e-5]
        cuts = [c[0] for c in crossing]
        starts = [0.0] + cuts
        ends = cuts + [24.0]
        owners = []
        for start, end in zip(starts, ends, strict=True):
            owners.append(
                _owner_below(band, start, end, highs, band_zones, parallel_at, zone_at, path)
                if band < len(lows) - 1
                else NORTH_POLE
            )
        band_zones[band] = (ends[:-1], owners)
        # The meridians' pairs must be the zones on their two sides.
        for j, (_, pair) in enumerate(crossing):
            if frozenset((owners[j], owners[j + 1])) != pair:
                raise TalvexError(
                    f"{path}: the boundaries do not close around "
                    f"{' and '.join(sorted(pair))} near declination "
                    f"{probe:.1f} (B1875.0): reinstall stellarium-data"
                )
        if at_zero:
            if len(at_zero) > 1 or frozenset((owners[-1], owners[0])) != at_zero[0][1]:
                raise TalvexError(
                    f"{path}: the boundaries do not close at 0h near declination "
                    f"{probe:.1f} (B1875.0): reinstall stellarium-data"
                )
        elif owners[0] != owners[-1]:
            raise TalvexError(
                f"{path}: the zones at 0h do not join near declination "
                f"{probe:.1f}: reinstall stellarium-data"
            )
    if band_zones[0][1][0] != SOUTH_POLE or band_zones[0][0]:
        raise TalvexError(
            f"{path}: the south pole does not come out in {SOUTH_POLE}: reinstall stellarium-data"
        )

    band_first, zone_end, zone_code = [0], [], []
    for ends, owners in band_zones:
        # Merge neighbours of one constellation (the zone across 0 h is cut there).
        merged_ends: list[float] = []
        merged: list[str] = []
        for end, owner in zip(ends + [24.0], owners, strict=True):
            if merged and merged[-1] == owner:
                merged_ends[-1] = end
            else:
                merged_ends.append(end)
                merged.append(owner)
        zone_end += merged_ends
        zone_code += [code_of[o] for o in merged]
        band_first.append(len(zone_end))
    return Zones(lows, band_first, zone_end, zone_code, names)


def _owner_below(band, start, end, highs, band_zones, parallel_at, zone_at, path) -> str:
    """The constellation of the zone [start, end) of ``band``, from the
    band above across the parallel at the band's top."""
    width = end - start
    candidates = [start + f * width for f in (0.5, 0.3, 0.7, 0.1, 0.9, 0.2, 0.8)]
    # A parallel ends where a meridian meets it, in this band (a zone's
    # end) or in the band above: points near the latter are not used.
    near = np.array(band_zones[band + 1][0])
    level = highs[band]
    for ra in candidates:
        if near.size and np.min(np.abs((near - ra + 12.0) % 24.0 - 12.0)) < 1e-4:
            continue
        above = zone_at(band + 1, ra)
        across = {p[3] for p in parallel_at.get(level, ()) if _in_band(ra, p[1], p[2])}
        if not across:
            return above
        pair = next(iter(across))
        if above not in pair or len(across) > 1:
            break
        (other,) = pair - {above}
        return other
    raise TalvexError(
        f"{path}: no constellation found below declination {level:.2f} at "
        f"{start:.3f}h-{end:.3f}h (B1875.0): reinstall stellarium-data"
    )


@functools.lru_cache(maxsize=1)
def zones() -> Zones:
    """The zone table of the installed boundary file, built once (and kept
    between runs by :mod:`talvex.datacache`)."""
    from . import datacache

    return datacache.constellation_zones(build)


def constellation_of(ra_h, dec_deg, equinox_tt_jd=None):
    """The IAU constellation of each place (right ascension in hours,
    declination in degrees, ICRS or the mean equator and equinox of J2000.0,
    which differ by far less than the boundaries' own precision): its
    three-letter abbreviation ("UMi", "Ori"). Arrays in (any shape, numpy
    broadcasting), an array of ``<U3`` strings out; a scalar pair gives a
    ``str``. A non-finite place, or a declination beyond +-90 degrees,
    gives "".

    ``equinox_tt_jd``: places on the mean equator and equinox of these TT
    Julian dates instead (broadcast too). A place of date (apparent,
    topocentric) is then taken on its true equator as on its mean one, which
    moves it by the nutation, at most 17 arcseconds."""
    ra = np.asarray(ra_h, dtype=float)
    dec = np.asarray(dec_deg, dtype=float)
    if equinox_tt_jd is None:
        ra, dec = np.broadcast_arrays(ra, dec)
        equinox = None
    else:
        ra, dec, equinox = np.broadcast_arrays(ra, dec, np.asarray(equinox_tt_jd, dtype=float))
        equinox = np.ascontiguousarray(equinox).ravel()
    table = zones()
    codes = table.codes(
        np.ascontiguousarray(ra).ravel(), np.ascontiguousarray(dec).ravel(), equinox
    )
    out = table.names[codes].reshape(ra.shape)
    return str(out) if out.ndim == 0 else out


def names() -> dict[str, str]:
    """IAU abbreviation -> English name ("UMi" -> "Ursa Minor")."""
    from .data import skyculture

    return dict(skyculture.constellation_names())
