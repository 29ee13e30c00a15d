# SPDX-License-Identifier: MIT
"""SGP4/SDP4 propagation against the community verification set (Vallado,
Crawford, Hujsak & Kelso 2006: the TLEs and the expected states that ship
with the sgp4 package) and against sgp4's Satrec on Debian gpredict's real
catalog."""
import math
import os
import pathlib

import numpy as np
import pytest
from talvex import elements, satellites
from talvex._native import engine

sgp4_api = pytest.importorskip("sgp4.api")
import sgp4

# The sgp4 package's C++ code (which Skyfield's satellites run too) trips
# AddressSanitizer in its own initialisation (strcpy between overlapping
# buffers): under the sanitizers the tests that call it are left out.
needs_sgp4_cpp = pytest.mark.skipif(os.environ.get("TALVEX_SANITIZED") == "1",
                                    reason="the sgp4 package's C++ code fails AddressSanitizer")


SGP4_DIR = pathlib.Path(sgp4.__file__).parent
VER_TLE = SGP4_DIR / "SGP4-VER.TLE"
VER_OUT = SGP4_DIR / "tcppver.out"
GPREDICT = pathlib.Path("/usr/share/gpredict/data/satdata/satellites.dat")

MM_KM = 1e-6  # one millimetre, km
MM_S_KM_S = 1e-6  # one millimetre per second, km/s


def expected_blocks():
    """The expected output: one block per TLE, in file order, of rows
    (minutes from epoch, x, y, z km, vx, vy, vz km/s)."""
    blocks = []
    for line in VER_OUT.read_text().splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1] == "xx":
            blocks.append([])
        elif parts:
            blocks[-1].append([float(p) for p in parts[:7]])
    return [np.array(b).reshape(-1, 7) for b in blocks]


@pytest.fixture(scope="module")
def verification():
    # The set's error cases were edited by hand without new checksums.
    records, problems = elements.read_file(VER_TLE, checksum=False)
    blocks = expected_blocks()
    assert problems == []
    assert len(records) == len(blocks) == 33
    return satellites.from_records(records), blocks


def test_verification_set_within_a_millimetre(verification):
    sats, blocks = verification
    worst_r = worst_v = 0.0
    compared = 0
    for k, rows in enumerate(blocks):
        sat = sats[k]
        minutes = rows[:, 0]
        states, status = satellites.teme_states(
            sat, (np.full(minutes.shape, sat.epoch_jd1[0]), sat.epoch_jd2[0] + minutes / 1440.0),
            max_age_days=None)
        ok = status[0] == 0
        # Every printed row is a computed state (the output stops where the
        # propagator fails).
        assert ok.all() or sat.status[0] != 0, (sat.numbers[0], status[0])
        if sat.status[0] != 0:
            continue
        dr = np.abs(states[0, :, :3] - rows[:, 1:4]).max()
        dv = np.abs(states[0, :, 3:] - rows[:, 4:7]).max()
        assert dr < MM_KM and dv < MM_S_KM_S, (sat.numbers[0], dr, dv)
        worst_r, worst_v = max(worst_r, dr), max(worst_v, dv)
        compared += len(rows)
    assert compared > 500
    print(f"verification set: {compared} states, worst {worst_r * 1e6:.3f} mm, "
          f"{worst_v * 1e6:.4f} mm/s")


def _satrec(record):
    return sgp4_api.Satrec.twoline2rv(*record.lines)


@needs_sgp4_cpp
@pytest.mark.parametrize("number, minutes, code", [
    (33333, 25.0, 4),   # semi-latus rectum negative (e = 0.995)
    (33334, 0.0, 3),    # perturbed eccentricity out of range at the epoch
    (22312, 490.0, 1),  # re-entering: the mean eccentricity leaves its range
])
def test_failure_codes_as_satrec(verification, number, minutes, code):
    sats, _ = verification
    sat = sats.named(str(number))
    assert len(sat) == 1
    sr = _satrec(sat.records[0])
    err, _, _ = sr.sgp4_tsince(minutes)
    assert err == code
    states, status = satellites.teme_states(
        sat, (np.array([sat.epoch_jd1[0]]), np.array([sat.epoch_jd2[0] + minutes / 1440.0])),
        max_age_days=None)
    assert status[0, 0] == 60 + code
    assert np.isnan(states[0, 0]).all()


@needs_sgp4_cpp
def test_perigee_below_the_ground_is_decayed():
    """Elements whose perigee lies under the surface: status 66 where the
    satellite is below one Earth radius, as Satrec's error 6."""
    epoch = 2460000.5
    # n = 16.2 rev/day, e = 0.05: perigee about 270 km below the surface.
    el = np.array([[epoch, 0.25, 1e-4, 0.05, 51.6, 30.0, 0.0, 0.0, 16.2]])
    models = engine().sat_models(el)
    sr = sgp4_api.Satrec()
    sr.sgp4init(sgp4_api.WGS72, "i", 1, epoch + 0.25 - 2433281.5, 1e-4, 0.0, 0.0, 0.05, 0.0,
                math.radians(51.6), 0.0, 16.2 / (1440.0 / (2.0 * math.pi)), math.radians(30.0))
    minutes = np.arange(0.0, 120.0, 5.0)
    errors = np.array([sr.sgp4_tsince(float(t))[0] for t in minutes])
    assert (errors == 6).any() and (errors == 0).any()
    _, status = engine().sat_states(models, np.full(minutes.shape, epoch), 0.25 + minutes / 1440.0)
    assert list(status[0]) == list(np.where(errors == 0, 0, errors + 60))


