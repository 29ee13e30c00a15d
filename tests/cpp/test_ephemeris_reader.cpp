// SPDX-License-Identifier: MIT
// The ephemeris reader: opening and refusing files, record selection, and
// what the body service reports when the file cannot serve a date.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "ephem_read.h"
#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::detail::reader_state;
using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_ephemeris;

constexpr double kSentinel = -12345.678;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Every record's Sun x coefficient of degree 0 is 1000 * (record + 1) km,
// so an evaluation tells which record it came from.
double record_marker(int record, int item, int granule, int component, int degree) {
    (void)granule;
    return item == 10 && component == 0 && degree == 0 ? 1000.0 * (record + 1) : 0.0;
}

SyntheticEphemeris marked_file(int records) {
    SyntheticEphemeris e;
    e.records = records;
    e.coefficient = record_marker;
    return e;
}

// Sun's x position (km) at tdb through the interpolation; the sentinel when
// nothing was written.
double sun_x(double tdb) {
    double posvel[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    Interpolate_State(tdb, 10, posvel);
    return posvel[0];
}

class EphemerisReader : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(EphemerisReader, OpensFileAndTakesRecordZero) {
    write_ephemeris("JPLEPH", marked_file(4));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto &s = reader_state();
    EXPECT_TRUE(s.record_valid);
    EXPECT_EQ(s.record_count, 4);
    EXPECT_EQ(s.T_beg, 2451536.5);
    EXPECT_EQ(s.T_end, 2451568.5);
    EXPECT_EQ(s.T_span, 32.0);
    EXPECT_EQ(s.Coeff_Array[0], 2451536.5);
    EXPECT_EQ(talvex::detail::header_id(), 405);
    const auto row = talvex::detail::item_row(12);
    EXPECT_EQ(row.first, 899);
    EXPECT_EQ(row.ncoeff, 10);
    EXPECT_EQ(row.granules, 4);
}

// Moving from the record [a, a+32] (data record 3 of 8) to the record
// covering a + delta; the boundaries go to the earlier record when the
// search runs forward and to the later one when it runs backward.
struct SelectionCase {
    double delta_days;
    int expected_record;
};
constexpr SelectionCase kSelections[] = {
    {+40.0, 4}, {+64.0, 4}, {+64.5, 5}, {-0.5, 2}, {-32.0, 2}, {-32.5, 1},
    {+1.0, 3},  {0.0, 3},   {+32.0, 3}, {+32.001, 4}, {+160.0, 7}, {-96.0, 0},
};

TEST_F(EphemerisReader, SelectsRecordRelativeToCurrent) {
    const SyntheticEphemeris e = marked_file(8);
    write_ephemeris("JPLEPH", e);
    const double a = e.start_jd + 3 * e.span_days;
    for (const auto &c : kSelections) {
        ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
        Read_Coefficients(a + 16.0);
        ASSERT_EQ(reader_state().T_beg, a);
        Read_Coefficients(a + c.delta_days);
        const auto &s = reader_state();
        ASSERT_TRUE(s.record_valid) << "delta " << c.delta_days;
        EXPECT_EQ(s.T_beg, e.start_jd + c.expected_record * e.span_days) << "delta " << c.delta_days;
        EXPECT_EQ(s.T_end, s.T_beg + e.span_days);
        EXPECT_EQ(s.record_index, c.expected_record);
        EXPECT_EQ(sun_x(a + c.delta_days), 1000.0 * (c.expected_record + 1))
            << "delta " << c.delta_days;
    }
}

TEST_F(EphemerisReader, DateOnRecordBoundsReadsNothing) {
    const SyntheticEphemeris e = marked_file(4);
    write_ephemeris("JPLEPH", e);
    ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    const auto reads = reader_state().record_reads;
    // The end of record 0 is also the start of record 1, yet it is served
    // from the record in memory.
    EXPECT_EQ(sun_x(e.start_jd + 32.0), 1000.0);
    EXPECT_EQ(sun_x(e.start_jd), 1000.0);
    EXPECT_EQ(reader_state().record_reads, reads);
    EXPECT_EQ(sun_x(e.start_jd + 32.5), 2000.0);
    EXPECT_EQ(reader_state().record_reads, reads + 1);
}

TEST_F(EphemerisReader, MissingFileIsReportedOncePerRequest) {
    double pos[3] = {kSentinel, kSentinel, kSentinel};
    double vel[3] = {kSentinel, kSentinel, kSentinel};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 1);
    EXPECT_EQ(jpleph(2451545.0, 2, 11, pos, vel), 2);
    EXPECT_EQ(solarsystem(2451545.0, 3, 0, pos, vel), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\n Unable to open ephemeris file: JPLEPH.\n"
              "\n Unable to open ephemeris file: JPLEPH.\n"
              "\n Unable to open ephemeris file: JPLEPH.\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pos[i], kSentinel);
        EXPECT_EQ(vel[i], kSentinel);
    }
    EXPECT_FALSE(talvex::detail::ephemeris_open());
    EXPECT_EQ(sun_x(2451545.0), kSentinel);
}

