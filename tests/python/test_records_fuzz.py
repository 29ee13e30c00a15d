# SPDX-License-Identifier: MIT
"""Hostile handles fed to every record entry: forged, stale, truncated,
non-ASCII and huge handle texts, and objects with odd "this" attributes.
A handle is accepted only when it names a live record of the entry's type;
everything else raises, and the records made beforehand stay as they were."""
import ctypes
import os

import pytest
import talvexc
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from record_fields import FIELDS, TYPE_TEXT

# The values the live records hold; setters given a live handle store them
# again, so the records never change.
STORED = {"short": 3, "long": 1234567, "double": 6.75, "text": "FK5"}
ACCESSORS = [(f"{r}_{f}_{op}", r, k, op) for r, fs in FIELDS.items() for f, k in fs.items()
             for op in ("set", "get")]
DELETERS = [(f"delete_{r}", r) for r in FIELDS]

FUZZ = settings(derandomize=True, deadline=None, database=None,
                max_examples=100 if os.environ.get("TALVEX_SANITIZED") else 200,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])


def entry(name):
    return getattr(talvexc, name)


def reads_as(text, type_text):
    """The address a handle text names with the given type text, or None when
    it does not read as that type: "NULL", or any first byte, lower-case hex
    digits (the last 16 kept) and exactly the type text. Texts that cannot be
    encoded or hold a zero byte are no handles."""
    if text == "NULL":
        return 0
    try:
        raw = text.encode()
    except UnicodeEncodeError:
        return None
    if not raw or b"\0" in raw:
        return None
    rest = raw[1:]
    n = 0
    while n < len(rest) and rest[n:n + 1] in b"0123456789abcdef":
        n += 1
    if rest[n:] != type_text.encode():
        return None
    return int(rest[:n] or b"0", 16) % 2**64


class Holder:
    def __init__(self, this):
        self.this = this

    def __repr__(self):
        return f"Holder({self.this!r})"


class RaisingThis:
    @property
    def this(self):
        raise ValueError("no handle")


class StrSubclass(str):
    pass


def handle_text_of(obj):
    """The text a handle object offers, or None when it offers none."""
    if type(obj) is str:
        return obj
    if isinstance(obj, Holder) and type(obj.this) is str:
        return obj.this
    return None


@pytest.fixture(scope="module")
def world():
    """Live records holding STORED values, and handles of records since freed."""
    live = {}
    for record, fields in FIELDS.items():
        handle = entry(f"new_{record}")()
        for field, kind in fields.items():
            entry(f"{record}_{field}_set")(handle, STORED[kind])
        live[record] = handle
    stale = []
    for record in FIELDS:  # made after the live ones, so no live record reuses them
        handle = entry(f"new_{record}")()
        entry(f"delete_{record}")(handle)
        stale.append(handle)
    count = ctypes.CDLL(talvexc.__file__).talvex_live_record_count
    count.restype = ctypes.c_size_t
    yield {"live": live, "stale": stale, "count": count}
    for record, handle in live.items():
        entry(f"delete_{record}")(handle)


def live_address(world, record):
    handle = world["live"][record]
    return int(handle[1:-len(TYPE_TEXT[record])], 16)


def assert_world_intact(world, count):
    for record, handle in world["live"].items():
        for field, kind in FIELDS[record].items():
            assert entry(f"{record}_{field}_get")(handle) == STORED[kind], (record, field)
    assert world["count"]() == count


TYPE_TEXTS = st.sampled_from(list(TYPE_TEXT.values()) + ["_body", "_p", "", "_BODY_P",
                                                        "_cat_entry_p_", "_int_p", "_long_p"])


def near_live_texts(world):
    """Texts that spell or nearly spell a live record's handle: its address
    give or take a few bytes, under any type text."""
    addresses = [live_address(world, r) for r in FIELDS]
    return st.builds(
        lambda a, offset, t, first: f"{first}{a + offset:x}{t}",
        st.sampled_from(addresses),
        st.one_of(st.sampled_from([0, 1, -1, 4, 8, -8]), st.integers(-80, 80)),
        st.one_of(st.sampled_from(list(TYPE_TEXT.values())), TYPE_TEXTS),
        st.sampled_from(["_", "x", "0"]))


