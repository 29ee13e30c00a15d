# SPDX-License-Identifier: MIT
"""Builder and inspector of the DE405 binary ephemeris file ``JPLEPH``.

The library reads JPL's binary DE layout: records of 1018 little-endian
doubles (8144 bytes).  Record 0 is header 1 (titles, constant names, the
file's dates, AU, Earth-Moon mass ratio, the item table and the ephemeris
number), record 1 is header 2 (the constants' values), and every later
record holds the Chebyshev coefficients of one 32-day interval, preceded by
the interval's start and end Julian dates (TDB).

The coefficients come from Debian's package ``casacore-data-jpl-de405``, a
casacore table read with ``python-casacore``.  That table stores, per
record, the start as a Modified Julian Date (column ``MJD``) and the 1016
coefficients followed by two zeros (column ``x``); the builder restores the
record dates and writes the header records from the table's keywords.

Command line::

    python -m talvex.ephemeris build [--out PATH]
    python -m talvex.ephemeris info [PATH]
"""

from __future__ import annotations

import argparse
import datetime as _dt
import os
import pathlib
import struct
import sys
import tempfile

__all__ = [
    "TABLE_PATH",
    "EphemerisError",
    "default_path",
    "read_table",
    "build",
    "info",
    "main",
]

#: Where Debian's casacore-data-jpl-de405 installs the DE405 table.
TABLE_PATH = pathlib.Path("/usr/share/casacore/data/ephemerides/DE405")

RECORD_VALUES = 1018
RECORD_BYTES = RECORD_VALUES * 8
EPHEMERIS_NUMBER = 405
MJD_TO_JD = 2400000.5
#: Values the interpolation can hold for one granule (components x N).
GRANULE_BUFFER = 50
ITEMS = 13
MAX_CONSTANTS = 400

# Header 1 field offsets (bytes).
_OFF_TITLES = 0
_OFF_NAMES = 252
_OFF_DATES = 2652
_OFF_NCON = 2676
_OFF_AU = 2680
_OFF_EMRAT = 2688
_OFF_ITEMS = 2696
_OFF_DENUM = 2840
_OFF_LIBRATION = 2844
_TITLE_CHARS = 84
_NAME_CHARS = 6

# The table keywords that describe the table itself; the header constants
# follow them in file order.
_TABLE_KEYWORDS = ("VS_CREATE", "VS_DATE", "VS_VERSION", "VS_TYPE",
                   "TAB_VERSION", "MJD0", "dMJD")

_INSTALL_CASACORE = "pip install python-casacore"
_INSTALL_TABLE = "install the Debian package casacore-data-jpl-de405"


class EphemerisError(RuntimeError):
    """The table cannot be read or a file is not a valid DE405 file.

    The message is one line and says what to do about it."""


def default_path() -> pathlib.Path:
    """Where the ephemeris file lives by default.

    ``$TALVEX_EPHEMERIS`` when set, otherwise ``$XDG_DATA_HOME/talvex/JPLEPH``
    with ``XDG_DATA_HOME`` defaulting to ``~/.local/share``."""
    explicit = os.environ.get("TALVEX_EPHEMERIS")
    if explicit:
        return pathlib.Path(explicit).expanduser()
    data_home = os.environ.get("XDG_DATA_HOME")
    base = (pathlib.Path(data_home).expanduser() if data_home
            else pathlib.Path.home() / ".local" / "share")
    return base / "talvex" / "JPLEPH"


def _components(item: int) -> int:
    """Nutations have two angles; every other item three components."""
    return 2 if item == 11 else 3


def _check_items(items) -> None:
    """Every item's granules lie inside the record's coefficients and one
    granule fits the interpolation's working buffer."""
    if len(items) != ITEMS:
        raise EphemerisError(f"item table has {len(items)} rows, expected {ITEMS}")
    for item, (first, ncoeff, granules) in enumerate(items):
        c = _components(item)
        if (first < 3 or ncoeff < 1 or granules < 1
                or first - 1 + granules * c * ncoeff > RECORD_VALUES
                or c * ncoeff > GRANULE_BUFFER):
            raise EphemerisError(
                f"item {item} ({first}, {ncoeff}, {granules}) does not fit a "
                f"{RECORD_VALUES}-value record")


