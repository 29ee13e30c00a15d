# SPDX-License-Identifier: MIT
"""Parsed data kept between runs: the IERS tables and the star catalogue as
arrays, so that a command does not parse the same text files every time.

A cache file (``NAME.arrays``) holds arrays and the key it was made for:
the bytes ``MAGIC``, the length of a JSON header (8 bytes, little-endian),
the header (the key, and each array's name, dtype, shape and place in the
file) and the arrays' bytes, each at a multiple of 64 bytes. Only numbers
and text are kept (never objects, so nothing is unpickled), and a read is
one read of the file, the arrays laid over its bytes.

The key holds, for each source file and for each of the library's modules
that turned the sources into the arrays (so a new version of the code
never reads an old cache as its own), its path, size, modification time
and SHA-256. It is used when every one of them still has the size and
time stamp of the key; when only the time stamp changed (a package
reinstalled) the file's content hash decides. Anything else rebuilds it.
The hashes are computed only then and when a cache is written, so that a
run that reads the cache does not load hashlib.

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
import json
import os
import pathlib
import stat
import warnings
from collections.abc import Callable
from typing import Any

#: Changes whenever the layout of the cache files changes.
FORMAT = 2
#: Cache files larger than this are not read (the catalogue's is about 2 MB).
MAX_BYTES = 256 * 1024 * 1024
#: The first bytes of a cache file.
MAGIC = b"talvex data cache\n"
#: The kinds of numpy arrays a cache holds: booleans, integers, floats, text.
_KINDS = "biufU"
_ALIGN = 64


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
    import hashlib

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


def _fits(entries, paths: list[pathlib.Path]) -> bool:
    """Whether the key's ``entries`` are those of ``paths``, each file as it
    was (:func:`_still_valid`)."""
    return (
        isinstance(entries, list)
        and all(isinstance(e, dict) for e in entries)
        and [e.get("path") for e in entries] == [str(p) for p in paths]
        and all(_still_valid(e) for e in entries)
    )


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
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
        with os.fdopen(fd, "rb") as f:
            # The file opened (a writer may have renamed a new one into place
            # since the check above): its own size, within the same bound.
            opened = os.fstat(f.fileno())
            size = opened.st_size
            if not stat.S_ISREG(opened.st_mode):
                raise ValueError("not a regular file once opened")
            if size > MAX_BYTES:
                raise ValueError(f"{size} bytes, more than any cache")
            data = bytearray(size)
            if f.readinto(data) != size or f.read(1):
                raise ValueError("its size changed while it was read")
        return _unpack(data)
    except (OSError, ValueError, TypeError, KeyError) as exc:
        _warn(f"the cache {path} is damaged ({exc}): ignored and made again")
        return None


def _pack(key: dict, arrays: dict) -> bytes:
    """The bytes of a cache file holding ``key`` and ``arrays``."""
    import numpy as np

    blocks: list[bytes] = []
    table: list[tuple[str, str, list[int], int, int]] = []
    offset = 0
    for name, value in arrays.items():
        array = np.ascontiguousarray(value)
        if array.dtype.kind not in _KINDS:
            raise TypeError(f"a cache holds numbers and text, not {array.dtype} ({name})")
        table.append((name, array.dtype.str, list(array.shape), offset, array.nbytes))
        blocks.append(array.tobytes())
        offset += -(-array.nbytes // _ALIGN) * _ALIGN
    header = json.dumps({"format": FORMAT, "key": key, "arrays": table}).encode()
    start = -(-(len(MAGIC) + 8 + len(header)) // _ALIGN) * _ALIGN
    out = bytearray(start + offset)
    out[: len(MAGIC)] = MAGIC
    out[len(MAGIC) : len(MAGIC) + 8] = len(header).to_bytes(8, "little")
    out[len(MAGIC) + 8 : len(MAGIC) + 8 + len(header)] = header
    for (_, _, _, at, size), block in zip(table, blocks, strict=True):
        out[start + at : start + at + size] = block
    return bytes(out)


def _unpack(data: bytearray) -> dict:
    """The key (under "key") and the arrays of a cache file's bytes; the
    arrays share (writeable) ``data``. ValueError when the bytes are not a
    whole cache file of this format."""
    import numpy as np

    if data[: len(MAGIC)] != MAGIC:
        raise ValueError("not a talvex cache")
    size = int.from_bytes(data[len(MAGIC) : len(MAGIC) + 8], "little")
    if not 0 < size <= len(data) - len(MAGIC) - 8:
        raise ValueError("cut short")
    header = json.loads(data[len(MAGIC) + 8 : len(MAGIC) + 8 + size].decode())
    if not isinstance(header, dict) or header.get("format") != FORMAT:
        raise ValueError("not a talvex cache of this version")
    key, table = header.get("key"), header.get("arrays")
    if not isinstance(key, dict) or not isinstance(table, list):
        raise ValueError("no key or no arrays")
    start = -(-(len(MAGIC) + 8 + size) // _ALIGN) * _ALIGN
    out: dict = {"key": key}
    for name, dtype_text, shape, at, nbytes in table:
        dtype = np.dtype(dtype_text)
        count = 1
        for n in shape:
            if not isinstance(n, int) or n < 0:
                raise ValueError(f"the array {name} has a bad shape")
            count *= n
        if (
            dtype.kind not in _KINDS
            or not isinstance(at, int)
            or at < 0
            or nbytes != count * dtype.itemsize
            or start + at + nbytes > len(data)
            or name in out
        ):
            raise ValueError(f"the array {name} does not fit the file (cut short?)")
        out[name] = np.frombuffer(data, dtype, count, start + at).reshape(shape)
    return out


def _write(path: pathlib.Path, key: dict, arrays: dict) -> None:
    """Writes the cache file atomically; silently nothing where the
    directory cannot be made or written (the cache only saves time), and
    never over anything but a regular file."""
    data = _pack(key, arrays)
    try:
        path.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
        try:
            if not stat.S_ISREG(os.lstat(path).st_mode):
                return
        except FileNotFoundError:
            pass
        import tempfile

        fd, temporary = tempfile.mkstemp(prefix=f".{path.name}.", suffix=".tmp", dir=path.parent)
    except OSError:
        return
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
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
    path = directory / f"{name}.arrays"
    sources = [pathlib.Path(s) for s in sources]
    code = [pathlib.Path(p) for p in producers]
    found = _read(path)
    if found is not None:
        key = found.pop("key")
        if _fits(key.get("code"), code) and _fits(key.get("sources"), sources):
            if check is None or check(found):
                return found
            _warn(
                f"the cache {path} is damaged (its arrays do not fit together): ignored "
                "and made again"
            )
    # The key is taken before the build: a source that changes meanwhile
    # leaves a key that no longer fits, never arrays under a newer key.
    key = {
        "format": FORMAT,
        "code": [_source_entry(p) for p in code],
        "sources": [_source_entry(s) for s in sources],
    }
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
