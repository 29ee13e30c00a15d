# SPDX-License-Identifier: MIT
"""Reading element sets: TLE files in their three forms and OMM in its four,
from Debian gpredict's real catalog (rewritten by the tests into the other
forms); damaged lines cost only their own satellite and are named."""
import json
import math
import pathlib

import numpy as np
import pytest
from talvex import TalvexError, elements, satellites

GPREDICT = pathlib.Path("/usr/share/gpredict/data/satdata/satellites.dat")


@pytest.fixture(scope="module")
def catalog():
    if not GPREDICT.is_file():
        pytest.skip("Debian's gpredict (real TLEs) is not installed")
    return satellites.load_tle(GPREDICT)


def test_gpredict_catalog_in_one_call(catalog):
    assert len(catalog) == 979 and catalog.problems == []
    assert (catalog.status == 0).all()
    iss = catalog.named("ISS*")
    assert len(iss) == 1 and iss.numbers[0] == 25544
    assert catalog.named("25544").names[0] == iss.names[0]
    # 2018 January: the catalog's epochs.
    assert ((catalog.epoch_jd1 > 2458100.5) & (catalog.epoch_jd1 < 2458150.5)).all()


@pytest.mark.parametrize("form", ["three", "two", "zero-prefixed"])
def test_tle_forms_read_the_same_elements(catalog, tmp_path, form):
    lines = []
    for r in catalog.records:
        if form == "three":
            lines.append(r.name)
        elif form == "zero-prefixed":
            lines.append("0 " + r.name)
        lines += list(r.lines)
    path = tmp_path / "sats.tle"
    path.write_text("\n".join(lines) + "\n")
    sats = satellites.load_tle(path)
    assert sats.problems == []
    np.testing.assert_array_equal(sats.elements, catalog.elements)
    if form != "two":
        assert list(sats.names) == list(catalog.names)
    else:
        assert list(sats.names) == [r.lines[0][2:7].strip() for r in catalog.records]


def _damage(line, column, char):
    return line[:column] + char + line[column + 1:]


@pytest.mark.parametrize("which, edit, message", [
    (0, lambda s: _damage(s, 20, "9" if s[20] != "9" else "8"), "checksum"),
    (1, lambda s: _damage(s, 10, "X"), "checksum"),
    (1, lambda s: s[:40], "69 columns"),
    (0, lambda s: _damage(s, 35, "x"), "not a number"),
    (1, lambda s: "", "without its line 2"),
])
def test_a_damaged_line_costs_one_satellite(catalog, tmp_path, which, edit, message):
    lines = []
    for r in catalog.records:
        lines += [r.name, *r.lines]
    victim = 500
    at = 3 * victim + 1 + which  # 0-based index of the damaged line
    lines[at] = edit(lines[at])
    path = tmp_path / "damaged.tle"
    path.write_text("\n".join(lines) + "\n")
    sats = satellites.load_tle(path)
    assert len(sats) == 978
    assert catalog.numbers[victim] not in set(sats.numbers)
    assert len(sats.problems) >= 1
    first = sats.problems[0]
    assert first.startswith(f"{path}:{3 * victim + 2}:") and message in first, sats.problems
    with pytest.raises(TalvexError, match=message):
        satellites.load_tle(path, strict=True)


def test_lines_naming_two_satellites_are_refused(catalog):
    a, b = catalog.records[0], catalog.records[1]
    recs, problems = elements.read_tle_text("\n".join([a.lines[0], b.lines[1]]), "x.tle")
    assert recs == [] and "different satellites" in problems[0] and problems[0].startswith("x.tle:1:")


def test_alpha5_catalog_numbers():
    line1 = "1 A0005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
    line2 = "2 A0005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"
    rec = elements.parse_tle(line1, line2, checksum=False)
    assert rec.number == 100005


