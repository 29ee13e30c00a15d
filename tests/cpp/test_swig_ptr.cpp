// SPDX-License-Identifier: MIT
// The handle text layer: writing and reading handle texts, the table of type
// equivalences, its index and the lookup cache. The table is process-wide,
// so every test registers type texts of its own and measures the state
// relative to what it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "swig_ptr.h"

namespace {

using namespace talvex::detail;

// Type texts registered by the tests; the table borrows them for ever.
const char *keep(std::string text) {
    // The deque does not move existing elements when it grows at the end, so each returned pointer
    // stays valid. In a vector, short strings stored inside the objects would move and leave the
    // table with dangling names.
    static std::deque<std::string> texts;
    return texts.emplace_back(std::move(text)).c_str();
}

// A type-text stem that no earlier test run in this process registered, so
// that tests counting links or cache slots also hold when repeated.
std::string fresh(const std::string &stem) {
    // One counter serves all stems, so a result never depends on which test ran first: _rr may
    // become _rr0 and the next stem _cf1.
    static int run = 0;
    return stem + std::to_string(run++);
}

// These addresses are only written, read, compared and offset, never dereferenced, so any number
// will do.
void *address(std::uintptr_t value) { return reinterpret_cast<void *>(value); }

// The outcome of one read. The address is kept for failures as well, because the reader stores it
// before it compares the types.
struct Read {
    bool ok;
    void *ptr;
    std::string given;  // the reported type text on failure
};

Read read(const std::string &handle, const char *expected) {
    // The odd starting value shows whether the reader wrote to the pointer at all: left untouched,
    // it would differ from the null address that several tests expect.
    void *ptr = address(0xdead);
    // A null return means success. Otherwise the result points at the type text found in the
    // handle, which is copied here so that the tests can compare it by content.
    const char *given = SWIG_GetPtr(handle.c_str(), &ptr, expected);
    return {given == nullptr, ptr, given == nullptr ? "" : given};
}

// A plain scan works whether or not the table is sorted, and it triggers neither a sort nor a
// change in the cache. The pointer should be used at once, since later registrations can move the
// entries.
const SwigPtrType *find_entry(const char *name) {
    for (int i = 0; i < SwigPtrN; ++i) {
        if (std::strcmp(SwigPtrTable[i].name, name) == 0) return &SwigPtrTable[i];
    }
    return nullptr;
}

// Counts the accepted types linked behind an entry. The entry itself is not counted, and an
// unknown name gives 0.
int chain_length(const char *name) {
    const SwigPtrType *entry = find_entry(name);
    int n = 0;
    for (const SwigPtrType *link = entry ? entry->next : nullptr; link; link = link->next) ++n;
    return n;
}

// The two conversions add different offsets, so the resulting address tells which one was applied,
// or that none was.
void *add_0x100(void *p) { return static_cast<char *>(p) + 0x100; }
void *add_0x200(void *p) { return static_cast<char *>(p) + 0x200; }

// ---- writing and reading ----------------------------------------------------

TEST(HandleText, WritesUnderscoreLowerHexWithoutLeadingZerosThenType) {
    // The value 1 shows that short numbers are not padded, and 0x100000 that zeros after the first
    // digit are kept.
    struct Case { std::uintptr_t value; const char *type; const char *text; };
    const Case cases[] = {
        {0x8049a10, "_body_p", "_8049a10_body_p"},
        {0x1, "_site_info_p", "_1_site_info_p"},
        {0xabcdef, "_cat_entry_p", "_abcdef_cat_entry_p"},
        {0x100000, "_body_p", "_100000_body_p"},
    };
    for (const Case &c : cases) {
        char buf[128];
        SWIG_MakePtr(buf, address(c.value), c.type);
        EXPECT_STREQ(buf, c.text);
    }
    char buf[128];
    // The null address is written as a bare word with no type after it, so such a handle no longer
    // says what it pointed to.
    SWIG_MakePtr(buf, nullptr, "_body_p");
    EXPECT_STREQ(buf, "NULL");
    // The longest number needs two digits for each byte of a pointer, 16 of them where pointers
    // have 8 bytes.
    SWIG_MakePtr(buf, address(UINTPTR_MAX), "_cat_entry_p");
    EXPECT_EQ(std::string(buf), "_" + std::string(2 * sizeof(void *), 'f') + "_cat_entry_p");
}

TEST(HandleText, ReadsBackTheAddressItWrote) {
    int local = 0;
    // 0xf and 0x10 lie on either side of the step from one digit to two. The largest value fills
    // the full width, and a third of it is the digit 5 repeated over that width.
    const std::uintptr_t values[] = {1, 0xf, 0x10, 0x8049a10, reinterpret_cast<std::uintptr_t>(&local),
                                     UINTPTR_MAX, UINTPTR_MAX / 3};
    for (const char *type : {"_body_p", "_site_info_p", "_cat_entry_p"}) {
        for (std::uintptr_t value : values) {
            char buf[128];
            SWIG_MakePtr(buf, address(value), type);
            Read r = read(buf, type);
            EXPECT_TRUE(r.ok) << buf;
            EXPECT_EQ(r.ptr, address(value)) << buf;
        }
    }
}

TEST(HandleText, NullFormsReadAsTheNullAddress) {
    struct Case { const char *text; const char *type; };
    // The word NULL is accepted for any expected type, even an unregistered one. The other forms
    // still need the right type: their number is zero, or has no digits at all, as in __body_p.
    const Case cases[] = {
        {"NULL", "_body_p"}, {"NULL", "_cat_entry_p"}, {"NULL", "_never_registered_p"},
        {"_0_body_p", "_body_p"}, {"__body_p", "_body_p"}, {"_000_site_info_p", "_site_info_p"},
        {"x0_cat_entry_p", "_cat_entry_p"},
    };
    for (const Case &c : cases) {
        Read r = read(c.text, c.type);
        EXPECT_TRUE(r.ok) << c.text;
        EXPECT_EQ(r.ptr, nullptr) << c.text;
    }
}

TEST(HandleText, AnyFirstCharacterStandsForTheUnderscore) {
    // The first character is skipped without being looked at. The \xff literal is split in two
    // because a hex escape would otherwise swallow the digits that follow it.
    for (const char *text : {"x8049a10_body_p", "_8049a10_body_p", "08049a10_body_p",
                             "\xff" "8049a10_body_p", " 8049a10_body_p"}) {
        Read r = read(text, "_body_p");
        EXPECT_TRUE(r.ok) << text;
        EXPECT_EQ(r.ptr, address(0x8049a10)) << text;
    }
}

TEST(HandleText, MismatchesFailReportingTheGivenTypeText) {
    struct Case { const char *text; const char *type; const char *given; std::uintptr_t ptr; };
    // The reported text starts where the lower-case hex digits stop. In null the n is skipped and
    // u is not a digit, so ull is reported with address 0. The number read so far is stored
    // although the read fails.
    const Case cases[] = {
        {"_8049a10_body_p", "_cat_entry_p", "_body_p", 0x8049a10},
        {"_8049A10_body_p", "_body_p", "A10_body_p", 0x8049},  // upper case ends the digits
        {"_8049a10_body_px", "_body_p", "_body_px", 0x8049a10},
        {"_8049a10_body_", "_body_p", "_body_", 0x8049a10},
        {"_8049a10", "_body_p", "", 0x8049a10},
        {"_", "_body_p", "", 0},
        {"null", "_body_p", "ull", 0},
        {"NULL_body_p", "_body_p", "ULL_body_p", 0},  // only the exact text is null
    };
    for (const Case &c : cases) {
        Read r = read(c.text, c.type);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.given, c.given) << c.text;
        EXPECT_EQ(r.ptr, address(c.ptr)) << c.text;
    }
}

