# SPDX-License-Identifier: MIT
"""Perturbed motion: planets of DE440 reproduced from their own states with
the file's other bodies as perturbers, and Ceres integrated from its
elements against its two-body conic."""

import numpy as np
import pytest
import smallbody_support as ss
from talvex import smallbodies as sb
from talvex._native import engine

AU_KM = 149597870.7
EPOCH = 2460000.5
TEN_YEARS = 3652.5


def _reproduced_km(de440, body):
    e = engine()
    p0, v0, _ = e.states(de440.native(), body, 0, np.array([EPOCH]), None)
    dates = EPOCH + np.array([-TEN_YEARS, -1000.0, 0.0, 1000.0, TEN_YEARS])
    pos, _, status = e.integrate_state(de440.native(), EPOCH, 0.0, p0[0], v0[0], body, dates)
    ref, _, _ = e.states(de440.native(), body, 0, dates, None)
    assert not status.any()
    return np.linalg.norm(pos - ref, axis=1) * de440.native().au_km


# Mercury and Venus within a kilometre over +-10 years (the Sun's
# relativistic term included).
# The planets beyond feel the asteroids DE440 integrates but whose states
# the file does not hold (Ceres alone is 4.7e-10 of the Sun's mass): Mars
# a few km, Jupiter some 20 km, which bounds them here.
@pytest.mark.parametrize("body, limit_km", [(1, 1.0), (2, 1.0), (4, 5.0), (5, 30.0), (6, 8.0)])
def test_planets_of_the_file_are_reproduced(de440, body, limit_km):
    miss = _reproduced_km(de440, body)
    assert miss[2] == 0.0
    assert miss.max() < limit_km, miss


def test_ceres_perturbed_against_two_body(de440):
    bodies = sb.load_sbdb_json(ss.need(ss.KSTARS_ASTEROIDS))
    ceres = bodies[[bodies.find("(1) Ceres")]]
    epoch = ceres.elements[0, 2]
    dates = epoch + np.array([0.0, 365.25, TEN_YEARS, -TEN_YEARS])
    pert, _, status = ceres.states(dates, eph=de440, perturbed=True)
    conic, _, _ = ceres.states(dates, eph=de440)
    assert not status.any()
    apart_km = np.linalg.norm(pert - conic, axis=2)[:, 0] * AU_KM
    # The same state at the epoch; Jupiter's pull moves Ceres off its conic
    # by tens of thousands of km within a year, some 1e6 km in ten.
    assert apart_km[0] < 1e-6
    assert 1e4 < apart_km[1] < 3e5 and 3e5 < apart_km[2] < 3e6
    # Integrated ten years out and back, the state comes home within 10 m
    # (20 years of steps at a relative 1e-14 each; measured 4 m).
    e = engine()
    p10, _v10, _ = e.states(de440.native(), 10, 0, dates[2:3], None)
    there = pert[2, 0] * AU_KM / de440.native().au_km + p10[0]
    sun_vel = e.states(de440.native(), 10, 0, dates[2:3], None)[1][0]
    _, vel_conic, _ = ceres.states(dates[2:3], eph=de440, perturbed=True)
    back, _, _ = e.integrate_state(de440.native(), dates[2], 0.0, there,
                                   vel_conic[0, 0] * AU_KM / de440.native().au_km + sun_vel, 0,
                                   dates[:1])
    p0, _, _ = e.states(de440.native(), 10, 0, dates[:1], None)
    start = pert[0, 0] * AU_KM / de440.native().au_km + p0[0]
    assert np.linalg.norm(back[0] - start) * de440.native().au_km < 1e-2


def test_perturbed_statuses(ephemeris_dir):
    import talvex
    with talvex.load(ephemeris_dir / "JPLEPH") as eph:  # DE405 cut to 1960-2060
        bodies = sb.load_sbdb_json(ss.need(ss.KSTARS_ASTEROIDS))[:3]
        pos, _, status = bodies.states(np.array([2459900.5, 2473500.0, np.nan]), eph=eph,
                                       perturbed=True)
        assert status[0].tolist() == [0, 0, 0]
        assert set(status[1].tolist()) == {13}       # a step beyond the file's end
        assert set(status[2].tolist()) == {4}        # a date that is not a number
        assert np.isnan(pos[1:]).all() and np.isfinite(pos[0]).all()
        with pytest.raises(ValueError, match="ephemeris"):
            bodies.states(np.array([2459900.5]), perturbed=True)