TEST_F(EphemerisReader, MissingFileDropsThePreviousFile) {
    // A record from an earlier file must not serve a request after the
    // file has gone.
    write_ephemeris("JPLEPH", marked_file(4));
    ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    ASSERT_EQ(sun_x(2451540.0), 1000.0);
    std::filesystem::remove("JPLEPH");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 1);
    EXPECT_EQ(sun_x(2451540.0), kSentinel);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(EphemerisReader, WrongEphemerisNumberIsReportedAndUsed) {
    SyntheticEphemeris e = marked_file(4);
    e.ephemeris_number = 200;
    write_ephemeris("JPLEPH", e);
    double pos[3] = {kSentinel, kSentinel, kSentinel};
    double vel[3] = {kSentinel, kSentinel, kSentinel};
    const char *message = "\n Opened wrong file: JPLEPH for ephemeris: 405.\n";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), message);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(solarsystem(e.start_jd + 40.0, 10, 0, pos, vel), 0);
    EXPECT_EQ(solarsystem(e.start_jd + 72.0, 10, 0, pos, vel), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(message) + message);
    EXPECT_DOUBLE_EQ(pos[0], 3000.0 / 149597870.691);
}

// Files too short to hold both headers and one data record are refused.
TEST_F(EphemerisReader, RefusesShortFiles) {
    const long long record = static_cast<long long>(talvex::testing::kRecordBytes);
    const long long sizes[] = {0, 100, record, 2 * record, 3 * record - 1};
    for (long long size : sizes) {
        SyntheticEphemeris e = marked_file(4);
        e.truncate_bytes = size;
        write_ephemeris("JPLEPH", e);
        double pos[3] = {kSentinel, kSentinel, kSentinel};
        double vel[3] = {kSentinel, kSentinel, kSentinel};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 1) << size << " bytes";
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "\n Ephemeris file JPLEPH is shorter than three records.\n");
        EXPECT_FALSE(talvex::detail::ephemeris_open());
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(solarsystem(e.start_jd + 1.0, 10, 0, pos, vel), 2) << size << " bytes";
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(pos[0], kSentinel);
        EXPECT_EQ(vel[2], kSentinel);
        EXPECT_EQ(sun_x(e.start_jd + 1.0), kSentinel);
    }
}

