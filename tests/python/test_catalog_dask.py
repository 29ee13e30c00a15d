# SPDX-License-Identifier: MIT
"""talvex.dask: a small Gaia-like catalog in several partitions, on the
synchronous scheduler and on a LocalCluster of two worker processes (which
receive only the ephemeris file's path and the instant), equals one library
call on the same rows, bit for bit and status for status."""
from __future__ import annotations

import os
import pickle

import numpy as np
import pytest

from catalog_support import (DATE, FAILING, SITE, SITE_OPTIONS, arrow_table, assert_same,
                             catalog_columns, instant, read_dataset, reference, write_parquet)
from cli_support import assert_one_line_error, run

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pq = pytest.importorskip("pyarrow.parquet")

import talvex  # noqa: E402
import talvex.dask  # noqa: E402
from talvex.catalog_places import ChunkPlaces  # noqa: E402
from talvex.moment import Moment  # noqa: E402


@pytest.fixture(scope="module")
def columns():
    return catalog_columns()


@pytest.fixture(scope="module")
def frame(columns):
    """The catalog as a Dask DataFrame of 7 uneven partitions."""
    df = arrow_table(columns).to_pandas()
    return dd.from_pandas(df, npartitions=7, sort=False)


@pytest.fixture(scope="module")
def eph(ephemeris_dir):
    with talvex.load(ephemeris_dir / "JPLEPH") as opened:
        yield opened


@pytest.fixture(scope="module")
def cluster():
    """Two worker processes, one thread each; closed after the module."""
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as c:
        with distributed.Client(c, set_as_default=False) as client:
            yield c, client


def as_columns(df) -> dict:
    return {name: df[name].to_numpy() for name in df.columns}


def test_module_name_does_not_hide_dask():
    import dask

    assert talvex.dask.__name__ == "talvex.dask"
    assert dask.__name__ == "dask" and hasattr(dask, "compute")
    assert talvex.dask._dask("dask") is dask


PLACES = [("apparent", None, False), ("astrometric", None, False),
          ("topocentric", SITE, True)]


@pytest.mark.parametrize("place, site, horizon", PLACES, ids=[p[0] for p in PLACES])
def test_synchronous_scheduler_equals_one_library_call(frame, columns, eph, place, site, horizon):
    places = talvex.dask.apparent_places(frame, instant(), site, place, eph,
                                         horizon="standard" if horizon else None)
    assert places.npartitions == frame.npartitions
    got = as_columns(places.compute(scheduler="synchronous"))
    want = reference(eph, columns, place, site, horizon)
    assert sorted(np.flatnonzero(want["status"])) == sorted(FAILING)
    assert_same(got, want)


def test_what_travels_is_the_path_and_the_instant(frame, eph):
    """The partition function pickles small: no ephemeris, no time scale."""
    places = talvex.dask.apparent_places(frame, instant(), eph=eph.path)
    work = ChunkPlaces(str(eph.path), Moment.of(instant()), "apparent",
                       talvex.catalog_places.CatalogColumns.parse().resolve(frame.columns, "df"))
    assert len(pickle.dumps(work)) < 2000
    again = pickle.loads(pickle.dumps(work))
    assert again == work and again.instant.tt1 == instant().tt1
    assert places.columns.tolist() == ["source_id", "ra_h", "dec_deg", "status"]


def test_local_cluster_equals_one_library_call(cluster, frame, columns, eph):
    _, client = cluster
    places = talvex.dask.apparent_places(frame, instant(), SITE, "topocentric", eph.path)
    got = as_columns(client.compute(places).result())
    assert_same(got, reference(eph, columns, "topocentric", SITE))


def test_command_on_the_cluster_equals_one_library_call(cluster, tmp_path, columns, eph,
                                                        ephemeris_dir):
    c, _ = cluster
    source = write_parquet(tmp_path / "stars.parquet", columns, row_group_rows=1200)
    target = tmp_path / "places.parquet"
    result = run("catalog", source, "--date", DATE, "--ephemeris", ephemeris_dir / "JPLEPH",
                 "--place", "topocentric", "--horizon", *SITE_OPTIONS, "--out", target,
                 "--scheduler", c.scheduler_address)
    assert result.returncode == 0, result.stderr
    table = pq.read_table(target)
    got = {n: table.column(n).to_numpy() for n in table.column_names}
    assert_same(got, reference(eph, columns, "topocentric", SITE, True))


