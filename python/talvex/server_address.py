# SPDX-License-Identifier: MIT
"""Where ``talvex serve`` listens unless told otherwise: this machine only.
A module of its own so that the command line's parser can name the
defaults without loading the server (:mod:`talvex.serve`)."""

DEFAULT_PORT = 8765
DEFAULT_HOST = "127.0.0.1"