TEST(HandleText, EmptyTextFailsWithTheNullAddress) {
    // An empty handle fails even when the expected type is empty too, so equal texts are not
    // enough here.
    for (const char *type : {"_body_p", ""}) {
        // With a one-byte array, skipping the first character as usual would step past the
        // terminator and out of the array.
        const char empty[1] = {'\0'};
        void *ptr = address(0xdead);
        const char *given = SWIG_GetPtr(empty, &ptr, type);
        ASSERT_NE(given, nullptr);
        EXPECT_EQ(given, empty);  // points at the text itself, not past it
        EXPECT_EQ(ptr, nullptr);
    }
}

TEST(HandleText, OverlongDigitRunKeepsTheLastAddressWidthOfDigits) {
    // As many zeros as an address has hex digits. Any digits put before them are pushed out
    // completely.
    const std::string width(2 * sizeof(void *), '0');
    // The leading 1 is one digit too many and is shifted out, which leaves zero. The read still
    // succeeds.
    Read wrapped = read("_1" + width + "_body_p", "_body_p");
    EXPECT_TRUE(wrapped.ok);
    EXPECT_EQ(wrapped.ptr, nullptr);
    Read ones = read("_" + std::string(40, 'f') + "_body_p", "_body_p");
    EXPECT_TRUE(ones.ok);
    EXPECT_EQ(ones.ptr, address(UINTPTR_MAX));
    // The digits abc are pushed out by the zeros and the 12 after them, so 0x12 remains.
    Read tail = read("_abc" + width + "12_body_p", "_body_p");
    EXPECT_TRUE(tail.ok);
    EXPECT_EQ(tail.ptr, address(static_cast<std::uintptr_t>(0x12)));
}

