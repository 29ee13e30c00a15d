# SPDX-License-Identifier: MIT
"""What catalogs talvex reads and where it writes their places: the
library's readers and ``talvex catalog`` find the same columns and treat
a missing motion alike; identifiers stay exact; a whole file shares one
epoch whatever the chunks; ``--out`` follows the output-path rules; one
ephemeris file serves a whole run; signals clean up."""
from __future__ import annotations

import math
import os
import pathlib
import signal
import subprocess
import sys
import time
import types

import numpy as np
import pytest

from catalog_support import DATE
from cli_support import assert_one_line_error, cli_env, leap_list_without_expiry

pa = pytest.importorskip("pyarrow")
import pyarrow.csv as pacsv  # noqa: E402
import pyarrow.parquet as pq  # noqa: E402

import talvex  # noqa: E402
from talvex.cli.main import main  # noqa: E402

# Barnard's star (Gaia DR3 4472832130942575872, at J2016.0): a large motion
# and parallax; its radial velocity left out, as a survey lacks most of them.
BARNARD = dict(ra=269.44850252543836, dec=4.739420051112412, pmra=-801.551, pmdec=10362.394,
               parallax=546.9759, radial_velocity=np.nan, ref_epoch=2016.0)
OTHER = dict(ra=10.0, dec=-30.0, pmra=np.nan, pmdec=5.0, parallax=np.nan,
             radial_velocity=12.0, ref_epoch=2016.0)


def gaia_table(**extra):
    rows = [BARNARD, OTHER]
    columns = {k: pa.array([r[k] for r in rows], mask=np.isnan([r[k] for r in rows]))
               for k in BARNARD}
    columns.update(extra)
    return pa.table(columns)


@pytest.fixture(scope="module")
def eph(ephemeris_dir):
    with talvex.load(ephemeris_dir / "JPLEPH") as opened:
        yield opened


def apparent(eph, stars):
    return talvex.Observer(eph).apparent(stars, talvex.timescale().utc(DATE))


# -- the library's readers: Gaia's names, "not measured", the epoch ---------------------

@pytest.mark.parametrize("fmt", ["parquet", "csv"])
def test_readers_take_gaia_columns_and_missing_values_as_not_measured(tmp_path, eph, fmt):
    path = tmp_path / f"gaia.{fmt}"
    (pq.write_table if fmt == "parquet" else pacsv.write_csv)(gaia_table(), path)
    read = getattr(talvex.Stars, f"read_{fmt}")
    got = apparent(eph, read(path))
    zero = {k: np.nan_to_num(np.array([BARNARD[k], OTHER[k]])) for k in BARNARD}
    want = apparent(eph, talvex.Stars.from_arrays(
        zero["ra"], zero["dec"], zero["pmra"], zero["pmdec"], zero["parallax"],
        zero["radial_velocity"], epoch=2016.0))
    assert list(got.status) == [0, 0]
    assert np.array_equal(got.ra_h, want.ra_h) and np.array_equal(got.dec_deg, want.dec_deg)
    # the epoch came from ref_epoch: read at J2000.0, Barnard's star is 16 years of
    # 10.4"/yr away from where it is
    at_2000 = apparent(eph, read(path, epoch=2000.0))
    assert abs(at_2000.dec_deg[0] - got.dec_deg[0]) * 3600 > 150
    failed = apparent(eph, read(path, missing="fail"))
    assert list(failed.status) == [4, 4]


def test_from_arrays_counts_a_nan_motion_as_zero_by_default(eph):
    nan = talvex.Stars.from_arrays(BARNARD["ra"], BARNARD["dec"], BARNARD["pmra"],
                                   BARNARD["pmdec"], BARNARD["parallax"], np.nan, epoch=2016.0)
    zero = talvex.Stars.from_arrays(BARNARD["ra"], BARNARD["dec"], BARNARD["pmra"],
                                    BARNARD["pmdec"], BARNARD["parallax"], 0.0, epoch=2016.0)
    assert nan.dec_deg == zero.dec_deg and nan.pm_ra_s_cy == zero.pm_ra_s_cy
    assert apparent(eph, nan).status == 0