TEST_F(EphemerisReader, PartialLastRecordIsNotServed) {
    // Two whole data records and half of a third.
    SyntheticEphemeris e = marked_file(3);
    e.truncate_bytes = static_cast<long long>(talvex::testing::data_record_offset(2) +
                                              talvex::testing::kRecordBytes / 2);
    write_ephemeris("JPLEPH", e);
    ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    EXPECT_EQ(reader_state().record_count, 2);
    double pos[3] = {kSentinel, kSentinel, kSentinel};
    double vel[3] = {kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(solarsystem(e.start_jd + 70.0, 10, 0, pos, vel), 3);
    EXPECT_EQ(pos[0], kSentinel);
    EXPECT_EQ(solarsystem(e.start_jd + 50.0, 10, 0, pos, vel), 0);
    EXPECT_DOUBLE_EQ(pos[0], 2000.0 / 149597870.691);
}

TEST_F(EphemerisReader, FailedReadLeavesNoValidRecord) {
    // The file shrinks while it is open: the later record cannot be read.
    const SyntheticEphemeris e = marked_file(4);
    write_ephemeris("JPLEPH", e);
    ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    std::filesystem::resize_file("JPLEPH", talvex::testing::data_record_offset(2) + 8);
    EXPECT_EQ(sun_x(e.start_jd + 100.0), kSentinel);
    EXPECT_FALSE(reader_state().record_valid);
    // Record 1 is still whole: the reader recovers from the failure.
    EXPECT_EQ(sun_x(e.start_jd + 40.0), 2000.0);
    EXPECT_TRUE(reader_state().record_valid);
}

// Item-table rows that do not fit the 1018-value record or the 50-value
// granule buffer; the file is refused and nothing is taken from it.
struct BadRow {
    int item;
    talvex::testing::ItemRow row;
};
constexpr BadRow kBadRows[] = {
    {0, {2, 14, 4}},     // starts on the record's end date
    {0, {0, 14, 4}},     // before the record
    {12, {900, 10, 4}},  // one value past the record's end
    {9, {441, 13, 27}},  // granules reach past the end
    {0, {3, 17, 1}},     // 51 values per granule
    {11, {819, 26, 1}},  // 52 nutation values per granule
    {4, {342, 0, 1}},    // no coefficients
    {4, {342, -3, 1}},
    {3, {309, 11, 2147483647}},  // granule count that overflows 32 bits
    {3, {309, 11, 0}},   // a body without granules
    {10, {423, 6, -2}},
    {2, {0, 0, 0}},      // a body marked absent: only nutations and librations may be
};

TEST_F(EphemerisReader, RefusesItemTablesThatDoNotFit) {
    for (const auto &bad : kBadRows) {
        SyntheticEphemeris e = marked_file(4);
        e.items[static_cast<std::size_t>(bad.item)] = bad.row;
        write_ephemeris("JPLEPH", e);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 1) << "item " << bad.item;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "\n Ephemeris file JPLEPH: item " + std::to_string(bad.item) +
                      " does not fit the data record.\n");
        double pos[3] = {kSentinel, kSentinel, kSentinel};
        double vel[3] = {kSentinel, kSentinel, kSentinel};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(jpleph(e.start_jd + 1.0, 10, 11, pos, vel), 2) << "item " << bad.item;
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(pos[0], kSentinel);
        EXPECT_EQ(vel[0], kSentinel);
    }
}

TEST_F(EphemerisReader, AcceptsItemTablesThatJustFit) {
    const BadRow fits[] = {
        {12, {899, 10, 4}},  // ends on the record's last value
        {0, {3, 16, 1}},     // 48 values per granule
        {11, {819, 25, 1}},  // 50 nutation values
        {11, {819, 10, 0}},  // nutations without granules: reported when interpolated
        {11, {0, 0, 0}},     // nutations absent
        {12, {0, 0, 0}},     // librations absent
    };
    for (const auto &ok : fits) {
        SyntheticEphemeris e = marked_file(4);
        e.items[static_cast<std::size_t>(ok.item)] = ok.row;
        write_ephemeris("JPLEPH", e);
        EXPECT_EQ(Initialize_Ephemeris("JPLEPH"), 0) << "item " << ok.item;
    }
}

