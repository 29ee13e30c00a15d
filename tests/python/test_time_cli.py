# SPDX-License-Identifier: MIT
"""The command line's time scales: ``talvex sky`` turns its topocentric
places into altitudes and azimuths with UT1 and the pole of the IERS data,
as an independent computation from astropy's IERS interpolation and ERFA's
sidereal time and polar-motion matrix finds them; the overrides and dates
before 1972."""
import json
import math
import re

import numpy as np
import pytest

from cli_support import TT_MINUS_UTC_2017_ON, run

astropy_time = pytest.importorskip("astropy.time")
iers = pytest.importorskip("astropy.utils.iers")
iers_data = pytest.importorskip("astropy_iers_data")
erfa = pytest.importorskip("erfa")

DATE = "2026-12-20T21:00:00"
GREENWICH_LAT_DEG, GREENWICH_LON_DEG = 51.4779, 0.0
MAS_DEG = 1.0 / 3.6e6


@pytest.fixture(scope="module")
def finals():
    """astropy's reading of the Rapid Service file finals2000A.all from
    astropy-iers-data (the series this date falls in: past the C04 series)."""
    return iers.IERS_A.open(iers_data.IERS_A_FILE)


def finals_kind(finals, t):
    """measured or predicted, as finals2000A flags the samples around ``t``."""
    k = np.searchsorted(finals["MJD"].value, t.mjd, side="right")
    flags = set(finals["UT1Flag_A"][k - 1:k + 1]) | set(finals["PolPMFlag_A"][k - 1:k + 1])
    return "predicted" if "P" in flags else "measured"


def sky(ephemeris_dir, *extra):
    result = run("sky", "--date", DATE, "--format", "json", "--all", "--refraction", "none",
                 "--stars", "/usr/share/aa/star.cat", "--ephemeris", ephemeris_dir / "JPLEPH",
                 *extra, check=True)
    return json.loads(result.stdout)


def horizon_by_erfa(ra_h, dec_deg, ut1, x_arcsec, y_arcsec):
    """Altitude and azimuth (degrees) of a place on the true equator and
    equinox of date: Greenwich apparent sidereal time erfa.gst94 at UT1,
    the pole by erfa.pom00 (s' = 0), the local frame of the site."""
    gst = erfa.gst94(ut1.jd1, ut1.jd2)
    ra, dec = math.radians(ra_h * 15.0), math.radians(dec_deg)
    p = np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])
    rpom = erfa.pom00(math.radians(x_arcsec / 3600), math.radians(y_arcsec / 3600), 0.0)
    terrestrial = rpom @ erfa.rz(gst, np.eye(3)) @ p
    lat, lon = math.radians(GREENWICH_LAT_DEG), math.radians(GREENWICH_LON_DEG)
    zenith = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    north = np.array([-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon),
                      math.cos(lat)])
    east = np.array([-math.sin(lon), math.cos(lon), 0.0])
    alt = math.degrees(math.asin(terrestrial @ zenith))
    az = math.degrees(math.atan2(terrestrial @ east, terrestrial @ north)) % 360.0
    return alt, az


def test_sky_uses_ut1_and_the_pole_of_the_iers_data(ephemeris_dir, finals):
    document = sky(ephemeris_dir, "--model", "classical")
    instant = document["instant"]
    t = astropy_time.Time(DATE, scale="utc")
    dut1 = float(finals.ut1_utc(t.jd1, t.jd2).to_value("s"))
    x, y = (float(v.to_value("arcsec")) for v in finals.pm_xy(t.jd1, t.jd2))
    # The values used are those of the file, interpolated as astropy does.
    assert instant["dut1_s"] == pytest.approx(dut1, abs=1e-6)
    assert (instant["polar_x_arcsec"], instant["polar_y_arcsec"]) == pytest.approx((x, y), abs=1e-7)
    assert instant["delta_t_s"] == pytest.approx(TT_MINUS_UTC_2017_ON - dut1, abs=1e-6)
    assert instant["eop_source"] == finals_kind(finals, t)
    t.delta_ut1_utc = dut1
    ut1 = t.ut1
    worst_mas = 0.0
    for body in document["bodies"]:
        alt, az = horizon_by_erfa(body["ra_h"], body["dec_deg"], ut1, x, y)
        d_az = ((body["az_deg"] - az + 180.0) % 360.0 - 180.0) * math.cos(math.radians(alt))
        worst_mas = max(worst_mas, abs(body["alt_deg"] - alt) / MAS_DEG, abs(d_az) / MAS_DEG)
    # The library's UT1 is one double (TT JD - Delta T / 86400): 20 us, 0.3 mas.
    assert worst_mas <= 1.0, f"worst difference {worst_mas:.3f} mas"


