# SPDX-License-Identifier: MIT
"""What the time scales refuse and report: civil fields out of range,
dates beyond what a Julian date carries, a Delta T far from the model,
damaged or missing leap-second lists and IERS series (built here from the
real files), the wording of the leap-second warning, the join of Delta T
after the IERS predictions, pickling, and a cache shared by threads."""
import copy
import os
import pathlib
import pickle
import shutil
import sys
import threading
import warnings

import numpy as np
import pytest
import talvex
from talvex import iers
from talvex.errors import TalvexError
from talvex.timelib import EarthOrientationWarning, LeapSecondWarning

TZDATA_LIST = pathlib.Path("/usr/share/zoneinfo/leap-seconds.list")


@pytest.fixture(scope="module")
def leap_list(tmp_path_factory):
    """tzdata's list with its expiry moved to 2100, so that what is shown
    does not depend on the system clock."""
    path = tmp_path_factory.mktemp("leap") / "leap-seconds.list"
    path.write_text("".join("#@\t6311347200\n" if line.startswith("#@") else line
                            for line in tzdata_lines()))
    return path


@pytest.fixture(scope="module")
def ts(leap_list):
    return talvex.timescale(leap_list)


@pytest.fixture(scope="module")
def iers_dir():
    directory = iers.iers_data_dir()
    if directory is None or not (directory / "finals2000A.all").is_file():
        pytest.skip("astropy-iers-data is not installed")
    return directory