def handle_texts(world):
    near_live = near_live_texts(world)
    stale = st.builds(
        lambda h, cut, tail: h[:cut] + tail if cut is not None else h,
        st.sampled_from(world["stale"]), st.one_of(st.none(), st.integers(0, 30)),
        st.sampled_from(["", "_p", "x", "\0", "\u00e9"]))
    structured = st.builds(
        lambda first, digits, t, tail: first + digits + t + tail,
        st.sampled_from(["_", "x", "", "\u00e9", "\0", "N"]),
        st.text("0123456789abcdefABCDEF", max_size=40), TYPE_TEXTS,
        st.sampled_from(["", "x", "\0", " ", "\u00e9", "\ud800"]))
    huge = st.builds(lambda n, digit, t: "_" + digit * n + t,
                     st.integers(100, 20000), st.sampled_from("0f1A"), TYPE_TEXTS)
    anything = st.text(st.characters(blacklist_categories=()), max_size=80)
    return st.one_of(near_live, stale, structured, huge, anything, st.just("NULL"),
                     st.just(""))


def handle_objects(world):
    texts = handle_texts(world)
    return st.one_of(
        texts,
        texts.map(Holder),
        texts.map(StrSubclass),
        texts.map(lambda t: Holder(StrSubclass(t))),
        texts.map(lambda t: Holder(t.encode("utf-8", "surrogatepass"))),
        texts.map(lambda t: t.encode("utf-8", "surrogatepass")),
        st.integers().map(Holder),
        st.sampled_from([None, Holder(None), RaisingThis(), object(), 0, 1.5,
                         Holder(Holder(world["live"]["Body"]))]),
    )


def expected_address(obj, record):
    """What the entries of record should read from obj: an address, or None
    for a handle that does not read at all."""
    if obj is None:
        return 0
    text = handle_text_of(obj)
    return None if text is None else reads_as(text, TYPE_TEXT[record])


def check_every_entry(world, obj):
    """Feeds obj to every accessor and deleter: only a live record of the
    entry's own type is accepted, null handles are no-ops for deleters, and
    everything else raises the type error."""
    count = world["count"]()
    for name, record, kind, op in ACCESSORS:
        address = expected_address(obj, record)
        rest = (STORED[kind],) if op == "set" else ()
        if address is not None and address == live_address(world, record):
            assert entry(name)(obj, *rest) == STORED[kind], (name, obj)
            continue
        with pytest.raises(TypeError) as excinfo:
            entry(name)(obj, *rest)
        assert str(excinfo.value) == (f"Type error in argument 1 of {name}. "
                                      f"Expected {TYPE_TEXT[record]}."), obj
    for name, record in DELETERS:
        address = expected_address(obj, record)
        if address == live_address(world, record):
            continue  # a live record: deleting it is the deleter's job
        if address == 0:
            assert entry(name)(obj) is None, (name, obj)
        else:
            with pytest.raises(TypeError) as excinfo:
                entry(name)(obj)
            assert str(excinfo.value) == (f"Type error in argument 1 of {name}. "
                                          f"Expected {TYPE_TEXT[record]}."), obj
    assert_world_intact(world, count)


@pytest.fixture(scope="module")
def objects(world):
    return handle_objects(world)


def test_hostile_handles_with_valid_values(world, objects):
    @FUZZ
    @given(obj=objects)
    def run(obj):
        check_every_entry(world, obj)

    run()


def test_texts_near_live_handles(world):
    texts = near_live_texts(world)

    @FUZZ
    @given(obj=st.one_of(texts, texts.map(Holder)))
    def run(obj):
        check_every_entry(world, obj)

    run()


VALUES = st.one_of(st.floats(allow_nan=True), st.integers(), st.text(max_size=200),
                   st.binary(max_size=8), st.none(), st.just("a\0b"), st.just("\ud800"),
                   st.integers(min_value=2**31 - 2, max_value=2**31 + 2))


def test_hostile_handles_with_any_values(world, objects):
    @FUZZ
    @given(obj=objects, value=VALUES)
    def run(obj, value):
        count = world["count"]()
        for name, record, kind, op in ACCESSORS:
            if op != "set":
                continue
            address = expected_address(obj, record)
            if address is not None and address == live_address(world, record):
                continue  # would store a new value in a live record
            with pytest.raises((TypeError, ValueError, OverflowError)):
                entry(name)(obj, value)
        assert_world_intact(world, count)

    run()


def test_every_entry_refuses_a_wrong_argument_count(world):
    for name, record, kind, op in ACCESSORS:
        with pytest.raises(TypeError):
            entry(name)()
        with pytest.raises(TypeError):
            entry(name)(world["live"][record], STORED[kind], STORED[kind])
    for name, record in DELETERS:
        with pytest.raises(TypeError):
            entry(name)(world["live"][record], None)
    assert_world_intact(world, world["count"]())
