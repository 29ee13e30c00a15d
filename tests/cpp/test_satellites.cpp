// SPDX-License-Identifier: MIT
// The SGP4/SDP4 propagator's C API: states of two cases of the published
// verification set (Vallado, Crawford, Hujsak & Kelso 2006, "Revisiting
// Spacetrack Report #3", its expected output), one thread and all threads
// equal bit for bit, and the statuses of impossible elements and dates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "talvex_satellites.h"

namespace {

constexpr double kMillimetreKm = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Satellite 00005 (58002B): near-Earth, e = 0.186. Epoch 2000 day
// 179.78495062 = JD 2451723.5 + 0.78495062.
talvex_sat_elements vanguard() {
    return {2451723.5, 0.78495062, 0.28098e-4, 0.1859667, 34.2682, 348.7242, 331.7664, 19.3264,
            10.82419157};
}

// Satellite 09880 (Molniya 1-36): deep space, half-day resonance. Epoch
// 2006 day 176.56157475.
talvex_sat_elements molniya() {
    return {2453736.5 + 175.0, 0.56157475, 0.10000e-3, 0.7069051, 64.5968, 349.3786, 270.0229,
            16.3320, 2.00813614};
}

// Deep-space sets of the same verification set. 25954: geostationary,
// inclination 0.0004 deg (Lyddane's form of the periodics), one-day
// resonance; epoch 2004 day 39.68057285.
talvex_sat_elements geostationary() {
    return {2453004.5 + 38.0, 0.68057285, 0.0, 0.0001765, 0.0004, 243.8136, 15.5294, 22.7134,
            1.00271289};
}

// 14128: one-day resonance at 11.44 deg, where the periodics take the
// inclination across 0.2 rad; epoch 2006 day 176.02844893.
talvex_sat_elements one_day_inclined() {
    return {2453736.5 + 175.0, 0.02844893, 0.1e-3, 0.0011562, 11.4384, 35.2134, 26.4582,
            333.5652, 0.98870114};
}

// 23599: deep space without resonance, e = 0.58 at 6.9 deg and a large
// drag term; epoch 2006 day 171.76535463.
talvex_sat_elements eccentric_low() {
    return {2453736.5 + 170.0, 0.76535463, 0.12956e-2, 0.5782022, 6.9327, 0.2849, 274.4436,
            25.2425, 4.47796565};
}

struct Expected {
    talvex_sat_elements (*elements)();
    double minutes;
    double r[3], v[3];
};

// Rows of the set's expected output (km, km/s).
const Expected kCases[] = {
    {vanguard, 0.0, {7022.46529266, -1400.08296755, 0.03995155}, {1.893841015, 6.405893759, 4.534807250}},
    {vanguard, 360.0, {-7154.03120202, -3783.17682504, -3536.19412294}, {4.741887409, -4.151817765, -2.093935425}},
    {vanguard, 4320.0, {-9060.47373569, 4658.70952502, 813.68673153}, {-2.232832783, -4.110453490, -3.157345433}},
    {molniya, 0.0, {13020.06750784, -2449.07193500, 1.15896030}, {4.247363935, 1.597178501, 4.956708611}},
    {molniya, 2880.0, {15500.53445068, -1332.90981042, 3419.72315308}, {2.960917974, 1.758331634, 4.813698638}},
};

class VerificationRow : public ::testing::TestWithParam<Expected> {};

TEST_P(VerificationRow, StateWithinAMillimetre) {
    const Expected &c = GetParam();
    talvex_sat_elements el = c.elements();
    talvex_sat_model model;
    ASSERT_EQ(talvex_sat_init(&el, &model), 0);
    double r[3], v[3];
    ASSERT_EQ(talvex_sat_state(&model, c.minutes, r, v), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r[k], c.r[k], kMillimetreKm) << "component " << k << " at " << c.minutes;
        EXPECT_NEAR(v[k], c.v[k], kMillimetreKm) << "component " << k << " at " << c.minutes;
    }
}

INSTANTIATE_TEST_SUITE_P(Sgp4, VerificationRow, ::testing::ValuesIn(kCases));

TEST(Sgp4Arrays, ThreadsGiveTheSameBits) {
    std::vector<talvex_sat_model> models(2);
    talvex_sat_elements a = vanguard(), b = molniya();
    talvex_sat_init(&a, &models[0]);
    talvex_sat_init(&b, &models[1]);
    const std::size_t m = 4000;
    std::vector<double> utc1(m, 2453736.5 + 175.0), utc2(m);
    for (std::size_t j = 0; j < m; ++j) utc2[j] = -2.0 + 4.0 * static_cast<double>(j) / m;
    std::vector<double> one(2 * m * 6), every(2 * m * 6);
    std::vector<short> s1(2 * m), s2(2 * m);
    // Vanguard's epoch is six years before these dates: no age limit.
    talvex_sat_states(models.data(), 2, utc1.data(), utc2.data(), m, 0.0, one.data(), s1.data(), 1);
    talvex_sat_states(models.data(), 2, utc1.data(), utc2.data(), m, 0.0, every.data(), s2.data(), 0);
    EXPECT_EQ(s1, s2);
    for (std::size_t k = 0; k < one.size(); ++k) ASSERT_EQ(one[k], every[k]) << k;
    // And each equals the single-date call.
    for (std::size_t j = 0; j < m; j += 397) {
        double r[3], v[3];
        const double minutes = ((utc1[j] - models[1].epoch_jd1) + (utc2[j] - models[1].epoch_jd2)) * 1440.0;
        talvex_sat_state(&models[1], minutes, r, v);
        EXPECT_NEAR(r[0], one[(m + j) * 6], 1e-9);
    }
}

