# SPDX-License-Identifier: MIT
"""Catalog entries carried to J2000.0 keep the radial velocity that the
change of epoch creates: a star's straight, uniform space motion turns
part of its transverse motion into radial motion, which matters over
centuries for the nearby fast stars. ERFA's eraPmsafe (the same space
motion, from the original epoch straight to the far date) is the oracle."""
import math

import numpy as np
import pytest

from talvex.data import hipparcos

erfa = pytest.importorskip("erfa")

MAS = math.pi / 180 / 3600e3
HIPPARCOS_EPOCH_JD = 2448349.0625
J2000_JD = 2451545.0
FAR_JD = J2000_JD + 625 * 365.25  # 2625
# Groombridge 1830, 61 Cyg A, alpha Cen A: the fast nearby stars
FAST_STARS = [57939, 104214, 71683]


def far_place(ra_rad, dec_rad, pm_ra_rad_yr, pm_dec_rad_yr, plx_arcsec, rv_km_s, from_jd):
    ra, dec, *_ = erfa.pmsafe(ra_rad, dec_rad, pm_ra_rad_yr, pm_dec_rad_yr, plx_arcsec, rv_km_s,
                              from_jd, 0.0, FAR_JD, 0.0)
    return ra, dec


def separation_mas(a, b):
    return erfa.seps(a[0], a[1], b[0], b[1]) / MAS


def entry_far_place(entry, rv_km_s):
    """ERFA's place in 2625 of a J2000.0 catalog entry (catalog units)."""
    dec = math.radians(entry.dec_deg)
    return far_place(math.radians(entry.ra_h * 15), dec,
                     math.radians(entry.promora * 15 / 3600 / 100), math.radians(
                         entry.promodec / 3600 / 100), entry.parallax, rv_km_s, J2000_JD)


@pytest.mark.skipif(not hipparcos.available(), reason="the Hipparcos catalogue is not installed")
@pytest.mark.parametrize("hip", FAST_STARS)
def test_catalogue_entries_keep_the_radial_velocity_of_the_epoch_change(hip):
    a = hipparcos.read_hip2(hipparcos.hip2_path(), {hip})
    k = 0
    direct = far_place(a.ra_rad[k], a.dec_rad[k], a.pmra_mas_yr[k] * MAS / math.cos(a.dec_rad[k]),
                       a.pmdec_mas_yr[k] * MAS, a.plx_mas[k] / 1000, 0.0, HIPPARCOS_EPOCH_JD)
    entry = hipparcos.star(hip)
    assert separation_mas(entry_far_place(entry, entry.radialvelocity), direct) < 0.01
    if hip == 57939:  # without that radial velocity the entry is off by tens of mas
        assert separation_mas(entry_far_place(entry, 0.0), direct) > 20


@pytest.mark.parametrize("rv", [0.0, -98.0])
def test_a_star_given_at_another_epoch_keeps_its_radial_velocity_too(rv):
    # Groombridge 1830 as Hipparcos gives it (van Leeuwen 2007), typed as --star takes it
    ra_deg, dec_deg, pmra, pmdec, plx = 178.2446, 37.7187, 4003.69, -5813.00, 109.99
    text = (f"{ra_deg / 15} {dec_deg} pmra={pmra} pmdec={pmdec} plx={plx} rv={rv} "
            "epoch=1991.25")
    entry = hipparcos.parse_coordinates(text)
    dec = math.radians(dec_deg)
    direct = far_place(math.radians(ra_deg), dec, pmra * MAS / math.cos(dec), pmdec * MAS,
                       plx / 1000, rv, HIPPARCOS_EPOCH_JD)
    # ERFA's space motion allows for light time, the engine's does not: with a radial
    # velocity of -98 km/s they part by 0.14 mas in 625 years (measured); the lost
    # radial velocity of the epoch change is 28 mas
    tolerance_mas = 0.01 if rv == 0.0 else 0.3
    assert separation_mas(entry_far_place(entry, entry.radialvelocity), direct) < tolerance_mas
    assert entry.radialvelocity != rv  # the epoch change made its own contribution
    assert np.isfinite([entry.ra_h, entry.dec_deg, entry.promora, entry.promodec]).all()