def quiet(call, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", LeapSecondWarning)
        return call(*args, **kwargs)


# -- civil fields and the range of dates -----------------------------------------------

@pytest.mark.parametrize("fields, needle", [
    ((2026, 13, 1), "month must be 1 to 12"),
    ((2026, 0, 1), "month must be 1 to 12"),
    ((2026, 12, 0), "day does not exist"),
    ((2026, 12, 32), "day does not exist"),
    ((2026, 2, 29), "day does not exist"),
    ((2026, [1, 2], [31, 30]), "day does not exist"),
    ((10 ** 18, 1, 1), "outside the time scales"),
    ((-400_001, 1, 1), "outside the time scales"),
    ((2017, 6, 30, 23, 59, 60), "UTC day 2017-06-30 has none"),
    ((2017, 6, 30, 23, 59, 60.5), "UTC day 2017-06-30 has none"),
])
def test_civil_fields_out_of_range_are_refused(ts, fields, needle):
    with pytest.raises(TalvexError, match=needle):
        ts.utc(*fields)


@pytest.mark.parametrize("fields, iso", [
    ((2026, 12, 31, 24), "2027-01-01T00:00:00Z"),           # hours roll over
    ((2026, 12, 31, 23, 60), "2027-01-01T00:00:00Z"),       # minutes
    ((2026, 12, 31, 0, 0, 2 * 86400 + 5), "2027-01-02T00:00:05Z"),   # seconds
    ((2024, 2, 29, 12), "2024-02-29T12:00:00Z"),            # a leap day exists
    ((2016, 12, 31, 23, 59, 60), "2016-12-31T23:59:60Z"),   # a leap second exists
    ((2016, 12, 31, 23, 59, 60.25), "2016-12-31T23:59:60.25Z"),
    ((2016, 12, 31, 23, 59, 61), "2017-01-01T00:00:00Z"),   # past it, rolled over
])
def test_times_of_day_roll_over_and_leap_seconds_exist(ts, fields, iso):
    assert ts.utc(*fields).utc_iso() == iso


@pytest.mark.parametrize("text", ["2017-06-30T23:59:60", "2017-06-30T23:59:60.5Z",
                                  "2017-07-01T01:59:60+02:00"])
def test_the_iso_reader_refuses_a_leap_second_that_does_not_exist(ts, text):
    with pytest.raises(TalvexError, match="has none"):
        ts.utc(text)


def test_the_iso_reader_takes_a_leap_second_in_another_zone(ts):
    assert ts.utc("2017-01-01T00:59:60.5+01:00").utc_iso() == "2016-12-31T23:59:60.5Z"


@pytest.mark.parametrize("make", [
    lambda ts: ts.tt_jd(1e20),
    lambda ts: ts.tt_jd(np.array([2461000.5, -1e15])),
    lambda ts: ts.ut1_jd(-1e300),
    lambda ts: ts.tdb_jd(2461000.5, 1e13),
    lambda ts: ts.utc("+999999-01-01"),
])
def test_julian_dates_beyond_what_a_double_carries_are_refused(ts, make):
    with pytest.raises(TalvexError, match="outside the time scales"):
        make(ts)


def test_the_ends_of_the_range_are_taken(ts):
    for jd in (-10_000_000.0, 12_000_000.0):
        t = quiet(ts.tt_jd, jd)
        assert t.tt == jd and np.isfinite(t.delta_t_s)


# -- a given Delta T -------------------------------------------------------------------

@pytest.mark.parametrize("delta_t_s, make", [
    (1e300, lambda ts: ts.utc(2026, 12, 21, 21)),
    (-1e300, lambda ts: ts.tt_jd(2461396.0)),
    (7 * 3600.0, lambda ts: ts.tt_jd([2451545.0, 2461396.0])),
    (69.2, lambda ts: ts.tt_jd(2451545.0 - 5000 * 365.25)),  # -3000: Delta T is 20 h there
])
def test_a_delta_t_far_from_the_model_is_refused(leap_list, delta_t_s, make):
    ts = talvex.timescale(leap_list, delta_t_s=delta_t_s)
    with pytest.raises(TalvexError, match=r"TT - UT1 = .* from delta_t_s lies more than"):
        make(ts)


def test_a_delta_t_near_the_model_is_taken_and_places_are_finite(ephemeris_dir, leap_list):
    ts = talvex.timescale(leap_list, delta_t_s=69.0)
    t = ts.utc(2026, 12, 21, 21)
    assert t.delta_t_s == 69.0
    with talvex.load(ephemeris_dir / "JPLEPH") as eph:
        obs = talvex.Observer(eph, talvex.Site(48.85, 2.35, 35.0))
        horizon = obs.altaz(obs.topocentric("mars", t))
    assert horizon.ok and np.isfinite(horizon.alt_deg) and 0.0 < horizon.az_deg < 360.0


# -- leap-second lists -----------------------------------------------------------------

def tzdata_lines():
    return TZDATA_LIST.read_text().splitlines(keepends=True)


def data_line_numbers(lines):
    return [k for k, line in enumerate(lines) if line.strip() and not line.startswith("#")]


def replaced_value(lines, k, value):
    words = lines[k].split()
    return f"{words[0]}\t{value}\n"


def damage_big_step(lines):
    k = data_line_numbers(lines)[-1]
    lines[k] = replaced_value(lines, k, 3700)
    return k + 1


def damage_swap(lines):
    a, b = data_line_numbers(lines)[5:7]
    lines[a], lines[b] = lines[b], lines[a]
    return a + 1  # a step of 2 s to the later entry


def damage_lost_step(lines):
    k = data_line_numbers(lines)[10]
    del lines[k]  # the next step is then 2 s
    return k + 1


def damage_not_first_of_month(lines):
    k = data_line_numbers(lines)[3]
    words = lines[k].split()
    lines[k] = f"{int(words[0]) + 86400}\t{words[1]}\n"
    return k + 1


def damage_first_value(lines):
    k = data_line_numbers(lines)[0]
    lines[k] = replaced_value(lines, k, 11)
    return k + 1


@pytest.mark.parametrize("damage, needle", [
    (damage_big_step, "not a leap second"),
    (damage_swap, "not a leap second"),
    (damage_lost_step, "not a leap second"),
    (damage_not_first_of_month, "not a leap second"),
    (damage_first_value, "first step"),
])
def test_a_damaged_leap_second_list_is_refused_at_its_line(tmp_path, damage, needle):
    lines = tzdata_lines()
    line = damage(lines)
    path = tmp_path / "leap-seconds.list"
    path.write_text("".join(lines))
    with pytest.raises(TalvexError, match=rf"{path}:{line}: .*{needle}"):
        talvex.timescale(path)


def test_a_list_without_expiry_is_refused(tmp_path):
    lines = [line for line in tzdata_lines() if not line.startswith("#@")]
    for name, text in (("all.list", "".join(lines)),
                       ("1972.list", "2272060800\t10\t# 1 Jan 1972\n")):
        path = tmp_path / name
        path.write_text(text)
        with pytest.raises(TalvexError, match="gives no expiry"):
            talvex.timescale(path)


def test_the_iers_format_is_checked_the_same_way(tmp_path, iers_dir):
    lines = (iers_dir / "Leap_Second.dat").read_text().splitlines(keepends=True)
    k = max(i for i, line in enumerate(lines) if line.strip() and not line.startswith("#"))
    lines[k] = lines[k].rstrip()[:-2] + "99\n"
    path = tmp_path / "Leap_Second.dat"
    path.write_text("".join(lines))
    with pytest.raises(TalvexError, match=rf"{path}:{k + 1}: not a leap second"):
        talvex.timescale(path)


@pytest.fixture
def fifo(tmp_path):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    # Should the reader wait on the FIFO, this writer lets it go after a
    # while, so that the test fails instead of hanging.
    def release():
        try:
            fd = os.open(path, os.O_WRONLY)
            os.close(fd)
        except OSError:
            pass
    timer = threading.Timer(5.0, release)
    timer.start()
    yield path
    timer.cancel()
    try:
        fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)  # a reader waiting? let it go
        os.close(fd)
    except OSError:
        pass


