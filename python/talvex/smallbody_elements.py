# SPDX-License-Identifier: MIT
"""Readers of the osculating elements of asteroids and comets.

Formats:

- the Minor Planet Center's one-line export of minor-planet orbits
  (``MPCORB.DAT``, and any excerpt of it): packed designation, H, G, packed
  epoch, M, peri, node, i, e, mean daily motion n, a, ..., the readable
  designation;
- the Minor Planet Center's one-line comet orbits (``CometEls.txt``):
  designation, perihelion date, q, e, peri, node, i, epoch, H, slope;
- JPL's small-body database export (CSV with a header naming the fields,
  ``a, e, i, om, w, ma, epoch`` or ``q, e, i, om, w, tp``), and the same
  fields as the database's JSON query answer (KStars' ``asteroids.dat`` and
  ``comets.dat``);
- Stellarium's solar-system files (``ssystem_minor.ini``: one section per
  body, ``orbit_*`` keys).

Every field is checked (present, a number, finite, in its range; the
packed designation and epoch decoded; the mean motion of an MPC line
against its semi-major axis). A damaged line gives one problem line,
``FILE:LINE: what is wrong``, and costs its own body only.

Elements are heliocentric, ecliptic and equinox of J2000; the MPC's and
Stellarium's dates are TT, JPL's TDB.
"""

from __future__ import annotations

import csv
import io
import json
import math
import pathlib
import re
from dataclasses import dataclass
from typing import Any

from . import iers
from .calendar import julian_date, month_days
from .errors import TalvexError

__all__ = [
    "FORMATS",
    "SmallBodyRecord",
    "detect_format",
    "read_comets_text",
    "read_file",
    "read_mpcorb_text",
    "read_sbdb_csv_text",
    "read_sbdb_json_text",
    "read_stellarium_text",
    "unpack_designation",
    "unpack_epoch",
]

#: Largest element file read (bytes): the whole MPCORB.DAT is about 300 MB.
MAX_FILE_BYTES = 1 << 30

#: Element forms and time scales, as the engine numbers them.
MEAN_ANOMALY, PERIHELION_TIME = 0, 1
TT, TDB = 0, 1

#: Gauss' gravitational constant, degrees per day: the MPC's mean daily
#: motion is K_DEG / a^1.5.
K_DEG = math.degrees(0.01720209895)

#: The comets' magnitude slope assumed when a file gives M1 without one
#: (K1 = 2.5 n with n = 4, the usual 10 log r).
DEFAULT_K1 = 10.0

FORMATS = ("mpcorb", "comets", "sbdb-csv", "sbdb-json", "stellarium")


@dataclass(frozen=True)
class SmallBodyRecord:
    """One body's osculating elements and magnitude parameters."""

    name: str  # readable designation ("(433) Eros", "C/2020 F3 (NEOWISE)")
    designation: str  # unpacked designation ("433", "2020 F3", "1P")
    kind: str  # "asteroid" or "comet"
    form: int  # MEAN_ANOMALY or PERIHELION_TIME
    scale: int  # TT or TDB, of epoch_jd and tp_jd
    epoch_jd: float
    e: float
    i_deg: float
    node_deg: float
    peri_deg: float
    a_au: float = math.nan
    mean_anomaly_deg: float = math.nan
    q_au: float = math.nan
    tp_jd: float = math.nan
    h: float = math.nan  # asteroids: absolute magnitude and slope
    g: float = math.nan
    g1: float = math.nan  # H, G1, G2 system, where given
    g2: float = math.nan
    m1: float = math.nan  # comets: m = M1 + 5 log delta + K1 log r
    k1: float = math.nan
    source: str = ""  # "FILE:LINE"


class _Bad(ValueError):
    """One damaged field: the message names it."""


def _num(text: str, what: str, blank_ok: bool = False) -> float:
    s = text.strip()
    if not s:
        if blank_ok:
            return math.nan
        raise _Bad(f"{what} is blank")
    try:
        value = float(s)
    except ValueError:
        raise _Bad(f"{what} {s!r} is not a number") from None
    if not math.isfinite(value):
        raise _Bad(f"{what} {s!r} is not a finite number")
    return value


