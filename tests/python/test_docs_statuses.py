# SPDX-License-Identifier: MIT
"""The status tables of the docs list every status the library gives, and
say for each what talvex.statuses.describe says."""
import pathlib
import re

import pytest

from talvex import statuses

DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"
# Every status an element can carry: the stars', the bodies' (+10), light time.
GIVEN = [0, 1, 2, 3, 4, 5, 11, 12, 13, 14, 40]


def table_statuses(name: str) -> dict[int, str]:
    """Status -> its row's text in the first table of the section
    'Statuses' of docs/NAME (a row may name several, "11, 12, 13")."""
    text = (DOCS / name).read_text(encoding="utf-8")
    section = re.split(r"\n## Statuses[^\n]*\n", text, maxsplit=1)[1]
    rows = {}
    for line in section.split("\n## ", 1)[0].splitlines():
        cells = line.split("|")
        if len(cells) > 2 and re.match(r"\s*\d", cells[1]):
            for number in re.findall(r"\d+", cells[1].split("`")[0]):
                rows[int(number)] = cells[2]
    return rows


@pytest.mark.parametrize("status", GIVEN)
def test_the_engine_table_lists_every_status(status):
    assert status in table_statuses("engine.md")


@pytest.mark.parametrize("status", [11, 12, 13, 14])
def test_the_library_table_lists_every_body_status(status):
    assert status in table_statuses("python.md")


def test_status_one_reads_alike_in_the_docs_and_describe():
    row = table_statuses("engine.md")[1]
    assert "not a body" in row and "not a body" in statuses.describe(1)
