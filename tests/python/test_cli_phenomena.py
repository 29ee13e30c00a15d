# SPDX-License-Identifier: MIT
"""talvex events with the phenomena, eclipses and occultations: the rows
are the library's events, with their details and contacts."""
import json

import pytest
from cli_support import assert_one_line_error, run

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")


def events(de440_path, *args):
    result = run("events", *args, "--ephemeris", de440_path, "--format", "json", check=True)
    return json.loads(result.stdout)["events"]


def test_planetary_phenomena_of_the_planets_named(de440_path):
    rows = events(de440_path, "jupiter", "venus", "--kinds",
                  "opposition,conjunction,greatest_elongation_east", "--start", "2026-01-01",
                  "--stop", "2027-01-01")
    found = [(r["body"], r["event"], r["state"], r["utc"][:10]) for r in rows]
    assert ("jupiter", "opposition", "crossing", "2026-01-10") in found
    assert ("venus", "greatest_elongation_east", "crossing", "2026-08-15") in found
    assert ("venus", "conjunction", "inferior", "2026-10-24") in found
    assert {r["body"] for r in rows} == {"jupiter", "venus"}
    opposition = next(r for r in rows if r["event"] == "opposition")
    assert opposition["details"]["constellation"] == "Gem"
    assert opposition["alt_deg"] is None


def test_eclipses_carry_type_contacts_and_the_view_from_the_site(de440_path):
    rows = events(de440_path, "--kinds", "lunar_eclipse,solar_eclipse", "--site", "Paris",
                  "--start", "2026-01-01", "--stop", "2027-01-01")
    kinds = [(r["event"], r["state"], r["utc"][:10]) for r in rows]
    assert kinds == [("solar_eclipse", "annular", "2026-02-17"),
                     ("lunar_eclipse", "total", "2026-03-03"),
                     ("solar_eclipse", "total", "2026-08-12"),
                     ("lunar_eclipse", "partial", "2026-08-28")]
    total_moon = rows[1]["details"]
    assert set(total_moon) >= {"P1_utc", "U1_utc", "U2_utc", "U3_utc", "U4_utc", "P4_utc",
                               "umbral_magnitude", "gamma"}
    august = rows[2]["details"]
    assert august["local_type"] == "partial" and 0.9 < august["local_magnitude"] < 1.0
    assert august["local_C1_utc"] < august["local_max_utc"] < august["local_C4_utc"]
    assert rows[0]["details"]["local_type"] is None  # the February one is Antarctic


def test_occultations_seen_from_the_site(de440_path):
    rows = events(de440_path, "--kinds", "occultation", "--site", "Paris", "--start",
                  "2026-01-01", "--stop", "2026-01-08")
    assert rows and all(r["event"] == "occultation" for r in rows)
    for r in rows:
        d = r["details"]
        assert max(d["disappearance_moon_alt_deg"], d["reappearance_moon_alt_deg"]) > 0.0
        assert d["disappearance_utc"] < d["reappearance_utc"]
    assert "κ Gem" in {r["details"]["other"] for r in rows}


def test_an_unknown_kind_is_one_line(de440_path):
    assert_one_line_error(run("events", "--kinds", "eclipse", "--start", "2026-01-01",
                              "--stop", "2026-02-01", "--ephemeris", de440_path),
                          "lunar_eclipse")
