# SPDX-License-Identifier: MIT
"""Parsed data kept between runs: the IERS tables and the star catalogue as
arrays, so that a command does not parse the same text files every time.

A cache file holds arrays (numpy's ``.npz``, read without pickles) and the
key it was made for: for each source file its path, size, modification
time and SHA-256, and the SHA-256 of the library's modules that turned the
sources into the arrays (so a new version of the code never reads an old
cache as its own). It is used when every source still has the size and
time stamp of the key; when only the time stamp changed (a package
reinstalled) the source's content hash decides. Anything else rebuilds it.

Files live in ``$TALVEX_CACHE_DIR`` if set (``none`` turns the cache off),
else ``$XDG_CACHE_HOME/talvex`` (default ``~/.cache/talvex``): the XDG
directory for data that can be made again, so deleting it loses nothing.
Each is written to a temporary file beside it and renamed into place, so a
reader never sees half a file; a file there that is not a regular file is
never read nor replaced. A damaged cache (cut short, not a cache, arrays
that do not fit) is ignored with one warning line (:class:`DataCacheWarning`)
and written again.
"""

from __future__ import annotations

import functools
import hashlib
import json
import os
import pathlib
import stat
import tempfile
import warnings
import zipfile
from collections.abc import Callable
from typing import Any

#: Changes whenever the layout of the cache files changes.
FORMAT = 1
#: Cache files larger than this are not read (the catalogue's is about 2 MB).
MAX_BYTES = 256 * 1024 * 1024


class DataCacheWarning(UserWarning):
    """A cache file that cannot be used (damaged, or not a regular file)."""


def cache_dir() -> pathlib.Path | None:
    """Where the cache files are, or None when the cache is off."""
    override = os.environ.get("TALVEX_CACHE_DIR")
    if override is not None:
        return None if override.strip().lower() in ("", "none") else pathlib.Path(override)
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return pathlib.Path(base) / "talvex"


def _sha256(path: pathlib.Path) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def _source_entry(path: pathlib.Path, with_hash: bool = True) -> dict:
    """What the key holds of one source: absent, or its size, time stamp and
    content hash."""
    try:
        st = os.stat(path)
    except OSError:
        return {"path": str(path), "absent": True}
    entry: dict[str, Any] = {"path": str(path), "size": st.st_size, "mtime_ns": st.st_mtime_ns}
    if with_hash and stat.S_ISREG(st.st_mode):
        entry["sha256"] = _sha256(path)
    return entry


def _still_valid(entry: dict) -> bool:
    now = _source_entry(pathlib.Path(entry["path"]), with_hash=False)
    if entry.get("absent") or now.get("absent"):
        return bool(entry.get("absent")) and bool(now.get("absent"))
    if now["size"] != entry.get("size"):
        return False
    if now["mtime_ns"] == entry.get("mtime_ns"):
        return True
    try:
        return _sha256(pathlib.Path(entry["path"])) == entry.get("sha256")
    except OSError:
        return False


def _code_hashes(producers) -> list[str]:
    return [hashlib.sha256(pathlib.Path(p).read_bytes()).hexdigest() for p in producers]


def _warn(message: str) -> None:
    warnings.warn(message, DataCacheWarning, stacklevel=3)


