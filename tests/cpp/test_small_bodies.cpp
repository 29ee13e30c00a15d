// SPDX-License-Identifier: MIT
// The engine's orbits of small bodies on the real DE405 file: statuses of
// element sets, N orbits x M frames against each frame alone and on one
// thread against all of them, bit for bit, and refused arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "real_ephemeris.h"
#include "talvex_engine.h"
#include "talvex_small_bodies.h"

namespace {

// Baseline that each test starts from: a set the engine accepts with status 0. The braces zero
// every field first, so fields not assigned here, such as those of the perihelion form, start at
// zero.
talvex_elements ceres_like() {
    // Ceres' osculating elements of JPL (epoch 2022-08-09 TDB).
    talvex_elements el{};
    el.form = TALVEX_MEAN_ANOMALY;
    el.scale = TALVEX_SCALE_TDB;
    el.epoch_jd = 2459800.5;
    el.a_au = 2.766619044655007;
    el.mean_anomaly_deg = 334.3271698971151;
    el.e = 0.07863575691875528;
    el.i_deg = 10.58679512153367;
    el.node_deg = 80.2664361119415;
    el.peri_deg = 73.53162522557164;
    el.mag_law = TALVEX_MAG_HG;
    el.mag_p1 = 3.33;
    el.mag_p2 = 0.12;
    return el;
}

// Each test gets its own handle, opened in SetUp and closed in TearDown, so orbits and frames
// built from eph_ are used only within one test body.
class SmallBodies : public ::testing::Test {
protected:
    void SetUp() override {
        const auto path = talvex::testing::real_ephemeris_dir() / "JPLEPH";
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which
        // is why eph_ has a null initialiser.
        ASSERT_EQ(talvex_ephemeris_open(path.c_str(), &eph_, nullptr, 0), 0);
    }
    void TearDown() override { talvex_ephemeris_close(eph_); }
    talvex_ephemeris *eph_ = nullptr;
};

TEST_F(SmallBodies, ElementStatuses) {
    struct Case {
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(talvex_elements &);
        short status;
    };
    // The first row is the control: the unchanged set must give 0, so the other codes come from
    // the edits. The mismatch rows break the pairing of a and e from both sides: e = 1.3 with a
    // positive a, then a = -1 with e still about 0.079.
    const Case cases[] = {
        {[](talvex_elements &) {}, 0},
        {[](talvex_elements &e) { e.e = 1.3; }, TALVEX_ORBIT_A_MISMATCH},
        {[](talvex_elements &e) { e.a_au = -1.0; }, TALVEX_ORBIT_A_MISMATCH},
        {[](talvex_elements &e) {
             // The form has to change along with q, since the baseline describes the orbit by a
             // and mean anomaly.
             e.form = TALVEX_PERIHELION_TIME;
             e.q_au = 0.0;
             e.tp_jd = 2459700.0;
         },
         TALVEX_ORBIT_BAD_PERIHELION},
        {[](talvex_elements &e) { e.epoch_jd = 2400000.5; }, TALVEX_ORBIT_EPOCH_OUTSIDE},
        {[](talvex_elements &e) { e.i_deg = NAN; }, TALVEX_ORBIT_BAD_ELEMENTS},
        {[](talvex_elements &e) { e.scale = 9; }, TALVEX_ORBIT_BAD_ELEMENTS},
    };
    for (const Case &c : cases) {
        talvex_elements el = ceres_like();
        c.change(el);
        talvex_orbit orbit;
        // Starting at -1 keeps an unwritten status from passing for the 0 of the first row.
        short status = -1;
        talvex_orbits_init(eph_, 1, &el, 0.0, &orbit, &status, 1);
        EXPECT_EQ(status, c.status);
        // The code is reported twice, in the caller's array and in the orbit itself; later tests
        // pass a null array and rely on the orbit's copy.
        EXPECT_EQ(orbit.status, c.status);
    }
    talvex_elements el = ceres_like();
    talvex_orbit orbit;
    short status = -1;
    // The elements are valid here, so the refusal comes from the -1.0 alone; the same call with
    // 0.0 is accepted above.
    talvex_orbits_init(eph_, 1, &el, -1.0, &orbit, &status, 1);
    EXPECT_EQ(status, TALVEX_BAD_ARGUMENT);
}

TEST_F(SmallBodies, GridEqualsEachFrameAndThreadsChangeNothing) {
    // 3000 orbits: Ceres' with the mean anomaly spread over the orbit.
    const size_t n = 3000, m = 3;
    std::vector<talvex_elements> els(n, ceres_like());
    // 360.0 * k is computed in double before the division, giving steps of 0.12 degrees from 0 to
    // 359.88, so no orbit occurs twice.
    for (size_t k = 0; k < n; ++k) els[k].mean_anomaly_deg = 360.0 * k / n;
    std::vector<talvex_orbit> orbits(n);
    talvex_orbits_init(eph_, n, els.data(), 0.0, orbits.data(), nullptr, 0);
    const site_info site{48.0, 11.0, 500.0, 10.0, 1010.0};
    std::vector<talvex_frame> frames(m);
    for (size_t j = 0; j < m; ++j)
        ASSERT_EQ(talvex_frame_init(eph_, 2460000.5 + 17.25 * j, 0.0, 69.2, &site, &frames[j]), 0);
    // Fills the outputs for n orbits by count frames. The vectors are sized before their data
    // pointers go into out, because a later resize could leave those pointers dangling.
    // Declinations are computed but not handed back.
    auto run = [&](const talvex_frame *f, size_t count, int threads, std::vector<double> &ra,
                   std::vector<double> &mag, std::vector<short> &status) {
        ra.assign(n * count, 0.0);
        std::vector<double> dec(n * count);
        mag.assign(n * count, 0.0);
        status.assign(n * count, -1);
        talvex_orbit_places_out out{};
        out.ra_h = ra.data();
        out.dec_deg = dec.data();
        out.mag = mag.data();
        out.status = status.data();
        talvex_orbit_places(f, count, TALVEX_TOPOCENTRIC, n, orbits.data(), &out, threads);
    };
    std::vector<double> ra_all, mag_all, ra_one, mag_one;
    std::vector<short> st_all, st_one;
    run(frames.data(), m, 0, ra_all, mag_all, st_all);
    run(frames.data(), m, 1, ra_one, mag_one, st_one);
    // memcmp compares bit patterns: 0.0 and -0.0 would differ, while equal NaN patterns would
    // match, so the loop at the end checks finiteness separately.
    EXPECT_EQ(0, std::memcmp(ra_all.data(), ra_one.data(), ra_all.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(mag_all.data(), mag_one.data(), mag_all.size() * sizeof(double)));
    // Results are laid out frame by frame: orbit k of frame j is at j * n + k, so frame 2 starts
    // at 6000.
    for (size_t j = 0; j < m; ++j) {
        std::vector<double> ra, mag;
        std::vector<short> st;
        run(&frames[j], 1, 0, ra, mag, st);
        EXPECT_EQ(0, std::memcmp(ra.data(), ra_all.data() + j * n, n * sizeof(double)));
    }
    for (size_t i = 0; i < n * m; ++i) {
        ASSERT_EQ(st_all[i], 0);
        ASSERT_TRUE(std::isfinite(ra_all[i]) && ra_all[i] >= 0.0 && ra_all[i] < 24.0);
        // Ceres is between magnitude 6 and 10 wherever it stands on its orbit.
        ASSERT_GT(mag_all[i], 5.0);
        ASSERT_LT(mag_all[i], 10.5);
    }
}

TEST_F(SmallBodies, RefusedArguments) {
    talvex_elements el = ceres_like();
    talvex_orbit orbit;
    talvex_orbits_init(eph_, 1, &el, 0.0, &orbit, nullptr, 1);
    talvex_frame frame;
    ASSERT_EQ(talvex_frame_init(eph_, 2460000.5, 0.0, 69.2, nullptr, &frame), 0);
    double ra = 0.0, dec = 0.0;
    short status = -1;
    // Zeroed, so mag stays null and no magnitudes are requested.
    talvex_orbit_places_out out{};
    out.ra_h = &ra;
    out.dec_deg = &dec;
    out.status = &status;
    // A topocentric place from a frame without a site, an unknown kind.
    talvex_orbit_places(&frame, 1, TALVEX_TOPOCENTRIC, 1, &orbit, &out, 1);
    EXPECT_EQ(status, TALVEX_BAD_ARGUMENT);
    EXPECT_TRUE(std::isnan(ra));
    talvex_orbit_places(&frame, 1, 17, 1, &orbit, &out, 1);
    EXPECT_EQ(status, TALVEX_BAD_ARGUMENT);
    // The same frame and orbit now succeed, so the refusals above were due to the kind.
    talvex_orbit_places(&frame, 1, TALVEX_ASTROMETRIC, 1, &orbit, &out, 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::isfinite(ra));
    // A frame whose date lies outside the file gives its status.
    talvex_frame outside;
    talvex_frame_init(eph_, 2500000.5, 0.0, 69.2, nullptr, &outside);
    // Status and ra hold 0 and a finite value from the call before, so the 3 and the NaN must be
    // written by this one.
    talvex_orbit_places(&outside, 1, TALVEX_ASTROMETRIC, 1, &orbit, &out, 1);
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(std::isnan(ra));
}

TEST_F(SmallBodies, PerturbedPlacesStartOnTheConicAndLeaveIt) {
    // At the epoch of the elements the integrated motion starts from the
    // conic's state: the places agree to the planets' pull over the light
    // time (below a microarcsecond); a year on, Jupiter's pull has moved
    // Ceres by arcseconds on the sky.
    talvex_elements el = ceres_like();
    talvex_orbit orbit;
    talvex_orbits_init(eph_, 1, &el, 0.0, &orbit, nullptr, 1);
    ASSERT_EQ(orbit.status, 0);
    const double tt[2] = {el.epoch_jd, el.epoch_jd + 365.25};
    std::vector<talvex_frame> frames(2);
    for (int j = 0; j < 2; ++j)
        ASSERT_EQ(talvex_frame_init(eph_, tt[j], 0.0, 69.2, nullptr, &frames[j]), 0);
    // First index is the mode, 0 for the conic and 1 for the perturbed motion; second is the
    // frame. Each row serves as the output array for one orbit in two frames.
    double ra[2][2], dec[2][2];
    short status[2][2];
    for (int mode = 0; mode < 2; ++mode) {
        talvex_orbit_places_out out{};
        out.ra_h = ra[mode];
        out.dec_deg = dec[mode];
        out.status = status[mode];
        if (mode == 0)
            talvex_orbit_places(frames.data(), 2, TALVEX_ASTROMETRIC, 1, &orbit, &out, 1);
        else
            talvex_orbit_places_perturbed(frames.data(), 2, TALVEX_ASTROMETRIC, 1, &orbit,
                                          nullptr, &out, 1);
        ASSERT_EQ(status[mode][0], 0);
        ASSERT_EQ(status[mode][1], 0);
    }
    // Angle between the two modes' places in frame j. atan2 of sine and cosine stays accurate for
    // tiny angles: 1e-6 arcsec is about 4.8e-12 rad, whose cosine differs from 1 by only 1.2e-23,
    // which a double cannot hold, so acos would return 0.
    auto apart_arcsec = [&](int j) {
        const double d2r = M_PI / 180.0;
        // Right ascension is in hours, 15 degrees each, while declination is already in degrees.
        const double a0 = ra[0][j] * 15.0 * d2r, a1 = ra[1][j] * 15.0 * d2r;
        const double d0 = dec[0][j] * d2r, d1 = dec[1][j] * d2r;
        const double c = std::sin(d0) * std::sin(d1) + std::cos(d0) * std::cos(d1) * std::cos(a0 - a1);
        const double x = std::cos(d1) * std::sin(a1 - a0);
        const double y = std::cos(d0) * std::sin(d1) - std::sin(d0) * std::cos(d1) * std::cos(a1 - a0);
        return std::atan2(std::hypot(x, y), c) / d2r * 3600.0;
    };
    EXPECT_LT(apart_arcsec(0), 1e-6);
    // The lower bound shows that the perturbations really act; the upper one catches a motion that
    // has run away from the conic.
    EXPECT_GT(apart_arcsec(1), 1.0);
    EXPECT_LT(apart_arcsec(1), 60.0);
    // Refused as the conics' places are: an unknown kind, a topocentric
    // place from frames without a site.
    talvex_orbit_places_out out{};
    // Reuses the perturbed row, so this has to come after the comparisons that read it.
    out.ra_h = ra[1];
    out.dec_deg = dec[1];
    out.status = status[1];
    for (const int kind : {17, static_cast<int>(TALVEX_TOPOCENTRIC)}) {
        talvex_orbit_places_perturbed(frames.data(), 2, kind, 1, &orbit, nullptr, &out, 1);
        EXPECT_EQ(status[1][0], TALVEX_BAD_ARGUMENT);
        EXPECT_EQ(status[1][1], TALVEX_BAD_ARGUMENT);
        EXPECT_TRUE(std::isnan(ra[1][0]));
    }
}

}  // namespace
