# SPDX-License-Identifier: MIT
"""The record entries: makers, deleters and field accessors of Body, Location
and Cat, their handle checks and messages, and the registry of live records."""
import ctypes
import math

import pytest
import talvexc

from record_fields import FIELDS, TYPE_TEXT

ZERO = {"short": 0, "long": 0, "double": 0.0, "text": ""}
HOST_TYPE = {"short": int, "long": int, "double": float, "text": str}
# A value of each kind that every field of that kind holds whole.
SAMPLE = {"short": 7, "long": -12345, "double": 38.9, "text": "FK5"}


class BodyRecord(ctypes.Structure):
    _fields_ = [("type", ctypes.c_short), ("number", ctypes.c_short),
                ("name", ctypes.c_char * 100)]


class CatRecord(ctypes.Structure):
    _fields_ = [("catalog", ctypes.c_char * 4), ("starname", ctypes.c_char * 51),
                ("starnumber", ctypes.c_int32)] + [
                   (n, ctypes.c_double)
                   for n in ("ra", "dec", "promora", "promodec", "parallax", "radialvelocity")]


TEXT_FIELDS = {("Body", "name"): (BodyRecord.name, 100),
               ("Cat", "catalog"): (CatRecord.catalog, 4),
               ("Cat", "starname"): (CatRecord.starname, 51)}


def entry(name):
    return getattr(talvexc, name)


def setter(record, field):
    return entry(f"{record}_{field}_set")


def getter(record, field):
    return entry(f"{record}_{field}_get")


def address(handle, record):
    assert handle.startswith("_") and handle.endswith(TYPE_TEXT[record])
    return int(handle[1:-len(TYPE_TEXT[record])], 16)


def type_error(name, position, record):
    return f"Type error in argument {position} of {name}. Expected {TYPE_TEXT[record]}."


def all_fields(record, handle):
    return {field: getter(record, field)(handle) for field in FIELDS[record]}


# Every entry that takes a handle as argument 1, with a valid rest of the
# arguments.
ACCESSORS = [
    (f"{record}_{field}_{op}", record, (SAMPLE[kind],) if op == "set" else ())
    for record, fields in FIELDS.items() for field, kind in fields.items()
    for op in ("set", "get")
]
DELETERS = [(f"delete_{record}", record, ()) for record in FIELDS]


@pytest.fixture(scope="module")
def live_count():
    """Number of live records in the module's registry, read natively."""
    count = ctypes.CDLL(talvexc.__file__).talvex_live_record_count
    count.restype = ctypes.c_size_t
    count.argtypes = []
    return count


@pytest.fixture
def make():
    """Makes records for one test and deletes those the test left live."""
    made = []

    def new(record):
        handle = entry(f"new_{record}")()
        assert isinstance(handle, str)
        made.append((record, handle))
        return handle

    yield new
    for record, handle in made:
        try:
            entry(f"delete_{record}")(handle)
        except TypeError:
            pass  # the test deleted it already


@pytest.fixture
def one_of_each(make):
    return {record: make(record) for record in FIELDS}


# ---- makers, fields --------------------------------------------------------

@pytest.mark.parametrize("record", FIELDS)
def test_new_record_handle_and_zero_fields(make, live_count, record):
    before = live_count()
    handle = make(record)
    assert live_count() == before + 1
    hexdigits = handle[1:-len(TYPE_TEXT[record])]
    assert handle[0] == "_" and hexdigits == f"{int(hexdigits, 16):x}"
    for field, kind in FIELDS[record].items():
        value = getter(record, field)(handle)
        assert type(value) is HOST_TYPE[kind], field
        assert value == ZERO[kind], field
        if kind == "double":
            assert math.copysign(1, value) == 1, field


FIELD_VALUES = {
    "short": [-32768, -1, 7, 32767],
    "long": [-2**31, -1, 2**31 - 1, 1234567],
    "double": [38.9, -0.0, -1e300, 5e-324, math.inf, -math.inf, math.nan],
    "text": ["", "FK5", "\u00e9t", "a b"],
}


