// SPDX-License-Identifier: MIT
// The CIO-based quantities of the IAU 2006/2000A model: the CIO locator s,
// the TIO locator s', the Earth rotation angle, the equation of the
// origins, the GCRS -> CIRS and polar-motion matrices and Greenwich
// apparent sidereal time.
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "angles.h"
#include "argument_tree.h"
#include "constants.h"
#include "iau2006.h"

namespace talvex::detail {

namespace {

constexpr double kArcsecPerTurn = 1296000.0;
constexpr double kRadPerArcsec = 1.0 / kArcsecPerRad;

// ---------------------------------------------------------------------------
// The series for s + XY/2 (IERS Conventions 2010, table 5.2d; Capitaine &
// Wallace 2006, A&A 450, 855), as published: for each power t^j of the
// time, the polynomial part and the terms s sin(argument) + c cos(argument)
// in microarcseconds, the argument the sum of the multipliers of l, l', F,
// D, Omega, L_Me, L_Ve, L_E, L_Ma, L_J, L_Sa, L_U, L_Ne, p_A.
// ---------------------------------------------------------------------------
struct STerm {
    int n[14];
    double s, c;
};

// Polynomial part, microarcseconds, of t^0 .. t^5.
constexpr std::array<double, 6> kSPolynomial = {94.00, 3808.65, -122.68, -72574.11, 27.98, 15.62};

//    l  l'  F   D  Om Me Ve  E Ma  J Sa  U Ne pA         s       c
constexpr STerm kS0[] = {
    {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -2640.73, 0.39},
    {{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -63.53, 0.02},
    {{0, 0, 2, -2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -11.75, -0.01},
    {{0, 0, 2, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -11.21, -0.01},
    {{0, 0, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4.57, 0.00},
    {{0, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -2.02, 0.00},
    {{0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1.98, 0.00},
    {{0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.72, 0.00},
    {{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.41, 0.01},
    {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.26, 0.01},
    {{1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.63, 0.00},
    {{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.63, 0.00},
    {{0, 1, 2, -2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.46, 0.00},
    {{0, 1, 2, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.45, 0.00},
    {{0, 0, 4, -4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.36, 0.00},
    {{0, 0, 1, -1, 1, 0, -8, 12, 0, 0, 0, 0, 0, 0}, 0.24, 0.12},
    {{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.32, 0.00},
    {{0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.28, 0.00},
    {{1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.27, 0.00},
    {{1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.26, 0.00},
    {{0, 0, 2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.21, 0.00},
    {{0, 1, -2, 2, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.19, 0.00},
    {{0, 1, -2, 2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.18, 0.00},
    {{0, 0, 0, 0, 0, 0, 8, -13, 0, 0, 0, 0, 0, -1}, 0.10, -0.05},
    {{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.15, 0.00},
    {{2, 0, -2, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.14, 0.00},
    {{0, 1, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.14, 0.00},
    {{1, 0, 0, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.14, 0.00},
    {{1, 0, 0, -2, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.14, 0.00},
    {{0, 0, 4, -2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.13, 0.00},
    {{0, 0, 2, -2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.11, 0.00},
    {{1, 0, -2, 0, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.11, 0.00},
    {{1, 0, -2, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.11, 0.00},
};

constexpr STerm kS1[] = {
    {{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.07, 3.57},
    {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.73, -0.03},
    {{0, 0, 2, -2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.00, 0.48},
};

constexpr STerm kS2[] = {
    {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 743.52, -0.17},
    {{0, 0, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 56.91, 0.06},
    {{0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 9.84, -0.01},
    {{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -8.85, 0.01},
    {{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -6.38, -0.05},
    {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -3.07, 0.00},
    {{0, 1, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2.23, 0.00},
    {{0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.67, 0.00},
    {{1, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1.30, 0.00},
    {{0, 1, -2, 2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.93, 0.00},
    {{1, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.68, 0.00},
    {{0, 0, 2, -2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.55, 0.00},
    {{1, 0, -2, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.53, 0.00},
    {{0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.27, 0.00},
    {{1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.27, 0.00},
    {{1, 0, -2, -2, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.26, 0.00},
    {{1, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.25, 0.00},
    {{1, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.22, 0.00},
    {{2, 0, 0, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.21, 0.00},
    {{2, 0, -2, 0, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.20, 0.00},
    {{0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.17, 0.00},
    {{2, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.13, 0.00},
    {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.13, 0.00},
    {{1, 0, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.12, 0.00},
    {{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.11, 0.00},
};

constexpr STerm kS3[] = {
    {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.30, -23.42},
    {{0, 0, 2, -2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.03, -1.46},
    {{0, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.01, -0.25},
    {{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.00, 0.23},
};

constexpr STerm kS4[] = {
    {{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -0.26, -0.01},
};

static_assert(std::size(kS0) == 33 && std::size(kS1) == 3 && std::size(kS2) == 25 &&
              std::size(kS3) == 4 && std::size(kS4) == 1);

// The fundamental arguments of IERS Conventions 2010 eqs. 5.43 (Simon et
// al. 1994) and 5.44 (Souchay et al. 1999), radians.
std::array<double, 14> fundamental_arguments(double t) {
    auto quartic = [t](double a0, double a1, double a2, double a3, double a4) {
        return std::fmod(a0 + t * (a1 + t * (a2 + t * (a3 + t * a4))), kArcsecPerTurn) *
               kRadPerArcsec;
    };
    auto linear = [t](double a0, double a1) { return std::fmod(a0 + a1 * t, kTwoPi); };
    return {quartic(485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470),
            quartic(1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149),
            quartic(335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417),
            quartic(1072260.703692, 1602961601.2090, -6.3706, 0.006593, -0.00003169),
            quartic(450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939),
            linear(4.402608842, 2608.7903141574),
            linear(3.176146697, 1021.3285546211),
            linear(1.753470314, 628.3075849991),
            linear(6.203480913, 334.0612426700),
            linear(0.599546497, 52.9690962641),
            linear(0.874016757, 21.3299104960),
            linear(5.481293872, 7.4781598567),
            linear(5.311886287, 3.8133035638),
            (0.024381750 + 0.00000538691 * t) * t};
}

// The series' rows of every power in one tree of arguments (argument_tree.h):
// eight sines and cosines and some seventy angle additions instead of a
// sine and a cosine per term. Power j's rows are first_row[j] ..
// first_row[j + 1] - 1 (t^5 has the polynomial part only).
struct SSeries {
    ArgumentTree<14> tree;
    std::array<std::size_t, 7> first_row;
    std::vector<STerm> rows;
};

const SSeries &s_series() {
    static const SSeries series = [] {
        std::vector<STerm> rows;
        std::array<std::size_t, 7> first{};
        auto add = [&](const auto &terms, std::size_t power) {
            first[power] = rows.size();
            for (const STerm &r : terms) rows.push_back(r);
        };
        add(kS0, 0);
        add(kS1, 1);
        add(kS2, 2);
        add(kS3, 3);
        add(kS4, 4);
        first[5] = first[6] = rows.size();
        std::vector<ArgumentTree<14>::Multipliers> multipliers;
        for (const STerm &r : rows) {
            ArgumentTree<14>::Multipliers m{};
            for (std::size_t j = 0; j < 14; ++j) m[j] = r.n[j];
            multipliers.push_back(m);
        }
        return SSeries{ArgumentTree<14>(multipliers), first, rows};
    }();
    return series;
}

}  // namespace

double cio_locator_2006(double tt1, double tt2, double x, double y) {
    const double t = centuries_tt(tt1, tt2);
    const SSeries &series = s_series();
    double cs[ArgumentTree<14>::kMaxNodes][2];
    series.tree.evaluate(fundamental_arguments(t), cs);
    // Each power's sum, from the smallest terms (the table's end) up.
    double w[6];
    for (std::size_t j = 0; j < 6; ++j) {
        double sum = 0.0;
        for (std::size_t i = series.first_row[j + 1]; i-- > series.first_row[j];) {
            const int node = series.tree.term_node[i];
            sum += series.rows[i].s * cs[node][1] + series.rows[i].c * cs[node][0];
        }
        w[j] = kSPolynomial[j] + sum;
    }
    return (w[0] + (w[1] + (w[2] + (w[3] + (w[4] + w[5] * t) * t) * t) * t) * t) *
               kRadPerArcsec * 1.0e-6 -
           x * y / 2.0;
}

double tio_locator(double tt1, double tt2) {
    return -47.0e-6 * centuries_tt(tt1, tt2) * kRadPerArcsec;
}

double earth_rotation_angle(double ut1_1, double ut1_2) {
    // The day count from J2000.0 goes with the larger part; the fractions
    // of both parts give the whole turns of the day exactly.
    const double d1 = ut1_1 < ut1_2 ? ut1_1 : ut1_2;
    const double d2 = ut1_1 < ut1_2 ? ut1_2 : ut1_1;
    const double t = d1 + (d2 - kT0);
    const double f = std::fmod(d1, 1.0) + std::fmod(d2, 1.0);
    return radians_in_circle(kTwoPi * (f + 0.7790572732640 + 0.00273781191135448 * t));
}

double equation_of_origins(const double npb[3][3], double s) {
    // The CIO's direction in the true equator and equinox of date, from the
    // CIP (the matrix's third row) and s.
    const double x = npb[2][0];
    const double ax = x / (1.0 + npb[2][2]);
    const double xs = 1.0 - ax * x;
    const double ys = -ax * npb[2][1];
    const double zs = -x;
    const double p = npb[0][0] * xs + npb[0][1] * ys + npb[0][2] * zs;
    const double q = npb[1][0] * xs + npb[1][1] * ys + npb[1][2] * zs;
    return p != 0.0 || q != 0.0 ? s - std::atan2(q, p) : s;
}

void cirs_matrix(double x, double y, double s, double m[3][3]) {
    const double r2 = x * x + y * y;
    const double e = r2 > 0.0 ? std::atan2(y, x) : 0.0;
    const double d = std::atan(std::sqrt(r2 / (1.0 - r2)));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
    rotate_z(e, m);
    rotate_y(d, m);
    rotate_z(-(e + s), m);
}

void polar_motion_matrix(double xp, double yp, double sp, double m[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
    rotate_z(sp, m);
    rotate_y(-xp, m);
    rotate_x(-yp, m);
}

double gast_2006a(double ut1_1, double ut1_2, double tt1, double tt2) {
    double npb[3][3];
    npb_matrix_2006a(tt1, tt2, npb);
    const double s = cio_locator_2006(tt1, tt2, npb[2][0], npb[2][1]);
    return radians_in_circle(earth_rotation_angle(ut1_1, ut1_2) - equation_of_origins(npb, s));
}

}  // namespace talvex::detail
