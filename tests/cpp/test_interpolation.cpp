// SPDX-License-Identifier: MIT
// Chebyshev interpolation of ephemeris items on synthetic files with known
// coefficients: granule selection, normalised time, velocity scale, the
// nutation and libration layouts, and the rejection messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ephem_read.h"
#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_ephemeris;

constexpr double kSentinel = -12345.678;
constexpr double kStart = 2451536.5;  // the synthetic files' first date
constexpr double kTcTolerance = 1e-9;  // normalised time, from dates of ~2.45e6 days

class Interpolation : public ::testing::Test {
protected:
    // Writes e as JPLEPH in the scratch directory and opens it.
    void open(const SyntheticEphemeris &e) {
        write_ephemeris("JPLEPH", e);
        ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
    }
    ScratchDir dir;
};

// Mercury (item 0, 14 coefficients, 4 granules of 8 days): component i of
// granule g is 100 (g + 1) + i + Tc, so the value names the granule and
// gives Tc.
struct GranuleCase {
    double day;  // days after the record's start
    int granule;
    double tc;
};
constexpr GranuleCase kGranules[] = {
    {0.0, 0, -1.0},   {4.0, 0, 0.0},   {8.0, 0, 1.0},    {8.001, 1, -0.99975},
    {12.0, 1, 0.0},   {16.0, 1, 1.0},  {16.0001, 2, -0.999975}, {24.0, 2, 1.0},
    {24.5, 3, -0.875}, {31.0, 3, 0.75}, {32.0, 3, 1.0},
};

TEST_F(Interpolation, SelectsGranuleAndNormalisedTime) {
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int g, int i, int j) {
        if (item != 0) return 0.0;
        return j == 0 ? 100.0 * (g + 1) + i : j == 1 ? 1.0 : 0.0;
    };
    open(e);
    for (const auto &c : kGranules) {
        double posvel[6];
        double position[3];
        Interpolate_State(kStart + c.day, 0, posvel);
        Interpolate_Position(kStart + c.day, 0, position);
        for (int i = 0; i < 3; ++i) {
            const double base = 100.0 * (c.granule + 1) + i;
            EXPECT_NEAR(posvel[i] - base, c.tc, kTcTolerance) << "day " << c.day << " comp " << i;
            EXPECT_NEAR(position[i] - base, c.tc, kTcTolerance) << "day " << c.day;
            // d/dt of Tc: 2 G / span per day, in km/s.
            EXPECT_DOUBLE_EQ(posvel[i + 3], 2.0 * 4 / (86400.0 * 32.0)) << "day " << c.day;
        }
    }
    // The read of record 0 served every date, its end included.
    EXPECT_EQ(talvex::detail::reader_state().record_index, 0);
}

TEST_F(Interpolation, SingleGranuleSpansTheRecord) {
    // Mars (item 3) has one granule: x = Tc over the whole 32 days.
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int, int i, int j) {
        return item == 3 && i == 0 && j == 1 ? 1.0 : 0.0;
    };
    open(e);
    const double days[] = {0.0, 8.0, 16.0, 24.0, 32.0};
    const double tcs[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
    for (int k = 0; k < 5; ++k) {
        double posvel[6];
        Interpolate_State(kStart + days[k], 3, posvel);
        EXPECT_NEAR(posvel[0], tcs[k], kTcTolerance) << "day " << days[k];
        EXPECT_DOUBLE_EQ(posvel[3], 2.0 * 1 / (86400.0 * 32.0));
    }
}

TEST_F(Interpolation, VelocityScaleFollowsGranulesAndSpan) {
    // x = Tc in every granule: dx/dt = 2 G / (86400 span) km/s.
    struct ScaleCase {
        double span_days;
        int granules;
    } cases[] = {{32.0, 4}, {32.0, 1}, {16.0, 2}, {8.0, 8}, {64.0, 3}};
    for (const auto &c : cases) {
        SyntheticEphemeris e;
        e.span_days = c.span_days;
        e.items[0] = {3, 14, c.granules};
        e.coefficient = [](int, int item, int, int, int j) {
            return item == 0 && j == 1 ? 1.0 : 0.0;
        };
        open(e);
        double posvel[6];
        Interpolate_State(kStart + 0.3 * c.span_days, 0, posvel);
        for (int i = 3; i < 6; ++i)
            EXPECT_DOUBLE_EQ(posvel[i], 2.0 * c.granules / (86400.0 * c.span_days))
                << c.span_days << " days, " << c.granules << " granules";
    }
}