def read_table(table_path=None) -> dict:
    """Reads the casacore DE405 table.

    Returns a dict with ``start_mjd`` (numpy array, one per record),
    ``coefficients`` (numpy array records x 1016: record values 2..1017),
    ``span_days``, ``items`` (13 tuples (first, N, G)), ``names`` and
    ``values`` (the header constants, in file order)."""
    try:
        from casacore.tables import table
    except ImportError:
        raise EphemerisError(
            f"python-casacore is needed to read the DE405 table: {_INSTALL_CASACORE}"
        ) from None
    table_path = pathlib.Path(table_path if table_path is not None else TABLE_PATH)
    if not (table_path / "table.dat").is_file():
        raise EphemerisError(
            f"DE405 table not found at {table_path}: {_INSTALL_TABLE}")
    import numpy as np

    try:
        t = table(str(table_path), ack=False)
    except RuntimeError as exc:
        raise EphemerisError(
            f"cannot read the DE405 table at {table_path} ({exc}): "
            f"reinstall the Debian package casacore-data-jpl-de405") from None
    try:
        keywords = t.getkeywords()
        span_days = float(keywords["dMJD"])
        start_mjd = np.asarray(t.getcol("MJD"), dtype="<f8")
        x = np.asarray(t.getcol("x"), dtype="<f8")
        layout = np.asarray(t.getcolkeywords("x")["Description"], dtype=np.int64)
    finally:
        t.close()

    if x.ndim != 2 or x.shape[1] != RECORD_VALUES or x.shape[0] != start_mjd.shape[0]:
        raise EphemerisError(f"unexpected shape of column x: {x.shape}")
    # Column x holds record values 2..1017 and then two unused zeros.
    if np.any(x[:, RECORD_VALUES - 2:] != 0.0):
        raise EphemerisError("column x does not end in two zeros; not the expected layout")
    if layout.shape != (3 * ITEMS,):
        raise EphemerisError(f"item table has {layout.size} values, expected {3 * ITEMS}")
    items = [tuple(int(layout[k * ITEMS + item]) for k in range(3)) for item in range(ITEMS)]

    names = [k for k in keywords if k not in _TABLE_KEYWORDS]
    values = [float(keywords[k]) for k in names]
    return {
        "start_mjd": start_mjd,
        "coefficients": x[:, : RECORD_VALUES - 2],
        "span_days": span_days,
        "items": items,
        "names": names,
        "values": values,
    }


def _calendar(jd: float) -> str:
    """Calendar date of a Julian date, as in the file's title lines."""
    when = _dt.datetime(1858, 11, 17) + _dt.timedelta(days=jd - MJD_TO_JD)
    return when.strftime("%Y %b %d %H:%M:%S").upper()


def _header1(start_jd, end_jd, span_days, names, constants, items) -> bytes:
    record = bytearray(RECORD_BYTES)
    titles = (
        f"JPL Planetary Ephemeris DE{EPHEMERIS_NUMBER}/LE{EPHEMERIS_NUMBER}",
        f"Start Epoch: JED= {start_jd:10.1f} {_calendar(start_jd)}",
        f"Final Epoch: JED= {end_jd:10.1f} {_calendar(end_jd)}",
    )
    for line, title in enumerate(titles):
        record[_OFF_TITLES + line * _TITLE_CHARS:
               _OFF_TITLES + (line + 1) * _TITLE_CHARS] = title.ljust(_TITLE_CHARS).encode("ascii")
    for k in range(MAX_CONSTANTS):
        name = names[k] if k < len(names) else ""
        record[_OFF_NAMES + k * _NAME_CHARS:
               _OFF_NAMES + (k + 1) * _NAME_CHARS] = name.ljust(_NAME_CHARS).encode("ascii")
    struct.pack_into("<3d", record, _OFF_DATES, start_jd, end_jd, span_days)
    struct.pack_into("<i", record, _OFF_NCON, len(names))
    struct.pack_into("<2d", record, _OFF_AU, constants["AU"], constants["EMRAT"])
    for item in range(12):
        struct.pack_into("<3i", record, _OFF_ITEMS + 12 * item, *items[item])
    struct.pack_into("<i", record, _OFF_DENUM, int(constants["DENUM"]))
    struct.pack_into("<3i", record, _OFF_LIBRATION, *items[12])
    return bytes(record)


