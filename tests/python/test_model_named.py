# SPDX-License-Identifier: MIT
"""Every output of the command line names the model its places were
computed with (text header, JSON member, CSV column, Parquet metadata, a
Dask result's attrs), and --refraction refco from the command line is the
library's refco refraction with the same air."""
import csv
import io
import json

import numpy as np
import pytest
import talvex
from cli_support import assert_one_line_error, run

TLE = "/usr/share/gpredict/data/satdata/satellites.dat"
MAUNA_KEA = ["--lat", "19.8207", "--lon", "-155.4681", "--height", "4205"]

# (command line, its format): the model the output names, read from it.
COMMANDS = {
    "sky": ["sky", "--date", "2026-12-20T21:00:00", *MAUNA_KEA],
    "table": ["table", "Mars", "--start", "2026-03-01", "--stop", "2026-03-02", "--step", "12h",
              *MAUNA_KEA],
    "events": ["events", "--start", "2026-12-20", "--stop", "2026-12-22", *MAUNA_KEA],
    # gpredict's elements are of 2018: a day of ISS passes over Paris then
    "passes": ["passes", "--tle", TLE, "--name", "ISS*", "--start", "2018-01-21",
               "--stop", "2018-01-22", "--lat", "48.8566", "--lon", "2.3522"],
}


def _named(command: str, fmt: str, text: str) -> set[str]:
    """The model names an output gives (one for a sound output)."""
    if fmt == "csv":
        rows = list(csv.DictReader(io.StringIO(text)))
        assert rows, text
        return {row["model"] for row in rows}
    if fmt == "json":
        document = json.loads(text)
        if command == "table":  # an array of rows
            return {row["model"] for row in document}
        return {document["model"]}
    header = text.splitlines()[0]
    return {word.strip(",;") for before, word in zip(header.split(), header.split()[1:])
            if before == "model"}


# Each command in each format, each command with every model (None: no
# --model) and each format with every model.
MODELS = [None, "classical", "iau2006-cirs"]
CASES = [(command, fmt, MODELS[(i + j) % 3]) for i, command in enumerate(COMMANDS)
         for j, fmt in enumerate(["table", "json", "csv"])]


@pytest.mark.parametrize("command, fmt, model", CASES)
def test_every_output_names_its_model(de440_path, command, fmt, model):
    if command == "passes":
        pytest.importorskip("sgp4")
        import os
        if not os.path.isfile(TLE):
            pytest.skip(f"no {TLE} (Debian's gpredict)")
    chosen = [] if model is None else ["--model", model]
    result = run(*COMMANDS[command], "--format", fmt, "--eop", "none", "--ephemeris", de440_path,
                 *chosen)
    assert result.returncode == 0, result.stderr
    # no --model: the default, IAU 2006/2000A on the true equator and equinox
    assert _named(command, fmt, result.stdout) == {model or "iau2006"}


@pytest.mark.parametrize("model", ["classical"])  # the default's: the catalog tests' CSV
def test_a_catalog_in_csv_names_its_model_on_every_row(tmp_path, de440, de440_path, model):
    from catalog_support import DATE, catalog_columns, reference, write_parquet

    columns = catalog_columns(rows=40)
    source = write_parquet(tmp_path / "stars.parquet", columns)
    target = tmp_path / "places.csv"
    run("catalog", source, "--out", target, "--date", DATE, "--ephemeris", de440_path,
        "--model", model, check=True)
    rows = list(csv.DictReader(io.StringIO(target.read_text())))
    assert len(rows) == 40
    assert {r["model"] for r in rows} == {model}
    # the columns before it are the places of that model, in their places
    previous = talvex.models.set_default_model(model)
    try:
        want = reference(de440, columns)
    finally:
        talvex.models.set_default_model(previous)
    np.testing.assert_array_equal([float(r["ra_h"]) for r in rows], want["ra_h"])
    np.testing.assert_array_equal([float(r["dec_deg"]) for r in rows], want["dec_deg"])


@pytest.mark.parametrize("model", ["classical"])
def test_dask_places_name_their_model_in_attrs_and_parquet(tmp_path, de440, de440_path, model):
    dd = pytest.importorskip("dask.dataframe")
    import pandas as pd
    import pyarrow.parquet as pq
    import talvex.dask
    from catalog_support import EPOCH, catalog_columns, instant, reference

    columns = catalog_columns(rows=30)
    v = columns["values"]
    frame = pd.DataFrame({k: v[k] for k in ("source_id", "ra", "dec", "pmra", "pmdec",
                                            "parallax", "radial_velocity")})
    places = talvex.dask.apparent_places(dd.from_pandas(frame, npartitions=2), instant(),
                                         eph=de440_path, epoch=EPOCH, model=model)
    assert places._meta.attrs["talvex.model"] == model
    got = places.compute(scheduler="synchronous")
    assert got.attrs["talvex.model"] == model
    # the places are those of that model, not of the default one
    previous = talvex.models.set_default_model(model)
    try:
        want = reference(de440, columns)
    finally:
        talvex.models.set_default_model(previous)
    np.testing.assert_array_equal(got["ra_h"].to_numpy(), want["ra_h"])
    places.to_parquet(tmp_path / "out", write_index=False)
    part = min((tmp_path / "out").glob("*.parquet"))
    pandas_meta = json.loads(pq.read_schema(part).metadata[b"pandas"])
    assert pandas_meta["attributes"]["talvex.model"] == model


