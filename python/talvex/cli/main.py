# SPDX-License-Identifier: MIT
"""The ``talvex`` command line: the parser and the dispatch.

    talvex sky        the Sun, Moon, planets and bright stars above the horizon
    talvex table      an ephemeris table of one body
    talvex events     rise, set, transit, twilight, the Moon's phases, the seasons
    talvex catalog    the places of every row of a Parquet or CSV catalog
    talvex passes     passes of Earth satellites over a site
    talvex serve      a live sky in the browser
    talvex sites      the site names --site knows
    talvex ephemeris  build, describe or list the ephemeris files
    talvex jd | cal   calendar date to Julian date and back

Each command is a module of this package; the options they share are
:mod:`talvex.cli.options`. Errors are one line on stderr starting
"talvex: error:" with the remedy, and exit status 1 (2 for a malformed
command line).
"""

from __future__ import annotations

import argparse
import sys

from . import env  # noqa: F401  (before numpy loads: one BLAS thread)

# isort: split
import importlib

from .. import __version__
from ..errors import TalvexError
from . import options

#: The modules of the commands, in the order ``talvex --help`` lists them.
MODULES = ("sky", "table", "catalog", "events", "passes", "serve", "sites", "ephemeris", "calendar")
#: The module that registers and runs each command.
COMMANDS = {
    "sky": "sky",
    "table": "table",
    "catalog": "catalog",
    "events": "events",
    "passes": "passes",
    "serve": "serve",
    "sites": "sites",
    "ephemeris": "ephemeris",
    "jd": "calendar",
    "cal": "calendar",
}


def parser(argv: list[str] | None = None) -> argparse.ArgumentParser:
    """The parser of ``argv``: when it starts with a command (or is
    ``--version``), only that command's module is imported and registered,
    so a command starts without the imports of the others; otherwise (the
    top-level help, no command, an unknown one) every command is, and the
    help and the error list them all."""
    top = options.Parser(
        prog="talvex",
        description="Positional astronomy from JPL DE ephemerides (DE440 by default).",
    )
    top.add_argument("--version", action="version", version=f"talvex {__version__}")
    sub = top.add_subparsers(
        dest="command", required=True, metavar="COMMAND", parser_class=options.Parser
    )
    first = argv[0] if argv else None
    if first in COMMANDS:
        modules: tuple[str, ...] = (COMMANDS[first],)
    elif first == "--version":  # argparse acts on it (and exits) before any command
        modules = ()
    else:
        modules = MODULES
    for name in modules:
        importlib.import_module(f"{__package__}.{name}").add_parser(sub)
    return top


def main(argv: list[str] | None = None) -> int:
    try:
        if argv is None:
            argv = sys.argv[1:]
        args = parser(argv).parse_args(argv)
        if getattr(args, "model", None) is not None:
            from .. import models

            models.set_default_model(args.model)
            if getattr(args, "refraction", None) == "refco" and args.model == "classical":
                raise TalvexError(
                    "--refraction refco goes with the iau2006 models, not "
                    "--model classical: give --refraction site for the site's "
                    "air there"
                )
        options.site_zone(args)
        return args.run(args)
    except KeyboardInterrupt:
        print("talvex: interrupted", file=sys.stderr)
        return 130
    except BrokenPipeError:
        # The reader of a pipe went away (e.g. talvex table ... | head): not an error.
        sys.stderr.close()
        return 0
    except Exception as exc:  # noqa: BLE001 - the last line of defence against a traceback
        if isinstance(exc, TalvexError) or type(exc).__name__ == "EphemerisError":
            message = str(exc)
        else:
            message = (
                f"unexpected {type(exc).__name__}: {exc} (a fault of talvex; please "
                "report it with the command line that caused it)"
            )
        print("talvex: error: " + " ".join(message.split()), file=sys.stderr)
        return 1
