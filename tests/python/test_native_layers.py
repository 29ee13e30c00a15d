# SPDX-License-Identifier: MIT
"""The native folders include one way: core/ only core/, classical/ and
engine/ their own folder and core/, never each other (and their objects
call the same way). Every #include of
every file under the three folders is read; a quoted include names a
header by its file name alone (the layer's include path finds it), and a
header name lives in one folder only, so that the name says whose it is.

The checker is run on the real tree, and on copies of it with one fault
planted, so that each kind of fault is seen to be caught.
"""
from __future__ import annotations

import os
import pathlib
import re
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))

# What each folder may include besides the standard library.
MAY_INCLUDE = {
    "core": {"core"},
    "classical": {"classical", "core"},
    "engine": {"engine", "core"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def include_faults(root: pathlib.Path) -> list[str]:
    """Every include of a layer above or beside, as 'file:line: why'."""
    owners: dict[str, list[str]] = {}
    for folder in MAY_INCLUDE:
        for path in sorted((root / folder).iterdir()):
            if path.is_file():
                owners.setdefault(path.name, []).append(folder)
    faults = [f"{name} is in {' and '.join(folders)}"
              for name, folders in owners.items() if len(folders) > 1]
    for folder, allowed in MAY_INCLUDE.items():
        for path in sorted((root / folder).iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text().splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, header = match.group(1) == '"', match.group(2)
                where = f"{folder}/{path.name}:{number}"
                if "/" in header and (quoted or header.split("/")[-1] in owners):
                    faults.append(f"{where}: {header} by a path, not by its name")
                    continue
                found = owners.get(header)
                if found is None:
                    if quoted:
                        faults.append(f"{where}: {header} is no header of core, classical "
                                      "or engine")
                    continue
                if found[0] not in allowed:
                    faults.append(f"{where}: {folder}/ includes {found[0]}/{header}")
    return faults


def test_the_tree_includes_one_way():
    assert include_faults(SOURCE) == []


@pytest.fixture(scope="module")
def tree_copy(tmp_path_factory):
    """The three folders as they are, to plant a fault in a copy of."""
    root = tmp_path_factory.mktemp("layers")
    for folder in MAY_INCLUDE:
        shutil.copytree(SOURCE / folder, root / folder,
                        ignore=shutil.ignore_patterns("*.o", "__pycache__"))
    return root


def planted(tree_copy, tmp_path, file, line):
    root = tmp_path / "tree"
    shutil.copytree(tree_copy, root)
    target = root / file
    target.write_text(target.read_text().replace("#include", line + "\n#include", 1))
    return include_faults(root)


@pytest.mark.parametrize("file, line, fault", [
    ("core/place_chain.h", '#include "talvex_engine.h"', "core/ includes engine/talvex_engine.h"),
    ("core/place_chain.cpp", '#include "ephemeris_object.h"',
     "core/ includes engine/ephemeris_object.h"),
    ("core/nutation.cpp", '#include "ephem_read.h"', "core/ includes classical/ephem_read.h"),
    ("core/talvex_frame.h", "#include <talvex_model.h>", "core/ includes engine/talvex_model.h"),
    ("classical/places.cpp", '#include "talvex_engine.h"',
     "classical/ includes engine/talvex_engine.h"),
    ("engine/ephemeris_object.h", '#include "ephem_read.h"',
     "engine/ includes classical/ephem_read.h"),
    ("engine/frame.cpp", '#include "../classical/ephem_read.h"', "by a path, not by its name"),
    ("classical/jpleph.cpp", '#include "core/chebyshev.h"', "by a path, not by its name"),
    ("engine/arrays.cpp", '#include "module_common.h"', "module_common.h is no header of"),
])
def test_a_planted_upward_or_sideways_include_is_found(tree_copy, tmp_path, file, line, fault):
    faults = planted(tree_copy, tmp_path, file, line)
    assert len(faults) == 1 and fault in faults[0], faults
    assert faults[0].startswith(file + ":")


@pytest.mark.parametrize("file, line", [
    ("classical/places.cpp", '#include "place_kernels.h"'),
    ("engine/arrays.cpp", '#include "talvex_frame.h"'),
    ("engine/frame.cpp", "#include <sys/mman.h>"),
    ("core/angles.h", "#include <cmath>"),
])
def test_downward_and_standard_includes_pass(tree_copy, tmp_path, file, line):
    assert planted(tree_copy, tmp_path, file, line) == []


def test_a_header_name_in_two_folders_is_found(tree_copy, tmp_path):
    root = tmp_path / "tree"
    shutil.copytree(tree_copy, root)
    shutil.copy(root / "core" / "angles.h", root / "engine" / "angles.h")
    assert include_faults(root) == ["angles.h is in core and engine"]


# The same rule at link time: an object of a layer uses no symbol defined by
# a layer above or beside it (core's objects none of classical's or the
# engine's, the two faces none of each other's), read from the built objects
# with nm.
OBJECTS = pathlib.Path(os.environ.get("TALVEX_BUILD_DIR", "")) / "CMakeFiles" / "talvex_core.dir"


def symbols(folder: str, kinds: str) -> set[str]:
    """The external symbols of a layer's objects whose nm type is one of
    kinds: "U" the ones they use from elsewhere, "TDBRC" the ones they
    define (weak definitions, the inline functions and templates every
    object that uses them carries, belong to no layer)."""
    paths = sorted(str(p) for p in (OBJECTS / folder).glob("*.o"))
    assert paths, f"no objects under {OBJECTS / folder}"
    text = subprocess.run(["nm", "-P", *paths], capture_output=True, text=True,
                          check=True).stdout
    names = set()
    for line in text.splitlines():
        fields = line.split()
        if len(fields) >= 2 and not fields[0].endswith(":") and fields[1] in kinds:
            names.add(fields[0])
    return names


@pytest.mark.skipif(shutil.which("nm") is None or not OBJECTS.is_dir(),
                    reason="needs nm and the build tree (TALVEX_BUILD_DIR)")
@pytest.mark.parametrize("user, others", [
    ("core", ("classical", "engine")),
    ("classical", ("engine",)),
    ("engine", ("classical",)),
])
def test_no_object_calls_up_or_sideways(user, others):
    used = symbols(user, "U")
    for other in others:
        assert used & symbols(other, "TDBRC") == set(), f"{user}/ uses {other}/"
