# SPDX-License-Identifier: MIT
"""Readers of satellite element sets: two-line elements (bare, with a name
line, or in gpredict's ``satellites.dat`` form with ``TLE1=``/``TLE2=``
keys) and CCSDS Orbit Mean-Elements Messages (OMM: KVN, XML, JSON, CSV).

Every reader returns the records it could read and a list of problems,
one line each, naming the file and the line ("FILE:LINE: ..."): a damaged
line costs its own satellite, never the ones around it.
"""

from __future__ import annotations

import csv
import io
import json
import math
import pathlib
import re
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field

from . import iers
from .calendar import julian_date
from .errors import TalvexError
from .timelib import parse_iso_fields

__all__ = ["ElementRecord", "read_file", "read_omm_text", "read_tle_text", "tle_checksum"]

#: Largest element file read (bytes): a catalog of every tracked object
#: is a few MB.
MAX_FILE_BYTES = 512 << 20


@dataclass(frozen=True)
class ElementRecord:
    """One satellite's mean elements, in the units of a two-line set."""

    name: str
    number: int  # catalog number (NORAD), alpha-5 decoded
    designator: str  # international designator ("98067A"), may be ""
    classification: str
    epoch_jd1: float  # UTC Julian date of the epoch, whole part (x.5)
    epoch_jd2: float  # and fraction of a day
    mean_motion_rev_day: float
    mean_motion_dot: float  # rev/day^2 / 2, as the set carries it
    mean_motion_ddot: float  # rev/day^3 / 6
    bstar: float  # 1 / Earth radii
    inclination_deg: float
    raan_deg: float
    eccentricity: float
    arg_perigee_deg: float
    mean_anomaly_deg: float
    element_number: int = 0
    rev_number: int = 0
    std_magnitude: float = math.nan  # standard magnitude (1000 km, half phase), if given
    source: str = ""  # "FILE:LINE" of the record
    lines: tuple[str, ...] = field(default=(), compare=False)


def tle_checksum(line: str) -> int:
    """The modulo-10 checksum of a TLE line's first 68 columns: the sum of
    the digits, each minus sign counting 1."""
    total = 0
    for ch in line[:68]:
        if ch.isdigit():
            total += ord(ch) - 48
        elif ch == "-":
            total += 1
    return total % 10


_ALPHA5 = "ABCDEFGHJKLMNPQRSTUVWXYZ"  # I and O are not used


def _catalog_number(text: str) -> int:
    text = text.strip()
    if text and text[0].isalpha():
        head = _ALPHA5.find(text[0].upper())
        if head < 0 or not text[1:].isdigit():
            raise ValueError(f"catalog number {text!r} is neither digits nor alpha-5")
        return (head + 10) * 10000 + int(text[1:])
    if not text.isdigit():
        raise ValueError(f"catalog number {text!r} is not a number")
    return int(text)


def _implied(text: str, what: str) -> float:
    """A field with an implied decimal point and a power of ten, as in
    " 12345-3" = 0.12345e-3."""
    s = text.strip()
    if not s:
        return 0.0
    sign = 1.0
    if s[0] in "+-":
        sign = -1.0 if s[0] == "-" else 1.0
        s = s[1:]
    m = re.fullmatch(r"(\d{1,6})([+-]\d)?", s.replace(" ", ""))
    if not m:
        raise ValueError(f"{what} {text.strip()!r} is not of the form 12345-6")
    mantissa = float("0." + m.group(1))
    exponent = int(m.group(2)) if m.group(2) else 0
    return sign * mantissa * 10.0**exponent


def _number(text: str, what: str) -> float:
    s = text.strip()
    try:
        value = float(s)
    except ValueError:
        raise ValueError(f"{what} {s!r} is not a number") from None
    if not math.isfinite(value):
        raise ValueError(f"{what} {s!r} is not a finite number")
    return value


def _epoch_from_year_day(year: int, day: float) -> tuple[float, float]:
    """UTC Julian date in two parts of day ``day`` (1.0 = 1 January 0h)."""
    whole = math.floor(day)
    jd1 = julian_date(year, 1, 1) + (whole - 1)
    return jd1, day - whole


def _epoch_from_iso(text: str) -> tuple[float, float]:
    year, month, day, hour, minute, second, offset = parse_iso_fields(text.strip())
    jd1 = julian_date(year, month, day)
    frac = ((hour * 60 + minute) * 60 + second - offset) / 86400.0
    shift = math.floor(frac)
    return jd1 + shift, frac - shift


