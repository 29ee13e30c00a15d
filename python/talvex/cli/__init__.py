# SPDX-License-Identifier: MIT
"""The ``talvex`` command line, a wing over the public library: the parser
and the dispatch in :mod:`talvex.cli.main`, the options every command
shares in :mod:`talvex.cli.options`, and one module per command. The
library never imports this package."""
