# SPDX-License-Identifier: MIT
"""Earth satellites on the all-sky chart, from Debian gpredict's real TLEs:
a marker for each satellite above the horizon and none below, sunlit ones
bright and those in the Earth's shadow dim, their labels ranked after the
planets and capped, the legend, and ``talvex sky --tle --chart``."""
import json
import math
import pathlib
import re

import pytest
import talvex
from cli_support import run
from talvex import chart, satellites
from talvex.cli import sky as skyview
from talvex.sky import Entry

matplotlib = pytest.importorskip("matplotlib")
from matplotlib.colors import to_hex

GPREDICT = pathlib.Path("/usr/share/gpredict/data/satdata/satellites.dat")
pytestmark = pytest.mark.skipif(not GPREDICT.is_file(), reason="Debian's gpredict is not installed")

# Paris on the evening of 2018-01-21, when the catalogue's elements are
# fresh: about a hundred satellites up, a few of them in the Earth's shadow.
UTC = (2018, 1, 21, 18, 0, 0)


@pytest.fixture(scope="module")
def rows(de440):
    """Every satellite of the catalogue with a place at UTC, above the
    horizon or below it, as the rows of ``talvex sky --tle``."""
    sats = satellites.load_tle(GPREDICT)
    ts = talvex.timescale(dut1_s=0.21, polar_motion_arcsec=(0.05, 0.28))
    view = talvex.Observer(de440, talvex.Site(48.85, 2.35, 35.0)).satellites(sats, ts.utc(*UTC))
    out = []
    for i in range(len(sats)):
        if view.status[i, 0] != 0:
            continue
        mag = float(view.magnitude[i, 0])
        out.append({"name": str(sats.names[i]), "number": int(sats.numbers[i]),
                    "alt_deg": float(view.alt_deg[i, 0]), "az_deg": float(view.az_deg[i, 0]),
                    "range_km": float(view.range_km[i, 0]), "ra_h": float(view.ra_h[i, 0]),
                    "dec_deg": float(view.dec_deg[i, 0]), "sunlit": bool(view.sunlit[i, 0]),
                    "magnitude": None if math.isnan(mag) else mag})
    return out


@pytest.fixture(scope="module")
def drawn(rows):
    """The chart of the Moon, a planet, Sirius and every satellite of
    ``rows`` (with ``show_below``, which must still leave out the satellites
    below the horizon): the figure, the entries, and the satellite markers
    by name."""
    others = [Entry("Moon", "moon", 0, 0, 0.0025, 40.0, 230.0, -11.0, 0.3),
              Entry("Jupiter", "planet", 0, 0, 5.0, -20.0, 110.0, -1.9),
              Entry("Sirius", "star", 6.75, -16.7, None, 10.0, 150.0, -1.46, hip=32349)]
    entries = skyview.satellite_entries(rows)
    sun = Entry("Sun", "sun", 0, 0, 1.0, -20.0, 280.0, -26.7)
    figure = chart.draw(others + entries, "satellites", sun=sun, show_below=True)
    ax = figure.axes[0]
    lines = {line.get_gid(): line for line in ax.get_lines()
             if (line.get_gid() or "").startswith("body-")}
    yield figure, entries, lines
    import matplotlib.pyplot as plt
    plt.close(figure)


def test_a_marker_for_each_satellite_above_the_horizon_and_none_below(drawn):
    _, entries, lines = drawn
    up = {f"body-{chart.element_id(e.name)}" for e in entries if e.alt_deg > 0.0}
    below = {f"body-{chart.element_id(e.name)}" for e in entries if e.alt_deg <= 0.0}
    assert len(up) > 50 and len(below) > 500
    assert up <= set(lines) and not below & set(lines)
    # the other bodies below the horizon are still drawn with show_below
    assert "body-Jupiter" in lines


def test_sunlit_satellites_bright_and_those_in_shadow_dim(drawn):
    _, entries, lines = drawn
    up = [e for e in entries if e.alt_deg > 0.0]
    lit = [lines[f"body-{chart.element_id(e.name)}"] for e in up if e.sunlit]
    dark = [lines[f"body-{chart.element_id(e.name)}"] for e in up if not e.sunlit]
    assert lit and dark
    assert {line.get_marker() for line in lit + dark} == {"D"}  # not the round marker of a body
    assert {(to_hex(line.get_markerfacecolor()), line.get_alpha()) for line in lit} == {
        (to_hex(chart._SATELLITE_LIT), 1.0)}
    for line in dark:
        assert to_hex(line.get_markerfacecolor()) == to_hex(chart._SATELLITE_DARK)
        assert line.get_alpha() < 1.0 and line.get_markersize() < lit[0].get_markersize()