@pytest.mark.parametrize("record,field,kind", [
    (r, f, k) for r, fs in FIELDS.items() for f, k in fs.items()])
def test_field_round_trip_touches_only_its_field(make, record, field, kind):
    handle = make(record)
    for value in FIELD_VALUES[kind]:
        returned = setter(record, field)(handle, value)
        got = getter(record, field)(handle)
        assert type(returned) is HOST_TYPE[kind] and type(got) is HOST_TYPE[kind]
        if kind == "double" and math.isnan(value):
            assert math.isnan(returned) and math.isnan(got)
        else:
            assert returned == value and got == value
            if kind == "double":
                assert math.copysign(1, got) == math.copysign(1, value)
        others = {f: v for f, v in all_fields(record, handle).items() if f != field}
        assert others == {f: ZERO[k] for f, k in FIELDS[record].items() if f != field}


def test_records_are_independent(make):
    first, second = make("Location"), make("Location")
    talvexc.Location_lat_set(first, 38.9)
    talvexc.Location_lat_set(second, -12.5)
    assert talvexc.Location_lat_get(first) == 38.9
    assert talvexc.Location_lat_get(second) == -12.5


def test_body_type_is_stored_unchecked(make):
    body = make("Body")
    assert talvexc.Body_type_set(body, 7) == 7
    assert talvexc.Body_type_get(body) == 7


@pytest.mark.parametrize("record,field,text,stored", [
    ("Cat", "catalog", "FK5", "FK5"),
    ("Cat", "catalog", "FK5X", "FK5"),
    ("Cat", "catalog", "\u20ac", "\u20ac"),                 # 3 bytes: fits exactly
    ("Cat", "catalog", "a\u20ac", "a"),                     # would end mid-character
    ("Cat", "catalog", "\U0001f600", ""),                   # 4-byte character
    ("Cat", "starname", "s" * 50, "s" * 50),
    ("Cat", "starname", "s" * 51, "s" * 50),
    ("Cat", "starname", "\u00e9" * 25, "\u00e9" * 25),      # 50 bytes
    ("Cat", "starname", "a" + "\u00e9" * 25, "a" + "\u00e9" * 24),
    ("Cat", "starname", "ab" + "\U0001f600" * 13, "ab" + "\U0001f600" * 12),
    ("Cat", "starname", "x" * 49 + "\u20ac", "x" * 49),
    ("Body", "name", "n" * 99, "n" * 99),
    ("Body", "name", "n" * 98 + "\u00e9", "n" * 98),
    ("Body", "name", "n" * 97 + "\u20ac", "n" * 97),
    ("Body", "name", "n" * 250, "n" * 99),
])
def test_text_setter_cuts_at_a_character_boundary_and_zero_fills(make, record, field, text,
                                                                 stored):
    handle = make(record)
    member, width = TEXT_FIELDS[record, field]
    # A longer text first, so the zero fill of the second store shows.
    setter(record, field)(handle, "\x7f" * 300)
    assert setter(record, field)(handle, text) == text  # the whole argument
    got = getter(record, field)(handle)
    assert got == stored
    raw = ctypes.string_at(address(handle, record) + member.offset, width)
    encoded = stored.encode()
    assert raw == encoded + b"\0" * (width - len(encoded))


def test_starnumber_outside_32_bits_overflows_and_keeps_the_field(make):
    cat = make("Cat")
    talvexc.Cat_starnumber_set(cat, 42)
    for value in (2**31, -2**31 - 1, 2**40):
        with pytest.raises(OverflowError, match="^starnumber must fit a 32-bit signed integer$"):
            talvexc.Cat_starnumber_set(cat, value)
        assert talvexc.Cat_starnumber_get(cat) == 42


# ---- handle checks ---------------------------------------------------------

