# SPDX-License-Identifier: MIT
"""The Earth seen from its own centre: refused by the library, failed by the
engine, and still a place from a site on it."""
from __future__ import annotations

import numpy as np
import pytest

import talvex
from api_support import TT, eph, inside_dates  # noqa: F401  (eph is a fixture)

SITE = talvex.Site(48.8566, 2.3522, 35.0)
KINDS_FROM_THE_CENTRE = ["astrometric", "virtual", "apparent"]


@pytest.mark.parametrize("kind", KINDS_FROM_THE_CENTRE)
@pytest.mark.parametrize("target", ["earth", "Earth", 3])
@pytest.mark.parametrize("dates", [1, 4], ids=["scalar", "array"])
def test_the_earth_from_its_centre_is_refused(eph, kind, target, dates):  # noqa: F811
    values = inside_dates(eph, dates)
    t = TT(float(values[0]) if dates == 1 else values)
    for observer in (talvex.Observer(eph), talvex.Observer(eph, SITE)):
        with pytest.raises(talvex.UnknownBodyError, match="Earth"):
            getattr(observer, kind)(target, t)


@pytest.mark.parametrize("kind", ["astrometric", "virtual", "apparent"])
def test_the_engine_fails_the_earth_from_its_centre(eph, kind):  # noqa: F811
    from talvex._engine import body_places

    tt1 = inside_dates(eph, 3)
    ra, dec, dist, status = body_places(eph.native(), 3, talvex.observer._KINDS[kind][0], tt1,
                                        np.zeros(3), np.full(3, 69.184), None)
    assert (np.asarray(status) == 11).all()
    assert np.isnan(ra).all() and np.isnan(dec).all() and np.isnan(dist).all()


@pytest.mark.parametrize("kind", ["local", "topocentric"])
def test_the_earth_from_a_site_is_still_a_place(eph, kind):  # noqa: F811
    place = getattr(talvex.Observer(eph, SITE), kind)("earth", TT(inside_dates(eph, 3)[1]))
    assert place.ok
    # Seen from the ground the Earth's centre lies below: about the
    # declination opposite to the site's latitude, one Earth radius away.
    assert place.dec_deg == pytest.approx(-SITE.lat_deg, abs=0.5)
    assert place.dist_au == pytest.approx(6371.0 / 149597870.7, rel=0.01)