// ---- equivalences -----------------------------------------------------------

TEST(Equivalence, AcceptedPrefixWithTheSameTailStandsForTheExpected) {
    // The mapping relates prefixes, not whole types. Whatever follows _ptx in the expected type
    // must follow _ptx_alias in the handle, so this one registration serves both _ptx_p and
    // _ptx_q_p.
    SWIG_RegisterMapping("_ptx", "_ptx_alias", nullptr);
    struct Case { const char *text; const char *type; bool ok; };
    const Case cases[] = {
        {"_40_ptx_alias_p", "_ptx_p", true},
        {"_40_ptx_alias_q_p", "_ptx_q_p", true},
        {"_40_ptx_alias", "_ptx", true},
        {"_40_ptx_alias_q_p", "_ptx_p", false},  // tails differ
        {"_40_ptx_alias_p", "_ptx_q_p", false},
        {"_40_ptx_p", "_ptx_alias_p", false},    // one direction only
        {"_40_ptx_aliasx_p", "_ptx_p", false},
        {"_40_pty_alias_p", "_pty_p", false},    // no entry for _pty
    };
    for (const Case &c : cases) {
        Read r = read(c.text, c.type);
        EXPECT_EQ(r.ok, c.ok) << c.text << " for " << c.type;
        EXPECT_EQ(r.ptr, address(0x40)) << c.text;
        if (!c.ok) {
            // The search skips the leading underscore and finds the one after the digits, which is
            // where the handle's type text begins.
            EXPECT_EQ(r.given, std::strchr(c.text + 1, '_')) << c.text;
        }
    }
}

TEST(Equivalence, BuiltInIntegerPairsRelateTheirTypesOnly) {
    int rows = 0;
    // The built-in list ends at a row with a null expected name. Registering a pair again adds no
    // link, so the chain lengths below hold however often this test is repeated.
    for (const SwigMapping *m = _swig_mapping; m->expected != nullptr; ++m, ++rows) {
        EXPECT_EQ(m->cast, nullptr);
        SWIG_RegisterMapping(m->expected, m->accepted, m->cast);
    }
    EXPECT_EQ(rows, 12);
    EXPECT_EQ(_swig_mapping[12].accepted, nullptr);
    EXPECT_EQ(chain_length("_long"), 2);
    EXPECT_EQ(chain_length("_short"), 2);
    EXPECT_EQ(chain_length("_int"), 2);
    EXPECT_TRUE(read("_8_unsigned_long_p", "_long_p").ok);
    EXPECT_TRUE(read("_8_signed_short_p", "_short_p").ok);
    EXPECT_TRUE(read("_8_int_p", "_unsigned_int_p").ok);
    // Integer types of different width stay unrelated, also when a signed and an unsigned type
    // meet, as in the next check.
    EXPECT_FALSE(read("_8_int_p", "_long_p").ok);
    EXPECT_FALSE(read("_8_unsigned_int_p", "_unsigned_long_p").ok);
    EXPECT_FALSE(read("_8_long_p", "_body_p").ok);
}

