# SPDX-License-Identifier: MIT
"""The type stubs ``talvexc.pyi`` describe exactly the module's names, with
the types its constants have; the package is marked as typed."""
import ast
import os
import pathlib

import talvexc

SOURCE = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def stub():
    tree = ast.parse((SOURCE / "python" / "talvexc.pyi").read_text())
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    constants = {node.target.id: ast.unparse(node.annotation) for node in tree.body
                 if isinstance(node, ast.AnnAssign)}
    return functions, constants


def test_stub_names_are_the_module_names():
    functions, constants = stub()
    public = {name for name in dir(talvexc) if not name.startswith("_")}
    assert set(functions) | set(constants) == public
    assert set(functions) == {n for n in public if callable(getattr(talvexc, n))}
    assert len(functions) == 56 and len(constants) == 14


def test_stub_constant_types_are_the_module_types():
    _, constants = stub()
    assert {name: type(getattr(talvexc, name)).__name__ for name in constants} == constants


def test_stub_signatures_are_positional_and_fully_annotated():
    functions, _ = stub()
    for name, node in functions.items():
        args = node.args
        assert not args.args and not args.kwonlyargs, f"{name}: the entries take no keywords"
        assert node.returns is not None, name
        assert all(a.annotation is not None for a in args.posonlyargs), name


_RECORD_OF_PARAMETER = {"earth": "Body", "planet": "Body", "star": "Cat", "location": "Location"}


def _arguments(name, node):
    """Arguments of the stub's types: numbers, texts, and fresh records of
    the kind each handle parameter names."""
    made, values = [], []
    for parameter in node.args.posonlyargs:
        kind = ast.unparse(parameter.annotation)
        if parameter.arg == "handle":
            record = name.split("_")[1] if name.startswith(("new_", "delete_")) else name.split("_")[0]
            kind = record
        else:
            kind = _RECORD_OF_PARAMETER.get(parameter.arg, kind)
        if kind in ("Body", "Cat", "Location"):
            handle = getattr(talvexc, f"new_{kind}")()
            made.append((kind, handle))
            values.append(handle)
        else:
            values.append({"float": 1.0, "int": 1, "str": "x"}[kind])
    return values, made


def test_stub_arities_match_the_entries(tmp_path, monkeypatch):
    """Each entry accepts the stub's arguments and refuses one more."""
    monkeypatch.chdir(tmp_path)  # no ephemeris here: place entries return a status
    functions, _ = stub()
    for name, node in functions.items():
        entry = getattr(talvexc, name)
        values, made = _arguments(name, node)
        try:
            entry(*values)
            try:
                entry(*values, 0)
            except TypeError:
                pass
            else:
                raise AssertionError(f"{name} accepted an argument more than the stub's")
        finally:
            for kind, handle in made:
                if not name.startswith("delete_"):
                    getattr(talvexc, f"delete_{kind}")(handle)


def test_package_is_marked_typed():
    assert (SOURCE / "python" / "talvex" / "py.typed").is_file()
