# SPDX-License-Identifier: MIT
"""What a command loads: a command that only reads or prints a date starts
without numpy, the IERS tables or the server (each was once pulled in by
the parser of some other command), and a command imports no other
command's module; the help is the same however the parser was built."""
import argparse
import os
import subprocess
import sys
import sysconfig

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


#: Modules that once made ``talvex jd`` slow to start (the sites' dataclasses
#: and inspect, pathlib, shutil through argparse's help width, pkgutil and
#: typing through the package's path and the overloads).
SLOW = ("talvex.sites", "talvex.models", "dataclasses", "inspect", "pathlib", "shutil",
        "tempfile", "pkgutil", "typing")


def loaded_without_site(argv):
    """The modules ``talvex argv`` imports in a fresh ``python -S`` (no site
    module, so nothing a .pth file imports is counted as the command's)."""
    code = ("import sys\nbefore = set(sys.modules)\nimport talvex.cli.main as m\n"
            "try:\n    m.main(%r)\nexcept SystemExit:\n    pass\n"
            "print(*sorted(set(sys.modules) - before))\n" % (argv,))
    env = cli_env()
    paths = [p for p in env["PYTHONPATH"].split(os.pathsep) if p]
    paths += [sysconfig.get_paths()[k] for k in ("purelib", "platlib")]
    env["PYTHONPATH"] = os.pathsep.join(paths)
    result = subprocess.run([sys.executable, "-S", "-c", code], capture_output=True, text=True,
                            env=env, timeout=60, check=False)
    assert result.returncode == 0, result.stderr
    return set(result.stdout.split())


@pytest.mark.parametrize("argv", [["jd", "2026-12-20T21:00:00"], ["cal", "2461395.375"],
                                  ["jd", "--help"]])
def test_date_commands_load_none_of_the_slow_modules(argv):
    new = loaded_without_site(argv)
    assert "talvex.cli.calendar" in new  # the command ran
    assert sorted(new & set(SLOW)) == []


@pytest.mark.parametrize("formatter", [argparse.HelpFormatter,
                                       argparse.RawDescriptionHelpFormatter])
@pytest.mark.parametrize("columns", ["50", "200", "0", "wide", None])
def test_help_is_as_wide_as_argparse_makes_it(monkeypatch, formatter, columns):
    """The command line's parser finds the terminal's width itself (without
    shutil): its help wraps where argparse's own rule wraps it, $COLUMNS
    first, a bad or zero value ignored."""
    from talvex.cli import options

    if columns is None:
        monkeypatch.delenv("COLUMNS", raising=False)
    else:
        monkeypatch.setenv("COLUMNS", columns)
    text = ("The Sun, the Moon, the planets and the bright stars above the horizon: "
            "topocentric places on the true equator and equinox of date.\n  an indented "
            "line that a raw description keeps as it is, however long it runs on")
    helps = []
    for cls in (options.Parser, argparse.ArgumentParser):
        p = cls(prog="talvex sky", description=text, formatter_class=formatter)
        p.add_argument("--date", metavar="ISO", help="UTC date and time, e.g. "
                       "2026-12-20T21:00:00, or now, today, tonight or tomorrow")
        helps.append(p.format_help())
    assert helps[0] == helps[1]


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
