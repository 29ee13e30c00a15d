# SPDX-License-Identifier: MIT
"""``python -m talvex ARGS`` is ``talvex ARGS`` (:mod:`talvex.cli.main`)."""

import sys

from talvex.cli.main import main

if __name__ == "__main__":
    sys.exit(main())