// A series of all degrees against the closed form T_j(cos u) = cos(j u),
// and its velocity against a central difference of the positions.
TEST_F(Interpolation, SeriesMatchesClosedFormChebyshev) {
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int, int i, int j) {
        return item == 4 ? 1000.0 / (1.0 + j + 2.0 * i) * (j % 2 ? -1.0 : 1.0) : 0.0;
    };
    open(e);
    const auto row = talvex::detail::item_row(4);  // Jupiter: 8 coefficients, 1 granule
    ASSERT_EQ(row.ncoeff, 8);
    const double days[] = {0.0, 0.7, 5.0, 13.25, 16.0, 22.5, 31.9, 32.0};
    for (double day : days) {
        // The normalised time of the date as represented (dates near 2.45e6
        // days carry a rounding of about 5e-10 day).
        const double tdb = kStart + day;
        const double tc = 2.0 * (tdb - kStart) / 32.0 - 1.0;
        const double u = std::acos(tc);
        double posvel[6];
        double position[3];
        Interpolate_State(kStart + day, 4, posvel);
        Interpolate_Position(kStart + day, 4, position);
        for (int i = 0; i < 3; ++i) {
            double expected = 0.0;
            for (int j = 0; j < 8; ++j) expected += e.coefficient(0, 4, 0, i, j) * std::cos(j * u);
            EXPECT_NEAR(posvel[i], expected, 1e-9) << "day " << day;
            // Both summation orders agree to rounding.
            EXPECT_NEAR(position[i], posvel[i], 1e-11 * std::fabs(posvel[i]) + 1e-12);
        }
        if (day <= 0.0 || day >= 32.0) continue;
        const double h = 1e-4;  // days
        double before[3], after[3];
        const double t1 = tdb - h, t2 = tdb + h;
        Interpolate_Position(t1, 4, before);
        Interpolate_Position(t2, 4, after);
        for (int i = 0; i < 3; ++i) {
            const double difference = (after[i] - before[i]) / ((t2 - t1) * 86400.0);
            EXPECT_NEAR(posvel[i + 3], difference, 1e-7 * std::fabs(difference) + 1e-12)
                << "day " << day;
        }
    }
}

TEST_F(Interpolation, DerivativeAtTheRecordEnds) {
    // T_j'(1) = j^2 and T_j'(-1) = (-1)^(j+1) j^2 per unit Tc.
    for (int degree = 1; degree < 11; ++degree) {
        SyntheticEphemeris e;
        e.coefficient = [degree](int, int item, int, int i, int j) {
            return item == 3 && i == 1 && j == degree ? 1.0 : 0.0;
        };
        open(e);
        const double scale = 2.0 / (86400.0 * 32.0);
        double posvel[6];
        Interpolate_State(kStart + 32.0, 3, posvel);
        EXPECT_NEAR(posvel[1], 1.0, 1e-12) << degree;
        EXPECT_NEAR(posvel[4], degree * degree * scale, 1e-12 * degree * degree * scale);
        Interpolate_State(kStart, 3, posvel);
        const double sign = degree % 2 ? 1.0 : -1.0;
        EXPECT_NEAR(posvel[1], -sign, 1e-12) << degree;
        EXPECT_NEAR(posvel[4], sign * degree * degree * scale, 1e-12 * degree * degree * scale);
    }
}

TEST_F(Interpolation, NutationGranulesHoldTwoComponents) {
    // Nutations (item 11, 10 coefficients, 4 granules): granule g starts
    // 2 * 10 * g values after the item's first coefficient.
    SyntheticEphemeris e;
    e.coefficient = [](int, int item, int g, int i, int j) {
        return item == 11 && j == 0 ? 10.0 * (g + 1) + i : 0.0;
    };
    open(e);
    for (int g = 0; g < 4; ++g) {
        double nutation[2] = {kSentinel, kSentinel};
        Interpolate_Nutation(kStart + 8.0 * g + 4.0, 11, nutation);
        EXPECT_EQ(nutation[0], 10.0 * (g + 1)) << "granule " << g;
        EXPECT_EQ(nutation[1], 10.0 * (g + 1) + 1) << "granule " << g;
    }
}

TEST_F(Interpolation, LibrationsUseTheRowAfterTheEphemerisNumber) {
    // 8 granules of 5 coefficients: the last one ends on value 1018.
    SyntheticEphemeris e;
    e.items[12] = {899, 5, 8};
    e.coefficient = [](int, int item, int g, int i, int j) {
        if (item != 12) return 0.0;
        return j == 0 ? 1000.0 + 10.0 * g + i : j == 4 ? 1.0 : 0.0;
    };
    open(e);
    for (int g = 0; g < 8; ++g) {
        // Mid-granule: Tc = 0, T_4(0) = 1.
        double libration[3] = {kSentinel, kSentinel, kSentinel};
        Interpolate_Libration(kStart + 4.0 * g + 2.0, 12, libration);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(libration[i], 1000.0 + 10.0 * g + i + 1.0, 1e-12) << "granule " << g;
    }
}

// Items a function does not accept: its message, and the output untouched.
enum class Fn { State, Position, Nutation, Libration };
struct RejectCase {
    Fn fn;
    int item;
    const char *message;
};
constexpr const char *kNoNutations = "\n This function does not compute nutations or librations.\n";
constexpr const char *kOnlyNutations = "\n This function only computes nutations.\n";
constexpr const char *kOnlyLibrations = "\n This function only computes librations.\n";
constexpr RejectCase kRejections[] = {
    {Fn::State, 11, kNoNutations},        {Fn::State, 12, kNoNutations},
    {Fn::State, -1, kNoNutations},        {Fn::Position, 11, kNoNutations},
    {Fn::Position, 13, kNoNutations},     {Fn::Position, -7, kNoNutations},
    {Fn::Nutation, 10, kOnlyNutations},   {Fn::Nutation, 12, kOnlyNutations},
    {Fn::Nutation, 0, kOnlyNutations},    {Fn::Libration, 11, kOnlyLibrations},
    {Fn::Libration, 10, kOnlyLibrations}, {Fn::Libration, 13, kOnlyLibrations},
};