TEST(Equivalence, ConversionAppliesOnSuccessAndReRegistrationReplacesIt) {
    // The stem must be new, because a link left from an earlier run would already carry a
    // conversion and the first read would not return 0x1000.
    const std::string stem = fresh("_rr");
    const char *expected = keep(stem);
    const char *accepted = keep(stem + "_from");
    const char *type = keep(stem + "_p");
    const std::string handle = "_1000" + stem + "_from_p";

    SWIG_RegisterMapping(expected, accepted, nullptr);
    EXPECT_EQ(chain_length(expected), 1);
    EXPECT_EQ(read(handle, type).ptr, address(0x1000));

    // The same pair with a conversion changes the existing link. The read before it left the table
    // sorted, so the flag below can show that the order was not disturbed.
    SWIG_RegisterMapping(expected, accepted, add_0x100);
    EXPECT_EQ(chain_length(expected), 1);
    EXPECT_TRUE(SwigPtrSort) << "replacing a conversion adds no link and keeps the order";
    EXPECT_EQ(read(handle, type).ptr, address(0x1100));  // through the cache

    // Passing null means nothing new to set, not remove: the address stays 0x1100.
    SWIG_RegisterMapping(expected, accepted, nullptr);  // no conversion given: kept
    EXPECT_EQ(read(handle, type).ptr, address(0x1100));

    SWIG_RegisterMapping(expected, accepted, add_0x200);
    EXPECT_EQ(chain_length(expected), 1);
    EXPECT_EQ(read(handle, type).ptr, address(0x1200));
    EXPECT_EQ(read("_1000" + stem + "_p", type).ptr, address(0x1000))
        << "exact reads are not converted";

    // A different accepted name does add a link, which clears the sorted flag, so the next search
    // has to sort again.
    SWIG_RegisterMapping(expected, keep(stem + "_other"), nullptr);
    EXPECT_EQ(chain_length(expected), 2);
    EXPECT_FALSE(SwigPtrSort);
}

TEST(Equivalence, AnAcceptedNameOf255BytesFailsTheWholeSearch) {
    // Static because the table keeps the pointers after the test ends. The underscore counts, so
    // the two names have 255 and 254 bytes.
    static const std::string long255 = "_" + std::string(254, 'g');
    static const std::string long254 = "_" + std::string(253, 'h');
    SWIG_RegisterMapping("_gd", long255.c_str(), nullptr);
    SWIG_RegisterMapping("_gd", "_gd_ok", nullptr);
    SWIG_RegisterMapping("_ge", long254.c_str(), nullptr);
    SWIG_RegisterMapping("_ge", "_ge_ok", nullptr);

    // _gd_ok is a valid alternative, but it comes after the 255-byte name in the chain and is
    // never reached. With 254 bytes, the next check shows, the search goes on to the following
    // link.
    EXPECT_FALSE(read("_1_gd_ok_p", "_gd_p").ok) << "the link before it ends the search";
    EXPECT_TRUE(read("_1_ge_ok_p", "_ge_p").ok);
    // The candidate text stops at 255 bytes: the 254-byte name takes the
    // tail's first byte only.
    EXPECT_TRUE(read("_1" + long254 + "_", "_ge_p").ok);
    // The full text has 256 bytes, 254 plus _p, and cannot equal a candidate that was cut at 255.
    EXPECT_FALSE(read("_1" + long254 + "_p", "_ge_p").ok);
}

TEST(Equivalence, SortingOrdersTheTableAndIndexesItBySecondByte) {
    std::vector<std::string> names;
    // The second bytes run from 0x01 to 0xff, with two names sharing the letter a. fresh appends
    // its number at the end, so it does not alter the byte that the index uses.
    for (const char *stem : {"_Zidx", "_aidx", "_aidy", "_\xff" "idx", "_~idx", "_\x01idx"}) {
        names.push_back(fresh(stem));
        SWIG_RegisterMapping(keep(names.back()), keep(names.back() + "_alt"), nullptr);
    }
    ASSERT_FALSE(SwigPtrSort);
    read("_1_nothing_p", "_nothing_here_p");  // a search sorts the table first
    ASSERT_TRUE(SwigPtrSort);
    // The comparison is strict, so this also shows that no expected name has two entries.
    for (int i = 1; i < SwigPtrN; ++i) {
        EXPECT_LT(std::strcmp(SwigPtrTable[i - 1].name, SwigPtrTable[i].name), 0) << i;
    }
    // Works out the index independently: for each byte value, the first entry whose second byte is
    // at least that value, or the entry count when there is none.
    for (int b = 0; b < 256; ++b) {
        int first = SwigPtrN;
        for (int i = SwigPtrN - 1; i >= 0; --i) {
            // The walk goes down from the end, so the last assignment is the smallest index.
            // Without the cast, 0xff would be negative where char is signed and would fall below
            // every other byte.
            if (static_cast<unsigned char>(SwigPtrTable[i].name[1]) >= b) first = i;
        }
        EXPECT_EQ(SwigStart[b], first) << "byte " << b;
    }
    // Reads through each new entry, so the index is also proved by lookups that depend on it.
    for (const std::string &name : names) {
        EXPECT_TRUE(read("_5" + name + "_alt_p", keep(name + "_p")).ok) << name;
    }
}

