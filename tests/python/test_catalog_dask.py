# SPDX-License-Identifier: MIT
"""talvex.dask: a small Gaia-like catalog in several partitions, on the
synchronous scheduler and on a LocalCluster of two worker processes (which
receive only the ephemeris file's path and the instant), equals one library
call on the same rows, bit for bit and status for status."""
from __future__ import annotations

import pickle

import numpy as np
import pytest

from catalog_support import (DATE, FAILING, SITE, SITE_OPTIONS, arrow_table, assert_same,
                             catalog_columns, instant, reference, write_parquet)
from cli_support import run

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pq = pytest.importorskip("pyarrow.parquet")

import talvex  # noqa: E402
import talvex.dask  # noqa: E402
from talvex.catalog_places import ChunkPlaces  # noqa: E402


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
    work = ChunkPlaces(str(eph.path), talvex.catalog_places.Instant.of(instant()), "apparent",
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


@pytest.mark.parametrize("kwargs, needle", [
    (dict(columns={"ra": "RA_ICRS"}), "no column 'RA_ICRS'"),
    (dict(units={"parallax": "deg"}), "unknown unit 'deg' for parallax"),
    (dict(place="topocentric"), "need a site"),
    (dict(place="virtual"), "unknown place kind 'virtual'"),
])
def test_refusals(frame, eph, kwargs, needle):
    with pytest.raises(talvex.TalvexError, match=needle):
        talvex.dask.apparent_places(frame, instant(), eph=eph, **kwargs)
