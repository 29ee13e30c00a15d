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
import threading
import types

import numpy as np
import pytest

from catalog_support import (DATE, FAILING, SITE, SITE_OPTIONS, assert_same, catalog_columns,
                             read_dataset, reference, write_csv, write_parquet)
from cli_support import assert_one_line_error, cli_env, leap_list_without_expiry, run

pa = pytest.importorskip("pyarrow")
import pyarrow.csv  # noqa: E402
import pyarrow.parquet as pq  # noqa: E402

import talvex  # noqa: E402
from talvex.cli import catalog as catalog_cli  # noqa: E402
from talvex.cli.main import main  # noqa: E402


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
        from catalog_support import csv_places

        table = csv_places(pyarrow.csv.read_csv(path))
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


COLUMN_TYPES = [pa.float64(), pa.float32(), pa.int64(), pa.int32(), pa.decimal128(12, 4)]


@pytest.mark.parametrize("kind", COLUMN_TYPES, ids=str)
@pytest.mark.parametrize("offset", [0, 3, 13])
def test_numeric_columns_read_as_arrow_converts_them(kind, offset):
    """Catalog fields leave the Arrow buffers as float64 with NaN for nulls,
    for every numeric type and for slices that start inside a validity
    byte: the same values as Arrow's own conversion (the reference)."""
    import decimal

    from talvex import catalog_read

    values = [1.5, None, -2.25, 3.0, None, 7.0, 1e3, -0.5, None, 2.0] * 3
    if pa.types.is_integer(kind):
        values = [None if v is None else int(v * 4) for v in values]
    elif pa.types.is_decimal(kind):
        values = [None if v is None else decimal.Decimal(repr(v)) for v in values]
    array = pa.array(values, type=kind).slice(offset, 14)
    got = catalog_read._column(array)
    want = array.cast(pa.float64()).to_numpy(zero_copy_only=False)
    assert got.dtype == np.float64 and got.shape == (14,)
    assert np.isnan(got).any()
    assert np.array_equal(got, want, equal_nan=True)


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


class _PartsWriter:
    """A directory writer that records the parts written (on the pool's
    threads) and how many are done."""

    names = ["row", "ra_h", "dec_deg", "status"]

    def __init__(self, source):
        self.source = source
        self.parts = {}
        self._lock = threading.Lock()

    def write_part(self, index, chunks):
        rows = [r for columns in chunks for r in columns["row"].tolist()]
        with self._lock:
            self.parts[index] = rows
            self.source.written += 1
        return len(rows)


@pytest.mark.parametrize("threads", [1, 2, 5])
def test_parts_in_flight_stay_within_threads_plus_two(threads):
    """A directory output: each piece is written as its own part by the
    thread that computed it, with its own rows, and no more than
    threads + 2 pieces are read and not yet written."""
    source = _Chunks(40)
    writer = _PartsWriter(source)
    catalog_cli._stream(source, _Resolved(), ["x"], _Work(), writer, threads, None)
    assert max(source.ahead) <= threads + 2
    assert writer.parts == {k: [3 * k, 3 * k + 1, 3 * k + 2] for k in range(40)}
    assert writer.pieces == 40


def _without_id(path: pathlib.Path, columns) -> pathlib.Path:
    """The fixture without its identifier column: the output numbers the
    rows instead."""
    table = pq.read_table(write_parquet(path, columns)).drop_columns(["source_id"])
    pq.write_table(table, path, row_group_size=1500)
    return path


DATASETS = [
    # input, the parts' format, place, options
    ("parquet", "parquet", "apparent", ["--chunk-rows", "1000", "--threads", "3"]),
    ("parquet", "csv", "topocentric", ["--format", "csv", "--horizon", *SITE_OPTIONS]),
    ("csv", "parquet", "astrometric", ["--chunk-rows", "700", "--threads", "2"]),
    ("no id", "parquet", "apparent", ["--threads", "4"]),
]


@pytest.mark.parametrize("source, fmt, place, options", DATASETS,
                         ids=[f"{d[0]}-{d[1]}-{d[2]}" for d in DATASETS])
def test_directory_output_equals_one_library_call(tmp_path, files, columns, eph, ephemeris_dir,
                                                  source, fmt, place, options):
    """OUTPUT ending in a slash: a part per input piece (a row group of 1500
    rows, or a CSV chunk), the parts' sorted names in the input's order."""
    path = _without_id(tmp_path / "noid.parquet", columns) if source == "no id" else files[source]
    target = tmp_path / "places"
    result = catalog(path, "--place", place, "--out", f"{target}{os.sep}", *options,
                     ephemeris_dir=ephemeris_dir)
    assert result.returncode == 0, result.stderr
    assert result.stderr == "" and result.stdout == ""
    want = reference(eph, columns, place, SITE if place == "topocentric" else None,
                     "--horizon" in options)
    if source == "no id":
        want["row"] = np.arange(len(want.pop("source_id")), dtype=np.int64)
    got, sizes = read_dataset(target)
    assert_same(got, want)
    assert {p.suffix for p in target.iterdir()} == {f".{fmt}"}
    if source == "csv":
        assert len(sizes) > 10 and max(sizes) <= 700
    else:
        assert sizes == [1500] * 6 + [1000]  # the input's row groups
    assert sorted(os.listdir(tmp_path)) == sorted(["places", *(["noid.parquet"] if source ==
                                                              "no id" else [])])


