# SPDX-License-Identifier: MIT
"""The examples build and run against the library as installed, and print
what the module's entries give for the same inputs."""
import ast
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest
import talvexc

from cli_support import TT_MINUS_UTC_2017_ON, cli_env, direct

SOURCE = pathlib.Path(os.environ.get("TALVEX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
EXAMPLES = SOURCE / "examples"
SIRIUS = dict(catalog="FK5", starname="Sirius", starnumber=1591,
              ra=6 + 45 / 60 + 8.871 / 3600, dec=-(16 + 42 / 60 + 57.99 / 3600),
              promora=-3.847, promodec=-120.53, parallax=0.3751, radialvelocity=-7.6)


def build_env():
    """The environment for cmake and the compiler: without the sanitizer
    runtimes that the test run may preload for the interpreter."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.fail(f"{name} is needed to build the C example: apt-get install {name}")
    return path


def sh(*args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True,
                            env=kwargs.pop("env", build_env()), timeout=600, **kwargs)
    assert result.returncode == 0, f"{' '.join(map(str, args))}:\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """The library installed with ``cmake --install`` into a fresh prefix, from
    the test's build tree, or from a fresh build of the sources when that
    tree has no install rules for it (a pip build)."""
    cmake = tool("cmake")
    tool("cc")
    root = tmp_path_factory.mktemp("installed")
    build = pathlib.Path(os.environ.get("TALVEX_BUILD_DIR", ""))
    if not (build / "talvexConfig.cmake").is_file():
        build = root / "build"
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        sh(cmake, "-S", SOURCE, "-B", build, *generator, "-DBUILD_TESTING=OFF",
           f"-DPython_EXECUTABLE={sys.executable}")
    sh(cmake, "--build", build, "--target", "talvex")
    sh(cmake, "--install", build, "--prefix", root / "prefix")
    return root / "prefix"


@pytest.fixture(scope="module")
def apparent_star(prefix, tmp_path_factory):
    cmake = tool("cmake")
    build = tmp_path_factory.mktemp("example")
    sh(cmake, "-S", EXAMPLES, "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}")
    sh(cmake, "--build", build)
    program = build / "apparent_star"
    assert program.is_file()
    return program


def library_dirs(prefix):
    return os.pathsep.join(sorted({str(p.parent) for p in prefix.rglob("libtalvex.so*")}))


def test_installed_package_has_the_header_and_config(prefix):
    assert (prefix / "include" / "talvex.h").is_file()
    assert list(prefix.rglob("talvexConfig.cmake"))
    assert library_dirs(prefix)


def app_star_afresh(ephemeris_dir, tt_jd):
    """talvexc.AppStar of Sirius in a new interpreter, as the example runs
    it: the classical functions keep the Earth of a request within 1e-6 day
    of the last one, so in this process the answer would depend on what the
    tests before it computed (and on how the test runner shares them out)."""
    code = (f"import sys; sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})\n"
            "import talvexc\nfrom cli_support import direct\n"
            f"with direct({str(ephemeris_dir)!r}) as (earth, _, _body, star):\n"
            f"    print(repr(talvexc.AppStar({tt_jd!r}, earth, star({SIRIUS!r}))))\n")
    result = subprocess.run([sys.executable, "-c", code], env=cli_env(), capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return ast.literal_eval(result.stdout)


@pytest.mark.parametrize("tt_jd", [None, 2451545.0, 2436913.0, 2473400.5])
def test_c_example_prints_the_place_app_star_gives(apparent_star, prefix, ephemeris_dir, tt_jd):
    env = dict(os.environ, LD_LIBRARY_PATH=library_dirs(prefix))
    args = [str(apparent_star)] + ([] if tt_jd is None else [repr(tt_jd)])
    result = subprocess.run(args, cwd=ephemeris_dir, env=env, capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    printed_tt = float(re.search(r"^tt_jd\s+(\S+)", result.stdout, re.M).group(1))
    ra = float(re.search(r"^ra .*\(([-\d.]+) h\)", result.stdout, re.M).group(1))
    dec = float(re.search(r"^dec .*\(([-\d.]+) deg\)", result.stdout, re.M).group(1))
    want_tt = 2461395.375 + TT_MINUS_UTC_2017_ON / 86400 if tt_jd is None else tt_jd
    assert printed_tt == pytest.approx(want_tt, abs=1e-9)
    status, want_ra, want_dec = app_star_afresh(ephemeris_dir, printed_tt)
    assert status == 0
    assert ra == pytest.approx(want_ra, abs=1e-11)
    assert dec == pytest.approx(want_dec, abs=1e-11)


def test_c_example_without_the_ephemeris_says_what_to_do(apparent_star, prefix, tmp_path):
    env = dict(os.environ, LD_LIBRARY_PATH=library_dirs(prefix))
    result = subprocess.run([str(apparent_star)], cwd=tmp_path, env=env, capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == 1
    assert "JPLEPH" in result.stderr and "talvex ephemeris build" in result.stderr


def test_python_example_prints_the_topocentric_horizon_places(ephemeris_dir, tmp_path):
    result = subprocess.run([sys.executable, str(EXAMPLES / "tonight.py"), "2026-12-20",
                             "--ephemeris", str(ephemeris_dir / "JPLEPH")], cwd=tmp_path,
                            env=cli_env(), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith("2026-12-20T21:00:00 UTC")
    printed = {}
    for line in lines[1:]:
        m = re.match(r"(\w+)\s+alt\s+([-+\d.]+)°\s+az\s+([\d.]+)°\s+dist\s+([\d.]+) AU", line)
        assert m, line
        printed[m.group(1)] = tuple(float(g) for g in m.groups()[1:])
    tt = 2461395.375 + TT_MINUS_UTC_2017_ON / 86400
    numbers = {"Moon": 11, "Mercury": 1, "Venus": 2, "Mars": 4, "Jupiter": 5, "Saturn": 6}
    assert set(printed) == set(numbers)
    with direct(ephemeris_dir) as (earth, location, body, _):
        for name, number in numbers.items():
            status, ra, dec, dist = talvexc.TopoPlanet(tt, body(number), earth,
                                                       TT_MINUS_UTC_2017_ON, location)
            zd, az, _, _ = talvexc.Equ2Hor(tt, TT_MINUS_UTC_2017_ON, 0.0, 0.0, location, ra, dec, 1)
            assert status == 0
            assert printed[name] == pytest.approx((90 - zd, az, dist), abs=0.006), name


@pytest.mark.parametrize("date, clock", [("1965-06-01", "UTC"), ("1960-06-01", "UT1")])
def test_python_example_takes_dates_before_the_leap_seconds(ephemeris_dir, tmp_path, date, clock):
    """Before 1972 the time scale gives TT and UT1 (UTC's own offsets from
    1961, Delta T's model before): the example prints the places the
    module's entries give at those, with the clock time UT1 before 1961."""
    import talvex

    result = subprocess.run([sys.executable, str(EXAMPLES / "tonight.py"), date,
                             "--ephemeris", str(ephemeris_dir / "JPLEPH")], cwd=tmp_path,
                            env=cli_env(), capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].startswith(f"{date}T21:00:00 {clock} from Greenwich") and len(lines) == 7
    year, month, day = map(int, date.split("-"))
    t = talvex.timescale().utc(year, month, day, 21)
    with direct(ephemeris_dir) as (earth, location, body, _):
        for line, number in zip(lines[1:], (11, 1, 2, 4, 5, 6)):
            alt, az, dist = (float(v) for v in re.match(
                r"\w+\s+alt\s+([-+\d.]+)°\s+az\s+([\d.]+)°\s+dist\s+([\d.]+) AU", line).groups())
            status, ra, dec, want_dist = talvexc.TopoPlanet(float(t.tt), body(number), earth,
                                                            float(t.delta_t_s), location)
            zd, want_az, _, _ = talvexc.Equ2Hor(float(t.tt), float(t.delta_t_s), 0.0, 0.0,
                                                location, ra, dec, 1)
            assert status == 0
            # printed to 0.01 degree and 1e-6 AU
            assert (alt, az, dist) == pytest.approx((90 - zd, want_az, want_dist), abs=0.006), line


@pytest.mark.parametrize("date, needle", [
    ("1950-01-01", "1950-01-01 lies outside the dates of the ephemeris file"),  # before 1960
    ("2070-01-01", "2070-01-01 lies outside the dates of the ephemeris file"),
    ("tomorrow", "cannot read the date 'tomorrow'"),
])
def test_python_example_refuses_a_date_in_one_line(ephemeris_dir, tmp_path, date, needle):
    result = subprocess.run([sys.executable, str(EXAMPLES / "tonight.py"), date,
                             "--ephemeris", str(ephemeris_dir / "JPLEPH")], cwd=tmp_path,
                            env=cli_env(), capture_output=True, text=True, timeout=120)
    lines = result.stderr.splitlines()
    assert result.returncode != 0 and "Traceback" not in result.stderr
    assert len(lines) == 1 and lines[0].startswith(f"tonight.py: {needle}"), result.stderr
    assert "no usable JPLEPH" not in result.stderr
