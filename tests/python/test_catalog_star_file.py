# SPDX-License-Identifier: MIT
"""A star file given with --stars: every star of it is read, or the
command refuses the line it cannot take, naming the file and the line.
The lines between the last numbered J2000.0 entry and a closing line of
dashes are a file's worked examples (Debian's star.cat ends so)."""
import pytest

from cli_support import assert_one_line_error, run
from talvex.data import bright_stars as stars

DATE = ["--date", "2026-12-20T21:00:00"]
SIRIUS = ("2000 06 45  8.871 -16 42 57.99  -3.847 -120.53  -7.6 0.3751  -1.46 "
          "alCMa(Sirius)       1591")
VEGA = ("2000 18 36 56.332  38 47  1.29   1.726  28.61  -13.9 0.1230  0.03 "
        "alLyr(Vega)         6930")
VEGA_NO_NUMBER = VEGA.rsplit(None, 1)[0]
AT_1950 = "1950 17 55 23.000   4 33 18.00  -5.0   1031.0 -107.8 0.548   9.54  Barnard"


@pytest.fixture
def eph(ephemeris_dir):
    return ["--ephemeris", str(ephemeris_dir / "JPLEPH")]


SOLAR_SYSTEM = {"Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus",
                "Neptune", "Pluto"}


def listed(result):
    """The stars the listing names (the bodies of the solar system left out)."""
    assert result.returncode == 0, result.stderr
    names = [line.split(",")[0] for line in result.stdout.splitlines()[1:]]
    return [n for n in names if n not in SOLAR_SYSTEM]


@pytest.mark.parametrize("lines, names", [
    ([SIRIUS, VEGA_NO_NUMBER], ["Sirius", "Vega"]),           # a line without a number is a star
    ([VEGA_NO_NUMBER, SIRIUS], ["Sirius", "Vega"]),
    ([SIRIUS, AT_1950, VEGA_NO_NUMBER, "------"], ["Sirius"]),  # worked examples, then dashes
])
def test_every_star_of_the_file_is_listed(eph, tmp_path, lines, names):
    catalog = tmp_path / "stars.cat"
    catalog.write_text("\n".join(lines) + "\n")
    result = run("sky", *DATE, "--stars", catalog, "--all", "--format", "csv", *eph)
    assert sorted(listed(result)) == names


@pytest.mark.parametrize("lines, line_number", [
    ([SIRIUS, AT_1950, VEGA], 2),          # another epoch among the stars
    ([AT_1950], 1),
    ([SIRIUS, AT_1950], 2),                # no closing dashes: not an example
])
def test_an_entry_at_another_epoch_is_refused_by_line(eph, tmp_path, lines, line_number):
    catalog = tmp_path / "stars.cat"
    catalog.write_text("\n".join(lines) + "\n")
    result = run("sky", *DATE, "--stars", catalog, *eph)
    assert_one_line_error(result, f"{catalog}:{line_number}: not a star-catalog line",
                          "epoch 1950")


def test_debians_file_keeps_its_stars_and_leaves_its_examples_out():
    names = [s.name for s in stars.load()]
    assert len(names) == 60 and names.count("Rigil Kentaurus") <= 1
    assert "Barnard" not in names and "AA_page_B40" not in names
