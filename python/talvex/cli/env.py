# SPDX-License-Identifier: MIT
"""The command line's process settings, imported before anything loads
numpy: one BLAS thread, and the data cache's warnings in one line.

The library makes no BLAS call, but OpenBLAS starts a thread per core when
numpy loads, and they spin after numpy's few uses of it (a vector norm):
during ``talvex catalog --threads 1`` they burned about as much CPU time as
the computation itself. One BLAS thread, unless the user's environment
says otherwise."""

import os
import sys
import warnings

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")


_show_warning = warnings.showwarning


def _one_line(message, category, filename, lineno, file=None, line=None):
    """A cache that cannot be used is said in one line, as the command line
    says its other warnings; any other warning as Python shows it."""
    from ..datacache import DataCacheWarning

    if isinstance(category, type) and issubclass(category, DataCacheWarning):
        print("talvex: warning: " + " ".join(str(message).split()), file=file or sys.stderr)
        return
    _show_warning(message, category, filename, lineno, file, line)


warnings.showwarning = _one_line