def test_dask_refuses_a_model_that_does_not_exist(de440_path):
    dd = pytest.importorskip("dask.dataframe")
    import pandas as pd
    import talvex.dask
    frame = dd.from_pandas(pd.DataFrame({"ra": [10.0], "dec": [5.0]}), npartitions=1)
    with pytest.raises(talvex.TalvexError, match="model must be one of"):
        talvex.dask.apparent_places(frame, talvex.timescale().utc(2026, 1, 1), eph=de440_path,
                                    model="iau2000")


# -- --refraction refco -------------------------------------------------------------

# (options, humidity, wavelength the library is given): the defaults, and a
# humid radio observation, where the water vapour's refraction is large.
REFCO_CASES = [([], 0.5, 0.55),
               (["--humidity", "0.9", "--wavelength", "20000"], 0.9, 20000.0)]


@pytest.mark.parametrize("options, humidity, wavelength", REFCO_CASES)
def test_table_refco_is_the_librarys_refco(de440_path, de440, options, humidity, wavelength):
    result = run("table", "Jupiter", "--start", "2026-03-01T04:00", "--stop", "2026-03-01T08:00",
                 "--step", "1h", "--format", "csv", "--eop", "none", *MAUNA_KEA,
                 "--temp", "2", "--pressure", "615", "--refraction", "refco", *options,
                 "--ephemeris", de440_path)
    assert result.returncode == 0, result.stderr
    rows = list(csv.DictReader(io.StringIO(result.stdout)))
    obs = talvex.Observer(de440, talvex.Site(19.8207, -155.4681, 4205.0, 2.0, 615.0),
                          model="iau2006")
    ts = talvex.timescale(eop="none")
    t = ts.utc(2026, 3, 1, np.arange(4.0, 9.0))
    place = obs.topocentric("jupiter", t)
    want = obs.altaz(place, "refco", humidity=humidity, wavelength_um=wavelength)
    plain = obs.altaz(place, None)
    got_alt = np.array([float(r["alt_deg"]) for r in rows])
    got_az = np.array([float(r["az_deg"]) for r in rows])
    np.testing.assert_allclose(got_alt, want.alt_deg, rtol=0, atol=1e-9)
    np.testing.assert_allclose(got_az, want.az_deg, rtol=0, atol=1e-8)
    # the refraction was applied (the span holds Jupiter above the horizon)
    up = plain.alt_deg > 5.0
    assert up.any() and np.all(got_alt[up] - plain.alt_deg[up] > 1e-5)
    if options:  # and the humidity and wavelength given reached it
        default = obs.altaz(place, "refco")
        assert np.all(np.abs(got_alt[up] - default.alt_deg[up]) > 1e-5)


def test_catalog_refco_is_the_librarys_refco_at_the_default_air(tmp_path, de440, de440_path):
    import pyarrow.parquet as pq
    from catalog_support import DATE, EPOCH, catalog_columns, instant, write_parquet

    columns = catalog_columns(rows=50)
    source = write_parquet(tmp_path / "stars.parquet", columns)
    target = tmp_path / "places.parquet"
    run("catalog", source, "--out", target, "--date", DATE, "--ephemeris", de440_path,
        "--place", "topocentric", "--horizon", "--refraction", "refco", *MAUNA_KEA,
        "--temp", "2", "--pressure", "615", check=True)
    table = pq.read_table(target)
    v = columns["values"]
    with np.errstate(all="ignore"):  # missing motions count as 0, positions stay as they are
        stars = talvex.Stars.from_arrays(v["ra"], v["dec"], *(np.nan_to_num(v[k]) for k in (
            "pmra", "pmdec", "parallax", "radial_velocity")), epoch=EPOCH)
    obs = talvex.Observer(de440, talvex.Site(19.8207, -155.4681, 4205.0, 2.0, 615.0),
                          model="iau2006")
    want = obs.altaz(obs.topocentric(stars, instant()), "refco")
    np.testing.assert_array_equal(table.column("alt_deg").to_numpy(), want.alt_deg)


@pytest.mark.parametrize("options, needle", [
    (["--refraction", "refco", "--model", "classical"], "--refraction refco goes with"),
    (["--refraction", "refco", "--wavelength", "0"], "--wavelength 0 is out of range"),
    (["--humidity", "-0.1"], "--humidity -0.1 is out of range"),
])
def test_refco_options_out_of_reach_are_one_line_of_error(de440_path, options, needle):
    result = run("sky", "--date", "2026-12-20T21:00:00", "--ephemeris", de440_path, *options)
    assert_one_line_error(result, needle)
