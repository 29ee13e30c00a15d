# SPDX-License-Identifier: MIT
"""The library's type stubs name exactly what its modules offer, with the
parameters the functions and methods really take."""
import ast
import importlib
import inspect
import os
import pathlib
import re

import pytest

import talvex  # noqa: F401

SOURCE = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
# The extension module; the Python modules carry their types inline, which
# mypy checks against the code itself.
MODULES = ["_engine"]


def stub_tree(module):
    return ast.parse((SOURCE / "python" / "talvex" / f"{module}.pyi").read_text())


def stub_names(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
        elif isinstance(node, ast.ImportFrom):  # re-exports: "import X as X"
            names.update({a.asname: node for a in node.names if a.asname == a.name})
    return names


def parameters(node):
    args = node.args
    return [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs
            if a.arg not in ("self", "cls")]


def runtime_parameters(function):
    """Parameter names of a Python function, or of a pybind11 one as its
    docstring's signature line gives them."""
    try:
        return [p for p in inspect.signature(function).parameters if p not in ("self", "cls")]
    except ValueError:
        first = function.__doc__.splitlines()[0]
        inside = first[first.index("(") + 1:first.rindex(")")]
        return [p for p in re.findall(r"(\w+):", inside) if p != "self"]


@pytest.mark.parametrize("module", MODULES)
def test_stub_names_and_parameters_are_the_modules(module):
    runtime = importlib.import_module(f"talvex.{module}")
    names = stub_names(stub_tree(module))
    public = set(getattr(runtime, "__all__", None)
                 or (n for n in dir(runtime) if not n.startswith("_")
                     and not inspect.ismodule(getattr(runtime, n))))
    if module == "_engine":
        assert set(names) - {"Floats", "Site", "F64", "I16"} == public
    else:
        assert public <= set(names), public - set(names)
    for name, node in names.items():
        if isinstance(node, ast.FunctionDef) and hasattr(runtime, name):
            assert parameters(node) == runtime_parameters(getattr(runtime, name)), name
        if isinstance(node, ast.ClassDef) and hasattr(runtime, name):
            cls = getattr(runtime, name)
            for item in node.body:
                decorators = [ast.unparse(d) for d in getattr(item, "decorator_list", [])]
                if isinstance(item, ast.FunctionDef) and decorators in ([], ["classmethod"]):
                    method = getattr(cls, item.name)
                    if item.name.startswith("__") and item.name != "__init__":
                        continue
                    assert parameters(item) == runtime_parameters(method), f"{name}.{item.name}"
