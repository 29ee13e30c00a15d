# SPDX-License-Identifier: MIT
"""One Site and one time record (Moment) for the library, the catalogs and
the command line."""
import math
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

import talvex
from talvex import TalvexError, catalog_places, observer, places, sites
from talvex.moment import Moment


def test_one_site_class_everywhere():
    assert talvex.Site is observer.Site is places.Site is sites.Site


def test_documented_signature_and_defaults():
    site = talvex.Site(52.37, 4.89)
    assert (site.height_m, site.temperature_C, site.pressure_mbar) == (0.0, 10.0, 1010.0)
    assert (site.humidity, site.wavelength_um) == (0.5, 0.55)
    assert talvex.Site(1.0, 2.0, 3.0, 4.0, 5.0).as_tuple() == (1.0, 2.0, 3.0, 4.0, 5.0)
    assert pickle.loads(pickle.dumps(site)) == site


@pytest.mark.parametrize("kwargs, needle", [
    ({"lat_deg": 90.5, "lon_deg": 0.0}, "lies outside -90 to 90"),
    ({"lat_deg": math.nan, "lon_deg": 0.0}, "lat_deg must be finite"),
    ({"lat_deg": 0.0, "lon_deg": 0.0, "temperature_C": math.inf}, "temperature_C must be finite"),
    ({"lat_deg": 0.0, "lon_deg": 0.0, "humidity": math.nan}, "humidity must be finite"),
])
def test_construction_refuses(kwargs, needle):
    with pytest.raises(ValueError, match=needle):
        talvex.Site(**kwargs)


# One value out of its range at a time, and the ends of each range.
@pytest.mark.parametrize("field, bad, edge", [
    ("lon_deg", 400.0, 360.0), ("lon_deg", -180.5, -180.0),
    ("height_m", -501.0, -500.0), ("height_m", 1e5 + 1, 1e5),
    ("temperature_C", 500.0, 60.0), ("temperature_C", -91.0, -90.0),
    ("pressure_mbar", -1.0, 0.0), ("pressure_mbar", 1201.0, 1200.0),
    ("humidity", 1.1, 1.0), ("humidity", -0.1, 0.0),
    ("wavelength_um", 0.0, 0.1), ("wavelength_um", 2e6, 1e6),
])
def test_check_names_the_value_out_of_range(field, bad, edge):
    good = talvex.Site(**{"lat_deg": 10.0, "lon_deg": 20.0, field: edge})
    assert good.check() is good
    site = talvex.Site(**{"lat_deg": 10.0, "lon_deg": 20.0, field: bad})
    value = re.escape(f"{bad:g}")
    with pytest.raises(TalvexError, match=rf"^{field} {value} is out of range: give "):
        site.check()
    with pytest.raises(TalvexError, match=rf"^--opt {value} is out of range"):
        site.check({field: "--opt"})


def test_values_are_checked_before_a_site_exists():
    # The command line checks what it was given, so a latitude of 91 gets
    # the same one-line message as a longitude of 400.
    with pytest.raises(TalvexError, match=r"^--lat 91 is out of range: give -90 to 90"):
        sites.check_site_values({"lat_deg": 91.0, "lon_deg": 0.0}, {"lat_deg": "--lat"})
    with pytest.raises(TalvexError, match=r"^lon_deg nan is out of range"):
        sites.check_site_values({"lat_deg": 0.0, "lon_deg": math.nan})


def test_greenwich_is_the_named_observatory():
    g = sites.find("Greenwich")
    assert (sites.GREENWICH.lat_deg, sites.GREENWICH.lon_deg, sites.GREENWICH.height_m) == (
        g.lat_deg, g.lon_deg, g.height_m)


@pytest.mark.parametrize("module", ["talvex.sites", "talvex.moment"])
def test_no_numpy_at_import(module):
    code = f"import sys, talvex, {module}; talvex.Site(1.0, 2.0); print('numpy' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert out.strip() == "False"


def test_one_time_record():
    assert places.Moment is Moment
    assert not hasattr(catalog_places, "Instant")


def test_moment_of_a_time_takes_its_five_numbers(ts):
    t = ts.utc(2026, 12, 21, 10, 30, 15.25)
    m = Moment.of(t)
    assert (m.tt1, m.tt2, m.delta_t_s, m.polar_x_arcsec, m.polar_y_arcsec) == (
        float(t.tt1), float(t.tt2), float(t.delta_t_s), float(t.polar_x_arcsec),
        float(t.polar_y_arcsec))
    assert all(type(v) is float for v in (m.tt1, m.tt2, m.delta_t_s))
    assert Moment.of(m) is m


@pytest.mark.parametrize("value, error", [
    (np.array([2461395.5]), ValueError), ("2026-12-21", TypeError), (2461395.5, TypeError)])
def test_moment_of_refuses(ts, value, error):
    t = ts.tt_jd(value) if isinstance(value, np.ndarray) else value
    with pytest.raises(error):
        Moment.of(t)


def test_places_at_a_moment_are_those_at_its_time(ts, in_ephemeris_dir):
    # The same numbers give the same places, bit for bit, from a Time or its
    # Moment, for a site's topocentric place and the horizon.
    eph = talvex.load(in_ephemeris_dir / "JPLEPH")
    obs = talvex.Observer(eph, talvex.Site(48.85, 2.35, 35.0, 5.0, 990.0))
    t = ts.utc(2000, 3, 20, 22, 15)
    by_time, by_moment = (obs.topocentric("mars", x) for x in (t, Moment.of(t)))
    assert (by_time.ra_h, by_time.dec_deg, by_time.dist_au) == (
        by_moment.ra_h, by_moment.dec_deg, by_moment.dist_au)
    assert obs.altaz(by_time, "site").alt_deg == obs.altaz(by_moment, "site").alt_deg
    eph.close()