void call(Fn fn, double tdb, int item, double *out) {
    switch (fn) {
    case Fn::State: Interpolate_State(tdb, item, out); break;
    case Fn::Position: Interpolate_Position(tdb, item, out); break;
    case Fn::Nutation: Interpolate_Nutation(tdb, item, out); break;
    case Fn::Libration: Interpolate_Libration(tdb, item, out); break;
    }
}

TEST_F(Interpolation, RejectsItemsWithMessage) {
    SyntheticEphemeris e;
    e.coefficient = [](int, int, int, int, int) { return 1.0; };
    open(e);
    const auto before = talvex::detail::reader_state().record_reads;
    for (const auto &c : kRejections) {
        double out[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        ::testing::internal::CaptureStdout();
        // A date outside the record: a rejected item must not move the reader.
        call(c.fn, kStart + 50.0, c.item, out);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << "item " << c.item;
        for (double v : out) EXPECT_EQ(v, kSentinel) << "item " << c.item;
    }
    EXPECT_EQ(talvex::detail::reader_state().record_reads, before);
    EXPECT_EQ(talvex::detail::reader_state().record_index, 0);
}

// Nutations or librations present without granules: the header message,
// and zeros for every value. (A body without granules is refused when the
// file is opened.)
TEST_F(Interpolation, NoGranulesGivesMessageAndZeros) {
    const char *message = "\n Number of granules must be >= 1: check header data.\n";
    struct ZeroCase {
        Fn fn;
        int item;
        int granules;
        int values;
    } cases[] = {{Fn::Nutation, 11, 0, 2}, {Fn::Libration, 12, -1, 3}};
    for (const auto &c : cases) {
        // The coefficients are written for the real row; only the header's
        // granule count is then changed.
        SyntheticEphemeris e;
        e.coefficient = [](int, int, int, int, int) { return 5.0; };
        const std::size_t offset = c.item == 12 ? talvex::testing::kOffsetLibration + 8
                                                : talvex::testing::kOffsetItems +
                                                      12 * static_cast<std::size_t>(c.item) + 8;
        const std::int32_t granules = c.granules;
        e.patch = [offset, granules](std::vector<unsigned char> &bytes) {
            std::memcpy(bytes.data() + offset, &granules, sizeof granules);
        };
        open(e);
        double out[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        ::testing::internal::CaptureStdout();
        call(c.fn, kStart + 5.0, c.item, out);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), message) << "item " << c.item;
        for (int k = 0; k < c.values; ++k) EXPECT_EQ(out[k], 0.0) << "item " << c.item;
        for (int k = c.values; k < 6; ++k) EXPECT_EQ(out[k], kSentinel);
    }
}

// A file without nutations or librations (marked (0, 0, 0), as JPL's newer
// files are) is read; asking for the absent item leaves the output as it
// was, without a message.
TEST_F(Interpolation, AbsentItemLeavesOutputUntouched) {
    SyntheticEphemeris full;
    full.coefficient = [](int, int, int, int, int) { return 5.0; };
    open(full);
    double mars_full[6];
    call(Fn::State, kStart + 5.0, 3, mars_full);
    for (int item : {11, 12}) {
        SyntheticEphemeris e = full;
        e.items[static_cast<std::size_t>(item)] = {0, 0, 0};
        open(e);
        double out[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
        ::testing::internal::CaptureStdout();
        call(item == 11 ? Fn::Nutation : Fn::Libration, kStart + 5.0, item, out);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "item " << item;
        for (double v : out) EXPECT_EQ(v, kSentinel) << "item " << item;
        // The bodies are read as from the complete file.
        double mars[6];
        call(Fn::State, kStart + 5.0, 3, mars);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(mars[k], mars_full[k]) << "item " << item;
    }
}

TEST_F(Interpolation, NoRecordCoveringTheDateLeavesOutputUntouched) {
    SyntheticEphemeris e;
    e.coefficient = [](int, int, int, int, int) { return 1.0; };
    open(e);
    const double end = kStart + 4 * 32.0;
    const double dates[] = {kStart - 0.5, end + 0.5, std::nan("")};
    for (double tdb : dates) {
        for (Fn fn : {Fn::State, Fn::Position, Fn::Nutation, Fn::Libration}) {
            const int item = fn == Fn::Nutation ? 11 : fn == Fn::Libration ? 12 : 2;
            double out[6] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
            ::testing::internal::CaptureStdout();
            call(fn, tdb, item, out);
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            for (double v : out) EXPECT_EQ(v, kSentinel) << tdb;
            ASSERT_EQ(Initialize_Ephemeris("JPLEPH"), 0);
        }
    }
}

}  // namespace