// Dates outside the file's data records: no record covers them, and the
// request leaves its outputs alone.
TEST_F(EphemerisReader, DatesOutsideTheFileGiveStatusThree) {
    const SyntheticEphemeris e = marked_file(4);
    write_ephemeris("JPLEPH", e);
    const double end = e.start_jd + 4 * e.span_days;
    const double outside[] = {e.start_jd - 0.001, e.start_jd - 1000.0, end + 0.001, end + 40.0,
                              kNaN, kInf, -kInf, 1e300, -1e300, 0.0};
    for (double tdb : outside) {
        double pos[3] = {kSentinel, kSentinel, kSentinel};
        double vel[3] = {kSentinel, kSentinel, kSentinel};
        EXPECT_EQ(solarsystem(tdb, 3, 0, pos, vel), 3) << tdb;
        EXPECT_EQ(jpleph(tdb, 9, 10, pos, vel), 3) << tdb;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pos[i], kSentinel) << tdb;
            EXPECT_EQ(vel[i], kSentinel) << tdb;
        }
        ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
        EXPECT_EQ(sun_x(tdb), kSentinel) << tdb;
    }
    // The file's first and last instants are inside.
    double pos[3], vel[3];
    EXPECT_EQ(solarsystem(e.start_jd, 10, 0, pos, vel), 0);
    EXPECT_DOUBLE_EQ(pos[0], 1000.0 / 149597870.691);
    EXPECT_EQ(solarsystem(end, 10, 0, pos, vel), 0);
    EXPECT_DOUBLE_EQ(pos[0], 4000.0 / 149597870.691);
}

TEST_F(EphemerisReader, ReadCoefficientsRangeChecksTheRecordCount) {
    const SyntheticEphemeris e = marked_file(4);
    write_ephemeris("JPLEPH", e);
    const double dates[] = {kNaN, kInf, -kInf, 1e300, -1e300, 9.3e18 * 32, -9.3e18 * 32};
    for (double tdb : dates) {
        ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
        Read_Coefficients(tdb);
        // NaN lies on neither side of the record: the current one stays.
        if (std::isnan(tdb))
            EXPECT_TRUE(reader_state().record_valid);
        else
            EXPECT_FALSE(reader_state().record_valid) << tdb;
    }
}

TEST_F(EphemerisReader, RequestReadsAtMostOneFurtherRecord) {
    const SyntheticEphemeris e = marked_file(8);
    write_ephemeris("JPLEPH", e);
    double pos[3], vel[3];
    auto reads = reader_state().record_reads;
    // Headers and record 0 together, then the Earth-Moon barycentre, the
    // Moon and the Sun all from one later record.
    ASSERT_EQ(solarsystem(e.start_jd + 200.0, 3, 1, pos, vel), 0);
    EXPECT_EQ(reader_state().record_reads, reads + 2);
    reads = reader_state().record_reads;
    ASSERT_EQ(solarsystem(e.start_jd + 10.0, 11, 1, pos, vel), 0);
    EXPECT_EQ(reader_state().record_reads, reads + 1);
}

TEST_F(EphemerisReader, ReplacedFileIsPickedUpByTheNextRequest) {
    SyntheticEphemeris e = marked_file(4);
    write_ephemeris("JPLEPH", e);
    double pos[3], vel[3];
    ASSERT_EQ(solarsystem(e.start_jd + 1.0, 10, 0, pos, vel), 0);
    EXPECT_DOUBLE_EQ(pos[0], 1000.0 / 149597870.691);
    e.coefficient = [](int record, int item, int, int component, int degree) {
        return item == 10 && component == 0 && degree == 0 ? -7.0 * (record + 1) : 0.0;
    };
    write_ephemeris("JPLEPH", e);
    ASSERT_EQ(solarsystem(e.start_jd + 1.0, 10, 0, pos, vel), 0);
    EXPECT_DOUBLE_EQ(pos[0], -7.0 / 149597870.691);
}

}  // namespace
