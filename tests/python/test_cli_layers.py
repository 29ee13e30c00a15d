# SPDX-License-Identifier: MIT
"""The command line is a wing over the public library, read from the
imports and attribute accesses of the sources themselves (ast):

* nothing under talvex/cli/ imports the extensions (``_engine``,
  ``_native``) or any private (underscore) module or name of the library,
  nor reaches a private name through an attribute (``ts._from_utc``,
  ``t._a``, ``leaps._table``);
* nothing of the library imports talvex.cli: only the ``__main__`` entry
  points (``python -m talvex``, ``python -m talvex.ephemeris``) call it.

The checker is tried first on small sources with and without each fault,
so that a checker that sees nothing cannot pass for rules that hold."""
import ast
import pathlib

import pytest

PACKAGE = pathlib.Path(__file__).resolve().parents[2] / "python" / "talvex"
CLI = PACKAGE / "cli"
#: The entry points that hand the process to the command line.
ENTRY_POINTS = {PACKAGE / "__main__.py", PACKAGE / "ephemeris" / "__main__.py"}


def _private(name: str) -> bool:
    return name.startswith("_") and not (name.startswith("__") and name.endswith("__"))


def _module_of(node: ast.ImportFrom, package: str) -> str:
    """The absolute module name of a ``from ... import`` in ``package``."""
    if not node.level:
        return node.module or ""
    parts = package.split(".")
    base = parts[:len(parts) - node.level + 1]
    return ".".join(base + ([node.module] if node.module else []))


def imports(tree: ast.AST, package: str):
    """(module, name or None, line) of every import in ``tree``, module names
    made absolute from ``package`` (the package the source lies in)."""
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            for alias in node.names:
                yield alias.name, None, node.lineno
        elif isinstance(node, ast.ImportFrom):
            module = _module_of(node, package)
            for alias in node.names:
                yield module, alias.name, node.lineno


def private_uses(source: str, package: str = "talvex.cli") -> list[str]:
    """What a command-line source reaches of the library that it may not:
    the extensions, private modules and names, private attributes (of
    anything but ``self`` and ``cls``)."""
    tree = ast.parse(source)
    found = []
    for module, name, line in imports(tree, package):
        parts = module.split(".")
        if parts[0] != "talvex" and not module.startswith("talvexc"):
            continue  # the standard library and third parties
        if module.startswith("talvexc") or any(_private(p) for p in parts) \
                or (name is not None and _private(name)):
            found.append(f"line {line}: import of {module}" + (f".{name}" if name else ""))
    for node in ast.walk(tree):
        if isinstance(node, ast.Attribute) and _private(node.attr):
            owner = node.value
            if isinstance(owner, ast.Name) and owner.id in ("self", "cls"):
                continue
            found.append(f"line {node.lineno}: attribute {node.attr}")
    return found


def cli_imports(source: str, package: str) -> list[str]:
    """The imports of talvex.cli (or of a module of it) in a library source."""
    return [f"line {line}: {module}" + (f".{name}" if name else "")
            for module, name, line in imports(ast.parse(source), package)
            if module == "talvex.cli" or module.startswith("talvex.cli.")
            or (module == "talvex" and name == "cli")]


def _package_of(path: pathlib.Path) -> str:
    relative = path.relative_to(PACKAGE.parent).with_suffix("")
    parts = list(relative.parts)
    return ".".join(parts[:-1]) if parts[-1] != "__init__" else ".".join(parts[:-1])


@pytest.mark.parametrize("source, faults", [
    ("from .. import _engine\n", 1),
    ("from .._native import engine\n", 1),
    ("import talvex._engine as e\n", 1),
    ("import talvexc\n", 1),
    ("from ..iers import _table\n", 1),
    ("from ..timelib import Timescale\nt = Timescale()._from_utc(1, 2)\n", 1),
    ("def f(t):\n    return t._a['tt1']\n", 1),
    ("def f(leaps):\n    return leaps._table\n", 1),
    ("from .. import observer\nx = observer._NAME_OF\n", 1),
    ("from .. import _lazy, sky\n", 1),
    # allowed: public names, the standard library's and the command line's own
    ("from .. import sky, timescales\nfrom . import options\nimport argparse\n", 0),
    ("class P:\n    def f(self):\n        return self._matcher\n", 0),
    ("x = object().__class__\n", 0),
])
def test_the_checker_finds_private_reaches(source, faults):
    assert len(private_uses(source)) == faults, private_uses(source)


@pytest.mark.parametrize("source, package, faults", [
    ("from .cli import main\n", "talvex", 1),
    ("from talvex.cli.options import site_of\n", "talvex.serve", 1),
    ("from ..cli import sky\n", "talvex.serve", 1),
    ("from talvex import cli\n", "talvex", 1),
    ("from . import sky, chart\n", "talvex", 0),
    ("from .sky_data import Sky\n", "talvex.serve", 0),
])
def test_the_checker_finds_imports_of_the_command_line(source, package, faults):
    assert len(cli_imports(source, package)) == faults


def _sources(root: pathlib.Path):
    return sorted(p for p in root.rglob("*.py") if "__pycache__" not in p.parts)


def test_the_command_line_uses_only_the_public_library():
    sources = _sources(CLI)
    assert len(sources) >= 10  # main, options and the commands' modules
    problems = {str(p.relative_to(PACKAGE)): private_uses(p.read_text(), _package_of(p))
                for p in sources}
    assert {k: v for k, v in problems.items() if v} == {}


def test_the_library_never_imports_the_command_line():
    library = [p for p in _sources(PACKAGE) if CLI not in p.parents and p not in ENTRY_POINTS]
    assert len(library) > 30
    problems = {str(p.relative_to(PACKAGE)): cli_imports(p.read_text(), _package_of(p))
                for p in library}
    assert {k: v for k, v in problems.items() if v} == {}


def test_the_entry_points_call_the_command_line():
    for path in ENTRY_POINTS:
        assert cli_imports(path.read_text(), _package_of(path)), path
