# SPDX-License-Identifier: MIT
"""Every entry of the module with random argument tuples: wrong counts, wrong
types, huge and negative integers, NaN and infinities, forged and stale
handles. Each call returns or raises TypeError, ValueError or OverflowError;
the interpreter survives and valid records are unharmed."""
import math

import pytest
import talvexc
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

ENTRIES = sorted(name for name in dir(talvexc)
                 if callable(getattr(talvexc, name)) and not name.startswith("_"))


# Filled by the fixture once the sentinel records exist, so that a freed
# address cannot be reused by a sentinel (a stale handle would then name it).
STALE = []


class Holder:
    def __init__(self, this):
        self.this = this


handle_texts = st.one_of(
    st.integers(0, 2).map(lambda i: STALE[i]),
    st.sampled_from(["NULL", "_0_body_p", "__body_p", "", "_", "x",
                             "_41414141_cat_entry_p", "_deadbeef_site_info_p",
                             "_FFFF_body_p", "_" + "f" * 40 + "_body_p"]),
    st.builds(lambda n, t: f"_{n:x}{t}", st.integers(0, 2**64 - 1),
              st.sampled_from(["_body_p", "_site_info_p", "_cat_entry_p", "_p", ""])),
    st.text(max_size=40),
)
scalars = st.one_of(
    st.floats(allow_nan=True, allow_infinity=True),
    st.integers(-2**70, 2**70),
    st.sampled_from([0, -1, 32767, -32768, 32768, 2**31, -2**31 - 1, 2**63]),
    st.none(), st.booleans(), st.binary(max_size=8),
    handle_texts,
    st.builds(Holder, st.one_of(handle_texts, st.integers(), st.none())),
)
argument_tuples = st.lists(scalars, max_size=9).map(tuple)


@pytest.fixture(scope="module")
def sentinel_records():
    body = talvexc.new_Body()
    talvexc.Body_number_set(body, 3)
    talvexc.Body_name_set(body, "Earth")
    site = talvexc.new_Location()
    talvexc.Location_lat_set(site, 51.4779)
    cat = talvexc.new_Cat()
    talvexc.Cat_starname_set(cat, "Vega")
    talvexc.Cat_ra_set(cat, 18.6156)
    stale = [talvexc.new_Body(), talvexc.new_Location(), talvexc.new_Cat()]
    talvexc.delete_Body(stale[0])
    talvexc.delete_Location(stale[1])
    talvexc.delete_Cat(stale[2])
    STALE[:] = stale
    yield body, site, cat
    talvexc.delete_Body(body)
    talvexc.delete_Location(site)
    talvexc.delete_Cat(cat)


@pytest.mark.parametrize("entry", ENTRIES)
def test_random_arguments_return_or_raise_cleanly(entry, sentinel_records, tmp_path,
                                                  monkeypatch):
    # No ephemeris here: computations fail through their statuses, quickly.
    monkeypatch.chdir(tmp_path)
    function = getattr(talvexc, entry)
    body, site, cat = sentinel_records

    @settings(max_examples=60, derandomize=True, deadline=None,
              suppress_health_check=list(HealthCheck))
    @given(argument_tuples)
    def call(args):
        try:
            function(*args)
        except (TypeError, ValueError, OverflowError):
            pass

    call()
    assert talvexc.Body_number_get(body) == 3
    assert talvexc.Body_name_get(body) == "Earth"
    assert talvexc.Location_lat_get(site) == 51.4779
    assert talvexc.Cat_starname_get(cat) == "Vega"
    assert talvexc.Cat_ra_get(cat) == 18.6156


def test_every_entry_is_covered():
    assert len(ENTRIES) == 56
    assert not math.isnan(talvexc.Cal2JD(2000, 1, 1, 0.0))
