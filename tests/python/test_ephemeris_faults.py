# SPDX-License-Identifier: MIT
"""The ephemeris file changing under the library between two requests:
removed, truncated mid-record, replaced by another valid file, made
unreadable. Every request re-opens the file, so each one reports what the
file now holds: a documented status, or the new file's data."""
import ctypes
import shutil
import struct

import pytest

RECORD = 1018 * 8
AU_KM = 149597870.691
DOUBLE3 = ctypes.c_double * 3


@pytest.fixture
def scratch(ephemeris_dir, tmp_path, monkeypatch, native):
    shutil.copyfile(ephemeris_dir / "JPLEPH", tmp_path / "JPLEPH")
    monkeypatch.chdir(tmp_path)
    native.solarsystem.argtypes = [ctypes.c_double, ctypes.c_short, ctypes.c_short,
                                   DOUBLE3, DOUBLE3]
    native.solarsystem.restype = ctypes.c_short
    return tmp_path / "JPLEPH"


def request(native, tdb, body=3, origin=1):
    pos, vel = DOUBLE3(7, 7, 7), DOUBLE3(7, 7, 7)
    status = native.solarsystem(tdb, body, origin, pos, vel)
    return status, list(pos), list(vel)


def record_start(path, k):
    with open(path, "rb") as f:
        f.seek((2 + k) * RECORD)
        return struct.unpack("<d", f.read(8))[0]


def test_removed_file_reports_status_2(scratch, native):
    tdb = record_start(scratch, 100) + 3.0
    assert request(native, tdb)[0] == 0
    scratch.unlink()
    assert request(native, tdb) == (2, [7, 7, 7], [7, 7, 7])


def test_truncated_mid_record(scratch, native):
    inside_0 = record_start(scratch, 0) + 3.0
    inside_5 = record_start(scratch, 5) + 3.0
    assert request(native, inside_5)[0] == 0
    with open(scratch, "r+b") as f:
        f.truncate((2 + 5) * RECORD + RECORD // 2)   # records 0-4 whole, record 5 cut
    assert request(native, inside_5) == (3, [7, 7, 7], [7, 7, 7])
    assert request(native, inside_0)[0] == 0
    with open(scratch, "r+b") as f:
        f.truncate(2 * RECORD + 100)                 # not even record 0
    assert request(native, inside_0) == (2, [7, 7, 7], [7, 7, 7])


def test_replaced_file_is_used_by_the_next_request(scratch, native, tmp_path):
    tdb = record_start(scratch, 40) + 10.0
    status, before, _ = request(native, tdb, body=10, origin=0)   # the Sun, barycentric
    assert status == 0
    # Another valid file: the same records with the Sun's constant x
    # coefficient raised by 1000 km in every granule of every record.
    data = bytearray(scratch.read_bytes())
    first, ncoeff, granules = struct.unpack_from("<3i", data, 2696 + 10 * 12)
    for k in range(len(data) // RECORD - 2):
        for g in range(granules):
            at = (2 + k) * RECORD + 8 * (first - 1 + g * 3 * ncoeff)
            struct.pack_into("<d", data, at, struct.unpack_from("<d", data, at)[0] + 1000.0)
    replacement = tmp_path / "replacement"
    replacement.write_bytes(bytes(data))
    replacement.replace(scratch)
    status, after, _ = request(native, tdb, body=10, origin=0)
    assert status == 0
    assert (after[0] - before[0]) * AU_KM == pytest.approx(1000.0, abs=1e-6)
    assert after[1:] == before[1:]


def test_unreadable_file_reports_status_2(scratch, native):
    tdb = record_start(scratch, 7) + 1.0
    assert request(native, tdb)[0] == 0
    scratch.unlink()
    scratch.mkdir()              # opens, but cannot be read (even by root)
    assert request(native, tdb) == (2, [7, 7, 7], [7, 7, 7])