def test_readers_and_the_command_give_the_same_places(tmp_path, eph, ephemeris_dir):
    source = tmp_path / "gaia.parquet"
    pq.write_table(gaia_table(source_id=pa.array([1, 2], pa.int64())), source)
    out = tmp_path / "places.parquet"
    code = main(["catalog", str(source), "--out", str(out), "--date", DATE, "--ephemeris",
                 str(ephemeris_dir / "JPLEPH")])
    assert code == 0
    table = pq.read_table(out)
    got = apparent(eph, talvex.Stars.read_parquet(source))
    assert np.array_equal(table.column("ra_h").to_numpy(), got.ra_h)
    assert np.array_equal(table.column("dec_deg").to_numpy(), got.dec_deg)


def test_catalog_unit_motions_beside_degrees_are_read_not_dropped(tmp_path, eph):
    """Barnard's star in degrees with its motions in the library's catalog
    units: the motions count (dropping them puts it 113" off in 2026)."""
    dec = math.radians(BARNARD["dec"])
    pm_ra_s_cy = BARNARD["pmra"] / (150.0 * math.cos(dec))
    path = tmp_path / "mixed.csv"
    path.write_text("ra_deg,dec_deg,pm_ra_s_cy,pm_dec_arcsec_cy,parallax_mas\n"
                    f"{BARNARD['ra']!r},{BARNARD['dec']!r},{pm_ra_s_cy!r},"
                    f"{BARNARD['pmdec'] / 10!r},{BARNARD['parallax']!r}\n")
    got = apparent(eph, talvex.Stars.read_csv(path, epoch=2016.0))
    want = apparent(eph, talvex.Stars.from_arrays(BARNARD["ra"], BARNARD["dec"], BARNARD["pmra"],
                                                  BARNARD["pmdec"], BARNARD["parallax"],
                                                  epoch=2016.0))
    assert got.status[0] == 0
    # the same star; the units' round trip through cos dec costs far below a microarcsecond
    assert abs(got.dec_deg[0] - want.dec_deg) * 3.6e9 < 1.0
    assert abs(got.ra_h[0] - want.ra_h) * 5.4e10 * math.cos(dec) < 1.0


def _table_with(**columns):
    return pa.table({"ra": [1.0, 2.0], "dec": [3.0, 4.0], **columns})


READER_REFUSALS = [
    # name, table (Parquet), message
    ("misspelled column", _table_with(parralax_mas=[1.0, 2.0]), "parralax_mas (did you mean "),
    ("catalog-unit motion beside Gaia's", _table_with(pmra=[1.0, 2.0], pm_ra_s_cy=[1.0, 2.0]),
     "both pmra and pm_ra_s_cy for pmra"),
    ("ra twice", _table_with(ra_deg=[1.0, 2.0]), "both ra and ra_deg"),
    ("timestamp", _table_with(parallax=pa.array([0, 1], pa.timestamp("s"))),
     "column parallax is not numeric (timestamp"),
    ("bool", _table_with(pmdec=[True, False]), "column pmdec is not numeric (bool)"),
    ("list", _table_with(pmra=pa.array([[1.0], [2.0]])), "column pmra is not numeric (list"),
    ("struct", _table_with(rv_km_s=pa.array([{"a": 1}, {"a": 2}])), "column rv_km_s is not "
                                                                    "numeric (struct"),
    ("string", _table_with(parallax=["1", "2"]), "column parallax is not numeric (string)"),
    ("NaN epoch", _table_with(ref_epoch=[2016.0, np.nan]), "rows without a finite epoch"),
    ("two epochs", _table_with(ref_epoch=[2016.0, 2015.5]), "more than one epoch (2015.5, 2016)"),
]


@pytest.mark.parametrize("name, table, message", READER_REFUSALS,
                         ids=[r[0] for r in READER_REFUSALS])
def test_readers_refuse_what_they_cannot_read_in_one_line(tmp_path, name, table, message):
    path = tmp_path / "stars.parquet"
    pq.write_table(table, path)
    with pytest.raises(talvex.TalvexError) as caught:
        talvex.Stars.read_parquet(path)
    assert message in str(caught.value) and "\n" not in str(caught.value)


def test_duplicate_columns_are_refused_by_reader_and_command(tmp_path, ephemeris_dir, capsys,
                                                             monkeypatch):
    path = tmp_path / "twice.parquet"
    table = pa.Table.from_arrays([pa.array([1.0]), pa.array([2.0]), pa.array([3.0])],
                                 names=["ra", "dec", "ra"])
    pq.write_table(table, path)
    with pytest.raises(talvex.TalvexError, match="ra more than once"):
        talvex.Stars.read_parquet(path)
    csv_path = tmp_path / "twice.csv"
    csv_path.write_text("ra,dec,dec\n1,2,3\n")
    with pytest.raises(talvex.TalvexError, match="dec more than once"):
        talvex.Stars.read_csv(csv_path)
    result = _in_process(["catalog", path, "--out", tmp_path / "p.csv"], ephemeris_dir,
                         monkeypatch, capsys)
    assert_one_line_error(result, "ra more than once")