// ---- the lookup cache -------------------------------------------------------

TEST(LookupCache, FillsInTurnAndTheNinthPairReusesTheFirstSlotFilled) {
    // Nine pairs are one more than the eight cache slots, just enough to force one reuse.
    const char *expected[9];
    const char *accepted[9];
    const std::string stem = fresh("_cf") + "n";
    for (int i = 0; i < 9; ++i) {
        expected[i] = keep(stem + std::to_string(i));
        accepted[i] = keep(stem + std::to_string(i) + "_alias");
        SWIG_RegisterMapping(expected[i], accepted[i], nullptr);
    }
    auto t = [&](int i) { return std::string(expected[i]) + "_p"; };
    auto g = [&](int i) { return std::string(accepted[i]) + "_p"; };
    auto pair_read = [&](int i) { return read("_77" + g(i), keep(t(i))); };

    read("_1_nothing_p", keep(stem + "0_nothing_p"));  // sorts the table, which empties the cache
    // A use count of 0 marks an empty slot, so every slot filled from here on belongs to this
    // test.
    for (const SwigCacheType &slot : SwigCache) EXPECT_EQ(slot.stat, 0);
    // Emptying the slots need not put the insertion index back to 0, so all positions below are
    // counted from this one, modulo the cache size.
    const int first = SwigCacheIndex;

    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(pair_read(i).ok) << i;
        const SwigCacheType &slot = SwigCache[(first + i) % SwigCacheSize];
        EXPECT_EQ(slot.stat, 1);
        // A slot stores the two complete type texts, suffix included, while tp leads to the link
        // with the registered accepted name.
        EXPECT_EQ(slot.name, t(i));
        EXPECT_EQ(slot.mapped, g(i));
        EXPECT_STREQ(slot.tp->name, accepted[i]);
    }
    ASSERT_TRUE(pair_read(8).ok);
    EXPECT_EQ(SwigCache[first].name, t(8)) << "the ninth pair takes the first slot filled";
    EXPECT_EQ(SwigCache[first].stat, 1);
    // Nine insertions in eight slots bring the index round once and one further.
    EXPECT_EQ(SwigCacheIndex, (first + 1) % SwigCacheSize);

    // A hit counts its use and leaves the next probe starting on that slot.
    const int slot4 = (first + 4) % SwigCacheSize;
    ASSERT_TRUE(pair_read(4).ok);
    // Filling the slot counted as the first use, so one hit makes 2 and the repeated hit makes 3.
    EXPECT_EQ(SwigCache[slot4].stat, 2);
    EXPECT_EQ(SwigLastCache, slot4);
    ASSERT_TRUE(pair_read(4).ok);
    EXPECT_EQ(SwigCache[slot4].stat, 3);
    EXPECT_EQ(SwigCacheIndex, (first + 1) % SwigCacheSize) << "hits fill nothing";

    const int slot2 = (first + 2) % SwigCacheSize;
    ASSERT_TRUE(pair_read(2).ok);
    EXPECT_EQ(SwigCache[slot2].stat, 2);
    EXPECT_EQ(SwigLastCache, slot2);

    // The evicted pair 0 misses all eight slots (the probe comes back where
    // it started) and is filled anew at the next insertion slot.
    ASSERT_TRUE(pair_read(0).ok);
    // A full miss leaves the probe position unchanged, while the insertion below replaces pair 1,
    // the oldest one left.
    EXPECT_EQ(SwigLastCache, slot2);
    EXPECT_EQ(SwigCache[(first + 1) % SwigCacheSize].name, t(0));
    EXPECT_EQ(SwigCache[(first + 1) % SwigCacheSize].stat, 1);

    // A failed read fills nothing.
    EXPECT_FALSE(read("_77" + stem + "3_wrong_p", keep(t(3))).ok);
    // Only the ninth pair and the refilled pair 0 have moved the index beyond the first full
    // round, so it stands at two.
    EXPECT_EQ(SwigCacheIndex, (first + 2) % SwigCacheSize);
}

