// SPDX-License-Identifier: MIT
// The mapped ephemeris object: records checked on first use, so that a
// damaged record fails at its own dates only, and a file cut short or
// rewritten under an open object gives a status instead of SIGBUS.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "synthetic_ephemeris.h"
#include "talvex_engine.h"

namespace {

using talvex::testing::data_record_offset;
using talvex::testing::ephemeris_image;
using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_bytes;
using talvex::testing::write_ephemeris;

constexpr double kStart = 2451536.5;  // SyntheticEphemeris' first record
constexpr double kSpan = 32.0;
constexpr int kRecords = 4;

// Mid-date of data record k.
double mid(int k) { return kStart + kSpan * k + kSpan / 2; }

// A four-record file whose coefficients differ by record, so a record read
// from the wrong place would not give the same numbers.
SyntheticEphemeris four_records() {
    SyntheticEphemeris e;
    e.coefficient = [](int r, int item, int, int i, int d) {
        return 1.0e6 * (item + 1) + 1.0e3 * r + 10.0 * i + d;
    };
    return e;
}

struct State {
    short status;
    double x;
};

// Mercury (item 0) and the Moon (items 2 and 9) about the barycentre.
State at(const talvex_ephemeris *eph, double jd, int body = 1) {
    double pos[3], vel[3];
    const short s = talvex_state(eph, jd, 0.0, body, TALVEX_SSB, pos, vel);
    return {s, pos[0]};
}

template <class T>
void put_at(std::vector<unsigned char> &bytes, std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(EphemerisMapping, DamagedRecordFailsAtItsOwnDatesOnly) {
    ScratchDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        int record;
        std::function<void(std::vector<unsigned char> &)> damage;
    };
    // Offset of item 5's first coefficient (DE405 layout: position 366).
    const std::size_t item5 = 365 * sizeof(double);
    const Case cases[] = {
        {"NaN coefficient", 1, [&](auto &b) { put_at(b, data_record_offset(1) + item5, nan); }},
        {"infinite coefficient", 2,
         [&](auto &b) { put_at(b, data_record_offset(2) + item5 + 16, HUGE_VAL); }},
        {"start date out of place", 2,
         [](auto &b) { put_at(b, data_record_offset(2), kStart + 2 * kSpan + 1.0); }},
        {"end date out of place", 1,
         [](auto &b) { put_at(b, data_record_offset(1) + 8, kStart + 2 * kSpan - 0.5); }},
    };
    SyntheticEphemeris sound = four_records();
    write_ephemeris("sound.eph", sound);
    talvex_ephemeris *good = nullptr;
    ASSERT_EQ(talvex_ephemeris_open("sound.eph", &good, nullptr, 0), 0);
    for (const Case &c : cases) {
        std::vector<unsigned char> bytes = ephemeris_image(sound);
        c.damage(bytes);
        write_bytes("damaged.eph", bytes);
        talvex_ephemeris *eph = nullptr;
        char message[256];
        ASSERT_EQ(talvex_ephemeris_open("damaged.eph", &eph, message, sizeof message), 0)
            << c.what << ": " << message;
        // Twice: the verdict on a checked record is kept.
        for (int round = 0; round < 2; ++round) {
            for (int k = 0; k < kRecords; ++k) {
                for (int body : {1, 6, 11}) {
                    const State got = at(eph, mid(k), body);
                    if (k == c.record) {
                        EXPECT_EQ(got.status, 2) << c.what << ", record " << k;
                        EXPECT_TRUE(std::isnan(got.x)) << c.what;
                    } else {
                        EXPECT_EQ(got.status, 0) << c.what << ", record " << k;
                        EXPECT_EQ(got.x, at(good, mid(k), body).x) << c.what << ", record " << k;
                    }
                }
            }
        }
        // The array path gives the same per-date statuses.
        std::vector<double> t1, pos(3 * kRecords), vel(3 * kRecords);
        std::vector<short> status(kRecords, -1);
        for (int k = 0; k < kRecords; ++k) t1.push_back(mid(k));
        talvex_states(eph, 1, TALVEX_SSB, t1.size(), t1.data(), nullptr, pos.data(), vel.data(),
                      status.data(), 1);
        for (int k = 0; k < kRecords; ++k)
            EXPECT_EQ(status[k], k == c.record ? 2 : 0) << c.what << ", record " << k;
        talvex_ephemeris_close(eph);
    }
    // The edges of a damaged record: the date that ends the record before it
    // belongs to that one; the first date after it lies inside it.
    std::vector<unsigned char> bytes = ephemeris_image(sound);
    put_at(bytes, data_record_offset(1) + item5, nan);
    write_bytes("damaged.eph", bytes);
    talvex_ephemeris *eph = nullptr;
    ASSERT_EQ(talvex_ephemeris_open("damaged.eph", &eph, nullptr, 0), 0);
    EXPECT_EQ(at(eph, kStart + kSpan).status, 0);
    EXPECT_EQ(at(eph, kStart + kSpan + 1e-6).status, 2);
    EXPECT_EQ(at(eph, kStart + 2 * kSpan).status, 2);
    EXPECT_EQ(at(eph, kStart + 2 * kSpan + 1e-6).status, 0);
    talvex_ephemeris_close(eph);
    talvex_ephemeris_close(good);
}

// The file is cut short or written in place while an object has it open,
// after its records were used: a date whose data are gone gives status 2,
// never SIGBUS and never the zeros of a cut page; any other date gives
// status 2 or the same numbers as before.
TEST(EphemerisMapping, FileChangedUnderAnOpenObjectGivesAStatus) {
    ScratchDir dir;
    const std::size_t whole = data_record_offset(kRecords);
    struct Case {
        const char *what;
        int first_gone;  // records from this one on lost their data
        std::function<void()> change;
    };
    SyntheticEphemeris other = four_records();
    other.start_jd = kStart + 8 * kSpan;
    const Case cases[] = {
        {"cut to nothing", 0, [] { ASSERT_EQ(::truncate("eph", 0), 0); }},
        {"cut to the headers and one record", 1,
         [] { ASSERT_EQ(::truncate("eph", data_record_offset(1)), 0); }},
        // Inside the granule of the last record that mid(3) uses, within
        // one page: the rest of that page reads as zeros.
        {"cut inside the last record", 3,
         [] { ASSERT_EQ(::truncate("eph", data_record_offset(3) + 400), 0); }},
        {"last byte cut", kRecords, [&] { ASSERT_EQ(::truncate("eph", whole - 1), 0); }},
        {"rewritten in place with other dates", 0, [&] {
             const std::vector<unsigned char> bytes = ephemeris_image(other);
             const int fd = ::open("eph", O_WRONLY | O_TRUNC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, bytes.data(), bytes.size()),
                       static_cast<ssize_t>(bytes.size()));
             ::close(fd);
         }},
    };
    const int bodies[] = {1, 11};
    for (const Case &c : cases) {
        write_ephemeris("eph", four_records());
        talvex_ephemeris *eph = nullptr;
        ASSERT_EQ(talvex_ephemeris_open("eph", &eph, nullptr, 0), 0);
        double before[kRecords][2];
        for (int k = 0; k < kRecords; ++k) {
            for (int b = 0; b < 2; ++b) {
                const State s = at(eph, mid(k), bodies[b]);
                ASSERT_EQ(s.status, 0) << c.what;
                before[k][b] = s.x;
            }
        }
        c.change();
        for (int round = 0; round < 2; ++round) {
            for (int k = 0; k < kRecords; ++k) {
                for (int b = 0; b < 2; ++b) {
                    const State s = at(eph, mid(k), bodies[b]);
                    const std::string where = std::string(c.what) + ", record " +
                                              std::to_string(k) + ", body " +
                                              std::to_string(bodies[b]);
                    if (k >= c.first_gone) {
                        EXPECT_EQ(s.status, 2) << where;
                    } else {
                        EXPECT_TRUE(s.status == 2 || (s.status == 0 && s.x == before[k][b]))
                            << where << ": status " << s.status << ", x " << s.x;
                    }
                    if (s.status != 0) {
                        EXPECT_TRUE(std::isnan(s.x)) << where;
                    }
                }
            }
        }
        talvex_ephemeris_close(eph);
    }
    // Replaced by renaming a new file over it: the open object keeps the
    // file it opened and its answers.
    write_ephemeris("eph", four_records());
    talvex_ephemeris *eph = nullptr;
    ASSERT_EQ(talvex_ephemeris_open("eph", &eph, nullptr, 0), 0);
    const State kept = at(eph, mid(2));
    write_ephemeris("new", other);
    ASSERT_EQ(std::rename("new", "eph"), 0);
    const State after = at(eph, mid(2));
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.x, kept.x);
    EXPECT_EQ(at(eph, mid(3), 11).status, 0);
    talvex_ephemeris_close(eph);
}

}  // namespace