def test_unknown_columns_may_be_ignored_on_request(tmp_path):
    path = tmp_path / "stars.parquet"
    pq.write_table(_table_with(phot_g_mean_mag=[5.0, 6.0]), path)
    with pytest.raises(talvex.TalvexError, match="phot_g_mean_mag"):
        talvex.Stars.read_parquet(path)
    stars = talvex.Stars.read_parquet(path, unknown="ignore")
    assert np.array_equal(stars.dec_deg, [3.0, 4.0])


def test_a_missing_parquet_file_is_a_talvex_error_naming_it(tmp_path):
    with pytest.raises(talvex.TalvexError, match=f"no Parquet file at {tmp_path}/missing"):
        talvex.Stars.read_parquet(tmp_path / "missing")


# -- the command line: one stderr line, a nonzero exit ---------------------------------------

def _in_process(args, ephemeris_dir, monkeypatch, capsys, date=True):
    monkeypatch.setenv("TALVEX_LEAP_SECONDS", leap_list_without_expiry())
    args = [str(a) for a in args] + ["--ephemeris", str(ephemeris_dir / "JPLEPH")]
    if date:
        args += ["--date", DATE]
    code = main(args)
    captured = capsys.readouterr()
    return types.SimpleNamespace(returncode=code, stdout=captured.out, stderr=captured.err)


def _gaia_file(d: pathlib.Path, name="stars.parquet", **extra) -> pathlib.Path:
    path = d / name
    pq.write_table(gaia_table(**extra), path)
    return path


def _setup(kind: str, d: pathlib.Path):
    """What lies at the output path: returns --out's value."""
    if kind == "fifo":
        os.mkfifo(d / "fifo.csv")
        return d / "fifo.csv"
    if kind == "link to stdout":
        (d / "out.csv").symlink_to("/proc/self/fd/1")
        return d / "out.csv"
    if kind == "link to a directory":
        (d / "dir").mkdir()
        (d / "places.csv").symlink_to(d / "dir")
        return d / "places.csv"
    if kind == "link to a directory, slash":
        (d / "dir").mkdir()
        (d / "places").symlink_to(d / "dir")
        return f"{d}/places/"
    if kind == "existing file":
        (d / "old.csv").write_text("mine\n")
        return d / "old.csv"
    if kind == "input":
        return d / "stars.parquet"
    if kind == "input through a link":
        (d / "again.parquet").symlink_to(d / "stars.parquet")
        return d / "again.parquet"
    return kind


OUTPUT_REFUSALS = [
    # what lies at OUTPUT, extra options, text in the message
    ("/dev/null", ["--force", "--format", "csv"], "is a character device"),
    ("fifo", ["--force"], "is a FIFO"),
    ("link to stdout", ["--force"], "symbolic link to"),
    ("link to a directory", [], "is a directory (through a symbolic link)"),
    ("link to a directory, slash", [], "is a symbolic link"),
    ("existing file", [], "give --force to replace it"),
    ("input", ["--force", "--format", "csv"], "is an input of this command"),
    ("input through a link", ["--force", "--format", "csv"], "is an input of this command"),
]


@pytest.mark.parametrize("kind, options, needle", OUTPUT_REFUSALS,
                         ids=[r[0] for r in OUTPUT_REFUSALS])
def test_output_paths_that_are_refused_before_anything_is_computed(tmp_path, ephemeris_dir,
                                                                   monkeypatch, capsys, kind,
                                                                   options, needle):
    source = _gaia_file(tmp_path)
    before = source.read_bytes()
    out = _setup(kind, tmp_path)
    listing = sorted(os.listdir(tmp_path))
    result = _in_process(["catalog", source, "--out", out, *options], ephemeris_dir,
                         monkeypatch, capsys)
    assert_one_line_error(result, "talvex: error:", needle)
    assert source.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == listing
    if kind == "existing file":
        assert (tmp_path / "old.csv").read_text() == "mine\n"


