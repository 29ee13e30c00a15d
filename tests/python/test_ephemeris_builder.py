# SPDX-License-Identifier: MIT
"""The DE405 file builder: layout of what it writes, agreement with the
casacore table, and the remedies it names when something is missing."""

import os
import pathlib
import struct
import subprocess
import sys

import numpy as np
import pytest

from talvex import ephemeris

RECORD = 1018
TABLE = pathlib.Path("/usr/share/casacore/data/ephemerides/DE405")
# The DE405 item table (first position, coefficients, granules), items 0-12.
DE405_ITEMS = [(3, 14, 4), (171, 10, 2), (231, 13, 2), (309, 11, 1), (342, 8, 1),
               (366, 7, 1), (387, 6, 1), (405, 6, 1), (423, 6, 1), (441, 13, 8),
               (753, 11, 2), (819, 10, 4), (899, 10, 4)]


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    """A file built by this test run, and its records as an array."""
    out = tmp_path_factory.mktemp("eph") / "JPLEPH"
    assert ephemeris.build(out) == out
    records = np.fromfile(out, dtype="<f8").reshape(-1, RECORD)
    return out, records


@pytest.fixture(scope="module")
def table_x():
    from casacore.tables import table
    t = table(str(TABLE), ack=False)
    try:
        return t.getcol("MJD"), t.getcol("x")
    finally:
        t.close()


def test_header_describes_the_file(built):
    out, _ = built
    d = ephemeris.info(out)
    assert d["record_count"] == 1143
    assert d["start_jd"] == d["first_record_jd"] == 2436912.5
    assert d["end_jd"] == d["last_record_jd"] == 2473488.5
    assert d["span_days"] == 32.0
    assert d["ephemeris_number"] == 405
    assert d["au_km"] == 149597870.691
    assert d["emrat"] == 81.30056
    assert d["items"] == DE405_ITEMS
    assert len(d["constants"]) == 156
    assert list(d["constants"])[:3] == ["DENUM", "LENUM", "TDATEF"]
    assert d["constants"]["DENUM"] == 405.0
    assert d["constants"]["AU"] == d["au_km"]
    assert d["titles"][0].startswith("JPL Planetary Ephemeris DE405")
    assert os.path.getsize(out) == (2 + 1143) * RECORD * 8


def test_header_fields_at_their_offsets(built):
    # Read by offset, independently of info().
    out, _ = built
    head = out.read_bytes()[:2 * RECORD * 8]
    assert struct.unpack_from("<3d", head, 2652) == (2436912.5, 2473488.5, 32.0)
    assert struct.unpack_from("<i", head, 2676) == (156,)
    assert struct.unpack_from("<i", head, 2840) == (405,)
    assert struct.unpack_from("<3i", head, 2844) == (899, 10, 4)
    assert struct.unpack_from("<3i", head, 2696 + 12 * 9) == (441, 13, 8)
    assert head[252:258] == b"DENUM "
    assert head[252 + 6 * 156:252 + 6 * 157] == b"      "
    # Header 2: the constants' values in name order, then zeros.
    values = struct.unpack_from(f"<{RECORD}d", head, RECORD * 8)
    assert values[0] == 405.0
    assert values[6] == 149597870.691  # AU, the seventh constant
    assert not any(values[156:])


def test_records_are_contiguous(built):
    _, records = built
    data = records[2:]
    assert data.shape == (1143, RECORD)
    assert np.all(data[:, 1] - data[:, 0] == 32.0)
    assert np.all(data[1:, 0] == data[:-1, 1])
    assert data[0, 0] == 2436912.5 and data[-1, 1] == 2473488.5


@pytest.mark.parametrize("k", [0, 1, 571, 1142])
def test_coefficients_equal_the_table_row(built, table_x, k):
    _, records = built
    mjd, x = table_x
    assert records[2 + k, 0] == mjd[k] + 2400000.5
    np.testing.assert_array_equal(records[2 + k, 2:], x[k, :RECORD - 2])
    # The table's last two values are unused.
    assert not np.any(x[k, RECORD - 2:])