def test_a_fifo_as_leap_second_list_is_refused_without_waiting(fifo):
    with pytest.raises(TalvexError, match=rf"{fifo} is a FIFO, not a regular file"):
        talvex.timescale(fifo)


@pytest.mark.parametrize("path, needle", [
    ("/dev/zero", "is a character device"),
    ("/", "is a directory"),
])
def test_special_files_as_leap_second_list_are_refused(path, needle):
    with pytest.raises(TalvexError, match=needle):
        talvex.timescale(path)


def test_a_huge_leap_second_list_is_not_read_whole(tmp_path):
    path = tmp_path / "huge.list"
    with open(path, "wb") as f:
        f.write(TZDATA_LIST.read_bytes())
        f.truncate(64 << 20)  # sparse: 64 MB of NULs after the list
    with pytest.raises(TalvexError, match="larger than 1 MB"):
        talvex.timescale(path)


def test_a_damaged_installed_list_is_noted_through_the_time_scale(tmp_path, monkeypatch,
                                                                  leap_list):
    damaged = tmp_path / "Leap_Second.dat"
    damaged.write_text("# File expires on 28 June 2027\n    41317.0    1  1 1972       10\n"
                       "    41499.0    1  7 1972       15\n")
    monkeypatch.delenv("TALVEX_LEAP_SECONDS", raising=False)
    monkeypatch.setattr(iers, "leap_second_candidates", lambda: [damaged, leap_list])
    ts = talvex.timescale()
    seen = []
    ts.warn = seen.append
    quiet(ts.utc, 2026, 12, 21)
    assert len(seen) == 1 and "skipping a damaged leap-second list" in seen[0]
    assert f"{damaged}:3" in seen[0]


# -- the warning after a list's expiry -------------------------------------------------

JD_2026_12_21 = 2461395.5


@pytest.mark.parametrize("now_jd, wording, advice", [
    (JD_2026_12_21, "is valid to 2027-06-28", False),        # the newest list there can be
    (JD_2026_12_21 + 30, "is valid to 2027-06-28", True),    # Bulletin C of January is due
    (JD_2026_12_21 + 200, "expired on 2027-06-28", True),
])
def test_the_expiry_warning_is_worded_as_a_prediction(now_jd, wording, advice):
    leaps = iers.LeapSeconds.parse(
        "#@\t4023129600\n" + "".join(line for line in tzdata_lines() if not line.startswith("#")))
    message = leaps.expiry_warning(2462000.5, now_jd=now_jd)
    assert wording in message and "for 2028-08-17" in message
    assert ("expired" in message) == (now_jd > leaps.expires_jd)
    assert ("pip install -U astropy-iers-data" in message) == advice