@needs_sgp4_cpp
def test_failure_codes_over_the_set_equal_satrec(verification):
    """At every minute where the set's error cases run, the status is
    Satrec's error (0 = both computed)."""
    sats, blocks = verification
    for k, rows in enumerate(blocks):
        sat = sats[k]
        sr = _satrec(sat.records[0])
        minutes = np.linspace(rows[0, 0], rows[-1, 0] + 30.0, 40)
        _, status = satellites.teme_states(
            sat, (np.full(minutes.shape, sat.epoch_jd1[0]), sat.epoch_jd2[0] + minutes / 1440.0),
            max_age_days=None)
        errors = np.array([sr.sgp4_tsince(float(t))[0] for t in minutes])
        expected = np.where(errors == 0, 0, errors + 60)
        assert (status[0] == expected).all(), sat.numbers[0]


@pytest.fixture(scope="module")
def catalog():
    if not GPREDICT.is_file():
        pytest.skip("Debian's gpredict (real TLEs) is not installed")
    sats = satellites.load_tle(GPREDICT)
    assert len(sats) == 979 and sats.problems == []
    return sats


@needs_sgp4_cpp
def test_real_catalog_against_satrec(catalog, verification):
    """Every gpredict TLE at 100 dates from 3 days before its epoch to 3
    days after, and the verification set's satellites at 100 dates over the
    span the set gives each (not its three hand-made error cases)."""
    ver, blocks = verification
    cases = [(r, -3.0, 3.0) for r in catalog.records]
    cases += [(r, b[0, 0] / 1440.0, b[-1, 0] / 1440.0) for r, b in zip(ver.records, blocks)
              if not 33333 <= r.number <= 33335]
    sats = satellites.from_records([c[0] for c in cases])
    assert len(sats) > 1000
    worst = 0.0
    for k, (rec, first, last) in enumerate(cases):
        jd = np.full(100, sats.epoch_jd1[k])
        fr = sats.epoch_jd2[k] + np.linspace(first, last, 100)
        e, r, v = _satrec(rec).sgp4_array(jd, fr)
        states, status = satellites.teme_states(sats[k], (jd, fr), max_age_days=None)
        assert (status[0] == np.where(e == 0, 0, e + 60)).all(), rec.name
        ok = e == 0
        worst = max(worst, np.abs(states[0, ok, :3] - r[ok]).max(initial=0.0))
        assert np.abs(states[0, ok, 3:] - v[ok]).max(initial=0.0) < MM_S_KM_S, rec.name
    assert worst < MM_KM, worst
    print(f"{len(sats)} satellites x 100 dates: worst {worst * 1e6:.4f} mm")


def test_threads_give_the_same_bits(catalog):
    t = (np.full(500, catalog.epoch_jd1[0]), np.linspace(-1.0, 1.0, 500))
    one, s1 = satellites.teme_states(catalog, t, threads=1)
    every, s2 = satellites.teme_states(catalog, t, threads=0)
    assert (s1 == s2).all()
    np.testing.assert_array_equal(one, every)


def test_resonant_orbit_same_at_any_order(verification):
    """The resonance integration resumes from the previous date: dates in
    any order give the same states as each alone."""
    sats, _ = verification
    sat = sats.named("23599")  # a half-day resonant orbit
    minutes = np.array([2880.0, 10.0, 5000.0, -1440.0, 4000.0, 3000.0])
    t = (np.full(minutes.shape, sat.epoch_jd1[0]), sat.epoch_jd2[0] + minutes / 1440.0)
    together, _ = satellites.teme_states(sat, t, max_age_days=None)
    for j in range(len(minutes)):
        alone, _ = satellites.teme_states(sat, (t[0][j:j + 1], t[1][j:j + 1]), max_age_days=None)
        np.testing.assert_array_equal(alone[0, 0], together[0, j])


def test_statuses_for_far_and_bad_dates(catalog):
    sat = catalog[:2]
    e1, e2 = sat.epoch_jd1[0], sat.epoch_jd2[0]
    t = (np.array([e1, e1, e1, e1]), np.array([e2 + 10.0, e2 + 400.0, math.nan, e2 - 400.0]))
    states, status = satellites.teme_states(sat[0], t)
    assert list(status[0]) == [0, 67, 4, 67]
    assert np.isnan(states[0, 1:]).all() and np.isfinite(states[0, 0]).all()
    # No limit: the far dates are computed.
    _, status = satellites.teme_states(sat[0], t, max_age_days=None)
    assert list(status[0]) == [0, 0, 4, 0]


@pytest.mark.parametrize("field, value, code", [
    (3, 1.2, 61),         # eccentricity beyond 1
    (8, -2.0, 62),        # negative mean motion: no orbit
    (8, math.nan, 4),     # a NaN element
])
def test_models_of_impossible_elements_fail(catalog, field, value, code):
    el = catalog.elements[:3].copy()
    el[1, field] = value
    models = engine().sat_models(el)
    assert list(models.status) == [0, code, 0]
    states, status = engine().sat_states(models, np.array([el[0, 0]]), np.array([el[0, 1]]))
    assert list(status[:, 0]) == [0, code, 0]
    assert np.isnan(states[1]).all() and np.isfinite(states[[0, 2]]).all()