def _in_process(args, monkeypatch, capsys):
    """The command line's own entry point in this process: its exit status
    and what it printed."""
    monkeypatch.setenv("TALVEX_LEAP_SECONDS", leap_list_without_expiry())
    code = main([str(a) for a in args])
    captured = capsys.readouterr()
    return types.SimpleNamespace(returncode=code, stdout=captured.out, stderr=captured.err)


def test_existing_empty_directory_is_replaced_by_the_places(tmp_path, files, columns, eph,
                                                            ephemeris_dir, monkeypatch, capsys):
    """An existing empty directory (named without a slash) is an output
    directory; it ends with the mode any new directory gets, not a
    temporary directory's private one."""
    target = tmp_path / "places"
    target.mkdir(mode=0o700)
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    result = _in_process(["catalog", files["parquet"], "--date", DATE, "--ephemeris",
                          ephemeris_dir / "JPLEPH", "--out", target, "--no-progress"],
                         monkeypatch, capsys)
    assert result.returncode == 0, result.stderr
    got, _ = read_dataset(target)
    assert_same(got, reference(eph, columns))
    assert target.stat().st_mode == fresh.stat().st_mode
    assert sorted(os.listdir(tmp_path)) == ["fresh", "places"]


def test_part_names_widen_to_keep_their_order(tmp_path, columns, eph, ephemeris_dir, monkeypatch,
                                              capsys):
    """More parts than the names' digits hold (here 1 digit: 13 row groups):
    the names are widened so that their sorted order stays the input's."""
    from talvex import catalog_write

    monkeypatch.setattr(catalog_write, "PART_DIGITS", 1)
    source = write_parquet(tmp_path / "stars.parquet", columns, row_group_rows=800)
    target = tmp_path / "places"
    result = _in_process(["catalog", source, "--date", DATE, "--ephemeris",
                          ephemeris_dir / "JPLEPH", "--out", f"{target}/", "--threads", "3"],
                         monkeypatch, capsys)
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(target))[:3] == ["part-00.parquet", "part-01.parquet",
                                              "part-02.parquet"]
    got, sizes = read_dataset(target)
    assert sizes == [800] * 12 + [400]
    assert_same(got, reference(eph, columns))


def test_progress_bar_on_a_terminal_only(tmp_path, files, ephemeris_dir):
    pytest.importorskip("tqdm")  # the bar is talvex[progress]'s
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
    # --force: the earlier output survives a failure even when it may be replaced
    args = ["catalog", inputs[source], "--ephemeris", ephemeris_dir / "JPLEPH", *options,
            "--force"]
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


def _epochs_late(path: pathlib.Path, columns) -> pathlib.Path:
    """The fixture in row groups of 1000 whose row 9500 has another epoch:
    its chunk fails after the other row groups were computed and written."""
    changed = {"values": {**columns["values"], "ref_epoch": columns["values"]["ref_epoch"].copy()},
               "nulls": columns["nulls"]}
    changed["values"]["ref_epoch"][9500] = 2015.5
    return write_parquet(path, changed, row_group_rows=1000)


DIRECTORY_ERRORS = [
    # name, input maker, OUTPUT (under the test's directory), options, text in the message
    ("existing non-empty directory", None, "kept/", [], "is not empty"),
    ("existing non-empty directory, no slash", None, "kept", [], "is not empty"),
    ("a file where the directory goes", None, "places.csv/", [], "exists and is not a directory"),
    ("parent missing", None, "no/places/", [], "does not exist"),
    ("unwritable parent", None, "/sys/talvex-places/", [], "cannot write in /sys"),
    ("bad cell after many chunks", "late", "new/", ["--chunk-rows", "300"],
     "cannot read the CSV file"),
    ("mixed epochs in a late row group", "epochs", "new/", ["--threads", "4"],
     "holds more than one epoch"),
    ("unreachable scheduler", None, "new/", ["--scheduler", "tcp://127.0.0.1:{port}",
                                             "--connect-timeout", "1"],
     "cannot reach the Dask scheduler"),
]


@pytest.mark.parametrize("name, source, out, options, needle", DIRECTORY_ERRORS,
                         ids=[e[0] for e in DIRECTORY_ERRORS])