# -- IERS series, damaged and missing ---------------------------------------------------

def finals_lines(iers_dir):
    return (iers_dir / "finals2000A.all").read_text().splitlines(keepends=True)


def measured_row(lines, year_prefix="20"):
    """The index of a measured row of 2020-01-15 (MJD 58863)."""
    return next(k for k, line in enumerate(lines) if line[7:15].strip() == "58863.00")


def set_columns(line, start, stop, value):
    return line[:start] + f"{value:>{stop - start}}" + line[stop:]


def finals_dut1(lines, k):
    lines[k] = set_columns(lines[k], 58, 68, " 5.0000000")


def finals_pole(lines, k):
    lines[k] = set_columns(lines[k], 18, 27, "99.000000")


def finals_duplicate(lines, k):
    lines.insert(k + 1, lines[k])
    return k + 2


def finals_backwards(lines, k):
    lines[k], lines[k + 1] = lines[k + 1], lines[k]


@pytest.mark.parametrize("damage, needle", [
    (finals_dut1, r"UT1 - UTC = 5 s: since 1972 it stays within \+-0\.9 s"),
    (finals_pole, r"the pole at x 99\" .* is not the pole's place"),
    (finals_duplicate, r"MJD 58863 after 58863: the rows of an IERS series run day by day"),
    (finals_backwards, r"MJD 58864 after 58862"),
])
def test_a_damaged_finals_file_is_refused_at_its_line(tmp_path, iers_dir, leap_list, damage,
                                                     needle):
    lines = finals_lines(iers_dir)
    k = measured_row(lines)
    line = damage(lines, k) or k + 1
    (tmp_path / "finals2000A.all").write_text("".join(lines))
    with pytest.raises(TalvexError, match=rf"{tmp_path}/finals2000A.all:{line}: {needle}"):
        talvex.timescale(leap_list, eop=tmp_path)


def test_a_damaged_c04_file_is_refused_at_its_line(tmp_path, iers_dir, leap_list):
    lines = (iers_dir / "eopc04.1962-now").read_text().splitlines(keepends=True)[:4000]
    k = next(i for i, line in enumerate(lines) if line.split()[4:5] == ["41400.00"])
    words = lines[k].split()
    words[7] = "1.2500000"
    lines[k] = "  ".join(words) + "\n"
    (tmp_path / "eopc04.1962-now").write_text("".join(lines))
    with pytest.raises(TalvexError, match=rf"eopc04.1962-now:{k + 1}: UT1 - UTC = 1.25 s"):
        talvex.timescale(leap_list, eop=tmp_path)


def c04_and(tmp_path, iers_dir, make_finals):
    """A directory with the real C04 series and what ``make_finals`` puts
    in the place of finals2000A.all."""
    shutil.copy(iers_dir / "eopc04.1962-now", tmp_path / "eopc04.1962-now")
    make_finals(tmp_path / "finals2000A.all", iers_dir)
    return tmp_path


def finals_missing(path, iers_dir):
    pass


def finals_empty(path, iers_dir):
    path.write_text("")