TEST(LookupCache, ATypeTextTooLongForASlotIsSearchedEveryTime) {
    static const std::string tail(300, 't');
    SWIG_RegisterMapping("_lc", "_lc_alias", nullptr);
    const std::string t = "_lc" + tail;
    for (int i = 0; i < 3; ++i) {
        // The candidate keeps 255 bytes, so only the cut given text matches.
        const std::string g = ("_lc_alias" + tail).substr(0, SwigNameMax);
        // A cache hit would leave this index alone. That it moves by one on each round shows that
        // the slot filled before did not match the long text.
        const int index = SwigCacheIndex;
        Read r = read("_9" + g, t.c_str());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.ptr, address(9));
        EXPECT_EQ(SwigCacheIndex, (index + 1) % SwigCacheSize) << "found by the search again";
    }
}

// ---- growth -----------------------------------------------------------------

TEST(EquivalenceTable, The65thExpectedTypeDoublesTheCapacityKeepingEntries) {
    // The table starts with room for 64 entries; when this binary's other
    // tests have already outgrown it, the next doubling is checked instead.
    const int capacity = SwigPtrN <= 64 ? 64 : SwigPtrMax;
    if (SwigPtrN <= 64) {
        EXPECT_EQ(SwigPtrMax, 64);
    }
    // Copies the names as strings, because growing and sorting may move the entries.
    std::set<std::string> before;
    for (int i = 0; i < SwigPtrN; ++i) before.insert(SwigPtrTable[i].name);
    static int round = 0;  // fresh names when the test is repeated
    const std::string prefix = "_grow" + std::to_string(round++) + "_";
    const char *first = keep(prefix + "first");
    // The first entry carries a conversion, so that the check after the growth covers more than
    // its name.
    SWIG_RegisterMapping(first, keep(prefix + "first_alias"), add_0x100);
    std::vector<std::string> names;
    // Fills the table exactly to its limit, and checks on each step that the capacity does not
    // change early. The suffix is the number of names so far, starting from 0.
    while (SwigPtrN < capacity) {
        names.push_back(prefix + std::to_string(names.size()));
        SWIG_RegisterMapping(keep(names.back()), keep(names.back() + "_alias"), nullptr);
        EXPECT_EQ(SwigPtrMax, capacity);
    }
    ASSERT_EQ(SwigPtrN, capacity);
    EXPECT_EQ(SwigPtrMax, capacity);

    // This single extra entry has to trigger the growth: with a capacity of 64 it is the 65th, and
    // the capacity becomes 128.
    SWIG_RegisterMapping(keep(prefix + "last"), keep(prefix + "last_alias"), nullptr);
    EXPECT_EQ(SwigPtrN, capacity + 1);
    EXPECT_EQ(SwigPtrMax, 2 * capacity);
    // Checks the storage itself as well, as the recorded capacity alone would not show that there
    // is room for the entries.
    EXPECT_GE(SwigPtrTable.size(), static_cast<std::size_t>(2 * capacity));

    for (const std::string &name : before) EXPECT_NE(find_entry(name.c_str()), nullptr) << name;
    for (const std::string &n : names) {
        EXPECT_EQ(chain_length(n.c_str()), 1) << n;
        // The chain length shows that the links came along, and the read shows that the sorted
        // index finds the entries in the larger table.
        EXPECT_TRUE(read("_3" + n + "_alias_p", keep(n + "_p")).ok) << n;
    }
    // 0x3 plus the offset 0x100 gives 0x103, so the conversion registered before the growth is
    // still in force.
    EXPECT_EQ(read("_3" + prefix + "first_alias_p", keep(prefix + "first_p")).ptr, address(0x103));
    EXPECT_TRUE(read("_3" + prefix + "last_alias_p", keep(prefix + "last_p")).ok);
}

}  // namespace
