# SPDX-License-Identifier: MIT
"""Every refusal of the command line is one line on stderr that names the
remedy, with a nonzero exit and no traceback; and the current directory and
the module's records survive a failure."""
import os
import shutil
import struct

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
    # time-scale overrides that contradict each other or cannot be
    (["sky", *DATE, "--dut1", "0.1", "--delta-t", "69"], ["--delta-t or --dut1"]),
    (["table", "mars", "--start", "1965-06-01", "--stop", "1965-07-01", "--polar-motion", "3", "0"],
     ["--polar-motion 3 0", "arcsec"]),
    (["sky", "--date", "2016-12-30T23:59:60"], ["leap second", "2016-12-30"]),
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
    (["sky", "--date", "yesterday"], ["ISO 8601", "tonight"]),  # now, today, tonight, tomorrow are read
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


def test_a_session_keeps_the_directory_and_closes_the_file(ephemeris_dir, tmp_path, monkeypatch):
    """The command line's session computes with the library: the current
    directory is never changed, and the file is closed on leaving, also
    through an exception."""
    from talvex.errors import TalvexError
    from talvex.places import Moment, Session, stars_of
    from talvex.data.bright_stars import load

    monkeypatch.chdir(tmp_path)
    sirius = next(s for s in load() if s.name == "Sirius")
    with pytest.raises(TalvexError, match="outside the ephemeris"):
        obs = Session(ephemeris_dir / "JPLEPH")
        with obs:
            assert os.getcwd() == str(tmp_path)
            place = obs.stars(stars_of(sirius), Moment(2461395.5, 0.0, 69.184), True, sirius.name)
            ra_h, dec_deg = place.ra_h, place.dec_deg
            assert 6.7 < ra_h < 6.8 and -16.8 < dec_deg < -16.6
            obs.body(4, Moment(2500000.5, 0.0, 69.184))
    assert os.getcwd() == str(tmp_path)
    assert obs.eph.closed


def test_a_file_under_another_name_gives_the_same_places(ephemeris_dir, tmp_path):
    from talvex.places import Moment, Session

    renamed = tmp_path / "de405.bin"
    shutil.copyfile(ephemeris_dir / "JPLEPH", renamed)
    before = os.getcwd()
    from talvex import models

    previous = models.set_default_model("classical")  # the module's entries' model
    try:
        with Session(renamed) as obs:
            place = obs.body(5, Moment(2461395.5, 0.0, 69.184))
            got = (place.ra_h, place.dec_deg, place.dist_au)
            assert os.getcwd() == before
    finally:
        models.set_default_model(previous)
    with direct(ephemeris_dir) as (earth, location, body, _):
        status, *want = talvexc.TopoPlanet(2461395.5, body(5), earth, 69.184, location)
    # The library and the module's entries take the same steps; for Jupiter
    # the entries' one-double dates move nothing measurable (see cli_support).
    assert status == 0
    assert got[:2] == pytest.approx(want[:2], abs=1e-9)
    assert got[2] == pytest.approx(want[2], rel=1e-12)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["de405.bin"]  # no link was made


