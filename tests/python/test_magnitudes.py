# SPDX-License-Identifier: MIT
"""Planet magnitudes and illuminated fractions: the formulas against the
worked values published with them, and the sky listing's values against
the same formulas fed with an independent geometry."""
import json
import math

import numpy as np
import pytest

from cli_support import run
from talvex import magnitudes

# The test cases of the Ap_Mag program published with Mallama & Hilton
# (2018, Astronomy and Computing 25, 10): heliocentric distance r (AU),
# observer distance delta (AU), phase angle (deg), the extra arguments of
# the planet's curve, and the magnitude Ap_Mag printed. Copied from their
# reproduction in Skyfield's tests (skyfield/tests/test_magnitudes_raw.py).
# Ap_Mag applies Mars' orbital and rotational corrections, which these
# formulas leave out: Mars is held to 0.1 mag, the others to the printed
# 0.0005.
WORKED = [
    ("mercury", (0.310295423552, 1.32182643625754, 1.1677), -2.477, 5e-4),
    ("mercury", (0.413629222334, 0.92644808718613, 90.1662), 0.181, 5e-4),
    ("mercury", (0.448947624811, 0.56004973217883, 178.7284), 7.167, 5e-4),
    ("venus", (0.722722540169, 1.71607489554051, 1.3232), -3.917, 5e-4),
    ("venus", (0.721480714554, 0.37762511206278, 124.1348), -4.916, 5e-4),
    ("venus", (0.726166592736, 0.28889582420642, 179.1845), -3.090, 5e-4),
    ("mars", (1.381191244505, 0.37274381097911, 4.8948), -2.862, 0.1),
    ("mars", (1.664150453905, 2.58995164518460, 11.5877), 1.788, 0.1),
    ("mars", (1.591952180003, 3.85882552272013, 167.9000), 8.977, 0.1),
    ("jupiter", (5.446231815414, 6.44985867459088, 0.2446), -1.667, 5e-4),
    ("jupiter", (4.957681473205, 3.95393078136013, 0.3431), -2.934, 5e-4),
    ("jupiter", (5.227587855371, 5.23501920009381, 147.0989), 0.790, 5e-4),
    ("saturn", (9.014989659493, 8.03160470546889, 0.1055, -26.224864126755417, -26.332275658328648, True), -0.552, 5e-4),
    ("saturn", (9.438629261423, 8.47601935508925, 1.8569, -8.016972372600742, -7.458535528992841, False), 0.567, 5e-4),
    ("saturn", (9.026035315474, 10.1321497654765, 169.8958, 29.097094546361053, -26.672903610681395, False), 5.206, 5e-4),
    ("uranus", (18.321003215845, 17.3229728525108, 0.0410, -20.29, -20.28), 5.381, 5e-4),
    ("uranus", (20.096361095266, 21.0888470145276, 0.0568, 1.02, 0.97), 6.025, 5e-4),
    ("uranus", (19.38003071775, 11.1884243801383, 161.7728, -71.16, 55.11), 8.318, 5e-4),
    ("neptune", (30.322109867761, 31.3091610098214, 0.0549, 1970.8963), 7.997, 5e-4),
    ("neptune", (30.207767693725, 29.8172370857530, 1.7741, 1990.3240), 7.827, 5e-4),
    ("neptune", (30.028181709541, 29.0158521665744, 0.0381, 2009.6299), 7.701, 5e-4),
    ("neptune", (29.94386311956, 0.00940968942251, 88.4363, 2018.1409), -8.296, 5e-4),
    ("neptune", (29.94363797622, 0.01582757185680, 176.9965, 2018.1831), -4.203, 5e-4),
]


@pytest.mark.parametrize("planet, arguments, printed, tolerance", WORKED)
def test_formulas_reproduce_the_published_worked_values(planet, arguments, printed, tolerance):
    assert float(getattr(magnitudes, planet)(*arguments)) == pytest.approx(printed, abs=tolerance)


def test_formulas_take_arrays():
    rows = [w for w in WORKED if w[0] == "venus"]
    columns = [np.array(c) for c in zip(*(w[1] for w in rows))]
    assert magnitudes.venus(*columns) == pytest.approx([w[2] for w in rows], abs=5e-4)


def test_saturn_rings_beyond_their_range_are_nan():
    # Ap_Mag's fourth Saturn case: the rings' formula does not reach 169.9 degrees
    assert math.isnan(magnitudes.saturn(9.026035315474, 10.1321497654765, 169.8958,
                                        29.097094546361053, -26.672903610681395, True))


# The rings' formula holds for openings to 27 degrees, the opening being the
# mean of the Sun's and the observer's latitudes (Mallama & Hilton 2018): the
# observer's latitude alone may pass 27 degrees (12 years between 2209 and
# 2607) without a jump of the magnitude.
@pytest.mark.parametrize("sun_lat, earth_lat, within", [
    (26.0, 27.2, True), (27.3, 26.5, True), (-26.0, -27.4, True), (26.9, 27.1, True),
    (27.2, 27.1, False), (-27.5, -26.9, False),
])
def test_saturn_rings_hold_to_a_mean_opening_of_27_degrees(sun_lat, earth_lat, within):
    got = float(magnitudes.saturn(9.5, 8.6, 3.0, sun_lat, earth_lat, True))
    assert math.isfinite(got) == within
    if within and abs(earth_lat) > 27.0:
        # continuous with the same geometry at a sub-Earth latitude below 27
        below = float(magnitudes.saturn(9.5, 8.6, 3.0, sun_lat, math.copysign(26.99, earth_lat), True))
        assert abs(got - below) < 0.01