def test_files_that_are_not_element_files(tmp_path):
    with pytest.raises(TalvexError, match="no element file"):
        satellites.load_tle(tmp_path / "missing.tle")
    with pytest.raises(TalvexError, match="not a regular file"):
        satellites.load_tle(tmp_path)
    (tmp_path / "empty.tle").write_text("nothing here\n")
    with pytest.raises(TalvexError, match="no element set"):
        satellites.load_tle(tmp_path / "empty.tle")


# -- OMM ----------------------------------------------------------------------------------------

_FIELDS = ("OBJECT_NAME", "OBJECT_ID", "EPOCH", "MEAN_MOTION", "ECCENTRICITY", "INCLINATION",
           "RA_OF_ASC_NODE", "ARG_OF_PERICENTER", "MEAN_ANOMALY", "EPHEMERIS_TYPE",
           "CLASSIFICATION_TYPE", "NORAD_CAT_ID", "ELEMENT_SET_NO", "REV_AT_EPOCH", "BSTAR",
           "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT")


def _iso(jd1, jd2):
    from talvex import calendar, iers
    mjd = jd1 - iers.MJD_ZERO
    day = math.floor(mjd)
    us = round(((mjd - day) + jd2) * 86400e6)
    day += us // 86400_000_000
    us %= 86400_000_000
    y, mo, d = (int(v) for v in calendar.date_of_mjd(day))
    s, us = divmod(us, 1_000_000)
    return f"{y:04d}-{mo:02d}-{d:02d}T{s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}.{us:06d}"


def _omm_rows(records):
    rows = []
    for r in records:
        rows.append({
            "OBJECT_NAME": r.name, "OBJECT_ID": r.designator, "EPOCH": _iso(r.epoch_jd1, r.epoch_jd2),
            "MEAN_MOTION": repr(r.mean_motion_rev_day), "ECCENTRICITY": repr(r.eccentricity),
            "INCLINATION": repr(r.inclination_deg), "RA_OF_ASC_NODE": repr(r.raan_deg),
            "ARG_OF_PERICENTER": repr(r.arg_perigee_deg), "MEAN_ANOMALY": repr(r.mean_anomaly_deg),
            "EPHEMERIS_TYPE": "0", "CLASSIFICATION_TYPE": r.classification or "U",
            "NORAD_CAT_ID": str(r.number), "ELEMENT_SET_NO": str(r.element_number),
            "REV_AT_EPOCH": str(r.rev_number), "BSTAR": repr(r.bstar),
            "MEAN_MOTION_DOT": repr(r.mean_motion_dot), "MEAN_MOTION_DDOT": repr(r.mean_motion_ddot),
        })
    return rows


def _write(form, rows, path):
    if form == "json":
        path.write_text(json.dumps(rows, indent=1))
    elif form == "csv":
        out = [",".join(_FIELDS)]
        out += [",".join(row[f] for f in _FIELDS) for row in rows]
        path.write_text("\n".join(out) + "\n")
    elif form == "kvn":
        out = []
        for row in rows:
            out += ["CCSDS_OMM_VERS = 2.0", "CREATION_DATE = 2018-01-21T00:00:00",
                    "ORIGINATOR = TEST", "CENTER_NAME = EARTH", "REF_FRAME = TEME",
                    "TIME_SYSTEM = UTC", "MEAN_ELEMENT_THEORY = SGP4"]
            out += [f"{k} = {v}" for k, v in row.items()]
        path.write_text("\n".join(out) + "\n")
    else:
        parts = ['<?xml version="1.0" encoding="UTF-8"?>', "<ndm>"]
        for row in rows:
            parts.append('<omm id="CCSDS_OMM_VERS" version="2.0"><header><CREATION_DATE>'
                         "2018-01-21T00:00:00</CREATION_DATE><ORIGINATOR>TEST</ORIGINATOR>"
                         "</header><body><segment><metadata>")
            parts.append(f"<OBJECT_NAME>{row['OBJECT_NAME'].replace('&', '&amp;')}</OBJECT_NAME>"
                         f"<OBJECT_ID>{row['OBJECT_ID']}</OBJECT_ID><CENTER_NAME>EARTH</CENTER_NAME>"
                         "<REF_FRAME>TEME</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM>"
                         "<MEAN_ELEMENT_THEORY>SGP4</MEAN_ELEMENT_THEORY></metadata><data>"
                         "<meanElements>")
            for k in ("EPOCH", "MEAN_MOTION", "ECCENTRICITY", "INCLINATION", "RA_OF_ASC_NODE",
                      "ARG_OF_PERICENTER", "MEAN_ANOMALY"):
                parts.append(f"<{k}>{row[k]}</{k}>")
            parts.append("</meanElements><tleParameters>")
            for k in ("EPHEMERIS_TYPE", "CLASSIFICATION_TYPE", "NORAD_CAT_ID", "ELEMENT_SET_NO",
                      "REV_AT_EPOCH", "BSTAR", "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT"):
                parts.append(f"<{k}>{row[k]}</{k}>")
            parts.append("</tleParameters></data></segment></body></omm>")
        parts.append("</ndm>")
        path.write_text("".join(parts))