def _angle(text: str, what: str, top: float = 360.0) -> float:
    value = _num(text, what)
    if not 0.0 <= value <= top:
        raise _Bad(f"{what} {value} lies outside 0-{top:g} degrees")
    return value


def _check_shape(e: float, i_deg: float) -> None:
    if e < 0.0:
        raise _Bad(f"eccentricity {e} is negative")
    if not 0.0 <= i_deg <= 180.0:
        raise _Bad(f"inclination {i_deg} lies outside 0-180 degrees")


# -- packed designations and dates (MPC) -------------------------------------

_BASE62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
_CENTURY = {"I": 1800, "J": 1900, "K": 2000}


def _base62(ch: str) -> int:
    k = _BASE62.find(ch)
    if k < 0 or not ch:
        raise _Bad(f"{ch!r} is not a packed digit")
    return k


def _packed_provisional(p: str) -> str:
    """'K07Tf8A' -> '2007 TA418'; survey 'PLS2040' -> '2040 P-L'."""
    if len(p) == 7 and p[:3] in ("PLS", "T1S", "T2S", "T3S") and p[3:].isdigit():
        survey = "P-L" if p[0] == "P" else f"T-{p[1]}"
        return f"{int(p[3:])} {survey}"
    if (
        len(p) != 7
        or p[0] not in _CENTURY
        or not p[1:3].isdigit()
        or not p[3].isupper()
        or p[3] in "IZ"
        or not p[6].isalpha()
        or not p[5].isdigit()
    ):
        raise _Bad(f"packed designation {p!r} is not of the form K07Tf8A")
    year = _CENTURY[p[0]] + int(p[1:3])
    cycle = _base62(p[4]) * 10 + int(p[5])
    return f"{year} {p[3]}{p[6]}{cycle if cycle else ''}"


def unpack_designation(packed: str) -> str:
    """The readable form of an MPC packed designation: a number ('00433',
    'A0345' = 100345, '~0000' = 620000) or a provisional designation
    ('K07Tf8A' = '2007 TA418', 'PLS2040' = '2040 P-L'). Raises ValueError."""
    p = packed.strip()
    if len(p) == 5:
        if p[0] == "~":
            value = 0
            for ch in p[1:]:
                value = value * 62 + _base62(ch)
            return str(620000 + value)
        if p[1:].isdigit() and (p[0].isdigit() or p[0].isalpha()):
            return str(_base62(p[0]) * 10000 + int(p[1:]))
        raise _Bad(f"packed number {p!r} is not of the form 00433 or A0345")
    return _packed_provisional(p)


def _jd(year: int, month: int, day: float) -> float:
    """Julian date of a Gregorian calendar date, day with its fraction."""
    whole = math.floor(day)
    return julian_date(year, month, whole) + (day - whole)


def unpack_epoch(packed: str) -> float:
    """Julian date (TT, 0h) of an MPC packed date: 'K205V' = 2020 May 31.
    Raises ValueError for a malformed or impossible date."""
    p = packed.strip()
    if len(p) != 5 or p[0] not in _CENTURY or not p[1:3].isdigit():
        raise _Bad(f"packed epoch {packed.strip()!r} is not of the form K205V")
    year = _CENTURY[p[0]] + int(p[1:3])
    month, day = _BASE62.find(p[3]), _BASE62.find(p[4])
    if not 1 <= month <= 12:
        raise _Bad(f"packed epoch {p!r} has no month {p[3]!r}")
    if not 1 <= day <= month_days(year, month):
        raise _Bad(f"packed epoch {p!r} has no day {p[4]!r} in {year}-{month:02d}")
    return _jd(year, month, day)


# -- MPCORB ------------------------------------------------------------------


