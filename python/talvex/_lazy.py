# SPDX-License-Identifier: MIT
"""Imports deferred to first use, so that a command starts with only what
it needs (``talvex jd`` never loads numpy or the IERS tables)."""

from __future__ import annotations

import importlib
import importlib.util
import sys
import types
from typing import Any


class _Numpy:
    """Stands for the numpy module: imports it at the first use of one of
    its names (``np.array``), then hands that name out."""

    def __getattr__(self, name: str) -> Any:
        import numpy

        return getattr(numpy, name)


#: numpy, imported on first use: ``from ._lazy import numpy as np``.
numpy: Any = _Numpy()


def module(name: str) -> types.ModuleType:
    """The module ``name`` (e.g. ``"talvex.timescales"``), executed at the
    first use of one of its names rather than now; the module itself when
    it is already imported."""
    found = sys.modules.get(name)
    if found is not None:
        return found
    spec = importlib.util.find_spec(name)
    if spec is None or spec.loader is None:
        raise ImportError(f"no module named {name!r}", name=name)
    loader = importlib.util.LazyLoader(spec.loader)
    spec.loader = loader
    lazy = importlib.util.module_from_spec(spec)
    sys.modules[name] = lazy
    loader.exec_module(lazy)
    parent, _, child = name.rpartition(".")
    if parent:
        setattr(importlib.import_module(parent), child, lazy)
    return lazy