def test_default_path_comes_from_the_environment(ephemeris_dir, tmp_path):
    env = {"TALVEX_EPHEMERIS": str(ephemeris_dir / "JPLEPH")}
    result = run("sky", *DATE, "--format", "csv", env=env, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("name,kind,ra_h")


# -- hostile and absurd input: one line, never a traceback ---------------------------

SPAN = "1959-12-10 to 2060-01-30"
TABLE = ["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-02"]
#: A line of Debian's star.cat (Sirius), altered field by field below.
SIRIUS_LINE = ("2000 06 45  8.871 -16 42 57.99  -3.847 -120.53  -7.6 0.3751  -1.46 "
               "alCMa(Sirius)       1591\n")


@pytest.mark.parametrize("args, needles", [
    # Julian dates no calendar, leap-second list or file can take
    (["sky", "--jd", "0"], ["--jd 0.0 lies outside the ephemeris file", SPAN]),
    (["sky", "--jd", "5373484.5"], ["--jd 5373484.5", SPAN]),  # the year 10000
    (["sky", "--jd", "1e15"], ["outside the ephemeris file", SPAN]),
    (["sky", "--jd", "1e300"], ["--jd 1e+300", SPAN]),
    (["sky", "--tt", "0"], ["--tt 0.0", SPAN]),
    (["sky", "--tt", "1e300"], ["--tt 1e+300", SPAN]),
    (["sky", "--ut1", "5373484.5"], ["--ut1 5373484.5", SPAN]),
    (["sky", "--ut1=-1e300"], ["--ut1 -1e+300", SPAN]),
    (["sky", "--date", "9999-12-31T23:59:59.9"], ["--date 9999-12-31T23:59:59.9", SPAN]),
    (["sky", "--date", "0001-01-01T00:00:00+05:00"], ["--date", "outside the ephemeris file"]),
    # TT - UT1 of 5e9 s, and a fixed TT - UT1 of 1e15 s
    (["sky", "--tt", "2461395.375", "--ut1", "2400000"], ["TT - UT1 = 5.30456e+09 s", "6 hours"]),
    (["sky", "--tt", "2461395.375", "--ut1", "2461395.0"], ["TT - UT1 = 32400 s", "6 hours"]),
    ([*TABLE, "--delta-t", "1e15"], ["TT - UT1 = 1e+15 s from --delta-t"]),
    (["sky", *DATE, "--delta-t", "1e15"], ["TT - UT1 = 1e+15 s from --delta-t"]),
    ([*TABLE, "--delta-t", "-30000"], ["--delta-t", "6 hours"]),
    # steps no time span can hold
    ([*TABLE, "--step", "10000000000d"], ["the step 10000000000d", "1,000,000 days"]),
    ([*TABLE, "--step", "1e300d"], ["cannot read the step"]),
    ([*TABLE, "--step", "9" * 100_000 + "s"], ["the step 9999", "...s is longer than"]),
    (["table", "mars", "--start", "2026-01-01", "--stop", "9999-12-31T23:59:59", "--step", "100d"],
     ["--stop 9999-12-31T23:59:59", SPAN]),
])
def test_absurd_dates_and_steps_are_refused_in_one_line(eph, tmp_path, args, needles):
    result = run(*args, *eph, cwd=tmp_path)
    assert_one_line_error(result, *needles)
    assert len(result.stderr) < 400  # the 100,000-digit step is not echoed whole


@pytest.mark.parametrize("field, value, needle", [
    ("alCMa(Sirius)", "alCMa(Sir\0ius)", "not printable ASCII"),
    ("1591", "100000000000000000000", "does not fit 32 bits"),
    ("1591", "1e20", "1e20"),
    ("-3.847", "nan", "'nan' is not a finite number"),
    ("-120.53", "inf", "'inf' is not a finite number"),
    ("-3.847", "1e308", "proper motion in right ascension 1e308 lies outside"),
    ("0.3751", "1e300", "parallax 1e300"),
    ("-16 42 57.99", "-16 42 nan", "declination"),
    ("-16 42 57.99", "-96 42 57.99", "lies beyond 90"),
    ("06 45  8.871", "06 75  8.871", "minutes or seconds"),
])
def test_damaged_catalog_fields_are_refused_by_line(eph, tmp_path, field, value, needle):
    catalog = tmp_path / "stars.cat"
    catalog.write_bytes(SIRIUS_LINE.replace(field, value).encode("latin-1"))
    result = run("sky", *DATE, "--stars", catalog, *eph, cwd=tmp_path)
    assert_one_line_error(result, f"{catalog}:1: not a star-catalog line", needle)


@pytest.mark.parametrize("make", ["sparse", "/dev/zero"])
def test_a_catalog_too_large_to_read_is_refused_unread(eph, tmp_path, make):
    from talvex.data.bright_stars import MAX_CATALOG_BYTES

    if make == "sparse":
        catalog = tmp_path / "huge.cat"
        with open(catalog, "wb") as f:
            f.truncate(1 << 30)  # a 1 GB file that occupies no disk
    else:
        catalog = make
    result = run("sky", *DATE, "--stars", catalog, *eph, cwd=tmp_path)
    assert_one_line_error(result, f"the star catalog {catalog} holds more than "
                                  f"{MAX_CATALOG_BYTES // 2**20} MiB")


def test_a_catalog_just_under_the_cap_is_read(eph, tmp_path):
    from talvex.data.bright_stars import MAX_CATALOG_BYTES

    catalog = tmp_path / "padded.cat"
    comment = "#" + "x" * 1000 + "\n"
    padding = comment * ((MAX_CATALOG_BYTES - len(SIRIUS_LINE)) // len(comment))
    catalog.write_text(SIRIUS_LINE + padding)
    assert catalog.stat().st_size <= MAX_CATALOG_BYTES
    result = run("sky", *DATE, "--stars", catalog, "--all", "--format", "csv", *eph, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert [line.split(",")[0] for line in result.stdout.splitlines()].count("Sirius") == 1


def test_environment_and_directories_that_cannot_be_used(ephemeris_dir, tmp_path):
    assert_one_line_error(run("sky", *DATE, env={"TALVEX_EPHEMERIS": "~nosuchuser/x"}),
                          "$TALVEX_EPHEMERIS '~nosuchuser/x'", "names no user's home directory")
    assert_one_line_error(run("sky", *DATE, "--ephemeris", "~nosuchuser/JPLEPH"),
                          "--ephemeris", "~nosuchuser")
    assert_one_line_error(run("sky", *DATE, "--ephemeris", "/dev/zero"),
                          "/dev/zero is not a regular file")
    gone = tmp_path / "gone"
    gone.mkdir()
    # A process whose working directory was removed under it: a relative
    # path cannot be found, an absolute one serves as anywhere else.
    result = run("sky", *DATE, "--ephemeris", "JPLEPH", cwd=gone,
                 preexec_fn=lambda: os.rmdir(gone))
    assert_one_line_error(result, "the current directory no longer exists")
    gone.mkdir()
    result = run("sky", *DATE, "--format", "csv", "--ephemeris", ephemeris_dir / "JPLEPH",
                 cwd=gone, preexec_fn=lambda: os.rmdir(gone))
    assert result.returncode == 0, result.stderr
    assert result.stdout == run("sky", *DATE, "--format", "csv", "--ephemeris",
                                ephemeris_dir / "JPLEPH", check=True).stdout


@pytest.mark.skipif(os.geteuid() == 0, reason="permission bits do not bind root")
def test_an_ephemeris_directory_without_search_permission(ephemeris_dir, tmp_path):
    locked = tmp_path / "locked"
    locked.mkdir()
    shutil.copyfile(ephemeris_dir / "JPLEPH", locked / "JPLEPH")
    locked.chmod(0o600)
    try:
        assert_one_line_error(run("sky", *DATE, "--ephemeris", locked),
                              f"cannot reach the ephemeris file {locked / 'JPLEPH'}",
                              "Permission denied")
    finally:
        locked.chmod(0o700)


def test_the_environment_names_a_directory_like_the_option(ephemeris_dir, tmp_path):
    by_option = run("sky", *DATE, "--format", "csv", "--ephemeris", ephemeris_dir, cwd=tmp_path)
    by_env = run("sky", *DATE, "--format", "csv", env={"TALVEX_EPHEMERIS": str(ephemeris_dir)},
                 cwd=tmp_path)
    assert by_option.returncode == 0 and by_env.returncode == 0, by_env.stderr
    assert by_env.stdout == by_option.stdout and by_env.stdout.startswith("name,kind,ra_h")
    missing = tmp_path / "empty"
    missing.mkdir()
    assert_one_line_error(run("sky", *DATE, env={"TALVEX_EPHEMERIS": str(missing)}),
                          f"no ephemeris file at {missing / 'JPLEPH'}", "talvex ephemeris build")


# -- damaged files and dates at the file's edges --------------------------------------

RECORD_BYTES = 8144


def _damaged_copies(ephemeris_dir, tmp_path):
    """The test file with the data record of 2026-12-20 filled with NaN or
    with 1e308, and the file cut to its headers and first record."""
    blob = (ephemeris_dir / "JPLEPH").read_bytes()
    first_start = struct.unpack_from("<d", blob, 2 * RECORD_BYTES)[0]
    record = 2 + int((2461395.5 - first_start) // 32)
    copies = {}
    for name, value in (("nan", float("nan")), ("huge", 1e308)):
        damaged = bytearray(blob)
        struct.pack_into("<1016d", damaged, record * RECORD_BYTES + 16, *[value] * 1016)
        copies[name] = tmp_path / f"{name}.eph"
        copies[name].write_bytes(bytes(damaged))
    copies["cut"] = tmp_path / "cut.eph"
    copies["cut"].write_bytes(blob[:3 * RECORD_BYTES])
    return copies


@pytest.mark.parametrize("damage", ["nan", "huge", "cut"])
@pytest.mark.parametrize("command", [
    ["sky", *DATE, "--format", "json"],
    ["table", "moon", "--start", "2026-12-20", "--stop", "2026-12-21", "--format", "csv"],
])
def test_a_damaged_file_is_not_blamed_on_the_date(ephemeris_dir, tmp_path, damage, command):
    path = _damaged_copies(ephemeris_dir, tmp_path)[damage]
    result = run(*command, "--ephemeris", path)
    assert_one_line_error(result, str(path))
    assert "too close to the end" not in result.stderr
    assert "talvex ephemeris build --out NEW_PATH" in result.stderr  # never advice to overwrite it


@pytest.mark.parametrize("tt, needles", [
    (2436912.5 - 0.1, ["TT JD 2436912.400000 lies outside the ephemeris file", SPAN]),
    # Neptune's light time (about 4 h) reaches back before the first record
    (2436912.5 + 0.01, ["too close to the start of the ephemeris file", "status 13"]),
    (2473488.5 + 0.1, ["lies outside the ephemeris file", SPAN]),
])
def test_dates_at_the_edges_of_the_file(eph, tt, needles):
    result = run("sky", "--tt", tt, "--ut1", tt, *eph)
    assert_one_line_error(result, *needles)
    assert "too close to the end" not in result.stderr


@pytest.mark.parametrize("args, env, needles", [
    (["ephemeris", "info", "/dev/zero"], {}, ["/dev/zero"]),
    (["sky", *DATE], {"TALVEX_LEAP_SECONDS": "{tmp}/leap.txt"},
     ["{tmp}/leap.txt", "not a leap-second list", "expected"]),
    (["table", "mars", "--start", "2026-01-01", "--stop", "2026-01-02"],
     {"TALVEX_LEAP_SECONDS": "{tmp}/leap.txt"}, ["not a leap-second list", "format"]),
])
def test_files_of_another_kind_are_refused_in_one_line(eph, tmp_path, args, env, needles):
    (tmp_path / "leap.txt").write_text("2026-01-01 37 seconds\n")
    env = {key: value.format(tmp=tmp_path) for key, value in env.items()}
    result = run(*args, *(eph if args[0] != "ephemeris" else []), env=env)
    assert_one_line_error(result, *(n.format(tmp=tmp_path) for n in needles))