def _mpcorb_line(line: str, where: str) -> SmallBodyRecord:
    if len(line.rstrip()) < 103:
        raise _Bad(
            f"line of {len(line.rstrip())} characters: an MPC orbit line has at least "
            "103 (through the semi-major axis)"
        )
    for col in (7, 13, 19, 25, 35, 36, 46, 47, 57, 58, 68, 69, 79, 91):
        if line[col] != " ":
            raise _Bad(f"column {col + 1} should be blank: a field is out of its columns")
    designation = unpack_designation(line[0:7])
    h = _num(line[8:13], "absolute magnitude H", blank_ok=True)
    g = _num(line[14:19], "slope parameter G", blank_ok=True)
    epoch = unpack_epoch(line[20:25])
    m = _angle(line[26:35], "mean anomaly")
    peri = _angle(line[37:46], "argument of perihelion")
    node = _angle(line[48:57], "longitude of the node")
    inc = _num(line[59:68], "inclination")
    e = _num(line[70:79], "eccentricity")
    n = _num(line[80:91], "mean daily motion")
    a = _num(line[92:103], "semi-major axis")
    _check_shape(e, inc)
    if e >= 1.0:
        raise _Bad(f"eccentricity {e} >= 1 with a semi-major axis: not an ellipse")
    if not a > 0.0:
        raise _Bad(f"semi-major axis {a} is not positive")
    # The line's own check: n and a are printed from one orbit (n = k a^-1.5),
    # each rounded to its last digit.
    n_of_a = K_DEG / a**1.5
    if abs(n - n_of_a) > 1.5e-8 + 1.5e-7 * n_of_a * 1.5 + 1e-6 * n_of_a:
        raise _Bad(
            f"mean daily motion {n} does not fit the semi-major axis {a} "
            f"(which gives {n_of_a:.8f}): a digit is damaged"
        )
    if len(line) > 165 and line[161:165].strip():
        flags = line[161:165].strip()
        if not re.fullmatch(r"[0-9A-Fa-f]{1,4}", flags):
            raise _Bad(f"flags {flags!r} are not hexadecimal")
    name = line[166:194].strip() if len(line) > 166 else ""
    if not name:
        name = f"({designation})" if designation.isdigit() else designation
    return SmallBodyRecord(
        name=name,
        designation=designation,
        kind="asteroid",
        form=MEAN_ANOMALY,
        scale=TT,
        epoch_jd=epoch,
        e=e,
        i_deg=inc,
        node_deg=node,
        peri_deg=peri,
        a_au=a,
        mean_anomaly_deg=m,
        h=h,
        g=0.15 if math.isnan(g) and not math.isnan(h) else g,
        source=where,
    )


def _lines_after_header(text: str):
    """(line number, line) of the data lines: after the header's row of
    dashes when there is one, blank lines skipped."""
    lines = text.splitlines()
    start = 0
    for k, line in enumerate(lines[:200]):
        if line.startswith("-----"):
            start = k + 1
            break
    for k in range(start, len(lines)):
        if lines[k].strip():
            yield k + 1, lines[k]


def _read_lines(text: str, path: str, parse) -> tuple[list[SmallBodyRecord], list[str]]:
    records: list[SmallBodyRecord] = []
    problems: list[str] = []
    for number, line in _lines_after_header(text):
        where = f"{path}:{number}"
        try:
            records.append(parse(line, where))
        except _Bad as exc:
            problems.append(f"{where}: {exc}")
    return records, problems


def read_mpcorb_text(text: str, path: str = "<text>") -> tuple[list[SmallBodyRecord], list[str]]:
    """Records and problems of MPCORB-format text."""
    return _read_lines(text, path, _mpcorb_line)


# -- CometEls ----------------------------------------------------------------