def _read(path: pathlib.Path) -> dict | None:
    """The arrays of the cache file at path and its key (under "key"), None
    when there is none; a warning and None when it cannot be used."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    except OSError as exc:
        _warn(f"the cache {path} cannot be read ({exc.strerror}): not used")
        return None
    if not stat.S_ISREG(st.st_mode):
        _warn(f"the cache {path} is not a regular file: not used, and left as it is")
        return None
    if st.st_size > MAX_BYTES:
        _warn(
            f"the cache {path} is damaged ({st.st_size} bytes, more than any cache): "
            "ignored and made again"
        )
        return None
    import numpy as np

    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        with os.fdopen(fd, "rb") as f, np.load(f, allow_pickle=False) as data:
            arrays = {name: data[name] for name in data.files}
        key = json.loads(str(arrays.pop("key")))
        if not isinstance(key, dict) or key.get("format") != FORMAT:
            raise ValueError("not a talvex cache of this version")
        return {"key": key, **arrays}
    except (OSError, ValueError, KeyError, EOFError, zipfile.BadZipFile) as exc:
        _warn(f"the cache {path} is damaged ({exc}): ignored and made again")
        return None


def _write(path: pathlib.Path, key: dict, arrays: dict) -> None:
    """Writes the cache file atomically; silently nothing where the
    directory cannot be made or written (the cache only saves time), and
    never over anything but a regular file."""
    import numpy as np

    try:
        path.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
        try:
            if not stat.S_ISREG(os.lstat(path).st_mode):
                return
        except FileNotFoundError:
            pass
        fd, temporary = tempfile.mkstemp(prefix=f".{path.name}.", suffix=".tmp", dir=path.parent)
    except OSError:
        return
    try:
        with os.fdopen(fd, "wb") as f:
            np.savez(f, key=np.array(json.dumps(key)), **arrays)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except OSError:
        try:
            os.unlink(temporary)
        except OSError:
            pass


def cached(
    name: str,
    sources,
    build: Callable[[], dict],
    producers,
    check: Callable[[dict], bool] | None = None,
) -> dict:
    """The arrays that ``build()`` makes from the files ``sources``, from
    the cache file ``name`` when it was made from the same sources by the
    same code (the module files ``producers``), else built and stored.
    ``build`` returns a dict of numpy arrays (numbers or text, no objects);
    ``check(arrays)`` (optional) says whether arrays read back are whole."""
    directory = cache_dir()
    if directory is None:
        return build()
    path = directory / f"{name}.npz"
    sources = [pathlib.Path(s) for s in sources]
    code = _code_hashes(producers)
    found = _read(path)
    if found is not None:
        key = found.pop("key")
        entries = key.get("sources")
        if (
            key.get("code") == code
            and isinstance(entries, list)
            and [e.get("path") for e in entries] == [str(s) for s in sources]
            and all(_still_valid(e) for e in entries)
        ):
            if check is None or check(found):
                return found
            _warn(
                f"the cache {path} is damaged (its arrays do not fit together): ignored "
                "and made again"
            )
    # The key is taken before the build: a source that changes meanwhile
    # leaves a key that no longer fits, never arrays under a newer key.
    key = {"format": FORMAT, "code": code, "sources": [_source_entry(s) for s in sources]}
    arrays = build()
    _write(path, key, arrays)
    return arrays


# -- the IERS tables ---------------------------------------------------------------------


class _NotCached(Exception):
    """A result that is not arrays (no series at all): handed back as it is."""

    def __init__(self, result):
        super().__init__()
        self.result = result


_EOP_COLUMNS = ("mjd", "dut1_s", "sigma_s", "x_arcsec", "y_arcsec", "kind")


@functools.lru_cache(maxsize=4)
def earth_orientation(c04: pathlib.Path, finals: pathlib.Path, stamps, load: Callable):
    """``load(c04, finals, stamps)`` (the reader of
    :meth:`talvex.iers.EarthOrientation.load_noted`: an EarthOrientation or
    None, and the notes) through the cache file ``iers``, keyed on both files
    and on the module that reads them. ``stamps`` identify the files (as
    ``talvex.iers`` takes them); a file that is there but not regular is
    read directly, so that its reader reports it."""
    from . import iers

    if any(s is not None and s[0] == "not regular" for s in stamps):
        return load(c04, finals, stamps)

    def build() -> dict:
        eop, notes = load(c04, finals, stamps)
        if eop is None:
            raise _NotCached((eop, notes))
        import numpy as np

        arrays = {name: getattr(eop, name) for name in _EOP_COLUMNS}
        arrays["sources"] = np.array([str(p) for p in eop.sources])
        arrays["notes"] = np.array(list(notes), dtype=str)
        return arrays

    def whole(arrays: dict) -> bool:
        if set(arrays) != {*_EOP_COLUMNS, "sources", "notes"}:
            return False
        n = arrays["mjd"].shape
        return (
            len(n) == 1
            and n[0] >= 2
            and arrays["mjd"].dtype.kind == "i"
            and all(arrays[c].shape == n for c in _EOP_COLUMNS)
            and all(arrays[c].dtype.kind == "f" for c in _EOP_COLUMNS[1:5])
            and arrays["sources"].dtype.kind == "U"
            and arrays["notes"].dtype.kind == "U"
        )

    try:
        arrays = cached("iers", [c04, finals], build, [iers.__file__, __file__], whole)
    except _NotCached as kept:
        return kept.result
    columns = []
    for name in _EOP_COLUMNS:
        column = arrays[name]
        column.flags.writeable = False
        columns.append(column)
    eop = iers.EarthOrientation.of_columns(
        columns, (pathlib.Path(p) for p in arrays["sources"]), c04.parent
    )
    return eop, tuple(str(n) for n in arrays["notes"])


# -- the constellations' zone table --------------------------------------------------------

_ZONE_ARRAYS = ("band_low_deg", "band_first", "zone_end_h", "zone_code", "names")


def constellation_zones(build: Callable):
    """``build()`` (:func:`talvex.constellations.build`: the B1875.0 zone
    table from stellarium-data's boundary file) through the cache file
    ``constellations``, keyed on the boundary file, the constellation names
    and the code that precesses and cuts them (the module and the engine)."""
    from . import constellations
    from ._native import engine
    from .data import skyculture

    def arrays() -> dict:
        zones = build()
        return {name: getattr(zones, name) for name in _ZONE_ARRAYS[:4]} | {
            "names": zones.names[:-1]
        }  # Zones adds the "" of code -1 itself

    def whole(found: dict) -> bool:
        if set(found) != set(_ZONE_ARRAYS):
            return False
        first = found["band_first"]
        return (
            first.ndim == 1
            and first.size == found["band_low_deg"].size + 1
            and found["zone_end_h"].shape == found["zone_code"].shape
            and found["names"].dtype.kind == "U"
            and first.size > 1
            and int(first[-1]) == found["zone_end_h"].size
        )

    # The engine's file stands with the sources: checked by size and time
    # stamp, as hashing a native library at every run would cost more than
    # the table saves.
    sources = [
        constellations.boundary_path(),
        skyculture._dir() / "skycultures" / "western" / "constellation_names.eng.fab",
        engine().__file__,
    ]
    found = cached("constellations", sources, arrays, [constellations.__file__], whole)
    return constellations.Zones(
        found["band_low_deg"],
        found["band_first"],
        found["zone_end_h"],
        found["zone_code"],
        [str(n) for n in found["names"]],
    )


# -- the stars' names ------------------------------------------------------------------------

_NAME_ARRAYS = ("designated_hip", "bayer", "flamsteed", "named_hip", "proper", "others")
_SEPARATOR = "\x1f"  # between a star's other names (the unit separator: in no name)


def star_name_tables(designations: Callable, star_names: Callable) -> tuple[dict, dict]:
    """``(designations(), star_names())`` (:mod:`talvex.data.skyculture`'s HIP ->
    (Bayer, Flamsteed) and HIP -> (proper name, other names)) through the
    cache file ``star_names``, keyed on stellarium-data's two files and on
    the module that reads them."""
    import numpy as np

    from .data import skyculture

    def build() -> dict:
        d, n = designations(), star_names()
        return {
            "designated_hip": np.array(list(d), dtype=np.int64),
            "bayer": np.array([v[0] for v in d.values()], dtype=str),
            "flamsteed": np.array([v[1] for v in d.values()], dtype=str),
            "named_hip": np.array(list(n), dtype=np.int64),
            "proper": np.array([v[0] for v in n.values()], dtype=str),
            "others": np.array([_SEPARATOR.join(v[1]) for v in n.values()], dtype=str),
        }

    def whole(found: dict) -> bool:
        return (
            set(found) == set(_NAME_ARRAYS)
            and (found["designated_hip"].shape == found["bayer"].shape == found["flamsteed"].shape)
            and found["named_hip"].shape == found["proper"].shape == found["others"].shape
            and all(found[k].dtype.kind == "U" for k in ("bayer", "flamsteed", "proper", "others"))
            and found["designated_hip"].dtype.kind == found["named_hip"].dtype.kind == "i"
        )

    base = skyculture._dir()
    sources = [
        base / "stars" / "default" / "name.fab",
        base / "skycultures" / "western" / "star_names.fab",
    ]
    found = cached("star_names", sources, build, [skyculture.__file__], whole)
    d = dict(
        zip(
            found["designated_hip"].tolist(),
            zip(found["bayer"].tolist(), found["flamsteed"].tolist(), strict=True),
            strict=True,
        )
    )
    n = {
        hip: (proper, tuple(others.split(_SEPARATOR)) if others else ())
        for hip, proper, others in zip(
            found["named_hip"].tolist(),
            found["proper"].tolist(),
            found["others"].tolist(),
            strict=True,
        )
    }
    return d, n
