// SPDX-License-Identifier: MIT
// Frames made for a model on synthetic ephemeris files: the classical model
// is talvex_frame_init's frame, unknown options and dates outside the IAU
// 2006/2000A series' span are statuses that reach every element, and the
// modern frame's matrices hang together.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "synthetic_ephemeris.h"
#include "talvex_engine.h"
#include "talvex_model.h"

namespace {

using talvex::testing::ScratchDir;
using talvex::testing::SyntheticEphemeris;
using talvex::testing::write_ephemeris;

// Used as one star's right ascension, to show that a bad element fails without touching its
// neighbours.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bodies held still at distinct places (km): the EMB at 1 AU on x, the
// Moon 384400 km from the Earth, Jupiter and Saturn far out on y and z, the
// Sun at the barycentre.
SyntheticEphemeris still_bodies(double start_jd) {
    SyntheticEphemeris e;
    e.start_jd = start_jd;
    // The lambda ignores record and granule, so every record of the file describes the same
    // positions and a test may pick its dates freely inside the file.
    e.coefficient = [](int, int item, int, int component, int degree) {
        // The coefficients are Chebyshev ones: with only the constant term left, a position does
        // not change within a granule and its derivative, the velocity, is zero.
        if (degree != 0) return 0.0;
        const double au = 149597870.691;
        switch (item) {
        case 2: return component == 0 ? au : 0.0;
        case 9: return component == 0 ? 384400.0 : 0.0;
        case 4: return component == 1 ? 5.2 * au : 0.0;
        case 5: return component == 2 ? 9.5 * au : 0.0;
        // Every item without its own case gets a different distance on x, so no two of these
        // coincide: item 0 lies at 1.0e7 km and item 10 at 1.1e8 km.
        default: return component == 0 ? (item + 1) * 1.0e7 : 0.0;
        }
    };
    return e;
}

// Owns a scratch directory and an open handle on a synthetic file for one test. The member order
// matters: dir is built before the constructor body writes the file, and is destroyed only after
// the destructor body has closed the handle.
struct OpenFile {
    ScratchDir dir;
    talvex_ephemeris *eph = nullptr;
    explicit OpenFile(double start_jd) {
        write_ephemeris("model.eph", still_bodies(start_jd));
        char message[256];
        // A fatal gtest assertion cannot be used in a constructor, so a failed open is only
        // recorded here. Each test therefore checks eph with ASSERT_NE before using it.
        if (talvex_ephemeris_open("model.eph", &eph, message, sizeof message) != 0)
            ADD_FAILURE() << message;
    }
    ~OpenFile() { talvex_ephemeris_close(eph); }
};

// Latitude and longitude in degrees, height in metres, then temperature in Celsius and pressure in
// millibars.
const site_info kSite = {19.82, -155.47, 4207.0, 2.0, 615.0};

TEST(FrameModel, ClassicalOptionsGiveTalvexFrameInitsFrame) {
    OpenFile file(2451536.5);
    ASSERT_NE(file.eph, nullptr);
    const talvex_model_options classical = {TALVEX_MODEL_CLASSICAL, 0, 0};
    talvex_frame a, b;
    ASSERT_EQ(talvex_frame_init(file.eph, 2451545.0, 0.25, 64.0, &kSite, &a), 0);
    // The 0.3 and 0.2 have no counterpart in the talvex_frame_init call above. The exact
    // comparisons below thus also require that they leave the classical site vectors, matrices and
    // sidereal time untouched.
    ASSERT_EQ(talvex_frame_init_model(file.eph, &classical, 2451545.0, 0.25, 64.0, 0.3, 0.2,
                                      &kSite, &b),
              0);
    EXPECT_EQ(b.model, TALVEX_MODEL_CLASSICAL);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.site_bary_pos[i], b.site_bary_pos[i]);
        EXPECT_EQ(a.site_bary_vel[i], b.site_bary_vel[i]);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(a.precession[i][j], b.precession[i][j]);
            EXPECT_EQ(a.nutation[i][j], b.nutation[i][j]);
        }
    }
    EXPECT_EQ(a.gast_h, b.gast_h);
}

