# SPDX-License-Identifier: MIT
"""``python -m talvex.ephemeris ARGS`` is ``talvex ephemeris ARGS``."""

import sys

from talvex.cli.main import main

if __name__ == "__main__":
    sys.exit(main(["ephemeris", *sys.argv[1:]]))
