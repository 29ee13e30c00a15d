# SPDX-License-Identifier: MIT
"""Asteroids and comets on the command line: talvex catalog of an element
file, checked against the library's own places of the same bodies."""

import csv
import math

import numpy as np
import pytest
import smallbody_support as ss
from cli_support import assert_one_line_error, run

import talvex
from talvex import smallbodies as sb


def test_catalog_of_an_element_file(tmp_path, de440_path):
    out = tmp_path / "comets.csv"
    result = run("catalog", ss.need(ss.KSTARS_COMETS), "--out", out, "--date",
                 "2024-01-01T00:00:00", "--place", "astrometric", "--ephemeris", de440_path)
    assert result.returncode == 0, result.stderr
    rows = list(csv.DictReader(out.open()))
    comets = sb.load_sbdb_json(ss.KSTARS_COMETS)
    assert [r["name"] for r in rows] == list(comets.names)
    # Only the ancient comets, whose epochs lie before DE440's 1550, fail,
    # and the one warning line says how many.
    failed = [r for r in rows if r["status"] != "0"]
    assert {r["status"] for r in failed} == {"53"}
    assert all(comets[r["name"]].elements[0, 2] < 2287184.5 for r in failed)
    assert result.stderr.count("\n") == 1 and f"{len(failed)} of 3768" in result.stderr
    with talvex.load(de440_path) as eph:
        ts = talvex.timescale()
        p = talvex.Observer(eph).astrometric(comets, ts.utc(2024, 1, 1))
    ok = p.status == 0
    np.testing.assert_allclose([float(r["ra_h"]) for r in rows if r["status"] == "0"],
                               p.ra_h[ok], rtol=0, atol=1e-12)
    mags = [float(r["mag"]) if r["mag"] else math.nan for r in rows if r["status"] == "0"]
    np.testing.assert_allclose(mags, p.mag[ok], rtol=0, atol=1e-12)


def test_catalog_refuses_a_topocentric_place_without_a_site(tmp_path, de440_path):
    result = run("catalog", ss.need(ss.KSTARS_ASTEROIDS), "--out", tmp_path / "a.csv", "--date",
                 "2024-01-01T00:00:00", "--place", "topocentric", "--ephemeris", de440_path)
    assert_one_line_error(result, "site")
    assert not (tmp_path / "a.csv").exists()


@pytest.mark.parametrize("suffix", ["csv", "parquet"])
def test_catalog_with_horizon(tmp_path, de440_path, suffix):
    pytest.importorskip("pyarrow")
    out = tmp_path / f"places.{suffix}"
    result = run("catalog", ss.need(ss.STELLARIUM_MINOR), "--out", out, "--date",
                 "2024-03-01T22:00:00", "--place", "topocentric", "--horizon", "--lat", "48.0",
                 "--lon", "11.0", "--ephemeris", de440_path)
    assert result.returncode == 0, result.stderr
    # The model of the places (the default one): a column of the CSV file,
    # the metadata of the Parquet file.
    if suffix == "csv":
        rows = list(csv.DictReader(out.open()))
        alt = np.array([float(r["alt_deg"]) for r in rows])
        assert {r["model"] for r in rows} == {"iau2006"}
    else:
        import pyarrow.parquet as pq
        table = pq.read_table(out)
        alt = table.column("alt_deg").to_numpy()
        assert table.schema.metadata[b"talvex.model"] == b"iau2006"
        assert "model" not in table.column_names
    assert alt.size == 108 and np.isfinite(alt).all() and (np.abs(alt) <= 90).all()


@pytest.mark.parametrize("model, fmt", [("classical", "csv"), ("iau2006", "csv"),
                                        ("iau2006-cirs", "json")])