def build(out_path=None, table_path=None) -> pathlib.Path:
    """Writes the DE405 binary file built from the casacore table.

    The file is written to a temporary file beside ``out_path`` (default
    :func:`default_path`), checked, and renamed into place, so a reader
    never sees a partial file.  ``table_path`` defaults to
    :data:`TABLE_PATH`.  Returns the path written."""
    out = pathlib.Path(out_path) if out_path is not None else default_path()
    data = read_table(table_path)  # tells the remedy when python-casacore is missing
    import numpy as np  # python-casacore brings it

    names, values = data["names"], data["values"]
    if len(names) > MAX_CONSTANTS:
        raise EphemerisError(f"{len(names)} constants do not fit header 1 ({MAX_CONSTANTS})")
    bad = [n for n in names if len(n) > _NAME_CHARS or not n.isascii()]
    if bad:
        raise EphemerisError(f"constant names do not fit 6 characters: {bad}")
    constants = dict(zip(names, values))
    for needed in ("DENUM", "AU", "EMRAT"):
        if needed not in constants:
            raise EphemerisError(f"the table has no constant {needed}")
    if constants["DENUM"] != EPHEMERIS_NUMBER:
        raise EphemerisError(f"the table holds DE{constants['DENUM']:g}, not DE{EPHEMERIS_NUMBER}")
    _check_items(data["items"])

    span = data["span_days"]
    start_jd = data["start_mjd"] + MJD_TO_JD
    count = start_jd.shape[0]
    if count < 1 or not span > 0:
        raise EphemerisError("the table holds no records")
    steps = np.diff(start_jd)
    if np.any(steps != span):
        raise EphemerisError(f"record dates are not contiguous {span:g}-day intervals")

    records = np.empty((count, RECORD_VALUES), dtype="<f8")
    records[:, 0] = start_jd
    records[:, 1] = start_jd + span
    records[:, 2:] = data["coefficients"]

    header2 = np.zeros(RECORD_VALUES, dtype="<f8")
    header2[: len(values)] = values
    header1 = _header1(float(start_jd[0]), float(records[-1, 1]), span,
                       names, constants, data["items"])

    out.parent.mkdir(parents=True, exist_ok=True)
    fd, tmp_name = tempfile.mkstemp(prefix=".JPLEPH.", dir=out.parent)
    tmp = pathlib.Path(tmp_name)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(header1)
            f.write(header2.tobytes())
            f.write(records.tobytes())
        written = info(tmp)
        if (written["record_count"] != count
                or written["ephemeris_number"] != EPHEMERIS_NUMBER
                or written["start_jd"] != start_jd[0]
                or written["end_jd"] != records[-1, 1]):
            raise EphemerisError(f"the file written at {tmp} does not read back as built")
        os.chmod(tmp, 0o644)
        os.replace(tmp, out)
    except BaseException:
        tmp.unlink(missing_ok=True)
        raise
    return out


