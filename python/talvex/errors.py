# SPDX-License-Identifier: MIT
"""The one exception the command-line tools raise for a user's mistake or a
missing resource. Its message is a single line that says what is wrong and
what to do about it; the command line prints it and exits nonzero."""


class TalvexError(Exception):
    """A failure the user can remedy; ``str(error)`` tells how."""