def test_table_of_one_asteroid(de440_path, model, fmt):
    import json

    from cli_support import GREENWICH
    result = run("table", "--elements", ss.need(ss.KSTARS_ASTEROIDS), "--name", "(433) Eros",
                 "--start", "2024-01-01", "--stop", "2024-01-03", "--step", "1d", "--format", fmt,
                 "--ephemeris", de440_path, "--model", model)
    assert result.returncode == 0, result.stderr
    rows = (list(csv.DictReader(result.stdout.splitlines())) if fmt == "csv"
            else json.loads(result.stdout))
    assert len(rows) == 3
    # Every row names the model its place followed.
    assert [r["model"] for r in rows] == [model] * 3
    # The file's one unreadable row is told, once.
    assert result.stderr.count("row 4234") == 1
    bodies = sb.load_sbdb_json(ss.KSTARS_ASTEROIDS)
    with talvex.load(de440_path) as eph:
        site = talvex.Site(GREENWICH["lat"], GREENWICH["lon"], GREENWICH["h"])
        t = talvex.timescale().utc(2024, 1, np.array([1, 2, 3]))
        obs = talvex.Observer(eph, site, model=model)
        p = obs.topocentric(bodies["Eros"], t)
        rate_ra = p.motion_arcsec_h[0]
    np.testing.assert_allclose([float(r["ra_h"]) for r in rows], p.ra_h, rtol=0, atol=1e-9)
    np.testing.assert_allclose([float(r["mag"]) for r in rows], p.mag, rtol=0, atol=1e-9)
    rate = np.array([float(r["motion_ra_arcsec_h"]) for r in rows])
    np.testing.assert_allclose(rate, rate_ra, rtol=1e-9)


def test_table_of_the_perturbed_motion(de440_path):
    # Ceres 1.4 years after its elements' epoch: the integrated motion's
    # places, as the library gives them, arcseconds from the conic's.
    from cli_support import GREENWICH
    args = ("table", "--elements", ss.need(ss.KSTARS_ASTEROIDS), "--name", "Ceres", "--start",
            "2024-01-01", "--stop", "2024-01-02", "--step", "1d", "--ephemeris", de440_path)
    result = run(*args, "--perturbed", "--format", "csv")
    conic = run(*args, "--format", "csv")
    text = run(*args, "--perturbed")
    assert result.returncode == conic.returncode == text.returncode == 0, result.stderr
    assert "perturbed motion" in text.stdout.splitlines()[0]
    rows = list(csv.DictReader(result.stdout.splitlines()))
    ra = np.array([float(r["ra_h"]) for r in rows])
    ra_conic = np.array([float(r["ra_h"]) for r in csv.DictReader(conic.stdout.splitlines())])
    assert (np.abs(ra - ra_conic) * 15 * 3600 > 0.5).all()
    ceres = sb.load_sbdb_json(ss.KSTARS_ASTEROIDS)["Ceres"].with_perturbations()
    with talvex.load(de440_path) as eph:
        site = talvex.Site(GREENWICH["lat"], GREENWICH["lon"], GREENWICH["h"])
        p = talvex.Observer(eph, site).topocentric(ceres, talvex.timescale().utc(
            2024, 1, np.array([1, 2])))
    np.testing.assert_allclose(ra, p.ra_h, rtol=0, atol=1e-9)


def test_table_of_an_unknown_body_is_one_line(de440_path):
    result = run("table", "--elements", ss.need(ss.KSTARS_COMETS), "--name", "1P/Haley",
                 "--start", "2024-01-01", "--stop", "2024-01-02", "--ephemeris", de440_path)
    assert_one_line_error(result, "1P/Haley", "did you mean")


def test_sky_lists_small_bodies_up_and_brightest_first(de440_path):
    import json
    result = run("sky", "--elements", ss.need(ss.KSTARS_COMETS), "--mag-to", "12", "--date",
                 "2024-01-01T22:00:00", "--lat", "48", "--lon", "11", "--format", "json",
                 "--ephemeris", de440_path)
    assert result.returncode == 0, result.stderr
    small = [b for b in json.loads(result.stdout)["bodies"] if b["kind"] == "comet"]
    assert small, "no comet listed"
    mags = [b["magnitude"] for b in small]
    assert mags == sorted(mags) and max(mags) <= 12.0
    assert all(b["alt_deg"] > 0 for b in small)


def test_the_chart_shows_the_small_bodies(tmp_path, de440_path):
    pytest.importorskip("matplotlib")
    from talvex import chart
    svg = tmp_path / "sky.svg"
    result = run("sky", "--elements", ss.need(ss.KSTARS_COMETS), "--mag-to", "12", "--date",
                 "2024-01-01T22:00:00", "--lat", "48", "--lon", "11", "--format", "csv",
                 "--chart", svg, "--ephemeris", de440_path)
    assert result.returncode == 0, result.stderr
    listed = [r["name"] for r in csv.DictReader(result.stdout.splitlines()) if r["kind"] == "comet"]
    text = svg.read_text()
    assert listed and all(f'id="body-{chart.element_id(name)}"' in text for name in listed)