def finals_truncated(path, iers_dir):
    text = (iers_dir / "finals2000A.all").read_text()
    path.write_text(text[:len(text) // 2 + 40])


def finals_directory(path, iers_dir):
    path.mkdir()


def finals_fifo(path, iers_dir):
    os.mkfifo(path)


@pytest.mark.parametrize("make, needle", [
    (finals_missing, "is missing"),
    (finals_empty, "holds no data"),
    (finals_truncated, "is truncated at line"),
    (finals_directory, "is a directory"),
    (finals_fifo, "is a FIFO"),
])
def test_a_missing_or_unusable_finals_file_is_told(tmp_path, iers_dir, leap_list, make, needle):
    directory = c04_and(tmp_path, iers_dir, make)
    ts = talvex.timescale(leap_list, eop=directory)
    seen = []
    ts.warn = seen.append
    t = ts.utc(2026, 12, 21)
    assert len(seen) == 1 and str(directory / "finals2000A.all") in seen[0]
    assert needle in seen[0]
    assert ts.eop_files == (directory / "eopc04.1962-now",)
    assert t.eop_source == "extrapolated"


def test_an_empty_c04_file_alone_is_told_not_a_crash(tmp_path, leap_list):
    (tmp_path / "eopc04.1962-now").write_text("")
    ts = talvex.timescale(leap_list, eop=tmp_path)
    with pytest.warns(EarthOrientationWarning) as caught:
        t = ts.utc(2026, 12, 21)
    messages = [str(w.message) for w in caught]
    assert any("eopc04.1962-now holds no data" in m for m in messages)
    assert t.eop_source == "none"


# -- Delta T after the predictions ----------------------------------------------------

def test_delta_t_runs_on_from_the_predictions(iers_dir, leap_list):
    ts = talvex.timescale(leap_list, eop=iers_dir)
    last = ts.eop.last_mjd
    days = np.arange(last - 3, last + 4)
    t = quiet(ts._from_utc, days, np.zeros(days.size))
    assert list(t.eop_source[:4]) == ["predicted"] * 4
    assert list(t.eop_source[4:]) == ["extrapolated"] * 3
    rate = np.diff(t.delta_t_s)  # seconds per day
    assert np.max(np.abs(np.diff(rate))) < 2e-5  # no kink at the join
    assert np.max(np.abs(np.diff(t.delta_t_sigma_s))) < 0.01  # no step of sigma
    assert np.all(t.polar_x_arcsec[3:] == ts.eop.x_arcsec[-1])
    assert np.all(t.polar_y_arcsec[3:] == ts.eop.y_arcsec[-1])


def test_delta_t_sigma_covers_the_extrapolations_published(iers_dir, leap_list):
    """Skyfield's extrapolation on the same IERS files, and the 226 s of
    Moshier's aa in 2100, lie within one sigma of ours."""
    skyfield_api = pytest.importorskip("skyfield.api")
    sky = skyfield_api.load.timescale()
    ts = talvex.timescale(leap_list, eop=iers_dir)
    for year in (2030, 2050, 2100, 2200, 2300):
        t = quiet(ts.utc, year, 1, 1)
        theirs = sky.utc(year, 1, 1).delta_t
        assert abs(t.delta_t_s - theirs) <= t.delta_t_sigma_s, year
    t2100 = quiet(ts.utc, 2100, 1, 1)
    assert abs(t2100.delta_t_s - 226.0) <= t2100.delta_t_sigma_s


# -- pickling and copies -------------------------------------------------------------

def test_times_pickle_small_and_round_trip(ts, ephemeris_dir):
    for t in (ts.utc(2026, 12, 21, 21), ts.utc(2026, 12, np.arange(1, 32), 21),
              ts.utc(1900, 1, 1)):
        data = pickle.dumps(t)
        assert len(data) < 20_000 + 200 * np.size(t.tt)
        back = pickle.loads(data)
        for name in ("tt1", "tt2", "ut1_1", "ut1_2", "tdb2", "delta_t_s", "delta_t_sigma_s",
                     "polar_x_arcsec", "polar_y_arcsec"):
            assert np.array_equal(getattr(back, name), getattr(t, name))
        assert np.array_equal(back.utc_iso(), t.utc_iso())
        assert np.array_equal(back.eop_source, t.eop_source)
        assert copy.copy(t) is t and copy.deepcopy(t) is t
        with pytest.raises(AttributeError):
            back.tt1 = 0.0
    later = pickle.loads(pickle.dumps(ts)).utc(2026, 6, 1)
    assert later.delta_t_s == ts.utc(2026, 6, 1).delta_t_s
    with talvex.load(ephemeris_dir / "JPLEPH") as eph:
        obs = talvex.Observer(eph, talvex.Site(48.85, 2.35, 35.0))
        place = obs.apparent("mars", ts.utc(2026, 12, 21, 21))
    back = pickle.loads(pickle.dumps(place))
    assert (back.ra_h, back.dec_deg, back.dist_au, back.kind) == (
        place.ra_h, place.dec_deg, place.dist_au, place.kind)
    assert back.t.tt == place.t.tt and len(pickle.dumps(place)) < 20_000
    assert copy.deepcopy(place).ra_h == place.ra_h


# -- one cache, many threads -----------------------------------------------------------

def test_two_leap_lists_share_the_iers_tables_safely_across_threads(tmp_path, iers_dir,
                                                                   leap_list):
    """Two time scales on one IERS table, one with a list lacking the
    leap second of 2016-12-31: each keeps its own UT1 - UTC whatever the
    other threads do (the table's UT1 - TAI is kept per list)."""
    lines = leap_list.read_text().splitlines(keepends=True)
    del lines[data_line_numbers(lines)[-1]]
    short = tmp_path / "short.list"
    short.write_text("".join(lines))
    a = talvex.timescale(leap_list, eop=iers_dir)
    b = talvex.timescale(short, eop=iers_dir)
    eop = a.eop
    assert b.eop is eop
    days = np.arange(57800, 60000, 110)  # 2017 to 2023, where the lists differ
    fraction = np.full(days.size, 0.5)
    tai = a.leap_seconds.tai_minus_utc_days(days)  # the same instants for both lists

    def dut1(s):
        return eop.at(days, fraction, s.leap_seconds, tai)[0]

    want = {id(s): dut1(s) for s in (a, b)}
    assert np.allclose(want[id(b)] - want[id(a)], 1.0)  # the list without the leap second
    wrong = []

    def work(first, second):
        for _ in range(200):
            for s in (first, second):
                if not np.array_equal(dut1(s), want[id(s)]):
                    wrong.append(s)

    saved = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=work, args=(a, b) if k % 2 else (b, a))
                   for k in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        sys.setswitchinterval(saved)
    assert wrong == []


def test_close_racing_a_computation_gives_the_closed_error(ephemeris_dir, leap_list):
    """close() from another thread, at any point of a call: the call either
    finishes or raises EphemerisClosedError, never a bare ValueError."""
    from talvex.statuses import EphemerisClosedError

    t = talvex.timescale(leap_list).utc(2026, 12, np.arange(1, 29), 21)
    seen = set()
    for k in range(40):
        eph = talvex.load(ephemeris_dir / "JPLEPH")
        obs = talvex.Observer(eph, talvex.Site(48.85, 2.35, 35.0))
        go = threading.Event()

        def compute(obs=obs, go=go):
            go.set()
            try:
                for _ in range(200):
                    obs.altaz(obs.topocentric("moon", t))
            except EphemerisClosedError:
                seen.add("closed")
            except Exception as exc:  # noqa: BLE001 - what the test looks for
                seen.add(f"{type(exc).__name__}: {exc}")

        worker = threading.Thread(target=compute)
        worker.start()
        go.wait()
        threading.Event().wait(1e-4 * (k % 7))  # close at different points of the calls
        eph.close()
        worker.join()
    assert seen <= {"closed"}, seen


def test_close_between_the_check_and_the_engine_call(ephemeris_dir, leap_list):
    """The same, made certain: stars whose size, read after the
    ephemeris was checked open, close it first."""
    from talvex.starset import Stars
    from talvex.statuses import EphemerisClosedError

    class ClosingStars(Stars):
        __slots__ = ()
        eph = None

        @property
        def size(self):
            type(self).eph.close()
            return super().size

    eph = talvex.load(ephemeris_dir / "JPLEPH")
    ClosingStars.eph = eph
    stars = ClosingStars.from_catalog_units([6.75], [-16.7])
    obs = talvex.Observer(eph, talvex.Site(48.85, 2.35, 35.0))
    t = talvex.timescale(leap_list).utc(2026, 12, 21, 21)
    with pytest.raises(EphemerisClosedError, match="closed: load it again"):
        obs.apparent(stars, t)


# -- the scalar path and the arrays --------------------------------------------------

def test_the_scalar_path_gives_the_array_paths_numbers(ts, iers_dir, leap_list):
    """One UTC date in plain floats and the same date in an array: the same
    numbers, bit for bit, over 1972 to the end of the predictions."""
    ts = talvex.timescale(leap_list, eop=iers_dir)
    rng = np.random.default_rng(7)
    years = rng.integers(1973, 2027, 400)  # inside the series: the scalar path
    months = rng.integers(1, 13, 400)
    days = rng.integers(1, 29, 400)
    hours = rng.integers(0, 24, 400)
    seconds = rng.uniform(0.0, 3600.0, 400)
    array = ts.utc(years, months, days, hours, 0, seconds)
    fields = ("tt1", "tt2", "ut1_1", "ut1_2", "tdb2", "delta_t_s", "delta_t_sigma_s", "dut1_s",
              "polar_x_arcsec", "polar_y_arcsec", "tt_minus_utc_s", "tdb_minus_tt_s", "utc_jd")
    for k in range(400):
        one = ts.utc(int(years[k]), int(months[k]), int(days[k]), int(hours[k]), 0,
                     float(seconds[k]))
        assert type(one.tt1) is float
        for name in fields:
            assert getattr(one, name) == getattr(array, name)[k], (name, k)
        assert one.eop_source == array.eop_source[k]
        assert one.utc_iso() == array.utc_iso()[k]
    # Where the scalar path does not apply, the array path answers the same way.
    assert ts.utc(2016, 12, 31, 23, 59, 60).utc_iso() == "2016-12-31T23:59:60Z"
    assert ts.utc(1900, 1, 1).before_utc and ts.utc(2100, 1, 1).eop_source == "extrapolated"


def test_tt_arrays_are_completed_with_the_same_numbers(ts):
    jd = np.linspace(2415020.5, 2488069.5, 5001)  # 1900 to 2100
    lazy = ts.tt_jd(jd)
    assert np.array_equal(lazy.tt, jd)
    eager = ts._from_tt(*talvex.timelib._split_jd(jd, 0.0))
    for name in ("tt1", "tt2", "ut1_1", "ut1_2", "tdb2", "delta_t_s", "delta_t_sigma_s",
                 "polar_x_arcsec", "polar_y_arcsec"):
        assert np.array_equal(getattr(lazy, name), getattr(eager, name)), name
    assert np.array_equal(lazy.utc_iso(), eager.utc_iso())
    assert np.array_equal(pickle.loads(pickle.dumps(ts.tt_jd(jd))).delta_t_s, eager.delta_t_s)


@pytest.mark.parametrize("places", [None, 0, 3, 9])
def test_iso_texts_of_arrays_are_those_of_each_instant(ts, places):
    """The vectorised ISO text against the one-instant form: random days of
    years -32000 to +28000, the last instant of days, a leap second."""
    rng = np.random.default_rng(11)
    mjd = np.concatenate([rng.integers(-12_400_000, 9_600_000, 3000), [57753] * 5])
    seconds = np.concatenate([rng.uniform(0.0, 86400.0, 3000),
                              [86399.5, 86399.9999999, 86400.0, 86400.25, 86400.99999999]])
    seconds[:300] = np.round(seconds[:300])
    seconds[300:600] = 86399.99999999
    leaps = ts.leap_seconds
    many = talvex.timelib.iso_texts(mjd, seconds, places, "T", leaps)
    assert many == [talvex.timelib.iso_text(int(m), float(s), places, "T", leaps)
                    for m, s in zip(mjd, seconds)]
    assert many[-3].startswith("2016-12-31T23:59:60")