def _comet_designation(line: str) -> str:
    number, kind, packed = line[0:4].strip(), line[4], line[5:12].strip()
    if kind not in "CPDXIA":
        raise _Bad(f"orbit type {kind!r} is not one of C, P, D, X, I, A")
    if number:
        if not number.isdigit():
            raise _Bad(f"periodic comet number {number!r} is not a number")
        return f"{int(number)}{kind}"
    if (
        len(packed) != 7
        or packed[0] not in _CENTURY
        or not packed[1:3].isdigit()
        or not packed[3].isupper()
        or not packed[4:6].isalnum()
    ):
        raise _Bad(f"packed comet designation {packed!r} is not of the form K19Q040")
    year = _CENTURY[packed[0]] + int(packed[1:3])
    order = _base62(packed[4]) * 10 + int(packed[5]) if packed[5].isdigit() else None
    if order is None:
        raise _Bad(f"packed comet designation {packed!r} is not of the form K19Q040")
    fragment = "" if packed[6] == "0" else f"-{packed[6].upper()}"
    return f"{kind}/{year} {packed[3]}{order}{fragment}"


def _comet_line(line: str, where: str) -> SmallBodyRecord:
    if len(line.rstrip()) < 79:
        raise _Bad(
            f"line of {len(line.rstrip())} characters: a comet line has at least 79 "
            "(through the inclination)"
        )
    for col in (12, 13, 18, 21, 29, 39, 40, 49, 50, 59, 60, 69, 70, 79, 80):
        if col < len(line) and line[col] != " ":
            raise _Bad(f"column {col + 1} should be blank: a field is out of its columns")
    designation = _comet_designation(line)
    year = int(_num(line[14:18], "perihelion year"))
    month = int(_num(line[19:21], "perihelion month"))
    day = _num(line[22:29], "perihelion day")
    if not 1 <= month <= 12 or not 1.0 <= day < month_days(year, month) + 1:
        raise _Bad(f"perihelion date {year}-{month:02d}-{day} is not a date")
    tp = _jd(year, month, day)
    q = _num(line[30:39], "perihelion distance")
    e = _num(line[41:49], "eccentricity")
    peri = _angle(line[51:59], "argument of perihelion")
    node = _angle(line[61:69], "longitude of the node")
    inc = _num(line[71:79], "inclination")
    _check_shape(e, inc)
    if not q > 0.0:
        raise _Bad(f"perihelion distance {q} is not positive")
    epoch_text = line[81:89].strip() if len(line) > 81 else ""
    if epoch_text:
        if not re.fullmatch(r"\d{8}", epoch_text):
            raise _Bad(f"epoch {epoch_text!r} is not of the form YYYYMMDD")
        ey, em, ed = int(epoch_text[:4]), int(epoch_text[4:6]), int(epoch_text[6:])
        if not 1 <= em <= 12 or not 1 <= ed <= month_days(ey, em):
            raise _Bad(f"epoch {epoch_text} is not a date")
        epoch = _jd(ey, em, ed)
    else:
        epoch = tp  # no perturbed solution: the elements hold at perihelion
    m1 = _num(line[91:95], "absolute magnitude", blank_ok=True) if len(line) > 91 else math.nan
    slope = _num(line[96:100], "slope parameter", blank_ok=True) if len(line) > 96 else math.nan
    name = line[102:158].strip() if len(line) > 102 else ""
    return SmallBodyRecord(
        name=name or designation,
        designation=designation,
        kind="comet",
        form=PERIHELION_TIME,
        scale=TT,
        epoch_jd=epoch,
        e=e,
        i_deg=inc,
        node_deg=node,
        peri_deg=peri,
        q_au=q,
        tp_jd=tp,
        m1=m1,
        k1=(DEFAULT_K1 if math.isnan(slope) else 2.5 * slope) if not math.isnan(m1) else math.nan,
        source=where,
    )


def read_comets_text(text: str, path: str = "<text>") -> tuple[list[SmallBodyRecord], list[str]]:
    """Records and problems of the MPC's one-line comet orbits."""
    return _read_lines(text, path, _comet_line)


# -- JPL's small-body database (CSV and JSON) -----------------------------------

_NAME_FIELDS = ("full_name", "name", "pdes", "spkid")


def _field(row: dict, *names: str) -> str | None:
    for n in names:
        value = row.get(n)
        if value is not None and str(value).strip() != "":
            return str(value)
    return None


