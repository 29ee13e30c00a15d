# SPDX-License-Identifier: MIT
"""Refusals whose advice must itself be taken: the dates an ephemeris
covers as the events command names them, and the Earth as a body."""
import re

import pytest

from cli_support import assert_one_line_error, run


@pytest.fixture(scope="module")
def de440(ephemeris_dir):
    import pathlib

    path = pathlib.Path(ephemeris_dir) / "de440" / "JPLEPH"
    if not path.is_file():
        pytest.skip(f"needs the DE440 file {path}")
    return path


@pytest.mark.parametrize("start, stop", [("1550-01-01", "1550-01-20"),
                                         ("2650-01-10", "2650-02-01")])
def test_the_dates_events_advises_are_taken(de440, start, stop):
    refused = run("events", "moon", "--start", start, "--stop", stop, "--ephemeris", de440)
    assert_one_line_error(refused, "is not inside the ephemeris")
    first, last = re.search(r"give dates from (\S+) to (\S+)", refused.stderr).groups()
    # the advised dates themselves, at each end
    for span in ((first, f"{first}T12:00"), (f"{last}T00:00", f"{last}T00:00:01")):
        result = run("events", "moon", "--start", span[0], "--stop", span[1],
                     "--ephemeris", de440)
        assert result.returncode == 0, (span, result.stderr)


@pytest.mark.parametrize("command", [["table", "earth", "--start", "2026-01-01", "--stop",
                                      "2026-01-02"],
                                     ["table", "Earth", "--start", "2026-01-01", "--stop",
                                      "2026-01-02", "--stars", "/usr/share/aa/star.cat"]])
def test_the_earth_is_not_taken_for_a_star(ephemeris_dir, command):
    result = run(*command, "--ephemeris", ephemeris_dir)
    assert_one_line_error(result, "the Earth is the observer's own body")
    assert "did you mean" not in result.stderr
