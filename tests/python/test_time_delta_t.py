# SPDX-License-Identifier: MIT
"""Delta T outside the IERS series: the historical model's own numbers,
continuity wherever one source hands over to the next, the uncertainty
shown with it, and instants over the whole span of the long ephemerides."""
import warnings

import numpy as np
import pytest

from talvex import delta_t, iers, timescales
from talvex.timelib import LeapSecondWarning, timescale


@pytest.fixture(scope="module")
def ts():
    return timescale()


#: Espenak & Meeus (2006), "Five Millennium Canon of Solar Eclipses", NASA
#: TP-2006-214141, section 2.6: each expression is written about an origin
#: year, where it gives its constant term: 8.83 s in 1700, 13.72 s in 1800,
#: -2.79 s in 1900, 29.07 s in 1950 (and 120 s in 1600, 45.45 s in 1975).
PUBLISHED = [(1600, 120.0), (1700, 8.83), (1800, 13.72), (1900, -2.79), (1950, 29.07),
             (1975, 45.45)]


@pytest.mark.parametrize("year, seconds", PUBLISHED)
def test_model_gives_the_published_values(year, seconds):
    assert float(delta_t.model_s(float(year))) == pytest.approx(seconds, abs=1e-9)


@pytest.mark.parametrize("year, seconds", [p for p in PUBLISHED if p[0] < 1962])
def test_time_scale_uses_the_model_before_the_series(ts, year, seconds):
    # 1 January 0 h is 0.0007 year past the origin: at most 2 ms of Delta T.
    t = ts.utc(year, 1, 1)
    assert t.eop_source == "model"
    assert t.delta_t_s == pytest.approx(seconds, abs=0.002)
    assert ((t.tt1 - t.ut1_1) + (t.tt2 - t.ut1_2)) * 86400 == pytest.approx(t.delta_t_s, abs=1e-6)


@pytest.mark.parametrize("joint", delta_t.JOINTS)
def test_model_is_continuous_at_its_joints(joint):
    before, after = delta_t.model_s(np.array([joint - 1e-9, joint]))
    assert abs(after - before) <= 1.0


def _delta_t_around(ts, mjd):
    """Delta T one minute before and one minute after 0 h UTC of day ``mjd``."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LeapSecondWarning)
        t = ts._from_utc(np.array([mjd - 1, mjd]), np.array([86340.0, 60.0]))
    return t.delta_t_s, t.eop_source


def test_time_scale_is_continuous_where_its_sources_meet(ts):
    eop = ts.eop
    c04_end = int(eop.mjd[np.searchsorted(eop.mjd, eop.mjd[-1]) - 1])
    sources = {}
    for name, mjd in [("UTC begins", iers.UTC_START_MJD), ("C04 begins", eop.first_mjd),
                      ("C04 ends", c04_end), ("predictions end", eop.last_mjd)]:
        values, kinds = _delta_t_around(ts, mjd)
        sources[name] = tuple(kinds)
        assert abs(values[1] - values[0]) <= 1.0, name
    assert sources["C04 begins"] == ("model", "measured")
    assert sources["predictions end"] == ("predicted", "extrapolated")


def test_uncertainty_grows_away_from_the_series(ts):
    dates = [(1550, 1, 1), (1650, 1, 1), (1850, 1, 1), (1990, 1, 1), (2027, 6, 1), (2100, 1, 1),
             (2600, 1, 1)]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LeapSecondWarning)
        sigma = [float(ts.utc(*d).delta_t_sigma_s) for d in dates]
    assert sigma[0] >= 20.0 and sigma[1] > sigma[2] >= 1.0  # the model, 20 s at 1600, 1 s by 1800
    assert sigma[3] < 1e-3 and sigma[4] < 0.05               # measured, predicted
    assert 1.0 <= sigma[5] < sigma[6]                        # extrapolated, growing


@pytest.mark.parametrize("fields, text", [
    ((1600, 1, 1), "ΔT 120 s ± 20 s (model)"),
    ((1990, 1, 1), "(measured)"),
    ((2100, 1, 1), "(extrapolated)"),
])
def test_listing_header_shows_the_uncertainty(ts, fields, text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LeapSecondWarning)
        instant = timescales.instant_of(ts.utc(*fields), ts)
    assert text in timescales.describe(instant)
    assert " ± " in timescales.describe(instant)


@pytest.mark.parametrize("year", [-3000, -500, 0, 1000, 1550, 1961, 2150, 2650, 3000])
def test_instants_over_the_long_ephemerides_round_trip(ts, year):
    """DE440 covers 1550-2650 and DE422 -3000 to 3000: every date has a
    Delta T, and TT, UT1 and the civil date agree both ways."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LeapSecondWarning)
        t = ts.utc(year, 6, 15, 12)
        back = ts.tt_jd(t.tt1, t.tt2)
        via_ut1 = ts.ut1_jd(t.ut1_1, t.ut1_2)
    # The long-term parabola gives some 20 hours at -3000.
    assert np.isfinite(t.delta_t_s) and abs(t.delta_t_s) < 86400
    assert back.utc_iso() == t.utc_iso()
    for other in (back, via_ut1):
        for a, b in (("tt1", "tt2"), ("ut1_1", "ut1_2")):
            gap = (getattr(other, a) - getattr(t, a)) + (getattr(other, b) - getattr(t, b))
            assert gap * 86400 == pytest.approx(0.0, abs=1e-6), (a, year)