def _sbdb_row(row: dict, where: str) -> SmallBodyRecord:
    name = " ".join((_field(row, *_NAME_FIELDS) or "").split())
    if not name:
        raise _Bad("no name (full_name, name, pdes or spkid)")

    def need(*names: str) -> float:
        text = _field(row, *names)
        if text is None:
            raise _Bad(f"{names[0]} is missing")
        return _num(text, names[0])

    def maybe(*names: str) -> float:
        text = _field(row, *names)
        return math.nan if text is None else _num(text, names[0])

    e = need("e")
    inc = need("i")
    node = need("om")
    peri = need("w")
    _check_shape(e, inc)
    epoch = maybe("epoch")
    if math.isnan(epoch):
        mjd = maybe("epoch_mjd", "epoch.mjd")
        epoch = mjd + iers.MJD_ZERO if not math.isnan(mjd) else math.nan
    tp, q = maybe("tp"), maybe("q")
    a, ma = maybe("a"), maybe("ma")
    is_comet = not math.isnan(maybe("M1")) or (math.isnan(ma) and not math.isnan(tp))
    kind = "comet" if is_comet else "asteroid"
    if not math.isnan(tp) and not math.isnan(q):
        if not q > 0.0:
            raise _Bad(f"perihelion distance q {q} is not positive")
        form = PERIHELION_TIME
        if math.isnan(epoch):
            epoch = tp
    elif not math.isnan(a) and not math.isnan(ma):
        if math.isnan(epoch):
            raise _Bad("epoch is missing (epoch, epoch_mjd)")
        if (e >= 1.0 and a > 0.0) or (e < 1.0 and a <= 0.0):
            raise _Bad(f"semi-major axis {a} does not fit the eccentricity {e}")
        form = MEAN_ANOMALY
    else:
        raise _Bad("neither q and tp nor a and ma are given")
    m1, k1 = maybe("M1"), maybe("K1")
    return SmallBodyRecord(
        name=name,
        designation=" ".join((_field(row, "pdes", "full_name") or name).split()),
        kind=kind,
        form=form,
        scale=TDB,
        epoch_jd=epoch,
        e=e,
        i_deg=inc,
        node_deg=node,
        peri_deg=peri,
        a_au=a if form == MEAN_ANOMALY else math.nan,
        mean_anomaly_deg=ma if form == MEAN_ANOMALY else math.nan,
        q_au=q if form == PERIHELION_TIME else math.nan,
        tp_jd=tp if form == PERIHELION_TIME else math.nan,
        h=maybe("H"),
        g=maybe("G") if not math.isnan(maybe("G")) or is_comet else 0.15,
        m1=m1,
        k1=DEFAULT_K1 if math.isnan(k1) and not math.isnan(m1) else k1,
        source=where,
    )


def read_sbdb_csv_text(text: str, path: str = "<text>") -> tuple[list[SmallBodyRecord], list[str]]:
    """Records and problems of a CSV export of JPL's small-body database (a
    header line naming the fields)."""
    reader = csv.reader(io.StringIO(text))
    records: list[SmallBodyRecord] = []
    problems: list[str] = []
    header: list[str] | None = None
    for row in reader:
        number = reader.line_num
        if not row or not any(cell.strip() for cell in row):
            continue
        if header is None:
            header = [cell.strip() for cell in row]
            if "e" not in header or "i" not in header:
                raise TalvexError(
                    f"{path}:{number}: the first line is not a header naming the "
                    "fields (e, i, om, w, and a, ma, epoch or q, tp)"
                )
            continue
        where = f"{path}:{number}"
        if len(row) != len(header):
            problems.append(f"{where}: {len(row)} fields where the header names {len(header)}")
            continue
        try:
            records.append(_sbdb_row(dict(zip(header, row, strict=True)), where))
        except _Bad as exc:
            problems.append(f"{where}: {exc}")
    return records, problems