def info(path=None) -> dict:
    """Describes a DE405 binary file and checks its structure.

    Returns ``path``, ``titles``, ``start_jd``, ``end_jd``, ``span_days``
    (from header 1), ``ephemeris_number``, ``record_count``, ``au_km``,
    ``emrat``, ``items`` (13 tuples (first, N, G)), ``constants`` (name to
    value, from both headers) and ``first_record_jd`` / ``last_record_jd``
    (the data records' own first start and last end).  Raises
    :class:`EphemerisError` for a file that is not a usable DE405 file."""
    path = pathlib.Path(path) if path is not None else default_path()
    try:
        blob = path.read_bytes()
    except FileNotFoundError:
        raise EphemerisError(
            f"no ephemeris file at {path}: run python -m talvex.ephemeris build") from None
    except OSError as exc:
        raise EphemerisError(f"cannot read {path}: {exc.strerror}") from None
    if len(blob) < 3 * RECORD_BYTES or len(blob) % RECORD_BYTES:
        raise EphemerisError(
            f"{path} is {len(blob)} bytes, not a whole number (at least 3) of "
            f"{RECORD_BYTES}-byte records")
    titles = [blob[k * _TITLE_CHARS:(k + 1) * _TITLE_CHARS].decode("ascii", "replace").rstrip()
              for k in range(3)]
    start_jd, end_jd, span = struct.unpack_from("<3d", blob, _OFF_DATES)
    (ncon,) = struct.unpack_from("<i", blob, _OFF_NCON)
    au_km, emrat = struct.unpack_from("<2d", blob, _OFF_AU)
    items = [struct.unpack_from("<3i", blob, _OFF_ITEMS + 12 * item) for item in range(12)]
    (denum,) = struct.unpack_from("<i", blob, _OFF_DENUM)
    items.append(struct.unpack_from("<3i", blob, _OFF_LIBRATION))
    if not 0 <= ncon <= MAX_CONSTANTS:
        raise EphemerisError(f"{path}: header 1 gives {ncon} constants")
    names = [blob[_OFF_NAMES + k * _NAME_CHARS:_OFF_NAMES + (k + 1) * _NAME_CHARS]
             .decode("ascii", "replace").strip() for k in range(ncon)]
    values = struct.unpack_from(f"<{ncon}d", blob, RECORD_BYTES)
    _check_items(items)

    count = len(blob) // RECORD_BYTES - 2
    dates = [struct.unpack_from("<2d", blob, (2 + k) * RECORD_BYTES) for k in range(count)]
    for k, (beg, end) in enumerate(dates):
        if not end - beg == span:
            raise EphemerisError(f"{path}: record {k} spans {end - beg:g} days, not {span:g}")
        if k and beg != dates[k - 1][1]:
            raise EphemerisError(f"{path}: record {k} starts at {beg}, not where record "
                                 f"{k - 1} ends ({dates[k - 1][1]})")
    return {
        "path": path,
        "titles": titles,
        "start_jd": start_jd,
        "end_jd": end_jd,
        "span_days": span,
        "ephemeris_number": denum,
        "record_count": count,
        "au_km": au_km,
        "emrat": emrat,
        "items": [tuple(row) for row in items],
        "constants": dict(zip(names, values)),
        "first_record_jd": dates[0][0],
        "last_record_jd": dates[-1][1],
    }


def _print_info(d: dict) -> None:
    for title in d["titles"]:
        if title:
            print(title)
    print(f"file:       {d['path']}")
    print(f"ephemeris:  DE{d['ephemeris_number']}")
    print(f"span:       JD {d['start_jd']} .. {d['end_jd']} (TDB), "
          f"{d['record_count']} records of {d['span_days']:g} days")
    print(f"AU:         {d['au_km']!r} km")
    print(f"EMRAT:      {d['emrat']!r}")
    print(f"constants:  {len(d['constants'])}")


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m talvex.ephemeris",
        description="Build or describe the DE405 binary ephemeris file.")
    sub = parser.add_subparsers(dest="command", required=True)
    p_build = sub.add_parser("build", help="build the file from the casacore DE405 table")
    p_build.add_argument("--out", type=pathlib.Path, default=None,
                         help=f"where to write it (default {default_path()})")
    p_info = sub.add_parser("info", help="describe an ephemeris file")
    p_info.add_argument("path", nargs="?", type=pathlib.Path, default=None,
                        help=f"the file (default {default_path()})")
    args = parser.parse_args(argv)
    try:
        if args.command == "build":
            out = build(args.out)
            print(f"wrote {out}")
        else:
            _print_info(info(args.path))
    except EphemerisError as exc:
        print(f"talvex.ephemeris: {exc}", file=sys.stderr)
        return 1
    except OSError as exc:
        where = f" {exc.filename}" if exc.filename else ""
        print(f"talvex.ephemeris: cannot write{where}: {exc.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
