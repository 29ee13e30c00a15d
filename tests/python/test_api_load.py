# SPDX-License-Identifier: MIT
"""Opening ephemeris files with talvex.load: paths, the default file, what
a file holds, the errors for missing and unusable files, and closing (also
while another thread computes)."""
import os
import shutil
import threading

import numpy as np
import pytest

import talvex
from talvex import ephemeris as files
from api_support import TT, bright, inside_dates  # noqa: F401


def test_a_file_or_its_directory(ephemeris_dir):
    facts = files.info(ephemeris_dir / "JPLEPH")
    for path in (ephemeris_dir / "JPLEPH", ephemeris_dir, str(ephemeris_dir / "JPLEPH")):
        with talvex.load(path) as eph:
            assert eph.denum == facts["ephemeris_number"]
            assert eph.span == (facts["start_jd"], facts["end_jd"])
            assert eph.au_km == facts["au_km"] == eph.constant("AU")
            assert eph.emrat == facts["emrat"] == eph.constant("EMRAT")
            assert eph.record_count == facts["record_count"]
            assert "DE%d" % eph.denum in repr(eph)
        assert eph.closed


def test_the_default_file_is_talvex_ephemeris(ephemeris_dir, monkeypatch):
    monkeypatch.setenv("TALVEX_EPHEMERIS", str(ephemeris_dir / "JPLEPH"))
    with talvex.load() as eph:
        assert eph.path == ephemeris_dir / "JPLEPH"


def test_no_file_says_how_to_build_it(tmp_path, monkeypatch):
    monkeypatch.delenv("TALVEX_EPHEMERIS", raising=False)
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    with pytest.raises(talvex.EphemerisNotFoundError) as caught:
        talvex.load()
    assert isinstance(caught.value, FileNotFoundError)
    message = str(caught.value)
    assert str(tmp_path / "data" / "talvex" / "JPLEPH") in message
    assert "talvex ephemeris build" in message and "\n" not in message
    with pytest.raises(talvex.EphemerisNotFoundError, match="talvex ephemeris build --out"):
        talvex.load(tmp_path / "elsewhere.bin")


@pytest.mark.parametrize("damage", ["garbage", "truncated", "empty"])
def test_an_unusable_file_is_refused(ephemeris_dir, tmp_path, damage):
    path = tmp_path / "JPLEPH"
    if damage == "garbage":
        path.write_bytes(b"not an ephemeris\n" * 1000)
    elif damage == "truncated":
        with open(ephemeris_dir / "JPLEPH", "rb") as source:
            path.write_bytes(source.read(8144 * 5 + 100))
    else:
        path.write_bytes(b"")
    with pytest.raises(talvex.EphemerisFileError) as caught:
        talvex.load(path)
    assert isinstance(caught.value, ValueError)
    assert str(path) in str(caught.value)


def test_a_closed_ephemeris_refuses_work(ephemeris_dir):
    eph = talvex.load(ephemeris_dir)
    obs = talvex.Observer(eph)
    t = TT(inside_dates(eph, 3)[1])
    assert obs.apparent("mars", t).ok
    eph.close()
    eph.close()  # twice is fine
    with pytest.raises(talvex.EphemerisClosedError, match="load it again"):
        obs.apparent("mars", t)
    with pytest.raises(talvex.EphemerisClosedError):
        eph.constant("AU")
    with pytest.raises(KeyError, match="no constant"):
        with talvex.load(ephemeris_dir) as other:
            other.constant("NOSUCH")


def test_closing_while_another_thread_computes(ephemeris_dir, bright):
    """A computation that started before close() finishes on the mapping it
    holds; later ones raise. Run under the sanitizers this also shows no
    use after free."""
    eph = talvex.load(ephemeris_dir)
    obs = talvex.Observer(eph)
    many = talvex.Stars.from_catalog_units(np.resize(bright.ra_h, 200_000),
                                           np.resize(bright.dec_deg, 200_000))
    t = TT(inside_dates(eph, 3)[1])
    want = obs.apparent(many, t, threads=1)
    outcomes = []
    computed_once = threading.Event()

    def work():
        for _ in range(100_000):  # ends at the first refusal
            try:
                got = obs.apparent(many, t, threads=1)
            except talvex.EphemerisClosedError:
                outcomes.append("closed")
                return
            outcomes.append(np.array_equal(got.ra_h, want.ra_h))
            computed_once.set()

    worker = threading.Thread(target=work)
    worker.start()
    computed_once.wait()
    eph.close()  # most likely while a computation runs
    worker.join()
    assert outcomes[-1] == "closed" and len(outcomes) >= 2
    assert all(o is True for o in outcomes[:-1])


def test_any_file_name_and_no_current_directory(ephemeris_dir, tmp_path, monkeypatch):
    renamed = tmp_path / "de405.bin"
    shutil.copyfile(ephemeris_dir / "JPLEPH", renamed)
    monkeypatch.chdir(tmp_path)
    with talvex.load("de405.bin") as eph:  # relative to the current directory at the call
        os.chdir("/")
        assert talvex.Observer(eph).apparent("sun", TT(inside_dates(eph, 3)[1])).ok


@pytest.mark.parametrize("path", ["/tmp/de\x00440", b"/tmp/de\x00440"])
def test_a_path_with_a_nul_is_one_clear_error(path):
    import talvex

    with pytest.raises(talvex.TalvexError, match="holds a NUL character"):
        talvex.load(path)