def parse_tle(
    line1: str, line2: str, name: str = "", source: str = "", checksum: bool = True
) -> ElementRecord:
    """One element set from its two lines (trailing text past column 69 is
    ignored). Raises ValueError saying which field of which line is wrong."""
    l1 = line1.rstrip("\r\n")
    l2 = line2.rstrip("\r\n")
    for k, line in ((1, l1), (2, l2)):
        if len(line) < 64 or line[0] != str(k) or line[1] != " ":
            raise ValueError(
                f"line {k} of an element set must start with '{k} ' and hold 69 columns"
            )
        if checksum:
            if len(line) < 69 or not line[68].isdigit():
                raise ValueError(f"line {k} has no checksum in column 69")
            if int(line[68]) != tle_checksum(line):
                raise ValueError(
                    f"line {k} checksum {line[68]} does not match its "
                    f"columns ({tle_checksum(line)}): the line is damaged"
                )
    number = _catalog_number(l1[2:7])
    if _catalog_number(l2[2:7]) != number:
        raise ValueError(
            f"the two lines name different satellites ({l1[2:7].strip()} and {l2[2:7].strip()})"
        )
    epoch_text = l1[18:32]
    if not re.fullmatch(r"\s*\d{1,2}\d{3}\.\d*\s*|\s*\d{5}(\.\d*)?\s*", epoch_text):
        raise ValueError(f"epoch {epoch_text.strip()!r} is not of the form YYDDD.DDDDDDDD")
    yy = int(epoch_text[:2].replace(" ", "0"))
    year = 2000 + yy if yy < 57 else 1900 + yy
    day = float(epoch_text[2:])
    if not 1.0 <= day < 367.0:
        raise ValueError(f"epoch day {day} lies outside the year")
    jd1, jd2 = _epoch_from_year_day(year, day)
    ecc_text = l2[26:33].strip()
    if not ecc_text.isdigit():
        raise ValueError(f"eccentricity {ecc_text!r} is not 7 digits (implied decimal point)")
    elset = l1[64:68].strip()
    rev = l2[63:68].strip()
    rec = ElementRecord(
        name=name.strip() or l1[2:7].strip(),
        number=number,
        designator=l1[9:17].strip(),
        classification=l1[7].strip(),
        epoch_jd1=jd1,
        epoch_jd2=jd2,
        mean_motion_rev_day=_number(l2[52:63], "mean motion"),
        mean_motion_dot=_number(l1[33:43], "first derivative of the mean motion")
        if l1[33:43].strip()
        else 0.0,
        mean_motion_ddot=_implied(l1[44:52], "second derivative of the mean motion"),
        bstar=_implied(l1[53:61], "drag term (B*)"),
        inclination_deg=_number(l2[8:16], "inclination"),
        raan_deg=_number(l2[17:25], "right ascension of the node"),
        eccentricity=float("0." + ecc_text),
        arg_perigee_deg=_number(l2[34:42], "argument of perigee"),
        mean_anomaly_deg=_number(l2[43:51], "mean anomaly"),
        element_number=int(elset) if elset.isdigit() else 0,
        rev_number=int(rev) if rev.isdigit() else 0,
        source=source,
        lines=(l1[:69], l2[:69]),
    )
    _check_ranges(rec)
    return rec


def _check_ranges(rec: ElementRecord) -> None:
    if not 0.0 <= rec.inclination_deg <= 180.0:
        raise ValueError(f"inclination {rec.inclination_deg} lies outside 0-180 degrees")
    for value, what in (
        (rec.raan_deg, "right ascension of the node"),
        (rec.arg_perigee_deg, "argument of perigee"),
        (rec.mean_anomaly_deg, "mean anomaly"),
    ):
        if not 0.0 <= value <= 360.0:
            raise ValueError(f"{what} {value} lies outside 0-360 degrees")
    if not 0.0 <= rec.eccentricity < 1.0:
        raise ValueError(f"eccentricity {rec.eccentricity} lies outside 0-1")
    if not 0.0 < rec.mean_motion_rev_day < 100.0:
        raise ValueError(
            f"mean motion {rec.mean_motion_rev_day} rev/day is not that of an Earth orbit"
        )