// The array path takes batches of dates through the vector functions,
// deep-space orbits too (their secular terms and resonance integration
// date by date, their periodics over the batch): each state as the
// single-date path gives it, to the last bits of the vector sines, and the
// same status, dates forwards and backwards over four days and past the
// epoch; a date that is not finite changes nothing of its neighbours.
class DeepBatch : public ::testing::TestWithParam<talvex_sat_elements (*)()> {};

TEST_P(DeepBatch, AsSingleDates) {
    talvex_sat_elements el = GetParam()();
    talvex_sat_model model;
    talvex_sat_init(&el, &model);
    ASSERT_EQ(model.deep, 1);
    const std::size_t m = 301;
    std::vector<double> utc1(m, el.epoch_jd1), utc2(m);
    for (std::size_t j = 0; j < m; ++j)
        utc2[j] = el.epoch_jd2 + (j < 200 ? -1.0 + 3.0 * j / 200.0 : 2.0 - 3.0 * (j - 200) / 100.0);
    std::vector<double> states(m * 6);
    std::vector<short> status(m);
    talvex_sat_states(&model, 1, utc1.data(), utc2.data(), m, 0.0, states.data(), status.data(), 1);
    int computed = 0;
    for (std::size_t j = 0; j < m; ++j) {
        double r[3], v[3];
        const short want = talvex_sat_state(&model, (utc2[j] - el.epoch_jd2) * 1440.0, r, v);
        ASSERT_EQ(status[j], want) << j;
        if (want != 0) {
            EXPECT_TRUE(std::isnan(states[6 * j]));
            continue;
        }
        ++computed;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(states[6 * j + c], r[c], 1e-9) << j;       // 1 micrometre
            EXPECT_NEAR(states[6 * j + 3 + c], v[c], 1e-12) << j;  // 1 nm/s
        }
    }
    EXPECT_GT(computed, 250);

    std::vector<double> with_nan = utc2;
    with_nan[37] = kNaN;
    std::vector<double> states2(m * 6);
    std::vector<short> status2(m);
    talvex_sat_states(&model, 1, utc1.data(), with_nan.data(), m, 0.0, states2.data(),
                      status2.data(), 1);
    EXPECT_EQ(status2[37], TALVEX_BAD_INPUT);
    for (std::size_t j = 0; j < m; ++j) {
        if (j == 37) continue;
        ASSERT_EQ(status2[j], status[j]) << j;
        if (status[j] != 0) continue;
        for (int c = 0; c < 6; ++c) ASSERT_EQ(states2[6 * j + c], states[6 * j + c]) << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Sgp4, DeepBatch,
                         ::testing::Values(molniya, geostationary, one_day_inclined,
                                           eccentric_low));

TEST(Sgp4Statuses, ImpossibleElementsAndFarDates) {
    struct Case {
        int field;
        double value;
        short code;
    } cases[] = {{3, 1.5, TALVEX_SAT_MEAN_ECCENTRICITY},
                 {3, -0.1, TALVEX_SAT_MEAN_ECCENTRICITY},
                 {8, 0.0, TALVEX_SAT_MEAN_MOTION},
                 {2, kNaN, TALVEX_BAD_INPUT}};
    for (const Case &c : cases) {
        talvex_sat_elements el = vanguard();
        double *fields = &el.epoch_jd1;
        fields[c.field] = c.value;
        talvex_sat_model model;
        EXPECT_EQ(talvex_sat_init(&el, &model), c.code);
        double utc1 = el.epoch_jd1, utc2 = 0.5, state[6];
        short status;
        talvex_sat_states(&model, 1, &utc1, &utc2, 1, 0.0, state, &status, 1);
        EXPECT_EQ(status, c.code);
        EXPECT_TRUE(std::isnan(state[0]));
    }
    talvex_sat_elements el = vanguard();
    talvex_sat_model model;
    talvex_sat_init(&el, &model);
    const double utc1[3] = {el.epoch_jd1, el.epoch_jd1, kNaN};
    const double utc2[3] = {el.epoch_jd2 + 9.0, el.epoch_jd2 + 11.0, 0.0};
    double state[18];
    short status[3];
    talvex_sat_states(&model, 1, utc1, utc2, 3, 10.0, state, status, 1);
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], TALVEX_SAT_EPOCH_TOO_FAR);
    EXPECT_EQ(status[2], TALVEX_BAD_INPUT);
    EXPECT_TRUE(std::isfinite(state[0]));
    EXPECT_TRUE(std::isnan(state[6]) && std::isnan(state[12]));
}

}  // namespace
