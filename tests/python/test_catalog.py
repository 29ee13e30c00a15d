# SPDX-License-Identifier: MIT
"""talvex catalog: a small Gaia-like catalog streamed through the command
equals one library call on the same rows, bit for bit and status for
status; the chunks stay bounded; errors are one line and leave nothing at
OUTPUT."""
from __future__ import annotations

import fcntl
import functools
import gzip
import os
import pathlib
import pty
import socket
import struct
import subprocess
import sys
import termios
import types

import numpy as np
import pytest

from catalog_support import (DATE, FAILING, SITE, SITE_OPTIONS, assert_same, catalog_columns,
                             reference, write_csv, write_parquet)
from cli_support import assert_one_line_error, cli_env, leap_list_without_expiry, run

pa = pytest.importorskip("pyarrow")
import pyarrow.csv  # noqa: E402
import pyarrow.parquet as pq  # noqa: E402

import talvex  # noqa: E402
from talvex import catalog_cli  # noqa: E402
from talvex.__main__ import main  # noqa: E402


@pytest.fixture(scope="module")
def columns():
    return catalog_columns()


@pytest.fixture(scope="module")
def files(tmp_path_factory, columns):
    d = tmp_path_factory.mktemp("catalog")
    csv_path = write_csv(d / "stars.csv", columns)
    gz_path = d / "stars.csv.gz"
    gz_path.write_bytes(gzip.compress(csv_path.read_bytes()))
    return {"parquet": write_parquet(d / "stars.parquet", columns), "csv": csv_path,
            "csv.gz": gz_path}


@pytest.fixture(scope="module")
def eph(ephemeris_dir):
    with talvex.load(ephemeris_dir / "JPLEPH") as opened:
        yield opened


def read_output(path: pathlib.Path) -> dict:
    if path.suffix == ".csv":
        table = pyarrow.csv.read_csv(path)
    else:
        table = pq.read_table(path)
    return {name: table.column(name).to_numpy(zero_copy_only=False)
            for name in table.column_names}


def catalog(*args, ephemeris_dir, **kwargs):
    return run("catalog", *args, "--date", DATE, "--ephemeris", ephemeris_dir / "JPLEPH",
               **kwargs)


CASES = [
    # input, output, place, extra options
    ("parquet", "parquet", "apparent", ["--chunk-rows", "1000", "--threads", "3"]),
    ("csv", "csv", "astrometric", ["--chunk-rows", "700", "--threads", "1"]),
    ("parquet", "csv", "topocentric", ["--chunk-rows", "999", "--horizon", *SITE_OPTIONS]),
    ("csv", "parquet", "topocentric", ["--scheduler", "threads", *SITE_OPTIONS]),
    ("csv.gz", "parquet", "apparent", ["--chunk-rows", "2500"]),
]


@pytest.mark.parametrize("source, out, place, options", CASES,
                         ids=[f"{c[0]}-{c[1]}-{c[2]}-{c[3][0]}" for c in CASES])
def test_command_equals_one_library_call(tmp_path, files, columns, eph, ephemeris_dir, source,
                                         out, place, options):
    target = tmp_path / f"places.{out}"
    result = catalog(files[source], "--place", place, "--out", target, *options,
                     ephemeris_dir=ephemeris_dir)
    assert result.returncode == 0, result.stderr
    assert result.stderr == "" and result.stdout == ""  # no progress bar on a pipe
    horizon = "--horizon" in options
    want = reference(eph, columns, place, SITE if place == "topocentric" else None, horizon)
    assert sorted(np.flatnonzero(want["status"])) == sorted(FAILING)  # the fixture's bad rows
    got = read_output(target)
    assert list(got)[0] == "source_id"
    assert_same(got, want)
    assert sorted(os.listdir(tmp_path)) == [target.name]  # no temporary file left


def test_chunks_are_written_in_order_and_bounded(tmp_path, files, columns, ephemeris_dir):
    """Each chunk of --chunk-rows rows becomes one row group, in the input's
    order, whatever the input's own row groups (1500 rows)."""
    target = tmp_path / "places.parquet"
    result = catalog(files["parquet"], "--out", target, "--chunk-rows", "640", "--threads", "4",
                     ephemeris_dir=ephemeris_dir)
    assert result.returncode == 0, result.stderr
    meta = pq.ParquetFile(target).metadata
    sizes = [meta.row_group(k).num_rows for k in range(meta.num_row_groups)]
    assert max(sizes) <= 640 and sum(sizes) == len(columns["values"]["ra"])
    assert len(sizes) >= len(columns["values"]["ra"]) // 640
    ids = pq.read_table(target).column("source_id").to_numpy()
    assert np.array_equal(ids, columns["values"]["source_id"])


class _Chunks:
    """A catalog of ``count`` pieces of one chunk each that records how far
    reading ran ahead of writing."""

    path = "fake"
    rows = None

    def __init__(self, count):
        self.count = count
        self.read = 0
        self.written = 0
        self.ahead = []

    def tasks(self, names, numeric):
        for k in range(self.count):
            self.read += 1
            self.ahead.append(self.read - self.written)
            yield 3 * k, functools.partial(iter, [{"x": np.full(3, float(k))}])


class _Work:
    def compute(self, chunk):
        return {"ra_h": chunk["x"], "dec_deg": chunk["x"], "status": np.zeros(3, np.int16)}