def _csv_without_id(path, columns):
    import pyarrow.csv

    pyarrow.csv.write_csv(arrow_table(columns).drop_columns(["source_id"]), path)
    return path


DIRECTORIES = [
    # input, scheduler (None: the test's cluster), place, options
    ("parquet", "synchronous", "apparent", []),
    ("parquet", None, "topocentric", ["--horizon", *SITE_OPTIONS]),
    ("csv without id", None, "astrometric", ["--chunk-rows", "900"]),
    ("csv without id", "synchronous", "apparent", ["--chunk-rows", "900"]),
]


@pytest.mark.parametrize("source, scheduler, place, options", DIRECTORIES,
                         ids=[f"{d[0]}-{d[1] or 'cluster'}-{d[2]}" for d in DIRECTORIES])
def test_command_writes_a_directory_on_the_workers(cluster, tmp_path, columns, eph, ephemeris_dir,
                                                   source, scheduler, place, options):
    """Each task reads its piece, computes it and writes its own part; the
    parts in order equal one library call (rows numbered across the
    parts when the input has no identifier)."""
    c, _ = cluster
    if source == "parquet":
        path = write_parquet(tmp_path / "stars.parquet", columns, row_group_rows=1200)
    else:
        path = _csv_without_id(tmp_path / "stars.csv", columns)
    target = tmp_path / "places"
    result = run("catalog", path, "--date", DATE, "--ephemeris", ephemeris_dir / "JPLEPH",
                 "--place", place, *options, "--out", f"{target}/",
                 "--scheduler", scheduler or c.scheduler_address)
    assert result.returncode == 0, result.stderr
    site = SITE if place == "topocentric" else None
    want = reference(eph, columns, place, site, "--horizon" in options)
    got, sizes = read_dataset(target)
    if source == "parquet":
        assert sizes == [1200] * 8 + [400]  # a part per row group
    else:
        want["row"] = np.arange(len(want.pop("source_id")), dtype=np.int64)
        assert len(sizes) > 5 and sum(sizes) == len(want["row"])
    assert_same(got, want)
    assert sorted(os.listdir(tmp_path)) == sorted([path.name, "places"])


def test_a_failing_task_on_the_cluster_leaves_nothing(cluster, tmp_path, columns, ephemeris_dir):
    """A row group late in the file holds a second epoch: its task fails on
    a worker after others wrote their parts; one line, no OUTPUT, no
    temporary directory."""
    c, _ = cluster
    changed = {"values": {**columns["values"], "ref_epoch": columns["values"]["ref_epoch"].copy()},
               "nulls": columns["nulls"]}
    changed["values"]["ref_epoch"][9500] = 2015.5
    path = write_parquet(tmp_path / "stars.parquet", changed, row_group_rows=1000)
    result = run("catalog", path, "--date", DATE, "--ephemeris", ephemeris_dir / "JPLEPH",
                 "--out", f"{tmp_path / 'places'}/", "--scheduler", c.scheduler_address)
    assert_one_line_error(result, "talvex: error:", "holds more than one epoch")
    assert os.listdir(tmp_path) == ["stars.parquet"]


@pytest.mark.parametrize("kwargs, needle", [
    (dict(columns={"ra": "RA_ICRS"}), "no column 'RA_ICRS'"),
    (dict(units={"parallax": "deg"}), "unknown unit 'deg' for parallax"),
    (dict(place="topocentric"), "need a site"),
    (dict(place="virtual"), "unknown place kind 'virtual'"),
])
def test_refusals(frame, eph, kwargs, needle):
    with pytest.raises(talvex.TalvexError, match=needle):
        talvex.dask.apparent_places(frame, instant(), eph=eph, **kwargs)
