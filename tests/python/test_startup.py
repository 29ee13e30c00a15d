# SPDX-License-Identifier: MIT
"""What a command loads: a command that only reads or prints a date starts
without numpy, the IERS tables or the server (each was once pulled in by
the parser of some other command), and a command imports no other
command's module; the help is the same however the parser was built."""
import subprocess
import sys

import pytest

from cli_support import cli_env

HEAVY = ("numpy", "talvex.iers", "talvex.timelib", "talvex.serve", "matplotlib", "pyarrow")
#: The command line's own modules that every command loads.
SHELL = ["talvex.cli", "talvex.cli.env", "talvex.cli.main", "talvex.cli.options"]


def loaded(argv):
    """The heavy modules and the command line's modules that ``talvex
    argv`` loads, in a fresh interpreter."""
    code = ("import sys, talvex.__main__ as m\n"
            "try:\n    m.main(%r)\nexcept SystemExit:\n    pass\n"
            "print(*sorted(n for n in sys.modules if n in %r))\n"
            "print(*sorted(n for n in sys.modules if n.startswith('talvex.cli')))\n"
            % (argv, HEAVY))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=cli_env(), timeout=60, check=False)
    assert result.returncode == 0, result.stderr
    heavy, cli = result.stdout.splitlines()[-2:]
    return heavy.split(), cli.split()


@pytest.mark.parametrize(("argv", "own"), [
    (["jd", "2026-12-20T21:00:00"], ["talvex.cli.calendar"]),
    (["cal", "2461395.375"], ["talvex.cli.calendar"]),
    (["jd", "2016-12-31T23:59:60Z"], ["talvex.cli.calendar"]),
    (["--version"], []),
])
def test_date_commands_load_nothing_heavy_nor_other_commands(argv, own):
    heavy, cli = loaded(argv)
    assert heavy == []
    assert cli == sorted(SHELL + own)


def test_sites_loads_no_other_command():
    heavy, cli = loaded(["sites", "Paris"])
    assert "numpy" not in heavy
    assert cli == sorted(SHELL + ["talvex.cli.sites"])


def subparsers(top):
    return next(a for a in top._actions if a.dest == "command").choices


def test_every_command_is_dispatched_and_helped_alike():
    """The table of commands names every command the full parser has, and
    each command's parser built alone (as ``talvex CMD ...`` builds it)
    gives the same help as within the full one (as ``talvex --help`` and
    an unknown command build it)."""
    from talvex.cli import main

    full = main.parser(["--help"])
    every = subparsers(full)
    assert sorted(every) == sorted(main.COMMANDS)
    listing = full.format_help()
    for name, sub in every.items():
        assert name in listing
        alone = subparsers(main.parser([name, "--help"]))
        assert sorted(alone) == sorted(n for n, m in main.COMMANDS.items()
                                       if m == main.COMMANDS[name])
        assert alone[name].format_help() == sub.format_help(), name
