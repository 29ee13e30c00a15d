# SPDX-License-Identifier: MIT
"""Shared fixtures: the built module, its native functions, the real DE405 file."""
import ctypes
import os
import pathlib

import pytest
import talvexc


@pytest.fixture(scope="session")
def native():
    """The native library as exported by the extension module itself."""
    return ctypes.CDLL(talvexc.__file__)


@pytest.fixture(scope="session")
def ephemeris_dir():
    """Directory holding the real DE405 file JPLEPH built for the tests."""
    path = pathlib.Path(os.environ.get("TALVEX_EPHEMERIS_DIR", "build/data"))
    if not (path / "JPLEPH").is_file():
        pytest.fail(f"no ephemeris file at {path / 'JPLEPH'}: run the ephemeris_file test first")
    return path


@pytest.fixture
def in_ephemeris_dir(ephemeris_dir, monkeypatch):
    """Runs the test with the real ephemeris file's directory as the current one."""
    monkeypatch.chdir(ephemeris_dir)
    return ephemeris_dir