def read_sbdb_json_text(text: str, path: str = "<text>") -> tuple[list[SmallBodyRecord], list[str]]:
    """Records and problems of the JSON answer of JPL's small-body database
    query ({"fields": [...], "data": [[...], ...]}, as KStars keeps it).
    A problem names the data row ("FILE:row N")."""
    try:
        doc = json.loads(text)
    except json.JSONDecodeError as exc:
        raise TalvexError(f"{path}:{exc.lineno}: not JSON ({exc.msg})") from None
    if (
        not isinstance(doc, dict)
        or not isinstance(doc.get("fields"), list)
        or not isinstance(doc.get("data"), list)
    ):
        raise TalvexError(f"{path}: not a small-body query answer (no 'fields' and 'data')")
    fields = [str(f) for f in doc["fields"]]
    records: list[SmallBodyRecord] = []
    problems: list[str] = []
    for k, row in enumerate(doc["data"]):
        where = f"{path}:row {k + 1}"
        if not isinstance(row, list) or len(row) != len(fields):
            problems.append(f"{where}: not a list of {len(fields)} fields")
            continue
        try:
            records.append(_sbdb_row(dict(zip(fields, row, strict=True)), where))
        except _Bad as exc:
            problems.append(f"{where}: {exc}")
    return records, problems


# -- Stellarium ----------------------------------------------------------------

_COMET_TYPES = {"comet", "interstellar object"}


def _stellarium_section(values: dict[str, str], section: str, where: str) -> SmallBodyRecord:
    def need(key: str) -> float:
        if key not in values:
            raise _Bad(f"{key} is missing")
        return _num(values[key], key)

    def maybe(key: str) -> float:
        return _num(values[key], key) if key in values else math.nan

    kind_text = values.get("type", "").strip().lower()
    e = need("orbit_Eccentricity")
    inc = need("orbit_Inclination")
    node = need("orbit_AscendingNode")
    peri = need("orbit_ArgOfPericenter")
    _check_shape(e, inc)
    epoch = maybe("orbit_Epoch")
    name = values.get("name", "").strip() or section
    h, slope = maybe("absolute_magnitude"), maybe("slope_parameter")
    comet = kind_text in _COMET_TYPES
    if "orbit_PericenterDistance" in values and "orbit_TimeAtPericenter" in values:
        q, tp = need("orbit_PericenterDistance"), need("orbit_TimeAtPericenter")
        if not q > 0.0:
            raise _Bad(f"orbit_PericenterDistance {q} is not positive")
        fields: dict[str, Any] = {
            "form": PERIHELION_TIME,
            "q_au": q,
            "tp_jd": tp,
            "epoch_jd": tp if math.isnan(epoch) else epoch,
        }
    elif "orbit_SemiMajorAxis" in values and "orbit_MeanAnomaly" in values:
        a, m = need("orbit_SemiMajorAxis"), need("orbit_MeanAnomaly")
        if math.isnan(epoch):
            raise _Bad("orbit_Epoch is missing")
        if (e >= 1.0 and a > 0.0) or (e < 1.0 and a <= 0.0):
            raise _Bad(f"orbit_SemiMajorAxis {a} does not fit the eccentricity {e}")
        n = maybe("orbit_MeanMotion")
        if not math.isnan(n) and e < 1.0 and abs(n - K_DEG / a**1.5) > 1e-5 * n + 1e-8:
            raise _Bad(
                f"orbit_MeanMotion {n} does not fit orbit_SemiMajorAxis {a} "
                f"(which gives {K_DEG / a**1.5:.8f})"
            )
        fields = {"form": MEAN_ANOMALY, "a_au": a, "mean_anomaly_deg": m, "epoch_jd": epoch}
    else:
        raise _Bad(
            "neither orbit_PericenterDistance and orbit_TimeAtPericenter nor "
            "orbit_SemiMajorAxis and orbit_MeanAnomaly are given"
        )
    mags: dict[str, Any]
    if comet:
        mags = {
            "m1": h,
            "k1": (DEFAULT_K1 if math.isnan(slope) else 2.5 * slope)
            if not math.isnan(h)
            else math.nan,
        }
    else:
        mags = {"h": h, "g": 0.15 if math.isnan(slope) else slope}
    return SmallBodyRecord(
        name=name,
        designation=section,
        kind="comet" if comet else "asteroid",
        scale=TT,
        e=e,
        i_deg=inc,
        node_deg=node,
        peri_deg=peri,
        source=where,
        **fields,
        **mags,
    )


