# SPDX-License-Identifier: MIT
"""talvex.constants: the engine's values, defined once in the library."""
import ast
import pathlib
import subprocess
import sys

import pytest

import talvexc
from talvex import constants

PACKAGE = pathlib.Path(constants.__file__).parent


@pytest.mark.parametrize("name, native", [
    ("J2000_JD", "T0"),
    ("AU_KM", "KMAU"),
    ("ARCSEC_PER_RAD", "RAD2SEC"),
])
def test_values_are_the_engines(name, native):
    # talvexc publishes the engine's compile-time constants: the same double.
    assert getattr(constants, name) == getattr(talvexc, native)


@pytest.mark.parametrize("name, value", [
    ("DAY_S", 86400.0),
    ("TT_MINUS_TAI_S", 32.184),
    ("JULIAN_CENTURY_DAYS", 36525.0),
    ("MJD_ZERO", 2400000.5),
])
def test_defined_values(name, value):
    assert getattr(constants, name) == value


def test_imports_nothing():
    code = ("import sys, talvex.constants; "
            "print(sorted(m for m in sys.modules if m.startswith('talvex') or m == 'numpy'))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={"PYTHONPATH": str(PACKAGE.parent)}).stdout
    assert out.strip() == "['talvex', 'talvex.constants']"


def _module_level_numbers(path: pathlib.Path):
    tree = ast.parse(path.read_text(), str(path))
    for node in tree.body:
        if isinstance(node, (ast.Assign, ast.AnnAssign)) and isinstance(node.value, ast.Constant):
            targets = node.targets if isinstance(node, ast.Assign) else [node.target]
            for target in targets:
                if isinstance(target, ast.Name) and isinstance(node.value.value, float):
                    yield target.id, node.value.value


def test_no_module_defines_them_again():
    # A constant written twice will one day differ: every other module imports these.
    values = {v: k for k, v in vars(constants).items() if k.isupper()}
    values[149597870.7] = "AU_KM (IAU 2012)"
    again = [f"{path.relative_to(PACKAGE)}: {name} = {value!r} (talvex.constants.{values[value]})"
             for path in sorted(PACKAGE.rglob("*.py")) if path.name != "constants.py"
             for name, value in _module_level_numbers(path) if value in values]
    assert again == []