def read_tle_text(
    text: str, path: str = "<text>", checksum: bool = True
) -> tuple[list[ElementRecord], list[str]]:
    """Element sets of a TLE file: pairs of lines "1 ..." and "2 ...", each
    optionally after a name line (a "0 " prefix is dropped), or gpredict's
    ``[number]`` sections with NAME=, TLE1= and TLE2= keys. Returns the
    records and the problems, "PATH:LINE: what is wrong"."""
    records: list[ElementRecord] = []
    problems: list[str] = []
    lines = text.splitlines()
    keyed = any(s.startswith("TLE1=") for s in lines[:200])
    if keyed:
        name, l1, l1_at = "", None, 0
        for at, raw in enumerate(lines, 1):
            s = raw.strip()
            if s.startswith("["):
                name, l1 = "", None
            elif s.startswith("NAME="):
                name = s[5:]
            elif s.startswith("TLE1="):
                l1, l1_at = raw.split("=", 1)[1], at
            elif s.startswith("TLE2="):
                if l1 is None:
                    problems.append(f"{path}:{at}: TLE2 without a TLE1 before it")
                    continue
                try:
                    records.append(
                        parse_tle(l1, raw.split("=", 1)[1], name, f"{path}:{l1_at}", checksum)
                    )
                except ValueError as exc:
                    problems.append(f"{path}:{l1_at}: {exc}")
                l1 = None
        return records, problems

    name = ""
    k = 0
    n = len(lines)
    while k < n:
        raw = lines[k]
        s = raw.rstrip()
        if not s.strip() or s.lstrip().startswith("#"):
            k += 1
            continue
        if s.startswith("1 ") and len(s) >= 64:
            if k + 1 < n and lines[k + 1].startswith("2 "):
                try:
                    records.append(parse_tle(s, lines[k + 1], name, f"{path}:{k + 1}", checksum))
                except ValueError as exc:
                    problems.append(f"{path}:{k + 1}: {exc}")
                k += 2
            else:
                problems.append(f"{path}:{k + 1}: line 1 of an element set without its line 2")
                k += 1
            name = ""
            continue
        if s.startswith("2 ") and len(s) >= 64:
            problems.append(f"{path}:{k + 1}: line 2 of an element set without its line 1")
            k += 1
            name = ""
            continue
        if name:
            problems.append(f"{path}:{k}: name line {name!r} without an element set after it")
        name = s.removeprefix("0 ")
        k += 1
    if name:
        problems.append(f"{path}:{n}: name line {name!r} without an element set after it")
    return records, problems


# -- OMM ---------------------------------------------------------------------

# The mean-elements fields of an OMM (CCSDS 502.0-B), with the SGP4 ones a
# record needs marked required.
_REQUIRED = (
    "EPOCH",
    "MEAN_MOTION",
    "ECCENTRICITY",
    "INCLINATION",
    "RA_OF_ASC_NODE",
    "ARG_OF_PERICENTER",
    "MEAN_ANOMALY",
    "BSTAR",
)
_KNOWN = set(_REQUIRED) | {
    "CCSDS_OMM_VERS",
    "COMMENT",
    "CREATION_DATE",
    "ORIGINATOR",
    "OBJECT_NAME",
    "OBJECT_ID",
    "CENTER_NAME",
    "REF_FRAME",
    "REF_FRAME_EPOCH",
    "TIME_SYSTEM",
    "MEAN_ELEMENT_THEORY",
    "EPHEMERIS_TYPE",
    "CLASSIFICATION_TYPE",
    "NORAD_CAT_ID",
    "ELEMENT_SET_NO",
    "REV_AT_EPOCH",
    "MEAN_MOTION_DOT",
    "MEAN_MOTION_DDOT",
    "SEMIMAJOR_AXIS",
    "GM",
    "MASS",
    "SOLAR_RAD_AREA",
    "SOLAR_RAD_COEFF",
    "DRAG_AREA",
    "DRAG_COEFF",
    "USER_DEFINED_STD_MAG",
    "MESSAGE_ID",
    "CENTER",
    "DECAY_DATE",
    "RCS_SIZE",
    "COUNTRY_CODE",
    "LAUNCH_DATE",
    "SITE",
    "FILE",
    "GP_ID",
    "TLE_LINE0",
    "TLE_LINE1",
    "TLE_LINE2",
    "PERIOD",
    "APOAPSIS",
    "PERIAPSIS",
    "OBJECT_TYPE",
    "AGOM",
    "STD_MAG",
    "BTERM",
}