def test_listing_header_shows_the_dut1_in_force(ephemeris_dir, finals):
    header = run("sky", "--date", DATE, "--ephemeris", ephemeris_dir / "JPLEPH",
                 check=True).stdout.splitlines()[0]
    t = astropy_time.Time(DATE, scale="utc")
    dut1 = float(finals.ut1_utc(t.jd1, t.jd2).to_value("s"))
    assert f"DUT1 {dut1:+.4f} s" in header
    assert f"({finals_kind(finals, t)})" in header and " ± " in header
    shown = re.search(r"ΔT (\d+\.\d+) s", header)
    assert shown and float(shown.group(1)) == pytest.approx(TT_MINUS_UTC_2017_ON - dut1, abs=1e-4)


def test_overrides_reach_the_horizon_computation(ephemeris_dir):
    """--dut1, --polar-motion and --delta-t each replace the IERS value; with
    refraction off the altitudes and azimuths follow ERFA's at those values."""
    document = sky(ephemeris_dir, "--dut1", "0.3", "--polar-motion", "0.5", "-0.25", "--model",
                   "classical")
    instant = document["instant"]
    assert instant["eop_source"] == "given" and instant["dut1_s"] == 0.3
    assert (instant["polar_x_arcsec"], instant["polar_y_arcsec"]) == (0.5, -0.25)
    t = astropy_time.Time(DATE, scale="utc")
    t.delta_ut1_utc = 0.3
    for body in document["bodies"][:5]:
        alt, az = horizon_by_erfa(body["ra_h"], body["dec_deg"], t.ut1, 0.5, -0.25)
        assert body["alt_deg"] == pytest.approx(alt, abs=MAS_DEG)
    fixed = sky(ephemeris_dir, "--delta-t", "70.5")["instant"]
    assert fixed["delta_t_s"] == 70.5 and fixed["eop_source"] == "given"
    assert fixed["tt_jd"] == 2461395.375  # the date read as TT, UTC 69.184 s before it
    assert fixed["utc"] == "2026-12-20T20:58:50.816Z"


def test_eop_none_gives_ut1_equal_to_utc_and_no_pole(ephemeris_dir):
    instant = sky(ephemeris_dir, "--eop", "none")["instant"]
    assert instant["delta_t_s"] == pytest.approx(TT_MINUS_UTC_2017_ON, abs=1e-12)
    assert (instant["dut1_s"], instant["polar_x_arcsec"], instant["polar_y_arcsec"]) == (0, 0, 0)
    assert instant["eop_source"] == "none"


@pytest.mark.parametrize("date, source, dut1_known", [
    ("1965-06-01T00:00:00", "measured", True),    # C04 series, offset-rate UTC
    ("1961-06-01T00:00:00", "model", True),       # UTC but no series yet
    ("1960-06-01T00:00:00", "model", False),      # no UTC: the date is UT1
])
def test_dates_before_1972_need_no_explicit_scales(ephemeris_dir, date, source, dut1_known):
    result = run("sky", "--date", date, "--format", "json", "--ephemeris",
                 ephemeris_dir / "JPLEPH", check=True)
    instant = json.loads(result.stdout)["instant"]
    assert instant["eop_source"] == source and (instant["dut1_s"] is not None) == dut1_known
    # Delta T in 1960-1965 was 33-36 s (IERS C04 and Espenak & Meeus alike).
    assert 33.0 < instant["delta_t_s"] < 36.5 and instant["delta_t_sigma_s"] > 0
    header = run("sky", "--date", date, "--ephemeris", ephemeris_dir / "JPLEPH",
                 check=True).stdout.splitlines()[0]
    assert f"({source})" in header and (header.startswith(date + "Z") == dut1_known)


def test_table_takes_delta_t_and_keeps_sub_second_dates(ephemeris_dir):
    rows = run("table", "mars", "--start", "2026-12-20T21:00:00.25", "--stop",
               "2026-12-20T21:00:02.25", "--step", "1s", "--format", "csv",
               "--ephemeris", ephemeris_dir / "JPLEPH", check=True).stdout.splitlines()
    assert [r.split(",")[0] for r in rows[1:]] == [
        "2026-12-20T21:00:00.25Z", "2026-12-20T21:00:01.25Z", "2026-12-20T21:00:02.25Z"]
    tt = [float(r.split(",")[1]) for r in rows[1:]]
    assert tt[0] == pytest.approx(2461395.375 + (0.25 + TT_MINUS_UTC_2017_ON) / 86400, abs=1e-9)
    fixed = run("table", "mars", "--start", "1700-01-01", "--stop", "1700-01-02", "--format",
                "csv", "--delta-t", "10", "--ephemeris", ephemeris_dir / "JPLEPH")
    if fixed.returncode == 0:  # the file reaches 1700 (DE405 from 1600, DE440)
        assert fixed.stdout.splitlines()[1].startswith("1700-01-01T00:00:00 TT,2341972.5,")
    else:
        assert "outside the ephemeris file" in fixed.stderr


def test_missing_iers_files_give_one_warning(ephemeris_dir, tmp_path):
    result = run("sky", "--date", DATE, "--format", "json", "--ephemeris", ephemeris_dir / "JPLEPH",
                 env={"TALVEX_IERS_DIR": str(tmp_path)})
    assert result.returncode == 0
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("talvex: warning: no IERS Earth orientation")
    assert json.loads(result.stdout)["instant"]["eop_source"] == "none"