class _Writer:
    names = ["row", "ra_h", "dec_deg", "status"]

    def __init__(self, source):
        self.source = source
        self.seen = []
        self.rows = []

    def write(self, columns):
        self.source.written += 1
        self.seen.append(columns["ra_h"][0])
        self.rows.extend(columns["row"].tolist())


class _Resolved:
    id = None
    read = ["x"]


@pytest.mark.parametrize("threads", [1, 2, 5])
def test_chunks_in_flight_stay_within_threads_plus_two(threads):
    """The memory bound: never more than threads + 2 chunks read and not
    yet written, and the chunks written in the order read."""
    source = _Chunks(40)
    writer = _Writer(source)
    catalog_cli._stream(source, _Resolved(), ["x"], _Work(), writer, threads, None)
    assert max(source.ahead) <= threads + 2
    assert writer.seen == [float(k) for k in range(40)]
    assert writer.rows == list(range(120))


def test_progress_bar_on_a_terminal_only(tmp_path, files, ephemeris_dir):
    primary, secondary = pty.openpty()
    fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    try:
        proc = subprocess.run(
            [sys.executable, "-m", "talvex", "catalog", files["parquet"], "--date", DATE,
             "--ephemeris", ephemeris_dir / "JPLEPH", "--out", tmp_path / "p.parquet",
             "--chunk-rows", "2000"], env=cli_env(), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=secondary, timeout=300)
        os.close(secondary)
        secondary = None
        shown = b""
        while True:
            try:
                data = os.read(primary, 65536)
            except OSError:
                break
            if not data:
                break
            shown += data
    finally:
        os.close(primary)
        if secondary is not None:
            os.close(secondary)
    assert proc.returncode == 0
    assert b"talvex catalog" in shown and b"rows" in shown


def _closed_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _corrupt(path: pathlib.Path) -> pathlib.Path:
    path.write_bytes(b"PAR1" + bytes(range(256)) * 4)
    return path


def _bad_cell_late(path: pathlib.Path, columns) -> pathlib.Path:
    """The fixture's CSV with a word in the dec column near its end: the
    failure comes after many chunks were written."""
    write_csv(path, columns)
    lines = path.read_text().splitlines()
    fields = lines[-5].split(",")
    fields[2] = "north"
    lines[-5] = ",".join(fields)
    path.write_text("\n".join(lines) + "\n")
    return path


ERRORS = [
    # name, input maker, options, text in the message
    ("missing column", None, ["--columns", "ra=RA_ICRS"], "no column 'RA_ICRS'"),
    ("missing id", None, ["--id", "HIP"], "no identifier column 'HIP'"),
    ("unknown field", None, ["--columns", "plx=parallax"], "unknown catalog field 'plx'"),
    ("wrong unit hint", None, ["--units", "pmra=deg"], "unknown unit 'deg' for pmra"),
    ("no such file", "missing", [], "no catalog at"),
    ("unreadable Parquet", "corrupt", [], "cannot read the Parquet file"),
    ("bad cell after many chunks", "late", ["--chunk-rows", "300"], "cannot read the CSV file"),
    ("unreachable scheduler", None, ["--scheduler", "tcp://127.0.0.1:{port}",
                                     "--connect-timeout", "1"], "cannot reach the Dask scheduler"),
    ("unknown scheduler", None, ["--scheduler", "cluster"], "--scheduler 'cluster'"),
    ("date outside the file", None, ["--date", "2100-01-01"], "lies outside the ephemeris"),
    ("topocentric without a site", None, ["--place", "topocentric"], "need a site"),
    ("horizon of a geocentric place", None, ["--horizon"], "--place topocentric"),
    ("output format unknown", None, ["--out", "{dir}/places.txt"], "end it in .parquet or .csv"),
    ("output directory missing", None, ["--out", "{dir}/no/places.csv"], "does not exist"),
]


@pytest.mark.parametrize("name, source, options, needle", ERRORS, ids=[e[0] for e in ERRORS])
def test_errors_are_one_line_and_leave_output_untouched(tmp_path, files, columns, ephemeris_dir,
                                                        capsys, monkeypatch, name, source, options,
                                                        needle):
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    target = out_dir / "places.csv"
    target.write_text("earlier output\n")  # must survive any failure unchanged
    inputs = {None: files["parquet"], "missing": tmp_path / "none.parquet",
              "corrupt": _corrupt(tmp_path / "bad.parquet"),
              "late": _bad_cell_late(tmp_path / "late.csv", columns)}
    options = [o.format(port=_closed_port(), dir=out_dir) for o in options]
    if "--out" not in options:
        options += ["--out", target]
    args = ["catalog", inputs[source], "--ephemeris", ephemeris_dir / "JPLEPH", *options]
    if "--date" not in options:
        args += ["--date", DATE]
    # in this process, through the command line's own entry point (the
    # commands' subprocess runs above show the same entry point prints no
    # traceback); seconds instead of an interpreter start per case
    monkeypatch.setenv("TALVEX_LEAP_SECONDS", leap_list_without_expiry())
    code = main([str(a) for a in args])
    captured = capsys.readouterr()
    assert_one_line_error(types.SimpleNamespace(returncode=code, stdout=captured.out,
                                                stderr=captured.err), "talvex: error:", needle)
    assert target.read_text() == "earlier output\n"
    assert sorted(os.listdir(out_dir)) == ["places.csv"]  # no temporary file left behind