def _omm_record(
    fields: dict[str, str], where: str, path: str
) -> tuple[ElementRecord | None, list[str]]:
    problems = []
    unknown = sorted(
        k for k in fields if k.upper() not in _KNOWN and not k.upper().startswith("USER_DEFINED_")
    )
    f = {k.upper(): (v if v is not None else "") for k, v in fields.items()}
    if unknown:
        problems.append(
            f"{where}: unknown OMM field{'s' if len(unknown) > 1 else ''} "
            f"{', '.join(unknown)} (ignored)"
        )
    missing = [k for k in _REQUIRED if not str(f.get(k, "")).strip()]
    if missing:
        problems.append(f"{where}: OMM record without {', '.join(missing)}: skipped")
        return None, problems
    theory = str(f.get("MEAN_ELEMENT_THEORY", "SGP4")).strip().upper()
    if theory and theory not in ("SGP4", "SGP/SGP4"):
        problems.append(f"{where}: mean elements of the theory {theory}, not SGP4: skipped")
        return None, problems
    try:
        jd1, jd2 = _epoch_from_iso(str(f["EPOCH"]))
        number = _catalog_number(str(f.get("NORAD_CAT_ID", "0")).strip() or "0")
        mag_text = str(f.get("USER_DEFINED_STD_MAG", f.get("STD_MAG", ""))).strip()
        rec = ElementRecord(
            name=str(f.get("OBJECT_NAME", "")).strip() or str(number),
            number=number,
            designator=str(f.get("OBJECT_ID", "")).strip(),
            classification=str(f.get("CLASSIFICATION_TYPE", "")).strip(),
            epoch_jd1=jd1,
            epoch_jd2=jd2,
            mean_motion_rev_day=_number(str(f["MEAN_MOTION"]), "MEAN_MOTION"),
            mean_motion_dot=_number(str(f.get("MEAN_MOTION_DOT", "0") or "0"), "MEAN_MOTION_DOT"),
            mean_motion_ddot=_number(
                str(f.get("MEAN_MOTION_DDOT", "0") or "0"), "MEAN_MOTION_DDOT"
            ),
            bstar=_number(str(f["BSTAR"]), "BSTAR"),
            inclination_deg=_number(str(f["INCLINATION"]), "INCLINATION"),
            raan_deg=_number(str(f["RA_OF_ASC_NODE"]), "RA_OF_ASC_NODE"),
            eccentricity=_number(str(f["ECCENTRICITY"]), "ECCENTRICITY"),
            arg_perigee_deg=_number(str(f["ARG_OF_PERICENTER"]), "ARG_OF_PERICENTER"),
            mean_anomaly_deg=_number(str(f["MEAN_ANOMALY"]), "MEAN_ANOMALY"),
            element_number=int(_number(str(f.get("ELEMENT_SET_NO", "0") or "0"), "ELEMENT_SET_NO")),
            rev_number=int(_number(str(f.get("REV_AT_EPOCH", "0") or "0"), "REV_AT_EPOCH")),
            std_magnitude=_number(mag_text, "standard magnitude") if mag_text else math.nan,
            source=where,
        )
        _check_ranges(rec)
    except (ValueError, TalvexError) as exc:
        problems.append(f"{where}: {exc}: skipped")
        return None, problems
    return rec, problems


def _omm_kvn(text: str, path: str):
    records, problems = [], []
    current: dict[str, str] = {}
    start = 0

    def flush():
        if current:
            rec, probs = _omm_record(current, f"{path}:{start}", path)
            problems.extend(probs)
            if rec:
                records.append(rec)

    for at, raw in enumerate(text.splitlines(), 1):
        s = raw.strip()
        if not s or s.startswith("COMMENT"):
            continue
        if "=" not in s:
            problems.append(f"{path}:{at}: not a KEY = VALUE line")
            continue
        key, value = (p.strip() for p in s.split("=", 1))
        if key.upper() == "CCSDS_OMM_VERS":
            flush()
            current, start = {}, at
        if not current:
            start = at
        if key.upper() in current and key.upper() != "CCSDS_OMM_VERS":
            # A new message without a header line: a repeated key starts it.
            flush()
            current, start = {}, at
        # Units follow numbers in brackets ("15.49 [rev/day]"); names keep theirs.
        if key.upper() not in ("OBJECT_NAME", "OBJECT_ID", "ORIGINATOR", "COMMENT"):
            value = re.sub(r"\s*\[[^\]]*\]$", "", value)
        current[key.upper()] = value
    flush()
    return records, problems