def read_stellarium_text(
    text: str, path: str = "<text>"
) -> tuple[list[SmallBodyRecord], list[str]]:
    """Records and problems of a Stellarium solar-system file; a problem
    names the line of its section's header."""
    records: list[SmallBodyRecord] = []
    problems: list[str] = []
    section: str | None = None
    start = 0
    values: dict[str, str] = {}

    def finish() -> None:
        if section is None:
            return
        where = f"{path}:{start}"
        if values.get("parent", "Sun").strip() not in ("Sun", "sun"):
            return  # a moon of a planet: not a heliocentric orbit
        if not any(k.startswith("orbit_") for k in values):
            return
        try:
            records.append(_stellarium_section(values, section, where))
        except _Bad as exc:
            problems.append(f"{where}: [{section}] {exc}")

    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line[0] in "#;":
            continue
        if line.startswith("[") and line.endswith("]"):
            finish()
            section, start, values = line[1:-1].strip(), number, {}
            continue
        if "=" not in line or section is None:
            problems.append(f"{path}:{number}: neither a [section] nor a key = value line")
            continue
        key, _, value = line.partition("=")
        values[key.strip()] = value.strip()
    finish()
    return records, problems


# -- files ---------------------------------------------------------------------


def detect_format(text: str) -> str:
    """The format of an element file's text (one of FORMATS)."""
    head = text.lstrip()[:1]
    if head == "{":
        return "sbdb-json"
    lines = [s for s in text.splitlines()[:400] if s.strip()]
    if any(s.strip().startswith("[") for s in lines) and "orbit_" in text[:200000]:
        return "stellarium"
    data = lines
    for k, s in enumerate(lines[:200]):
        if s.startswith("-----"):
            data = lines[k + 1 :]
            break
    first = data[0] if data else ""
    if "," in first and re.search(r"(^|,)\s*\"?e\"?\s*(,|$)", first):
        return "sbdb-csv"
    if len(first) >= 103 and first[20:25].strip()[:1] in _CENTURY:
        return "mpcorb"
    if len(first) >= 79 and first[14:18].strip().isdigit():
        return "comets"
    raise TalvexError(
        "the file is none of the element formats read here (MPCORB, CometEls, "
        "JPL small-body CSV or JSON, Stellarium ini)"
    )


_READERS = {
    "mpcorb": read_mpcorb_text,
    "comets": read_comets_text,
    "sbdb-csv": read_sbdb_csv_text,
    "sbdb-json": read_sbdb_json_text,
    "stellarium": read_stellarium_text,
}


def read_file(path, fmt: str | None = None) -> tuple[list[SmallBodyRecord], list[str]]:
    """Records and problems of an element file; ``fmt`` one of FORMATS, or
    None to tell it from the text. Raises TalvexError for a file that cannot
    be read at all (missing, not a regular file, not an element file)."""
    p = pathlib.Path(path)
    try:
        text = iers.read_data_file(p, "the element file", MAX_FILE_BYTES)
    except FileNotFoundError:
        raise TalvexError(
            f"no element file {p}: give the path of an MPCORB, CometEls, JPL "
            "small-body (CSV or JSON) or Stellarium file"
        ) from None
    if fmt is None:
        try:
            fmt = detect_format(text)
        except TalvexError as exc:
            raise TalvexError(f"{p}: {exc}") from None
    if fmt not in _READERS:
        raise TalvexError(f"unknown element format {fmt!r}: one of {', '.join(FORMATS)}")
    return _READERS[fmt](text, str(p))
