# SPDX-License-Identifier: MIT
"""The engine's C example, built against the installed library, gives for a
catalog the places the module's AppStar gives, star by star."""
import ast
import os
import pathlib
import subprocess
import sys

import pytest

from cli_support import cli_env
from test_examples import EXAMPLES, library_dirs, prefix, sh, tool  # noqa: F401 (fixture)

# Catalog units: RA h, Dec deg, pm RA s/century, pm Dec "/century, parallax ", rv km/s.
# Sirius and Vega (Hipparcos, ESA 1997, converted), a pole, a star without parallax,
# and a line of NaN (its status must say so).
CATALOG = [
    (6.7524761, -16.7161083, -3.8471, -120.53, 0.37921, -7.6),
    (18.6156490, 38.7836889, 1.7262, 28.75, 0.12893, -13.9),
    (0.0, 90.0, 0.0, 0.0, 0.0, 0.0),
    (12.5, -33.25, 0.01, 0.2, 0.0, 0.0),
]


@pytest.fixture(scope="module")
def catalog_places(prefix, tmp_path_factory):  # noqa: F811 (the fixture above)
    cmake = tool("cmake")
    build = tmp_path_factory.mktemp("engine-example")
    sh(cmake, "-S", EXAMPLES, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}")
    sh(cmake, "--build", build, "--target", "catalog_places")
    return build / "catalog_places"


def run(program, prefix, args, stdin):  # noqa: F811
    # The environment as the test run has it: under the sanitizers the
    # installed library needs their runtimes preloaded.
    env = dict(os.environ, LD_LIBRARY_PATH=library_dirs(prefix))
    return subprocess.run([str(program), *args], input=stdin, env=env, capture_output=True,
                          text=True, timeout=60)


def test_catalog_places_equal_app_star(catalog_places, prefix, ephemeris_dir):  # noqa: F811
    tt = 2461395.375801
    lines = "".join(",".join(repr(v) for v in row) + "\n" for row in CATALOG)
    lines += "nan,1,0,0,0,0\n"
    result = run(catalog_places, prefix, [str(ephemeris_dir / "JPLEPH"), repr(tt)], lines)
    assert result.returncode == 0, result.stderr
    out = [line.split() for line in result.stdout.splitlines()]
    assert len(out) == len(CATALOG) + 1
    assert out[-1][2] == "4"  # the NaN line: a non-finite catalog field
    for row, (ra, dec, status), (s, want_ra, want_dec) in zip(
            CATALOG, out, app_stars_afresh(ephemeris_dir, tt)):
        assert (int(status), s) == (0, 0), row
        assert float(ra) == pytest.approx(want_ra, abs=1e-11)   # 0.15 uas in RA
        assert float(dec) == pytest.approx(want_dec, abs=1e-10)  # 0.36 uas


def app_stars_afresh(ephemeris_dir, tt):
    """talvexc.AppStar of every catalog row in a new interpreter, as the
    example computes them: the classical functions keep the Earth of a
    request within 1e-6 day of the last one, so in this process the answer
    would depend on the dates the tests before it asked for."""
    code = (f"import sys; sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})\n"
            "import talvexc\nfrom cli_support import direct\n"
            f"with direct({str(ephemeris_dir)!r}) as (earth, _, _body, star):\n"
            f"    for row in {CATALOG!r}:\n"
            "        fields = dict(zip(('ra', 'dec', 'promora', 'promodec', 'parallax',\n"
            "                           'radialvelocity'), row))\n"
            f"        print(repr(talvexc.AppStar({tt!r}, earth, star(fields))))\n")
    result = subprocess.run([sys.executable, "-c", code], env=cli_env(), capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return [ast.literal_eval(line) for line in result.stdout.splitlines()]


@pytest.mark.parametrize("args, stdin, words", [
    (["/nonexistent/eph", "2451545"], "", "No such file"),
    (["{eph}", "not-a-date"], "", "not a Julian date"),
    (["{eph}", "2451545"], "1,2,3\n", "not six numbers"),
    (["{eph}", "2400000.5"], "1,2,3,4,5,6\n", "status 3"),
])
def test_catalog_places_refusals_are_one_line(catalog_places, prefix, ephemeris_dir, args,  # noqa: F811
                                              stdin, words):
    args = [a.format(eph=ephemeris_dir / "JPLEPH") for a in args]
    result = run(catalog_places, prefix, args, stdin)
    assert result.returncode != 0
    assert words in result.stderr
    assert len(result.stderr.strip().splitlines()) == 1
