# SPDX-License-Identifier: MIT
"""The command line's --model: the places of a table are the library's for
the model named, IAU 2006/2000A is the default, the catalog follows it and
records it, and a name that is not a model is one line of error."""
import csv
import io

import pytest

import talvex
from cli_support import run


def _rows(result):
    assert result.returncode == 0, result.stderr
    return list(csv.DictReader(io.StringIO(result.stdout)))


def _table(de440_path, *extra):
    return _rows(run("table", "Mars", "--start", "2026-03-01T00:00:00", "--stop",
                     "2026-03-03T00:00:00", "--step", "1d", "--format", "csv", "--eop", "none",
                     "--lat", "19.8207", "--lon", "-155.4681", "--height", "4205",
                     "--ephemeris", de440_path, *extra))


@pytest.mark.parametrize("model", ["iau2006", "iau2006-cirs", "classical"])
def test_table_rows_are_the_librarys_places_for_the_model(de440_path, de440, model):
    rows = _table(de440_path, "--model", model)
    assert len(rows) == 3
    obs = talvex.Observer(de440, talvex.Site(19.8207, -155.4681, 4205.0), model=model)
    ts = talvex.timescale(eop="none")
    times = [ts.utc(2026, 3, d) for d in (1, 2, 3)]
    for row, t in zip(rows, times):
        place = obs.topocentric("mars", t)
        # The table's dates are those of the library's time for that UTC
        # (no IERS data on either side: UT1 = UTC, no pole), so the places
        # agree far below the 0.07" between the models.
        assert float(row["tt_jd"]) == pytest.approx(float(t.tt1) + float(t.tt2), abs=1e-9)
        assert float(row["ra_h"]) == pytest.approx(place.ra_h, abs=2e-11)
        assert float(row["dec_deg"]) == pytest.approx(place.dec_deg, abs=2e-10)


def test_iau2006_is_the_default_and_the_models_differ(de440_path):
    default = _table(de440_path)
    classical = _table(de440_path, "--model", "classical")
    modern = _table(de440_path, "--model", "iau2006")
    assert default == modern
    d_ra_arcsec = [abs(float(a["ra_h"]) - float(b["ra_h"])) * 54000.0
                   for a, b in zip(classical, modern)]
    # IAU 1976/1980 against 2006/2000A in 2026: tens of milliarcseconds.
    assert all(0.005 < d < 0.3 for d in d_ra_arcsec), d_ra_arcsec


def test_a_model_that_does_not_exist_is_one_line_of_error(de440_path):
    result = run("table", "Mars", "--model", "iau2000", "--ephemeris", de440_path)
    assert result.returncode == 2
    assert result.stdout == ""
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1 and "invalid choice: 'iau2000'" in lines[0]


@pytest.mark.parametrize("model", ["iau2006", "classical"])
@pytest.mark.parametrize("place", ["apparent", "topocentric"])
def test_catalog_places_follow_the_model(tmp_path, de440_path, de440, model, place):
    import pyarrow.parquet as pq
    from catalog_support import DATE, assert_same, catalog_columns, reference, write_parquet

    from talvex import models

    columns = catalog_columns(rows=600)
    source = write_parquet(tmp_path / "stars.parquet", columns)
    target = tmp_path / "places.parquet"
    site = ["--lat", "19.8207", "--lon", "-155.4681", "--height", "4205"]
    result = run("catalog", source, "--place", place, "--out", target, "--date", DATE,
                 "--ephemeris", de440_path, "--model", model,
                 *(site if place == "topocentric" else []))
    assert result.returncode == 0, result.stderr
    table = pq.read_table(target)
    got = {n: table.column(n).to_numpy(zero_copy_only=False) for n in table.column_names}
    previous = models.set_default_model(model)
    try:
        want = reference(de440, columns, place,
                         talvex.Site(19.8207, -155.4681, 4205.0) if place == "topocentric"
                         else None)
    finally:
        models.set_default_model(previous)
    assert_same(got, want)
    assert table.schema.metadata[b"talvex.model"] == model.encode()
