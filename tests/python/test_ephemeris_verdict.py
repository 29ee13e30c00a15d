# SPDX-License-Identifier: MIT
"""One verdict on an ephemeris file, the engine's: talvex.load, ephemeris
info (the library's and the command line's, which make sky reads to skip a
rebuild) and the builder's guard against replacing a file agree on damaged
copies of the real DE405 file."""
import math
import struct
import types

import numpy as np
import pytest
from cli_support import assert_one_line_error

import talvex
from talvex import ephemeris
from talvex._native import engine
from talvex.cli.main import main

RECORD = 1018
RECORDS = 12          # data records kept of the real file
OFF_END_JD = 2652 + 8  # header 1: the last date
OFF_AU = 2680          # header 1: the AU in km, then EMRAT


def _value(record: int, index: int) -> int:
    """Byte offset of value ``index`` of data record ``record``."""
    return ((2 + record) * RECORD + index) * 8


def _nan(record, index):
    def damage(blob):
        struct.pack_into("<d", blob, _value(record, index), math.nan)
    return damage


def _pack(offset, value):
    def damage(blob):
        struct.pack_into("<d", blob, offset, value)
    return damage


def _cut(nbytes):
    def damage(blob):
        del blob[len(blob) - nbytes:]
    return damage


DAMAGE = [
    ("nan coefficient inside", _nan(5, 400)),
    ("nan coefficient first record", _nan(0, 3)),
    ("nan coefficient last record", _nan(RECORDS - 1, 900)),
    ("zero au", _pack(OFF_AU, 0.0)),
    ("nan emrat", _pack(OFF_AU + 8, math.nan)),
    ("record dates out of place", _pack(_value(7, 0), 0.0)),
    ("truncated by a record", _cut(RECORD * 8)),
    ("truncated by a value", _cut(8)),
]


@pytest.fixture(scope="module")
def whole(ephemeris_dir, tmp_path_factory):
    """The first records of the real DE405 file, the header's last date set
    to theirs: a whole, valid small file (its bytes)."""
    records = np.fromfile(ephemeris_dir / "JPLEPH", dtype="<f8",
                          count=(2 + RECORDS) * RECORD).reshape(-1, RECORD)
    blob = bytearray(records.tobytes())
    struct.pack_into("<d", blob, OFF_END_JD, records[-1, 1])
    return bytes(blob)


@pytest.fixture
def info_command(capsys):
    """``talvex ephemeris info PATH`` run in this process."""
    def run(path):
        code = main(["ephemeris", "info", str(path)])
        out = capsys.readouterr()
        return types.SimpleNamespace(returncode=code, stdout=out.out, stderr=out.err)
    return run


def _engine_status(path, start_jd, end_jd):
    """The engine's status for the file: opening it, then a state in the
    middle of each of its records."""
    status, _, native = engine().open_ephemeris(str(path))
    if status:
        return status
    try:
        middles = start_jd + (np.arange(RECORDS) + 0.5) * (end_jd - start_jd) / RECORDS
        return int(np.max(engine().states(native, 10, engine().SSB, middles, None)[2]))
    finally:
        native.close()


def test_the_whole_small_file_passes_everywhere(whole, tmp_path, info_command):
    path = tmp_path / "JPLEPH"
    path.write_bytes(whole)
    facts = ephemeris.info(path)
    assert facts["record_count"] == RECORDS and facts["ephemeris_number"] == 405
    assert _engine_status(path, facts["start_jd"], facts["end_jd"]) == 0
    assert ephemeris.is_ephemeris_file(path)
    assert ephemeris.build_target(path) == path  # the builder may replace it
    result = info_command(path)
    assert result.returncode == 0 and "ephemeris: DE405" in result.stdout.splitlines()
    with talvex.load(path) as eph:
        assert eph.denum == 405


@pytest.mark.parametrize("name, damage", DAMAGE, ids=[d[0] for d in DAMAGE])
def test_every_check_refuses_what_the_engine_refuses(whole, tmp_path, info_command, name,
                                                     damage):
    blob = bytearray(whole)
    damage(blob)
    path = tmp_path / "JPLEPH"
    path.write_bytes(bytes(blob))
    start_jd, end_jd = struct.unpack_from("<2d", whole, 2652)

    # The engine: the file refused at opening, or a record of it when read.
    assert _engine_status(path, start_jd, end_jd) != 0
    # The library's description of a file.
    with pytest.raises(ephemeris.EphemerisError) as refused:
        ephemeris.info(path)
    assert str(path) in str(refused.value) and "\n" not in str(refused.value)
    # The command line's (make sky rebuilds unless it prints the DE number).
    assert_one_line_error(info_command(path), str(path))
    # The builder's guard: not a file it may replace without --force.
    assert not ephemeris.is_ephemeris_file(path)
    with pytest.raises(ephemeris.EphemerisError, match="is not an ephemeris file"):
        ephemeris.build_target(path)
    assert path.read_bytes() == bytes(blob)  # nothing wrote over it
