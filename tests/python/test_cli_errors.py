# SPDX-License-Identifier: MIT
"""Every refusal of the command line is one line on stderr that names the
remedy, with a nonzero exit and no traceback; and the current directory and
the module's records survive a failure."""
import os
import shutil

import pytest
import talvexc

from cli_support import assert_one_line_error, direct, run

DATE = ["--date", "2026-12-20T21:00:00"]


@pytest.fixture
def eph(ephemeris_dir):
    return ["--ephemeris", str(ephemeris_dir / "JPLEPH")]


@pytest.mark.parametrize("args, needles", [
    # dates the ephemeris file does not cover: its span comes from the file
    (["sky", "--date", "2061-01-01T00:00:00"], ["outside the ephemeris file", "1959-12-10 to 2060-01-30"]),
    (["sky", "--tt", "2430000.5", "--ut1", "2430000.5"], ["outside", "1959-12-10 to 2060-01-30"]),
    (["table", "mars", "--start", "2059-12-01", "--stop", "2060-03-01"], ["2060-03-01", "1959-12-10 to 2060-01-30"]),
    # dates before the leap-second list
    (["sky", "--date", "1965-06-01T00:00:00"], ["before 1972-01-01", "--tt JD and --ut1 JD"]),
    (["table", "mars", "--start", "1965-06-01", "--stop", "1965-07-01"], ["before 1972-01-01", "--delta-t"]),
    # bad site values
    (["sky", *DATE, "--lat", "91"], ["--lat 91", "-90 to 90"]),
    (["sky", *DATE, "--lat", "-90.5"], ["--lat -90.5", "-90 to 90"]),
    (["sky", *DATE, "--lon", "400"], ["--lon 400", "east positive"]),
    (["sky", *DATE, "--height", "-2000"], ["--height -2000", "metres"]),
    (["sky", *DATE, "--pressure", "-1"], ["--pressure -1", "millibars"]),
    (["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-02", "--temp", "200"], ["--temp 200"]),
    (["sky", *DATE, "--lat", "nan"], ["--lat", "not a finite number"]),
    # unknown bodies, with the close matches
    (["table", "marz", "--start", "2026-01-01", "--stop", "2026-01-02"], ["unknown body 'marz'", "Mars"]),
    (["table", "sirus", "--start", "2026-01-01", "--stop", "2026-01-02"], ["unknown body 'sirus'", "Sirius"]),
    (["table", "betelgeuze", "--start", "2026-01-01", "--stop", "2026-01-02"], ["Betelgeuse"]),
    # time and step text
    (["sky", "--date", "tomorrow"], ["ISO 8601"]),
    (["sky", *DATE, "--dut1", "2"], ["--dut1", "0.9"]),
    (["sky", *DATE, "--jd", "2461395.375"], ["once"]),
    (["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-02", "--step", "1y"], ["step", "d, h, m or s"]),
    (["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-02", "--step", "0s"], ["step"]),
    (["table", "mars", "--start", "2026-02-01", "--stop", "2026-01-01"], ["before --start", "swap"]),
    # output
    (["sky", *DATE, "--chart", "sky.pdf"], [".png or .svg"]),
    # a malformed command line, reported by the parser in one line too
    (["sky", *DATE, "--format", "xml"], ["invalid choice", "--help"]),
    (["table", "mars"], ["--start", "--help"]),
])
def test_refusals_are_one_line_with_the_remedy(eph, tmp_path, args, needles):
    result = run(*args, *eph, cwd=tmp_path)
    assert_one_line_error(result, *needles)
    assert list(tmp_path.iterdir()) == []


def test_missing_ephemeris_file_names_the_command_that_builds_it(tmp_path):
    missing = tmp_path / "nowhere" / "JPLEPH"
    assert_one_line_error(run("sky", *DATE, "--ephemeris", missing),
                          f"no ephemeris file at {missing}", f"talvex ephemeris build --out {missing}")


def test_missing_default_ephemeris_names_the_default_path(tmp_path):
    env = {"TALVEX_EPHEMERIS": "", "XDG_DATA_HOME": str(tmp_path / "data")}
    result = run("sky", *DATE, env=env)
    assert_one_line_error(result, str(tmp_path / "data" / "talvex" / "JPLEPH"),
                          "talvex ephemeris build")


def test_a_file_that_is_not_an_ephemeris_is_refused(tmp_path):
    bogus = tmp_path / "JPLEPH"
    bogus.write_bytes(b"\0" * 1000)
    assert_one_line_error(run("sky", *DATE, "--ephemeris", bogus), str(bogus), "talvex ephemeris build")
    assert_one_line_error(run("ephemeris", "info", bogus), str(bogus))


@pytest.mark.parametrize("stars, needle", [
    ("/usr/share/aa/absent.cat", "astronomical-almanac"),
    ("{tmp}/broken.cat", "not a star-catalog line"),
])
def test_star_catalog_problems(eph, tmp_path, stars, needle):
    (tmp_path / "broken.cat").write_text("2000 06 45 8.871 -16 42\n")
    path = stars.format(tmp=tmp_path)
    assert_one_line_error(run("sky", *DATE, "--stars", path, *eph), path, needle)


def test_unwritable_ephemeris_output_is_refused(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    result = run("ephemeris", "build", "--out", blocker / "JPLEPH")
    assert_one_line_error(result, "--out")


def test_observatory_restores_the_directory_and_frees_records(ephemeris_dir, tmp_path, monkeypatch):
    from talvex.errors import TalvexError
    from talvex.places import Observatory
    from talvex.stars import load

    monkeypatch.chdir(tmp_path)
    sirius = next(s for s in load() if s.name == "Sirius")
    with pytest.raises(TalvexError, match="outside the ephemeris"):
        with Observatory(ephemeris_dir / "JPLEPH") as obs:
            assert os.getcwd() == str(ephemeris_dir.resolve())
            obs.star(sirius, 2461395.5, 69.184)
            handles = [obs.earth, obs.location, obs._cat(sirius)]
            obs.planet(4, 2500000.5, 69.184)
    assert os.getcwd() == str(tmp_path)
    for handle, getter in zip(handles, (talvexc.Body_number_get, talvexc.Location_lat_get,
                                        talvexc.Cat_ra_get)):
        with pytest.raises(TypeError):
            getter(handle)


def test_a_file_under_another_name_gives_the_same_places(ephemeris_dir, tmp_path):
    from talvex.places import Observatory

    renamed = tmp_path / "de405.bin"
    shutil.copyfile(ephemeris_dir / "JPLEPH", renamed)
    with Observatory(renamed) as obs:
        via_link = obs.planet(5, 2461395.5, 69.184)
        assert os.path.basename(os.getcwd()).startswith("talvex-")
    with direct(ephemeris_dir) as (earth, location, body, _):
        status, *want = talvexc.TopoPlanet(2461395.5, body(5), earth, 69.184, location)
    assert status == 0 and list(via_link) == want
    assert sorted(p.name for p in tmp_path.iterdir()) == ["de405.bin"]


def test_default_path_comes_from_the_environment(ephemeris_dir, tmp_path):
    env = {"TALVEX_EPHEMERIS": str(ephemeris_dir / "JPLEPH")}
    result = run("sky", *DATE, "--format", "csv", env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("name,kind,ra_h")
