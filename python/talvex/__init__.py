# SPDX-License-Identifier: MIT
"""talvex: positional astronomy from a JPL DE405 ephemeris.

The native entries live in the extension module ``talvexc``; this package
holds the tools built on it: the command line (``python -m talvex``) and the
builder of the ephemeris file (``python -m talvex.ephemeris``).
"""

__version__ = "0.1.0"