@pytest.mark.parametrize("alpha, fraction", [(0.0, 1.0), (90.0, 0.5), (180.0, 0.0), (60.0, 0.75)])
def test_illuminated_fraction(alpha, fraction):
    assert magnitudes.illuminated_fraction(alpha) == pytest.approx(fraction, abs=1e-15)


# -- the listing -------------------------------------------------------------------------

DATE = "2021-10-04T00:00:00Z"
TT_JD = 2459491.5 + 69.184 / 86400  # TT - UTC = 69.184 s since 2017
PLAN94 = {"Mercury": 1, "Venus": 2, "Mars": 4, "Jupiter": 5, "Saturn": 6, "Uranus": 7, "Neptune": 8}
C_AU_PER_DAY = 173.1446326846693


@pytest.fixture(scope="module")
def listing(ephemeris_dir):
    result = run("sky", "--date", DATE, "--all", "--format", "json", "--ephemeris", ephemeris_dir,
                 check=True)
    return {b["name"]: b for b in json.loads(result.stdout)["bodies"]}


def erfa_geometry(name):
    """r, delta (AU) and phase angle (deg) from ERFA's planetary series
    (plan94, Simon et al. 1994) and Earth (epv00), light time included, and
    the J2000 vectors of the planet from the Earth and from the Sun."""
    import erfa

    earth_helio = erfa.epv00(TT_JD, 0.0)[0]["p"]
    lag = 0.0
    for _ in range(3):
        planet = erfa.plan94(TT_JD - lag, 0.0, PLAN94[name])["p"]
        body = planet - earth_helio
        lag = np.linalg.norm(body) / C_AU_PER_DAY
    r, delta = np.linalg.norm(planet), np.linalg.norm(body)
    alpha = math.degrees(math.acos(np.dot(body, planet) / (r * delta)))
    return r, delta, alpha, body, planet


@pytest.mark.parametrize("name", list(PLAN94))
def test_listed_magnitudes_follow_from_an_independent_geometry(listing, name):
    r, delta, alpha, body, planet = erfa_geometry(name)
    want = magnitudes.planet_magnitude(name, TT_JD, r, delta, alpha, body, planet)
    # plan94 places the outer planets to a few arcseconds: magnitudes to 0.005
    assert listing[name]["magnitude"] == pytest.approx(want, abs=5e-3)
    assert listing[name]["illuminated"] == pytest.approx(magnitudes.illuminated_fraction(alpha), abs=1e-3)


# Skyfield's magnitudes for this date from DE421 (skyfield/tests/test_magnitudes.py);
# its Mercury and Venus sit 0.02 and 0.03 mag from these formulas at its geometry.
SKYFIELD_2021_10_04 = {"Mercury": 2.393, "Venus": -4.278, "Mars": 1.592, "Jupiter": -2.693,
                       "Saturn": 0.508, "Uranus": 5.701, "Neptune": 7.690}


@pytest.mark.parametrize("name", list(SKYFIELD_2021_10_04))
def test_listed_magnitudes_agree_with_skyfield(listing, name):
    assert listing[name]["magnitude"] == pytest.approx(SKYFIELD_2021_10_04[name], abs=0.05)


def test_moon_phase_and_sun_magnitude(listing):
    import erfa

    earth_helio = erfa.epv00(TT_JD, 0.0)[0]["p"]
    moon = erfa.moon98(TT_JD, 0.0)["p"]
    sun = -earth_helio
    to_sun = sun - moon
    alpha = math.degrees(math.acos(np.dot(-moon, to_sun) / (np.linalg.norm(moon) * np.linalg.norm(to_sun))))
    # moon98 is good to about 10 arcsec: the fraction to 1e-4
    assert listing["Moon"]["illuminated"] == pytest.approx((1 + math.cos(math.radians(alpha))) / 2, abs=1e-3)
    assert listing["Moon"]["magnitude"] is None
    assert listing["Sun"]["magnitude"] == pytest.approx(-26.76 + 5 * math.log10(np.linalg.norm(sun)), abs=1e-4)


def test_table_and_csv_carry_magnitude_and_phase(ephemeris_dir, listing):
    text = run("sky", "--date", DATE, "--ephemeris", ephemeris_dir, check=True).stdout.splitlines()
    assert text[1].split()[-2:] == ["Mag", "Lit"]
    saturn = next(line for line in text if line.startswith("Saturn"))
    assert saturn.split()[-2] == f"{listing['Saturn']['magnitude']:.2f}"
    csv = run("sky", "--date", DATE, "--all", "--format", "csv", "--ephemeris", ephemeris_dir,
              check=True).stdout.splitlines()
    header = csv[0].split(",")
    moon = dict(zip(header, next(line for line in csv if line.startswith("Moon,")).split(",")))
    assert float(moon["illuminated"]) == listing["Moon"]["illuminated"]