@pytest.mark.parametrize("form", ["kvn", "xml", "json", "csv"])
def test_omm_forms_give_the_tle_elements(catalog, tmp_path, form):
    records = catalog.records[:200]
    path = tmp_path / f"sats.{form}"
    _write(form, _omm_rows(records), path)
    sats = satellites.load_omm(path)
    assert sats.problems == [] and len(sats) == 200
    tle = catalog[:200]
    np.testing.assert_array_equal(sats.elements[:, 2:], tle.elements[:, 2:])
    # The epoch as written to the microsecond.
    epoch_s = ((sats.epoch_jd1 - tle.epoch_jd1) + (sats.epoch_jd2 - tle.epoch_jd2)) * 86400.0
    assert np.abs(epoch_s).max() < 1e-6
    assert list(sats.names) == list(tle.names) and (sats.numbers == tle.numbers).all()


def test_omm_read_as_sgp4_reads_it(catalog, tmp_path):
    omm = pytest.importorskip("sgp4.omm")
    rows = _omm_rows(catalog.records[:50])
    path = tmp_path / "sats.xml"
    _write("xml", rows, path)
    with open(path) as f:
        theirs = list(omm.parse_xml(f))
    ours = satellites.load_omm(path)
    for k, fields in enumerate(theirs):
        assert float(fields["MEAN_MOTION"]) == ours.mean_motion_rev_day[k]
        assert float(fields["BSTAR"]) == ours.elements[k, 2]
        assert int(fields["NORAD_CAT_ID"]) == ours.numbers[k]


@pytest.mark.parametrize("edit, message, kept", [
    (lambda row: row.update(ECCENTRICTY=row.pop("ECCENTRICITY")), "ECCENTRICTY", 199),
    (lambda row: row.update(COLOUR="blue"), "COLOUR (ignored)", 200),
    (lambda row: row.update(MEAN_MOTION="fast"), "MEAN_MOTION 'fast' is not a number", 199),
    (lambda row: row.update(EPOCH="2018-13-01T00:00:00"), "does not exist", 199),
    (lambda row: row.update(ECCENTRICITY="1.5"), "eccentricity 1.5", 199),
])
@pytest.mark.parametrize("form", ["kvn", "json", "csv"])
def test_omm_bad_field_one_line_rest_kept(catalog, tmp_path, form, edit, message, kept):
    rows = _omm_rows(catalog.records[:200])
    edit(rows[120])
    path = tmp_path / f"bad.{form}"
    if form == "csv":
        names = list(dict.fromkeys(k for r in rows for k in r))
        out = [",".join(names)] + [",".join(r.get(n, "") for n in names) for r in rows]
        path.write_text("\n".join(out) + "\n")
    else:
        _write(form, rows, path)
    sats = satellites.load_omm(path)
    assert len(sats) == kept
    assert any(message in p for p in sats.problems), sats.problems
    # One line for the one bad record (and one for an unknown column).
    assert 1 <= len(sats.problems) <= 2
    assert all(p.startswith(str(path) + ":") for p in sats.problems)
    assert catalog.numbers[120] in set(sats.numbers) or kept == 199