def test_directory_errors_leave_nothing_and_lose_nothing(tmp_path, files, columns, ephemeris_dir,
                                                         capsys, monkeypatch, name, source, out,
                                                         options, needle):
    out_dir = tmp_path / "out"
    (out_dir / "kept").mkdir(parents=True)
    (out_dir / "kept" / "part-000000.parquet").write_text("a user's data\n")
    (out_dir / "places.csv").write_text("earlier output\n")
    before = sorted(p.relative_to(out_dir) for p in out_dir.rglob("*"))
    inputs = {None: files["parquet"], "late": _bad_cell_late(tmp_path / "late.csv", columns),
              "epochs": _epochs_late(tmp_path / "epochs.parquet", columns)}
    options = [o.format(port=_closed_port()) for o in options]
    target = out if out.startswith("/") else f"{out_dir}/{out}"
    result = _in_process(["catalog", inputs[source], "--date", DATE, "--ephemeris",
                          ephemeris_dir / "JPLEPH", "--out", target, *options],
                         monkeypatch, capsys)
    assert_one_line_error(result, "talvex: error:", needle)
    assert sorted(p.relative_to(out_dir) for p in out_dir.rglob("*")) == before
    assert (out_dir / "kept" / "part-000000.parquet").read_text() == "a user's data\n"
    assert (out_dir / "places.csv").read_text() == "earlier output\n"


class _Interrupting:
    """A progress bar whose second update is a Ctrl-C."""

    def __init__(self):
        self.updates = 0

    def update(self, rows):
        self.updates += 1
        if self.updates == 2:
            raise KeyboardInterrupt

    def close(self):
        pass


@pytest.mark.parametrize("out", ["places.parquet", "places/"])
def test_an_interrupt_leaves_no_output_and_no_temporary(tmp_path, files, ephemeris_dir, capsys,
                                                        monkeypatch, out):
    bar = _Interrupting()
    monkeypatch.setattr(catalog_cli, "_progress", lambda args, catalog: bar)
    result = _in_process(["catalog", files["parquet"], "--date", DATE, "--ephemeris",
                          ephemeris_dir / "JPLEPH", "--out", f"{tmp_path}/{out}", "--threads", "2"],
                         monkeypatch, capsys)
    assert result.returncode == 130 and result.stderr == "talvex: interrupted\n"
    assert bar.updates == 2
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("output", ["places.parquet", "places/"])
@pytest.mark.parametrize("null_rows", [[], [0, 1234, 9999]], ids=["no-nulls", "nulls"])
def test_identifiers_keep_their_nulls_and_places_are_never_null(tmp_path, columns, ephemeris_dir,
                                                                output, null_rows):
    """An identifier column the input says has no null is written as never
    null (the writer's fast path); one with nulls keeps them at their own
    rows, nothing shifted; the computed columns are never null."""
    values = {k: v.copy() for k, v in columns["values"].items()}
    nulls = {k: v.copy() for k, v in columns["nulls"].items()}
    nulls["source_id"][null_rows] = True
    source = write_parquet(tmp_path / "ids.parquet", {"values": values, "nulls": nulls})
    target = tmp_path / output
    result = catalog(source, "--out", f"{target}/" if output.endswith("/") else target,
                     "--threads", "2", ephemeris_dir=ephemeris_dir)
    assert result.returncode == 0, result.stderr
    table = pq.read_table(target) if target.is_file() else pa.concat_tables(
        pq.read_table(part) for part in sorted(target.iterdir()))
    assert table.schema.field("source_id").nullable == bool(null_rows)
    assert not any(table.schema.field(n).nullable for n in ("ra_h", "dec_deg", "status"))
    ids = table.column("source_id").to_pylist()
    want = [None if null else int(v) for v, null in zip(values["source_id"], nulls["source_id"])]
    assert ids == want


def test_a_null_under_a_never_null_identifier_is_refused(tmp_path):
    """A file whose metadata wrongly says its identifiers have no null must
    not get them written shifted: the writer refuses the chunk."""
    from talvex import catalog_write
    from talvex.errors import TalvexError

    types = {"source_id": pa.field("source_id", pa.int64(), nullable=False),
             "ra_h": pa.float64(), "dec_deg": pa.float64(), "status": pa.int16()}
    out = tmp_path / "places.parquet"
    writer = catalog_write.PlacesWriter(out, "parquet", list(types), types)
    with pytest.raises(TalvexError, match="source_id holds a null"):
        with writer:
            writer.write({"source_id": pa.array([1, None, 3]), "ra_h": np.zeros(3),
                          "dec_deg": np.zeros(3), "status": np.zeros(3, dtype=np.int16)})
    assert not out.exists() and os.listdir(tmp_path) == []