TEST(FrameModel, UnknownOptionsAreRefusedForEveryElement) {
    OpenFile file(2451536.5);
    ASSERT_NE(file.eph, nullptr);
    // The fields are model, equator and ellipsoid, in that order. Each gets at least one value to
    // be refused: 2 and -1 for the model, 2 for the equator, 3 for the ellipsoid.
    const talvex_model_options bad[] = {{2, 0, 0}, {1, 2, 0}, {1, 0, 3}, {-1, 0, 0}};
    for (const talvex_model_options &o : bad) {
        talvex_frame f;
        // f is uninitialised until this call, so even a refused call must write the frame:
        // talvex_star_places reads it next and has to find the refusal there.
        EXPECT_EQ(talvex_frame_init_model(file.eph, &o, 2451545.0, 0.0, 64.0, 0.0, 0.0, nullptr,
                                          &f),
                  TALVEX_BAD_ARGUMENT);
        const double ra = 6.0, dec = 20.0;
        // Starting from 0.0 and status 0 means the NaN and the error status seen below must have
        // been written by the call.
        double ra_out = 0.0, dec_out = 0.0;
        short status = 0;
        talvex_star_places(&f, TALVEX_APPARENT, 1, &ra, &dec, nullptr, nullptr, nullptr, nullptr,
                           &ra_out, &dec_out, &status, 1);
        EXPECT_EQ(status, TALVEX_BAD_ARGUMENT);
        EXPECT_TRUE(std::isnan(ra_out));
    }
}

TEST(FrameModel, DatesOutsideTheSeriesSpanAreAStatusNotAValue) {
    // Year 830: the file covers it, the classical model computes it, the
    // IAU 2006/2000A series are not valid there.
    OpenFile file(2024000.5);
    ASSERT_NE(file.eph, nullptr);
    const talvex_model_options modern = {TALVEX_MODEL_IAU2006, TALVEX_EQUATOR_CIRS, TALVEX_WGS84};
    const talvex_model_options classical = {TALVEX_MODEL_CLASSICAL, 0, 0};
    talvex_frame f;
    // The date is 10 days after the file's start. Success here shows that the ephemeris serves it,
    // so the refusal that follows comes from the modern model alone.
    EXPECT_EQ(talvex_frame_init_model(file.eph, &classical, 2024010.5, 0.0, 3000.0, 0.0, 0.0,
                                      &kSite, &f),
              0);
    // The same f held a good classical frame a moment ago. The failing call must replace that
    // state, or the star places below would be computed from the old frame.
    EXPECT_EQ(talvex_frame_init_model(file.eph, &modern, 2024010.5, 0.0, 3000.0, 0.0, 0.0,
                                      &kSite, &f),
              TALVEX_OUTSIDE_MODEL);
    const double ra[2] = {6.0, 12.0}, dec[2] = {20.0, -40.0};
    double ra_out[2], dec_out[2];
    short status[2];
    talvex_star_places(&f, TALVEX_TOPOCENTRIC, 2, ra, dec, nullptr, nullptr, nullptr, nullptr,
                       ra_out, dec_out, status, 1);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(status[k], TALVEX_OUTSIDE_MODEL);
        EXPECT_TRUE(std::isnan(ra_out[k]) && std::isnan(dec_out[k]));
    }
    const double tt1 = 2024010.5;
    double body_ra, body_dec, dist;
    short body_status;
    talvex_body_places_model(file.eph, &modern, 11, TALVEX_APPARENT, 1, &tt1, nullptr, nullptr,
                             nullptr, nullptr, nullptr, &body_ra, &body_dec, &dist, &body_status,
                             1);
    // Body places report a frame's failure with 10 added, whereas the star places above return the
    // frame's status unchanged.
    EXPECT_EQ(body_status, TALVEX_OUTSIDE_MODEL + 10);
    EXPECT_TRUE(std::isnan(body_ra));
}

TEST(FrameModel, ModernMatricesAndObservedArguments) {
    OpenFile file(2451536.5);
    ASSERT_NE(file.eph, nullptr);
    talvex_frame f;
    // Null options select the modern model, as the check on f.model confirms.
    ASSERT_EQ(talvex_frame_init_model(file.eph, nullptr, 2451560.0, 0.5, 64.0, 0.1, 0.3, nullptr,
                                      &f),
              0);
    EXPECT_EQ(f.model, TALVEX_MODEL_IAU2006);
    EXPECT_EQ(f.deflector_count, 3);  // no Earth without a site
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // npb = nutation x precession, and the CIRS matrix is a rotation.
            double product = 0.0, gram = 0.0;
            for (int k = 0; k < 3; ++k) {
                // Sums row i of nutation against column j of precession, so precession is applied
                // to a vector first. The gram sum pairs rows i and j of one matrix instead, giving
                // 1 for a row with itself and 0 for two different rows.
                product += f.nutation[i][k] * f.precession[k][j];
                gram += f.gcrs_to_cirs[i][k] * f.gcrs_to_cirs[j][k];
            }
            EXPECT_NEAR(product, f.npb[i][j], 1e-15);
            EXPECT_NEAR(gram, i == j ? 1.0 : 0.0, 1e-15);
        }
    // Observed coordinates need a site; a NaN place fails alone.
    const double ra[2] = {6.0, kNaN}, dec[2] = {20.0, 10.0};
    double zd[2], az[2];
    short status[2];
    talvex_observed(&f, 2, ra, dec, TALVEX_REFRACTION_NONE, 0.5, 0.55, zd, az, status, 1);
    EXPECT_EQ(status[0], TALVEX_BAD_ARGUMENT);
    ASSERT_EQ(talvex_frame_init_model(file.eph, nullptr, 2451560.0, 0.5, 64.0, 0.1, 0.3, &kSite,
                                      &f),
              0);
    // The three deflectors from before plus the Earth, which joins once the frame has a site.
    EXPECT_EQ(f.deflector_count, 4);
    talvex_observed(&f, 2, ra, dec, TALVEX_REFRACTION_REFCO, 0.5, 0.55, zd, az, status, 1);
    EXPECT_EQ(status[0], 0);
    EXPECT_TRUE(zd[0] >= 0.0 && zd[0] <= 180.0);
    EXPECT_EQ(status[1], TALVEX_BAD_INPUT);
    EXPECT_TRUE(std::isnan(zd[1]));
    // The frame now has a site and the first place was accepted just above, so this refusal can
    // only come from the unknown refraction option 7.
    talvex_observed(&f, 2, ra, dec, 7, 0.5, 0.55, zd, az, status, 1);
    EXPECT_EQ(status[0], TALVEX_BAD_ARGUMENT);
}

