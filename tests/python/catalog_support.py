# SPDX-License-Identifier: MIT
"""A small Gaia-like catalog for the catalog tests, and its places by one
call of the Python library (the reference every other path must equal)."""
from __future__ import annotations

import numpy as np

import talvex

ROWS = 10_000
DATE = "2026-12-20T21:00:00"
EPOCH = 2016.0
#: Rows whose position is missing or a value infinite: they must fail
#: (status 4, a non-finite catalog field).
FAILING = {17: ("ra", np.nan), 4242: ("dec", None), 9999: ("pmra", np.inf)}
#: Rows with optional fields missing (null or NaN): counted as 0.
ZEROED = {5000: ("parallax", np.nan), 6001: ("pmdec", None)}
#: Where the topocentric cases put the observer (the tests' own choice).
SITE = talvex.Site(-24.6272, -70.4042, 2635.0)
SITE_OPTIONS = ["--lat", "-24.6272", "--lon", "-70.4042", "--height", "2635"]


def catalog_columns(rows: int = ROWS, seed: int = 18) -> dict:
    """Columns of ``rows`` stars spread over the sky with motions, parallaxes
    (some negative, as a survey's are) and radial velocities for a third of
    them, under Gaia's names; None marks a null."""
    rng = np.random.default_rng(seed)
    cols = {
        "source_id": (np.int64(10) ** 18 + np.arange(rows, dtype=np.int64) * 997),
        "ra": rng.uniform(0.0, 360.0, rows),
        "dec": np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, rows))),
        "pmra": rng.normal(0.0, 30.0, rows),
        "pmdec": rng.normal(0.0, 30.0, rows),
        "parallax": rng.lognormal(0.0, 1.0, rows) - 0.3,
        "radial_velocity": np.where(rng.uniform(size=rows) < 0.33, rng.normal(0.0, 40.0, rows),
                                    np.nan),
        "ref_epoch": np.full(rows, EPOCH),
    }
    masks = {name: np.zeros(rows, dtype=bool) for name in cols}
    masks["radial_velocity"] = np.isnan(cols["radial_velocity"])  # nulls, not NaN values
    for row, (field, value) in {**FAILING, **ZEROED}.items():
        if row >= rows:
            continue
        name = "radial_velocity" if field == "rv" else field
        if value is None:
            masks[name][row] = True
            cols[name][row] = np.nan
        else:
            cols[name][row] = value
    return {"values": cols, "nulls": masks}


def arrow_table(columns: dict):
    import pyarrow as pa

    return pa.table({name: pa.array(values, mask=columns["nulls"][name])
                     for name, values in columns["values"].items()})


def write_parquet(path, columns: dict, row_group_rows: int = 1500):
    import pyarrow.parquet as pq

    pq.write_table(arrow_table(columns), path, row_group_size=row_group_rows)
    return path


def write_csv(path, columns: dict):
    import pyarrow.csv as csv

    csv.write_csv(arrow_table(columns), path)
    return path


def instant():
    return talvex.timescale().utc(DATE)


def reference(eph, columns: dict, place: str = "apparent", site=None, horizon: bool = False):
    """Places by one library call on all the rows: optional fields' nulls and
    NaN as 0, the position's as they are."""
    v = columns["values"]

    def zero(a):
        return np.where(np.isnan(a), 0.0, a)

    with np.errstate(all="ignore"):
        stars = talvex.Stars.from_arrays(v["ra"], v["dec"], zero(v["pmra"]), zero(v["pmdec"]),
                                         zero(v["parallax"]), zero(v["radial_velocity"]),
                                         epoch=EPOCH)
    obs = talvex.Observer(eph, site)
    p = getattr(obs, place)(stars, instant())
    out = {"source_id": v["source_id"], "ra_h": p.ra_h, "dec_deg": p.dec_deg,
           "status": p.status}
    if horizon:
        h = obs.altaz(p, "standard")
        out.update(alt_deg=h.alt_deg, az_deg=h.az_deg, status=h.status)
    return out


def assert_same(got: dict, want: dict) -> None:
    """Every column equal bit for bit (NaN where NaN), statuses equal."""
    assert set(got) == set(want), (sorted(got), sorted(want))
    for name, expected in want.items():
        actual = np.asarray(got[name])
        assert actual.shape == np.shape(expected), name
        if name in ("status", "source_id", "row"):
            mismatch = np.flatnonzero(actual != expected)
        else:
            a = np.asarray(actual, dtype=np.float64)
            b = np.asarray(expected, dtype=np.float64)
            same = (a.view(np.int64) == b.view(np.int64)) | (np.isnan(a) & np.isnan(b))
            mismatch = np.flatnonzero(~same)
        assert mismatch.size == 0, (f"{name}: {mismatch.size} rows differ, first {mismatch[:5]}: "
                                    f"got {actual[mismatch[:5]]} want "
                                    f"{np.asarray(expected)[mismatch[:5]]}")


def csv_places(table, model: str = "iau2006"):
    """A CSV output's table without its last column ``model``, which must
    name ``model`` on every row."""
    assert table.column_names[-1] == "model", table.column_names
    assert set(table.column("model").to_pylist()) <= {model}
    return table.drop_columns(["model"])


def read_dataset(directory) -> tuple[dict, list[int]]:
    """A directory of part files read back in the order of the parts'
    sorted names: the columns, and each part's row count."""
    import pathlib

    import pyarrow as pa
    import pyarrow.csv as csv
    import pyarrow.parquet as pq

    tables = []
    for part in sorted(pathlib.Path(directory).iterdir()):
        assert part.name.startswith("part-") and part.suffix in (".parquet", ".csv"), part.name
        tables.append(pq.read_table(part) if part.suffix == ".parquet"
                      else csv_places(csv.read_csv(part)))
    table = pa.concat_tables(tables)
    columns = {name: table.column(name).to_numpy(zero_copy_only=False)
               for name in table.column_names}
    return columns, [t.num_rows for t in tables]