def test_satellite_labels_come_after_the_planets_capped_and_without_leaders(drawn):
    figure, entries, _ = drawn
    ax = figure.axes[0]
    names = {t.get_gid()[6:] for t in ax.texts if (t.get_gid() or "").startswith("label-")}
    satellite_ids = {chart.element_id(e.name) for e in entries}
    labelled = names & satellite_ids
    assert 3 <= len(labelled) <= chart.SATELLITE_LABELS
    assert {"Moon", "Jupiter", "Sirius"} <= names
    assert not [a for a in figure.artists if (a.get_gid() or "")[7:] in satellite_ids]


def test_with_room_for_all_the_labels_go_to_the_highest_satellites():
    # 20 satellites spread round the sky, the higher ones to the north-west
    sats = [Entry(f"SAT {k}", "satellite", 0, 0, 3e-6, 10.0 + 2.5 * k, 18.0 * k, None,
                  sunlit=k != 19) for k in range(20)]
    figure = chart.draw(sats)
    try:
        names = {t.get_gid() for t in figure.axes[0].texts}
        # sunlit ones first (SAT 19, the highest, is in shadow), then the highest
        assert {f"label-SAT_{k}" for k in range(20)} & names == {
            f"label-SAT_{k}" for k in range(19 - chart.SATELLITE_LABELS, 19)}
    finally:
        import matplotlib.pyplot as plt
        plt.close(figure)


def test_the_legend_shows_a_satellite_sunlit_and_in_shadow_only_with_satellites(drawn):
    figure, _, _ = drawn
    plain = chart.draw([Entry("Sirius", "star", 6.75, -16.7, None, 30.0, 150.0, -1.46)])
    try:
        for fig, expected in ((figure, True), (plain, False)):
            legend = next(a for a in fig.axes if a.get_gid() == "legend")
            gids = {line.get_gid() for line in legend.get_lines()}
            assert ({"legend-satellite", "legend-satellite-shadow"} <= gids) == expected
            assert "legend-planet" in gids
    finally:
        import matplotlib.pyplot as plt
        plt.close(plain)


@pytest.mark.parametrize("sun_alt, magnitude, shown", [
    (20.0, 4.0, False),   # by day only what outshines the sky
    (20.0, None, True),   # no magnitude in the catalogue: always marked
    (-30.0, 4.0, True),
])
def test_satellites_obey_the_skys_limit_or_are_counted_below_the_disc(sun_alt, magnitude, shown):
    sun = Entry("Sun", "sun", 0, 0, 1.0, sun_alt, 180.0, -26.7)
    sats = [Entry(f"SAT {k}", "satellite", 0, 0, 3e-6, 20.0 + 10 * k, 40.0 * k, magnitude,
                  sunlit=True) for k in range(3)]
    figure = chart.draw([sun] + sats)
    try:
        gids = {line.get_gid() for line in figure.axes[0].get_lines()}
        assert ({f"body-SAT_{k}" for k in range(3)} <= gids) == shown
        assert bool({f"body-SAT_{k}" for k in range(3)} & gids) == shown
        note = next((t for t in figure.texts if t.get_gid() == "hidden-bodies"), None)
        hidden = note is not None and "3 satellites" in " ".join(note.get_text().split())
        assert hidden == (not shown)
    finally:
        import matplotlib.pyplot as plt
        plt.close(figure)


def test_names_a_catalogue_repeats_carry_their_numbers():
    row = {"ra_h": 1.0, "dec_deg": 2.0, "range_km": 2000.0, "alt_deg": 30.0, "az_deg": 90.0,
           "magnitude": None, "sunlit": True}
    entries = skyview.satellite_entries([{**row, "name": "SL-16 R/B", "number": 24298},
                                         {**row, "name": "SL-16 R/B", "number": 25861},
                                         {**row, "name": "GPS BIIF-3  (PRN 24)", "number": 38833}])
    assert [e.name for e in entries] == ["SL-16 R/B #24298", "SL-16 R/B #25861",
                                         "GPS BIIF-3 (PRN 24)"]
    assert entries[0].dist_au == pytest.approx(2000.0 / 149597870.7)


def test_sky_tle_chart_marks_every_listed_satellite(de440_path, tmp_path):
    svg = tmp_path / "sky.svg"
    result = run("sky", "--tle", GPREDICT, "--date", "2018-01-21T18:00:00Z", "--lat", "48.85",
                 "--lon", "2.35", "--format", "json", "--chart", svg, "--ephemeris", de440_path)
    assert result.returncode == 0, result.stderr
    listed = json.loads(result.stdout)["satellites"]
    text = svg.read_text()
    marked = [e.name for e in skyview.satellite_entries(listed)]
    assert len(marked) > 50
    assert all(f'id="body-{chart.element_id(name)}"' in text for name in marked)
    ids = re.findall(r'\bid="([^"]*)"', text)
    assert len(ids) == len(set(ids))  # the catalogue's repeated names included
    assert 'id="legend-satellite"' in text