COMMAND_REFUSALS = [
    # name, options, text in the message
    ("connect timeout nan", ["--scheduler", "tcp://127.0.0.1:1", "--connect-timeout", "nan"],
     "--connect-timeout nan must be a positive number"),
    ("threads far too many", ["--threads", str(2 ** 40)], "--threads 1099511627776 is out of "
                                                           "range"),
    ("threads negative", ["--threads", "-2"], "--threads -2 is out of range"),
]


@pytest.mark.parametrize("name, options, needle", COMMAND_REFUSALS,
                         ids=[r[0] for r in COMMAND_REFUSALS])
def test_bad_options_are_one_line(tmp_path, ephemeris_dir, monkeypatch, capsys, name, options,
                                  needle):
    source = _gaia_file(tmp_path)
    result = _in_process(["catalog", source, "--out", tmp_path / "p.csv", *options],
                         ephemeris_dir, monkeypatch, capsys)
    assert_one_line_error(result, "talvex: error:", needle)
    assert not (tmp_path / "p.csv").exists()


def test_force_replaces_a_file_keeping_its_mode_and_owner(tmp_path, ephemeris_dir, monkeypatch,
                                                          capsys):
    source = _gaia_file(tmp_path)
    out = tmp_path / "old.csv"
    out.write_text("mine\n")
    os.chmod(out, 0o600)
    owner = (os.getuid(), os.getgid())
    if os.geteuid() == 0:
        owner = (4242, 4343)  # as root: a file of another user keeps that user
        os.chown(out, *owner)
    result = _in_process(["catalog", source, "--out", out, "--force"], ephemeris_dir,
                         monkeypatch, capsys)
    assert result.returncode == 0, result.stderr
    st = out.stat()
    assert (st.st_mode & 0o7777, st.st_uid, st.st_gid) == (0o600, *owner)
    assert pacsv.read_csv(out).column_names == ["row", "ra_h", "dec_deg", "status", "model"]


# -- identifiers, epochs, chunks -------------------------------------------------------------

def test_decimal_identifiers_are_copied_exactly(tmp_path, ephemeris_dir, monkeypatch, capsys):
    import decimal

    ids = [decimal.Decimal(10 ** 19 + k) for k in range(2)]  # beyond a double's 2**53
    source = _gaia_file(tmp_path, source_id=pa.array(ids, pa.decimal128(20, 0)))
    for out in (tmp_path / "p.parquet", tmp_path / "p.csv"):
        result = _in_process(["catalog", source, "--out", out], ephemeris_dir, monkeypatch,
                             capsys)
        assert result.returncode == 0, result.stderr
        table = pq.read_table(out) if out.suffix == ".parquet" else pacsv.read_csv(
            out, convert_options=pacsv.ConvertOptions(column_types={"source_id": pa.string()}))
        assert [str(v) for v in table.column("source_id").to_pylist()] == [str(i) for i in ids]


@pytest.mark.parametrize("chunk_rows", ["1", "1000"])
@pytest.mark.parametrize("ids, kind", [
    (["9223372036854775807", "9223372036854775808"], pa.decimal128(38, 0)),  # beyond int64
    (["17", "HIP 42"], pa.string()),
    (["007", "8"], pa.string()),    # leading zeros are part of the identifier
    (["-5", "12"], pa.int64()),
], ids=["beyond-int64", "text", "leading-zero", "int64"])
def test_csv_identifiers_keep_one_exact_type_for_the_whole_file(tmp_path, ephemeris_dir,
                                                                monkeypatch, capsys, chunk_rows,
                                                                ids, kind):
    source = tmp_path / "ids.csv"
    source.write_text("source_id,ra,dec\n" + "".join(f"{i},{10 + k},{5 + k}\n"
                                                    for k, i in enumerate(ids)))
    out = tmp_path / "p.parquet"
    result = _in_process(["catalog", source, "--out", out, "--chunk-rows", chunk_rows],
                         ephemeris_dir, monkeypatch, capsys)
    assert result.returncode == 0, result.stderr
    column = pq.read_table(out).column("source_id")
    assert column.type == kind
    assert [str(v) for v in column.to_pylist()] == ids


