# SPDX-License-Identifier: MIT
"""The bright-star list under its first name: :mod:`talvex.data.bright_stars`."""

from .data.bright_stars import *  # noqa: F401,F403