def _omm_json(text: str, path: str):
    try:
        data = json.loads(text)
    except json.JSONDecodeError as exc:
        return [], [f"{path}:{exc.lineno}: not valid JSON ({exc.msg})"]
    if isinstance(data, dict):
        data = [data]
    if not isinstance(data, list):
        return [], [f"{path}:1: JSON OMM must be a list of records"]
    records, problems = [], []
    for k, item in enumerate(data):
        where = f"{path}:record {k + 1}"
        if not isinstance(item, dict):
            problems.append(f"{where}: not an object")
            continue
        rec, probs = _omm_record(
            {str(a): ("" if b is None else str(b)) for a, b in item.items()}, where, path
        )
        problems.extend(probs)
        if rec:
            records.append(rec)
    return records, problems


def _omm_csv(text: str, path: str):
    reader = csv.reader(io.StringIO(text))
    records, problems = [], []
    header: list[str] | None = None
    for row in reader:
        at = reader.line_num
        if not row or not any(c.strip() for c in row):
            continue
        if header is None:
            header = [c.strip().upper() for c in row]
            unknown = [h for h in header if h not in _KNOWN and not h.startswith("USER_DEFINED_")]
            if unknown:
                problems.append(
                    f"{path}:{at}: unknown OMM column{'s' if len(unknown) > 1 else ''} "
                    f"{', '.join(unknown)} (ignored)"
                )
            continue
        if len(row) != len(header):
            problems.append(f"{path}:{at}: {len(row)} columns, the header has {len(header)}")
            continue
        fields = {
            h: c.strip()
            for h, c in zip(header, row, strict=True)
            if h in _KNOWN or h.startswith("USER_DEFINED_")
        }
        rec, probs = _omm_record(fields, f"{path}:{at}", path)
        problems.extend(probs)
        if rec:
            records.append(rec)
    return records, problems


def _omm_xml(text: str, path: str):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as exc:
        return [], [f"{path}:{exc.position[0]}: not well-formed XML ({exc})"]
    records, problems = [], []

    def local(tag: str) -> str:
        return tag.rsplit("}", 1)[-1]

    omms = [e for e in root.iter() if local(e.tag).lower() == "omm"]
    if not omms and local(root.tag).lower() == "omm":
        omms = [root]
    for k, omm in enumerate(omms):
        fields: dict[str, str] = {}
        for e in omm.iter():
            if len(e) == 0 and e.text is not None and e.text.strip():
                name = local(e.tag).upper()
                if name == "COMMENT":
                    continue
                if name == "USER_DEFINED":
                    name = "USER_DEFINED_" + str(e.attrib.get("parameter", "")).upper()
                fields[name] = e.text.strip()
        rec, probs = _omm_record(fields, f"{path}:omm {k + 1}", path)
        problems.extend(probs)
        if rec:
            records.append(rec)
    if not omms:
        problems.append(f"{path}:1: no <omm> element in the XML")
    return records, problems


def read_omm_text(text: str, path: str = "<text>") -> tuple[list[ElementRecord], list[str]]:
    """Records of an OMM file in any of its four forms, told apart by the
    first character that is not blank: "<" XML, "[" or "{" JSON, a line
    with "=" KVN, otherwise CSV with a header row."""
    head = text.lstrip()[:1]
    if head == "<":
        return _omm_xml(text, path)
    if head in "[{" and head:
        return _omm_json(text, path)
    first = next((s for s in text.splitlines() if s.strip() and not s.startswith("COMMENT")), "")
    if "=" in first:
        return _omm_kvn(text, path)
    return _omm_csv(text, path)


def read_file(
    path, kind: str = "tle", checksum: bool = True
) -> tuple[list[ElementRecord], list[str]]:
    """Records and problems of an element file (``kind`` "tle" or "omm").
    Raises TalvexError for a file that cannot be read at all."""
    p = pathlib.Path(path)
    try:
        text = iers.read_data_file(p, "the element file", MAX_FILE_BYTES)
    except FileNotFoundError:
        raise TalvexError(f"no element file {p}: give the path of a TLE or OMM file") from None
    if kind == "omm":
        return read_omm_text(text, str(p))
    return read_tle_text(text, str(p), checksum)