TEST(FrameModel, ThreadCountChangesNothing) {
    // Many dates and stars over the pool and on one thread: bit-identical.
    OpenFile file(2451536.5);
    ASSERT_NE(file.eph, nullptr);
    const talvex_model_options modern = {TALVEX_MODEL_IAU2006, TALVEX_EQUATOR_TETE, TALVEX_GRS80};
    const std::size_t n = 40000;
    std::vector<double> tt1(n, 2451545.0), tt2(n), ra(n), dec(n), xp(n, 0.1), yp(n, 0.2);
    for (std::size_t k = 0; k < n; ++k) {
        // Integer division makes the runs: stars 0 to 49 get offset 0.0, stars 50 to 99 get 0.1,
        // and the last run gets 79.9 days. The dates therefore cross several 32-day records.
        tt2[k] = static_cast<double>(k / 50) * 0.1;  // runs of 50 stars at a date
        ra[k] = std::fmod(k * 0.37, 24.0);
        // Right ascension stays in [0, 24) and declination in [-85, 85): k = 100 gives about 13 h
        // and 45 degrees.
        dec[k] = std::fmod(k * 1.3, 170.0) - 85.0;
    }
    std::vector<double> r1(n), d1(n), r0(n), d0(n);
    std::vector<short> s1(n), s0(n);
    for (int place : {TALVEX_APPARENT, TALVEX_TOPOCENTRIC}) {
        talvex_star_places_pairs_model(file.eph, &modern, place, n, tt1.data(), tt2.data(),
                                       nullptr, xp.data(), yp.data(), &kSite, ra.data(),
                                       dec.data(), nullptr, nullptr, nullptr, nullptr, r1.data(),
                                       d1.data(), s1.data(), 1);
        talvex_star_places_pairs_model(file.eph, &modern, place, n, tt1.data(), tt2.data(),
                                       nullptr, xp.data(), yp.data(), &kSite, ra.data(),
                                       dec.data(), nullptr, nullptr, nullptr, nullptr, r0.data(),
                                       d0.data(), s0.data(), 0);
        // NaN never equals itself, so a NaN in either vector fails this comparison too.
        EXPECT_EQ(r1, r0);
        EXPECT_EQ(d1, d0);
        EXPECT_EQ(s1, s0);
        // Equal status vectors could both hold the same error; this rules that out for the first
        // star.
        EXPECT_EQ(s1[0], 0);
    }
    // Only the first 300 entries of the date and polar motion arrays are read, which gives six
    // dates with offsets from 0.0 to 0.5 days.
    const std::size_t m = 300;
    std::vector<double> b1(m), b0(m), e1(m), e0(m), dist1(m), dist0(m);
    std::vector<short> t1(m), t0(m);
    talvex_body_places_model(file.eph, &modern, 11, TALVEX_TOPOCENTRIC, m, tt1.data(), tt2.data(),
                             nullptr, xp.data(), yp.data(), &kSite, b1.data(), e1.data(),
                             dist1.data(), t1.data(), 1);
    talvex_body_places_model(file.eph, &modern, 11, TALVEX_TOPOCENTRIC, m, tt1.data(), tt2.data(),
                             nullptr, xp.data(), yp.data(), &kSite, b0.data(), e0.data(),
                             dist0.data(), t0.data(), 0);
    EXPECT_EQ(b1, b0);
    EXPECT_EQ(e1, e0);
    EXPECT_EQ(t1, t0);
    EXPECT_EQ(t1[0], 0);
}

}  // namespace
