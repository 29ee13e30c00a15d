# SPDX-License-Identifier: MIT
"""What a command loads: a command that only reads or prints a date starts
without numpy, the IERS tables or the server (each was once pulled in by
the parser of some other command)."""
import subprocess
import sys

import pytest

from cli_support import cli_env

HEAVY = ("numpy", "talvex.iers", "talvex.timelib", "talvex.serve", "matplotlib", "pyarrow")


@pytest.mark.parametrize("argv", [["jd", "2026-12-20T21:00:00"], ["cal", "2461395.375"],
                                  ["jd", "2016-12-31T23:59:60Z"], ["--version"]])
def test_date_commands_load_nothing_heavy(argv):
    code = ("import sys, talvex.__main__ as m\n"
            "try:\n    m.main(%r)\nexcept SystemExit:\n    pass\n"
            "print('loaded:', *sorted(n for n in sys.modules if n in %r))\n" % (argv, HEAVY))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            env=cli_env(), timeout=60, check=False)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "loaded:", result.stdout
