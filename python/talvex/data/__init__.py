# SPDX-License-Identifier: MIT
"""The data the library reads at run time from installed packages, nothing
of theirs copied: the Hipparcos star catalogue with its names
(:mod:`talvex.data.hipparcos`), the sky culture's star names and
constellation figures (:mod:`talvex.data.skyculture`) and the bright-star
list of ``astronomical-almanac`` (:mod:`talvex.data.bright_stars`).
"""