@pytest.mark.parametrize("name,record,rest", ACCESSORS + DELETERS)
def test_handle_of_another_record_is_refused(one_of_each, name, record, rest):
    before = {r: all_fields(r, h) for r, h in one_of_each.items()}
    for other, handle in one_of_each.items():
        if other == record:
            continue
        with pytest.raises(TypeError) as excinfo:
            entry(name)(handle, *rest)
        assert str(excinfo.value) == type_error(name, 1, record)
    assert {r: all_fields(r, h) for r, h in one_of_each.items()} == before


def test_cat_handle_to_body_name_get_message(make):
    with pytest.raises(TypeError, match=r"^Type error in argument 1 of Body_name_get\. "
                                        r"Expected _body_p\.$"):
        talvexc.Body_name_get(make("Cat"))


def null_handles(record):
    t = TYPE_TEXT[record]
    return [None, "NULL", f"_0{t}", f"_{t}", f"x000{t}"]


@pytest.mark.parametrize("name,record,rest", ACCESSORS)
def test_null_record_is_refused_by_accessors(name, record, rest):
    for handle in null_handles(record):
        with pytest.raises(TypeError) as excinfo:
            entry(name)(handle, *rest)
        assert str(excinfo.value) == type_error(name, 1, record), handle


@pytest.mark.parametrize("name,record,rest", DELETERS)
def test_null_record_is_a_no_op_for_deleters(live_count, name, record, rest):
    before = live_count()
    for handle in null_handles(record):
        assert entry(name)(handle) is None, handle
    assert live_count() == before


def forged_handles(make, record):
    """Handles of the right type text that name no live record of that type."""
    t = TYPE_TEXT[record]
    live = make(record)
    other = make(next(r for r in FIELDS if r != record))
    # Made last: a record made after the deletion could take its address.
    stale = make(record)
    entry(f"delete_{record}")(stale)
    other_address = int(other[1:other.index("_", 1)], 16)
    return [
        f"_41414141{t}",
        stale,                                          # freed
        f"_{address(live, record) + 8:x}{t}",            # inside a live record
        f"_{address(live, record) - 1:x}{t}",
        f"_{other_address:x}{t}",                        # a live record of another type
        f"_{'f' * 16}{t}",
        f"_{'1' * 40}{t}",                               # overlong run
    ], live


@pytest.mark.parametrize("name,record,rest", ACCESSORS + DELETERS)
def test_forged_and_stale_handles_are_refused(make, live_count, name, record, rest):
    forged, live = forged_handles(make, record)
    field, kind = next(iter(FIELDS[record].items()))
    setter(record, field)(live, SAMPLE[kind])
    before, count = all_fields(record, live), live_count()
    for handle in forged:
        with pytest.raises(TypeError) as excinfo:
            entry(name)(handle, *rest)
        assert str(excinfo.value) == type_error(name, 1, record), handle
    assert all_fields(record, live) == before
    assert live_count() == count


def test_forged_address_is_not_written():
    with pytest.raises(TypeError, match="^Type error in argument 1 of Cat_ra_set. "
                                        "Expected _cat_entry_p.$"):
        talvexc.Cat_ra_set("_41414141_cat_entry_p", 1.0)


@pytest.mark.parametrize("record", FIELDS)
def test_second_deletion_is_refused(live_count, record):
    handle = entry(f"new_{record}")()
    count = live_count()
    assert entry(f"delete_{record}")(handle) is None
    assert live_count() == count - 1
    with pytest.raises(TypeError, match=f"^{type_error(f'delete_{record}', 1, record)}$"):
        entry(f"delete_{record}")(handle)
    with pytest.raises(TypeError):
        getter(record, next(iter(FIELDS[record])))(handle)
    assert live_count() == count - 1