@pytest.mark.parametrize("item", [0, 2, 9, 10])
def test_series_join_across_records(built, item):
    """The end of record k (last granule, Tc = +1, sum of the coefficients)
    meets the start of record k+1 (first granule, Tc = -1, alternating sum).
    Coefficients shifted by even one value would not join."""
    _, records = built
    first, n, g = DE405_ITEMS[item]
    data = records[2:]
    signs = (-1.0) ** np.arange(n)
    worst = 0.0
    for k in range(0, 1142, 37):
        for comp in range(3):
            end = data[k, first - 1 + (g - 1) * 3 * n + comp * n:][:n].sum()
            start = (data[k + 1, first - 1 + comp * n:][:n] * signs).sum()
            worst = max(worst, abs(end - start))
    assert worst < 1e-3  # km; DE series join to well under a metre


def test_build_replaces_atomically(tmp_path):
    out = tmp_path / "sub" / "JPLEPH"
    ephemeris.build(out)
    first = out.stat().st_ino
    ephemeris.build(out)
    assert out.stat().st_ino != first  # a new file renamed over the old one
    assert sorted(p.name for p in out.parent.iterdir()) == ["JPLEPH"]


def test_missing_table_names_the_debian_package(tmp_path, monkeypatch, capsys):
    out = tmp_path / "JPLEPH"
    out.write_bytes(b"kept")
    monkeypatch.setattr(ephemeris, "TABLE_PATH", tmp_path / "no-such-table")
    assert ephemeris.main(["build", "--out", str(out)]) == 1
    err = capsys.readouterr().err
    assert err.count("\n") == 1
    assert "casacore-data-jpl-de405" in err
    assert "Traceback" not in err
    assert out.read_bytes() == b"kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["JPLEPH"]


def test_missing_casacore_names_the_pip_package(tmp_path, monkeypatch, capsys):
    monkeypatch.setitem(sys.modules, "casacore.tables", None)  # import fails
    assert ephemeris.main(["build", "--out", str(tmp_path / "JPLEPH")]) == 1
    err = capsys.readouterr().err
    assert err.count("\n") == 1
    assert "pip install python-casacore" in err
    assert not (tmp_path / "JPLEPH").exists()


def test_command_line(built, tmp_path):
    out, _ = built
    env = dict(os.environ)
    ok = subprocess.run([sys.executable, "-m", "talvex.ephemeris", "info", str(out)],
                        capture_output=True, text=True, env=env)
    assert ok.returncode == 0
    assert "DE405" in ok.stdout and "1143 records" in ok.stdout
    bad = subprocess.run([sys.executable, "-m", "talvex.ephemeris", "info",
                          str(tmp_path / "absent")], capture_output=True, text=True, env=env)
    assert bad.returncode != 0
    assert bad.stderr.count("\n") == 1 and "Traceback" not in bad.stderr
    assert "python -m talvex.ephemeris build" in bad.stderr


@pytest.mark.parametrize("damage", ["truncate", "partial", "gap", "item"])
def test_info_refuses_damaged_files(built, tmp_path, damage):
    out, records = built
    recs = records[:10].copy()
    blob = bytearray(recs.tobytes())
    if damage == "truncate":
        blob = blob[:2 * RECORD * 8 + 100]
    elif damage == "partial":
        blob = blob[:-8]
    elif damage == "gap":
        struct.pack_into("<d", blob, (2 + 5) * RECORD * 8, recs[7, 0] + 1.0)
    else:
        struct.pack_into("<3i", blob, 2844, 900, 10, 4)  # librations past the record's end
    bad = tmp_path / "JPLEPH"
    bad.write_bytes(bytes(blob))
    with pytest.raises(ephemeris.EphemerisError):
        ephemeris.info(bad)


def test_default_path(monkeypatch, tmp_path):
    monkeypatch.setenv("TALVEX_EPHEMERIS", str(tmp_path / "x" / "DE"))
    assert ephemeris.default_path() == tmp_path / "x" / "DE"
    monkeypatch.delenv("TALVEX_EPHEMERIS")
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    assert ephemeris.default_path() == tmp_path / "data" / "talvex" / "JPLEPH"
    monkeypatch.delenv("XDG_DATA_HOME")
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    assert ephemeris.default_path() == tmp_path / "home" / ".local" / "share" / "talvex" / "JPLEPH"
