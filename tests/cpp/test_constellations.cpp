// SPDX-License-Identifier: MIT
// The constellation look-up's C API on a small table made here: places at
// the poles and on either side of a zone's ends land in the right zone,
// places of another equinox are precessed first, and NULL arrays, unusable
// places and tables that do not hold together are refused, never read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "orientation.h"
#include "talvex_constellations.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Two bands split at +10 degrees (B1875.0): below it zone 7 up to 6 h and
// zone 8 beyond; above it zone 9 all round.
struct SmallTable {
    double low[2] = {-90.0, 10.0};
    size_t first[3] = {0, 2, 3};
    double end[3] = {6.0, 24.0, 24.0};
    short code[3] = {7, 8, 9};
    talvex_zone_table table{2, low, first, end, code};
};

// A place of J2000.0 for a place of B1875.0: the inverse of the library's
// precession to B1875.0 (the transpose of its matrix).
void from_b1875(double ra_h, double dec_deg, double *ra_out, double *dec_out) {
    double m[3][3];
    talvex::detail::precession_matrix(2451545.0, TALVEX_B1875_JD, m);
    const double a = ra_h * M_PI / 12, d = dec_deg * M_PI / 180;
    const double v[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    double w[3];
    for (int i = 0; i < 3; ++i) w[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
    *ra_out = std::fmod(std::atan2(w[1], w[0]) * 12 / M_PI + 24.0, 24.0);
    *dec_out = std::asin(w[2]) * 180 / M_PI;
}

struct Case {
    double ra1875_h, dec1875_deg;
    short code;
};

class Lookup : public ::testing::TestWithParam<Case> {};

TEST_P(Lookup, FindsTheZoneOfAPlaceOfB1875) {
    SmallTable t;
    double ra, dec;
    from_b1875(GetParam().ra1875_h, GetParam().dec1875_deg, &ra, &dec);
    short code = -2;
    ASSERT_EQ(talvex_constellation_codes(&t.table, 1, &ra, &dec, nullptr, &code), 0);
    EXPECT_EQ(code, GetParam().code) << GetParam().ra1875_h << " " << GetParam().dec1875_deg;
}

// A hundredth of an arcsecond either side of each edge.
constexpr double kHair = 0.01 / 3600;
INSTANTIATE_TEST_SUITE_P(
    Edges, Lookup,
    ::testing::Values(Case{3.0, 0.0, 7}, Case{6.0 - kHair / 15, 0.0, 7},
                      Case{6.0 + kHair / 15, 0.0, 8}, Case{23.99, -5.0, 8},
                      Case{0.001, -5.0, 7}, Case{3.0, 10.0 - kHair, 7},
                      Case{3.0, 10.0 + kHair, 9}, Case{12.0, 89.99, 9},
                      Case{12.0, -89.99, 8}));

TEST(Constellations, PolesAndUnusablePlaces) {
    SmallTable t;
    const double ra[] = {0.0, 0.0, kNaN, 1.0, 1.0, INFINITY};
    const double dec[] = {90.0, -90.0, 0.0, 90.5, kNaN, 0.0};
    short code[6];
    ASSERT_EQ(talvex_constellation_codes(&t.table, 6, ra, dec, nullptr, code), 0);
    EXPECT_EQ(code[0], 9);
    // The south pole of J2000.0 has some right ascension of B1875.0: a zone
    // of the lowest band.
    EXPECT_TRUE(code[1] == 7 || code[1] == 8) << code[1];
    for (int k = 2; k < 6; ++k) EXPECT_EQ(code[k], -1) << k;
}

TEST(Constellations, PlacesOfAnotherEquinox) {
    SmallTable t;
    // (3 h, +9.9 deg) of B1875.0 is zone 7; the same place on the mean
    // equator of B1875.0 itself, given with that equinox, is zone 7 too, and
    // a non-finite equinox gives -1.
    const double ra[] = {3.0, 3.0, 3.0};
    const double dec[] = {9.9, 10.1, 9.9};
    const double equinox[] = {TALVEX_B1875_JD, TALVEX_B1875_JD, kNaN};
    short code[3];
    ASSERT_EQ(talvex_constellation_codes(&t.table, 3, ra, dec, equinox, code), 0);
    EXPECT_EQ(code[0], 7);
    EXPECT_EQ(code[1], 9);
    EXPECT_EQ(code[2], -1);
    double ra_out[3], dec_out[3];
    ASSERT_EQ(talvex_to_b1875(3, ra, dec, equinox, ra_out, dec_out), 0);
    EXPECT_NEAR(ra_out[0], 3.0, 1e-12);
    EXPECT_NEAR(dec_out[1], 10.1, 1e-12);
    EXPECT_TRUE(std::isnan(ra_out[2]) && std::isnan(dec_out[2]));
}

TEST(Constellations, NullArraysAndBrokenTablesAreRefused) {
    SmallTable t;
    double x = 1.0, out = 0.0;
    short code = 0;
    EXPECT_EQ(talvex_constellation_codes(nullptr, 1, &x, &x, nullptr, &code), TALVEX_BAD_ARGUMENT);
    EXPECT_EQ(talvex_constellation_codes(&t.table, 1, nullptr, &x, nullptr, &code),
              TALVEX_BAD_ARGUMENT);
    EXPECT_EQ(talvex_constellation_codes(&t.table, 1, &x, nullptr, nullptr, &code),
              TALVEX_BAD_ARGUMENT);
    EXPECT_EQ(talvex_constellation_codes(&t.table, 1, &x, &x, nullptr, nullptr),
              TALVEX_BAD_ARGUMENT);
    EXPECT_EQ(talvex_constellation_codes(&t.table, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(talvex_to_b1875(1, nullptr, &x, nullptr, &out, &out), TALVEX_BAD_ARGUMENT);
    EXPECT_EQ(talvex_to_b1875(1, &x, &x, nullptr, nullptr, &out), TALVEX_BAD_ARGUMENT);
    EXPECT_EQ(talvex_to_b1875(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    struct Broken {
        const char *what;
        void (*spoil)(SmallTable &);
    };
    const Broken broken[] = {
        {"no band", [](SmallTable &s) { s.table.bands = 0; }},
        {"first band not at -90", [](SmallTable &s) { s.low[0] = -89.0; }},
        {"bands out of order", [](SmallTable &s) { s.low[1] = -90.0; }},
        {"a band not ending at 24 h", [](SmallTable &s) { s.end[1] = 23.0; }},
        {"zones out of order", [](SmallTable &s) { s.end[0] = 25.0; }},
        {"an empty band", [](SmallTable &s) { s.first[1] = 0; }},
        {"a negative code", [](SmallTable &s) { s.code[2] = -1; }},
        {"a NULL array", [](SmallTable &s) { s.table.zone_end_h = nullptr; }},
    };
    for (const auto &b : broken) {
        SmallTable s;
        b.spoil(s);
        EXPECT_EQ(talvex_constellation_codes(&s.table, 1, &x, &x, nullptr, &code),
                  TALVEX_BAD_ARGUMENT)
            << b.what;
    }
}

}  // namespace