def test_other_spellings_of_a_live_handle(make):
    body = make("Body")
    talvexc.Body_number_set(body, 3)
    rest = body[1:]
    # A digit run longer than an address keeps its last 16 digits.
    overlong = "_1" + "0" * 16 + body[1:]
    for spelling in ("x" + rest, "0" + rest, "_000" + rest, overlong):
        assert talvexc.Body_number_get(spelling) == 3, spelling
    # The first byte is skipped, not the first character: a character of two
    # UTF-8 bytes leaves its second byte in front of the digits.
    with pytest.raises(TypeError):
        talvexc.Body_number_get("\u00e9" + rest)


def test_upper_case_digits_or_trailing_characters_fail(make):
    # A record whose address has a letter digit, so upper case changes it.
    body = next(h for h in (make("Body") for _ in range(64))
                if any(c in "abcdef" for c in h[1:-len("_body_p")]))
    talvexc.Body_number_set(body, 3)
    digits = body[1:-len("_body_p")]
    for bad in ("_" + digits.upper() + "_body_p", body + "x", body + " ", body + "\0",
                body[:-1], " " + body, "_" + digits + "_body_P"):
        with pytest.raises(TypeError, match="^Type error in argument 1 of Body_number_get"):
            talvexc.Body_number_get(bad)
    assert talvexc.Body_number_get(body) == 3


class Holder:
    def __init__(self, this):
        self.this = this


class RaisingThis:
    @property
    def this(self):
        raise RuntimeError("no handle here")


def test_object_with_a_this_attribute_reads_like_its_text(make):
    site = make("Location")
    assert talvexc.Location_h_set(Holder(site), 120.5) == 120.5
    assert talvexc.Location_h_get(site) == 120.5
    assert talvexc.delete_Location(Holder("NULL")) is None
    assert talvexc.delete_Location(Holder(site)) is None
    with pytest.raises(TypeError):
        talvexc.Location_h_get(site)


class StrSubclass(str):
    pass


@pytest.mark.parametrize("make_obj", [
    lambda h: Holder(int(h[1:-len("_site_info_p")], 16)),
    lambda h: Holder(h.encode()),
    lambda h: Holder(None),
    lambda h: Holder(StrSubclass(h)),
    lambda h: Holder(Holder(h)),
    lambda h: StrSubclass(h),
    lambda h: h.encode(),
    lambda h: RaisingThis(),
    lambda h: object(),
    lambda h: 12,
], ids=["int", "bytes", "None", "str-subclass", "nested", "str-subclass-itself",
        "bytes-itself", "raising", "no-this", "int-itself"])
def test_object_without_a_str_this_is_refused(make, make_obj):
    site = make("Location")
    talvexc.Location_temp_set(site, 15.0)
    obj = make_obj(site)
    for name, rest in (("Location_temp_set", (-40.0,)), ("Location_temp_get", ()),
                       ("delete_Location", ())):
        with pytest.raises(TypeError) as excinfo:
            entry(name)(obj, *rest)
        assert str(excinfo.value) == type_error(name, 1, "Location")
        # The lookup's own error is dropped, not chained.
        assert excinfo.value.__context__ is None
    assert talvexc.Location_temp_get(site) == 15.0


def test_record_cannot_be_freed_from_inside_a_handle_lookup(make, live_count):
    victim = make("Cat")
    talvexc.Cat_ra_set(victim, 6.75)
    seen = []

    class Sneaky:
        @property
        def this(self):
            try:
                talvexc.delete_Cat(victim)
            except RuntimeError as error:
                seen.append(str(error))
            return victim

    count = live_count()
    assert talvexc.Cat_ra_get(Sneaky()) == 6.75
    assert seen == ["delete_Cat cannot free a record while a record handle is being read"]
    assert live_count() == count
    assert talvexc.Cat_ra_get(victim) == 6.75


# ---- parse errors ----------------------------------------------------------

# Argument-count errors name the entry through the text after the colon.
COUNT_ERRORS = [
    ("new_Body", (1,)),
    ("new_Cat", ("x",)),
    ("delete_Location", ()),
    ("Body_type_set", ("HANDLE",)),
    ("Body_type_get", ("HANDLE", 1)),
    ("Cat_starname_set", ("HANDLE", "a", "b")),
]


