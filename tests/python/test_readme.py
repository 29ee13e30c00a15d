# SPDX-License-Identifier: MIT
"""The README's examples as a newcomer runs them: its Python block runs, and
its sample of ``talvex sky`` is what the command prints."""
import pathlib
import re
import subprocess
import sys

import pytest

from cli_support import cli_env, run

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def blocks(after: str, language: str) -> list[str]:
    """The fenced blocks of one language in the section titled ``after``."""
    text = README.read_text(encoding="utf-8")
    section = text.split(f"\n## {after}\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(rf"```{language}\n(.*?)```", section, re.DOTALL)


@pytest.fixture(scope="module")
def de440(ephemeris_dir):
    path = pathlib.Path(ephemeris_dir) / "de440" / "JPLEPH"
    if not path.is_file():
        pytest.skip(f"needs the DE440 file {path}")
    return path


def test_the_python_block_runs(de440, tmp_path):
    code = blocks("From Python", "python")[0]
    checks = ("\nassert np.all(moon.ok) and np.all(mars.ok) and np.all(places.ok)"
              "\nassert places.ra_h.shape == (2,)\nprint('ran')\n")
    result = subprocess.run([sys.executable, "-c", code + checks], capture_output=True,
                            text=True, cwd=tmp_path,
                            env=cli_env({"TALVEX_EPHEMERIS": str(de440)}), timeout=120,
                            check=False)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().endswith("ran")


def test_the_sample_sky_listing_is_what_the_command_prints(de440):
    sample = next(b for b in blocks("The command line", "")
                  if "Body        RA (h m s)" in b).splitlines()
    command = ["sky", "--date", "2026-12-20T21:00:00", "--ephemeris", de440]
    printed = run(*command, check=True).stdout.splitlines()
    # The title: all but the IERS predictions for the date (Delta T, UT1 - UTC
    # and the pole change with each release of the IERS files).
    def steady(line):
        return [f for f in line.split("  ") if not f.startswith(("ΔT", "DUT1", "pole"))]
    assert steady(sample[0]) == steady(printed[0])
    rows = [line for line in sample[1:] if line != "..."]
    assert printed[1:1 + len(rows)] == rows
