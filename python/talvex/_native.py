# SPDX-License-Identifier: MIT
"""The native extension ``talvex._engine``, imported once, or an error
saying how to get it."""

from __future__ import annotations

import functools

from .statuses import EngineMissingError


@functools.cache
def engine():
    """The extension module ``talvex._engine``."""
    try:
        from . import _engine
    except ImportError as exc:
        raise EngineMissingError(
            f"the native extension talvex._engine cannot be imported ({exc}): install the "
            "package with pip install . , or build it with cmake and put the build's python/ "
            "directory on PYTHONPATH"
        ) from None
    return _engine