@pytest.mark.parametrize("out, scheduler", [("p.parquet", "threads"), ("parts/", "processes")])
def test_csv_identifiers_beyond_int64_stay_exact_on_dask(tmp_path, ephemeris_dir, monkeypatch,
                                                         capsys, out, scheduler):
    pytest.importorskip("dask.dataframe")
    import pyarrow.dataset as ds

    ids = ["9223372036854775807", "9223372036854775808", "-12"]
    source = tmp_path / "ids.csv"
    source.write_text("source_id,ra,dec\n" + "".join(f"{i},{10 + k},{5 + k}\n"
                                                    for k, i in enumerate(ids)))
    result = _in_process(["catalog", source, "--out", f"{tmp_path}/{out}", "--scheduler",
                          scheduler], ephemeris_dir, monkeypatch, capsys)
    assert result.returncode == 0, result.stderr
    column = ds.dataset(tmp_path / out.rstrip("/")).to_table().column("source_id")
    assert column.type == pa.decimal128(38, 0)
    assert [str(v) for v in column.to_pylist()] == ids


@pytest.mark.parametrize("chunk_rows", ["1", "2", "1000"])
@pytest.mark.parametrize("fmt", ["parquet", "csv"])
def test_the_epoch_is_one_for_the_whole_file_whatever_the_chunks(tmp_path, ephemeris_dir,
                                                                 monkeypatch, capsys, chunk_rows,
                                                                 fmt):
    table = pa.table({"ra": [1.0, 2.0, 3.0, 4.0], "dec": [0.0] * 4,
                      "ref_epoch": [2016.0, 2016.0, 2015.5, 2015.5]})
    source = tmp_path / f"epochs.{fmt}"
    if fmt == "parquet":
        pq.write_table(table, source, row_group_size=2)
    else:
        pacsv.write_csv(table, source)
    result = _in_process(["catalog", source, "--out", tmp_path / "p.csv", "--chunk-rows",
                          chunk_rows], ephemeris_dir, monkeypatch, capsys)
    assert_one_line_error(result, "holds more than one epoch (2015.5, 2016)")


def test_a_nan_epoch_is_named_as_missing(tmp_path, ephemeris_dir, monkeypatch, capsys):
    source = tmp_path / "nan.csv"
    source.write_text("ra,dec,ref_epoch\n1,2,2016.0\n3,4,\n")
    result = _in_process(["catalog", source, "--out", tmp_path / "p.csv"], ephemeris_dir,
                         monkeypatch, capsys)
    assert_one_line_error(result, "has rows without a finite epoch")


@pytest.mark.parametrize("scheduler", ["synchronous", "threads", "processes"])
def test_a_bad_csv_cell_on_dask_names_file_and_column(tmp_path, ephemeris_dir, monkeypatch,
                                                      capsys, scheduler):
    pytest.importorskip("dask.dataframe")
    source = tmp_path / "bad.csv"
    source.write_text("ra,dec,pmra\n" + "".join(f"{k},{k / 10},1\n" for k in range(50))
                      + "51,north,1\n")
    result = _in_process(["catalog", source, "--out", tmp_path / "p.parquet", "--scheduler",
                          scheduler], ephemeris_dir, monkeypatch, capsys)
    assert_one_line_error(result, f"cannot read the CSV file {source}", "column", "north")


# -- threads ----------------------------------------------------------------------------------

@pytest.mark.parametrize("threads", [1.5, 2 ** 40, -1, True, "4"])
def test_a_bad_thread_count_is_a_value_error_of_one_line(eph, threads):
    pytest.importorskip("dask.dataframe")
    import pandas as pd
    import dask.dataframe as dd

    import talvex.dask

    ddf = dd.from_pandas(pd.DataFrame({"ra": [1.0], "dec": [2.0]}), npartitions=1)
    with pytest.raises(ValueError) as caught:
        talvex.dask.apparent_places(ddf, talvex.timescale().utc(DATE), eph=eph, threads=threads)
    assert isinstance(caught.value, talvex.TalvexError) and "threads" in str(caught.value)
    assert "\n" not in str(caught.value)


