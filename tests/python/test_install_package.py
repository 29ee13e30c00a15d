# SPDX-License-Identifier: MIT
"""make sky's install step: pip installs the package once, skips it while
the sources and the interpreter are the same (the extensions are not rebuilt
every time), and installs again when a source changes. The interpreter is a
stand-in that logs what it is asked to do."""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
SCRIPT = SOURCE / "scripts" / "install-package.sh"


@pytest.fixture
def tree(tmp_path):
    """A source tree of the package's shape, and an interpreter that logs."""
    root = tmp_path / "src"
    for folder in ("core", "classical", "engine", "binding", "python", "cmake"):
        (root / folder).mkdir(parents=True)
        (root / folder / "part.txt").write_text(folder)
    for name in ("CMakeLists.txt", "pyproject.toml", "VERSION"):
        (root / name).write_text(name)
    log = tmp_path / "calls.log"
    python = tmp_path / "bin" / "python3"
    python.parent.mkdir()
    python.write_text(f'#!/bin/sh\necho "$*" >> {log}\nexit 0\n')
    python.chmod(0o755)
    return root, python, log, tmp_path / "build" / "installed.stamp"


def install(root, python, stamp):
    result = subprocess.run(["bash", str(SCRIPT), str(python), str(stamp)], cwd=root,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


def pip_runs(log):
    return sum("-m pip install" in line for line in log.read_text().splitlines())


@pytest.mark.skipif(shutil.which("sha256sum") is None, reason="no sha256sum")
def test_a_second_install_of_the_same_sources_is_skipped(tree):
    root, python, log, stamp = tree
    install(root, python, stamp)
    assert pip_runs(log) == 1 and stamp.is_file()
    again = install(root, python, stamp)
    assert "installed and current" in again and "not rebuilt" in again
    assert pip_runs(log) == 1
    (root / "engine" / "part.txt").write_text("changed")
    install(root, python, stamp)
    assert pip_runs(log) == 2