@pytest.mark.parametrize("name,args", COUNT_ERRORS)
def test_argument_count_errors_name_the_entry(make, name, args):
    record = next(r for r in FIELDS if name.startswith(r) or name.endswith(r))
    args = tuple(make(record) if a == "HANDLE" else a for a in args)
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes "):
        entry(name)(*args)


@pytest.mark.parametrize("name,args,error", [
    ("Body_type_set", ("HANDLE", 40000), OverflowError),
    ("Body_number_set", ("HANDLE", 1.5), TypeError),
    ("Location_lat_set", ("HANDLE", "38.9"), TypeError),
    ("Body_name_set", ("HANDLE", 5), TypeError),
    ("Body_name_set", ("HANDLE", "a\0b"), ValueError),
    ("Cat_starname_set", ("HANDLE", "\ud800"), ValueError),
    ("Cat_starnumber_set", ("HANDLE", 2**64), OverflowError),
    ("Cat_starnumber_set", ("HANDLE", "1"), TypeError),
])
def test_parse_errors_are_the_interpreters_own(make, name, args, error):
    record = next(r for r in FIELDS if name.startswith(r) or name.endswith(r))
    handle = make(record)
    before = all_fields(record, handle)
    args = tuple(handle if a == "HANDLE" else a for a in args)
    with pytest.raises(error) as excinfo:
        entry(name)(*args)
    assert not str(excinfo.value).startswith("Type error in argument")
    assert all_fields(record, handle) == before


def test_parse_error_comes_before_the_handle_check():
    # A bad handle and a bad value: the value's parse error wins.
    with pytest.raises(TypeError) as excinfo:
        talvexc.Location_lat_set("_41414141_site_info_p", "north")
    assert not str(excinfo.value).startswith("Type error in argument")


# ---- the registry ----------------------------------------------------------

def test_making_and_deleting_many_records_leaves_the_registry_as_it_was(live_count):
    before = live_count()
    for i in range(100_000):
        record = ("Body", "Location", "Cat")[i % 3]
        handle = entry(f"new_{record}")()
        entry(f"delete_{record}")(handle)
    assert live_count() == before
    kept = [talvexc.new_Cat() for _ in range(10)]
    assert live_count() == before + 10
    for handle in kept:
        talvexc.delete_Cat(handle)
    assert live_count() == before


def test_freed_handles_do_not_name_the_records_made_after_them():
    """A script that keeps handles past their deletion: the deleted records'
    memory is held back, so new records land elsewhere and every stale
    handle stays a type error instead of reading or writing a newer record."""
    stale = [talvexc.new_Body() for _ in range(100)]
    for handle in stale:
        talvexc.delete_Body(handle)
    fresh = [talvexc.new_Body() for _ in range(100)]
    try:
        for number, handle in enumerate(fresh):
            talvexc.Body_number_set(handle, number)
        assert not set(stale) & set(fresh)
        for handle in stale:
            with pytest.raises(TypeError, match="^Type error in argument 1 of Body_number_set"):
                talvexc.Body_number_set(handle, -1)
        assert [talvexc.Body_number_get(h) for h in fresh] == list(range(100))
    finally:
        for handle in fresh:
            talvexc.delete_Body(handle)


def test_a_deleted_record_stays_held_for_a_thousand_later_deletions(live_count):
    count = live_count()
    first = talvexc.new_Cat()
    talvexc.delete_Cat(first)
    for _ in range(1023):  # with `first`, 1024 deleted records are held
        talvexc.delete_Cat(talvexc.new_Cat())
    made = [talvexc.new_Cat() for _ in range(300)]
    try:
        assert first not in made
        with pytest.raises(TypeError):
            talvexc.Cat_ra_get(first)
    finally:
        for handle in made:
            talvexc.delete_Cat(handle)
    assert live_count() == count