def test_all_cores_follows_the_affinity_mask():
    code = "from talvex import cores; print(cores.all_cores())"
    done = subprocess.run(["taskset", "-c", "0", sys.executable, "-c", code], env=cli_env(),
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0 and "taskset" in done.stderr:
        pytest.skip("taskset cannot run here")
    assert done.stdout.strip() == "1", done.stderr


# -- one ephemeris file for the run ------------------------------------------------------------

def test_workers_refuse_an_ephemeris_that_is_not_the_runs(tmp_path, ephemeris_dir):
    from talvex.catalog_places import CatalogColumns, ChunkPlaces, file_identity, open_ephemeris
    from talvex.moment import Moment

    copy = tmp_path / "JPLEPH"
    copy.write_bytes((ephemeris_dir / "JPLEPH").read_bytes())
    identity = file_identity(copy)
    resolved = CatalogColumns.parse().resolve(["ra", "dec"], "test")
    work = ChunkPlaces(str(copy), Moment.of(talvex.timescale().utc(DATE)), "apparent",
                       resolved, identity=identity)
    columns = {"ra": np.array([1.0]), "dec": np.array([2.0])}
    assert work.compute(columns)["status"][0] == 0  # opened and kept by this process
    # a replacement at the path: this process keeps the file it opened ...
    replacement = tmp_path / "new"
    replacement.write_bytes(copy.read_bytes())
    os.replace(replacement, copy)
    assert work.compute(columns)["status"][0] == 0
    assert open_ephemeris(str(copy), identity).path is not None
    # ... and a worker that did not open it yet (a new identity key) refuses the new one
    with pytest.raises(talvex.TalvexError, match="not the file this run began with"):
        open_ephemeris(str(copy), identity[:3] + (identity[3] + 1,))
    os.unlink(copy)
    with pytest.raises(talvex.TalvexError, match="moved or deleted during the run"):
        open_ephemeris(str(copy), identity[:3] + (identity[3] + 2,))
    assert work.compute(columns)["status"][0] == 0  # still the file opened first


# -- signals ------------------------------------------------------------------------------------

@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP])
def test_sigterm_and_sighup_remove_the_temporary_and_say_so(tmp_path, ephemeris_dir, signum):
    from catalog_support import catalog_columns, write_parquet

    source = write_parquet(tmp_path / "stars.parquet", catalog_columns(200_000),
                           row_group_rows=2000)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    proc = subprocess.Popen([sys.executable, "-m", "talvex", "catalog", str(source), "--out",
                             str(out_dir / "p.parquet"), "--date", DATE, "--ephemeris",
                             str(ephemeris_dir / "JPLEPH"), "--threads", "1",
                             "--chunk-rows", "500"],
                            env=cli_env(), stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not os.listdir(out_dir) and time.monotonic() < deadline:  # the temporary is there
        time.sleep(0.01)
    assert os.listdir(out_dir), "the command wrote nothing"
    proc.send_signal(signum)
    _, err = proc.communicate(timeout=60)
    name = signal.Signals(signum).name
    assert proc.returncode == 128 + signum, err
    assert err == f"talvex: error: interrupted by {name}: nothing written, {out_dir}/p.parquet " \
                  "left as it was\n"
    assert os.listdir(out_dir) == []


# -- a dead worker is the cluster's failure ------------------------------------------------------

def test_a_dead_worker_is_told_without_blaming_talvex():
    distributed = pytest.importorskip("distributed")
    import talvex.dask

    with pytest.raises(talvex.TalvexError) as caught:
        with talvex.dask.worker_deaths_told():
            raise distributed.KilledWorker(("talvex-part-1", 7), "tcp://10.0.0.1:1234", 3)
    message = str(caught.value)
    assert "a Dask worker died while computing part 7" in message and "fault" not in message


def test_a_signal_during_the_final_rename_is_held_until_the_output_is_in_place(tmp_path):
    from talvex import catalog_write
    from talvex.output_files import Interrupted, SignalGuard

    types_ = {"row": pa.int64(), "ra_h": pa.float64(), "dec_deg": pa.float64(),
              "status": pa.int16()}
    target = tmp_path / "p.parquet"
    with SignalGuard() as guard:
        writer = catalog_write.PlacesWriter(target, "parquet", list(types_), types_)
        writer.guard = guard
        writer.write({"row": np.arange(2), "ra_h": np.zeros(2), "dec_deg": np.zeros(2),
                      "status": np.zeros(2, np.int16)})
        real_replace = os.replace

        def rename_with_a_signal(src, dst):
            os.kill(os.getpid(), signal.SIGTERM)  # arrives inside the rename's window
            time.sleep(0.05)
            real_replace(src, dst)

        os.replace = rename_with_a_signal
        try:
            with pytest.raises(Interrupted):
                writer.commit()
        finally:
            os.replace = real_replace
    assert writer.committed and pq.read_table(target).num_rows == 2
    assert sorted(os.listdir(tmp_path)) == ["p.parquet"]
