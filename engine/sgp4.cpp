// SPDX-License-Identifier: MIT
// SGP4 with the SDP4 deep-space terms: Hoots & Roehrich, Spacetrack Report
// #3 (1980), in the form revised by Vallado, Crawford, Hujsak & Kelso,
// "Revisiting Spacetrack Report #3", AIAA 2006-6753 (the "improved"
// operation mode: sidereal time of the epoch from the 1982 GMST formula,
// node angles left unwrapped in the Lyddane step). Units inside the model
// are Earth radii and minutes; angles in radians.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <limits>

#include "angles.h"
#include "isa_variants.h"
#include "sgp4_model.h"
#include "vector_math.h"
#include "talvex_satellites.h"
#include "thread_pool.h"

namespace {

using talvex::detail::Flags;
using talvex::detail::fmod_two_pi;
using talvex::detail::fmod_two_pi_fast;
using talvex::detail::Model;
using talvex::detail::hardware_threads;
using talvex::detail::parallel_for;
using talvex::detail::Resonance;
// talvex_sat_init() and unpack() move a Model in and out of this public array with memcpy, so a
// field added to Model must still fit the array c; the check turns an overflow into a build error.
static_assert(sizeof(Model) <= sizeof(static_cast<talvex_sat_model *>(nullptr)->c),
              "the model fits its public storage");

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// WGS72, the gravity model the element sets are fitted with.
constexpr double kMuKm3S2 = 398600.8;
constexpr double kEarthRadiusKm = 6378.135;
constexpr double kJ2 = 0.001082616;
constexpr double kJ3 = -0.00000253881;
constexpr double kJ4 = -0.00000165597;
// About -0.002345. Both long-period coefficients, aycof and xlcof, are proportional to this ratio,
// in the near-Earth constants set at init and in the values recomputed for each date of a
// deep-space orbit.
constexpr double kJ3OverJ2 = kJ3 / kJ2;
// sqrt(mu) in Earth radii^1.5 per minute.
const double kXke = 60.0 / std::sqrt(kEarthRadiusKm * kEarthRadiusKm * kEarthRadiusKm / kMuKm3S2);
// About 6378.135 * 0.0743669 / 60 = 7.905 km/s, the speed of a circular orbit of one Earth radius.
// propagate() works in units of this speed and multiplies by it at the very end.
const double kKmPerSecond = kEarthRadiusKm * kXke / 60.0;  // one (Earth radius / minute unit)

// Lunar and solar constants of the deep-space terms.
constexpr double kZns = 1.19459e-5;  // Sun's mean motion, rad/min
constexpr double kZes = 0.01675;     // Sun's orbital eccentricity
constexpr double kZnl = 1.5835218e-4;  // Moon's mean motion, rad/min
constexpr double kZel = 0.05490;       // Moon's orbital eccentricity
constexpr double kEarthRate = 4.37526908801129966e-3;  // Earth's rotation, rad/min

// Sine and cosine of one angle in one call (the C library's sincos gives
// the same values as sin and cos).
inline void sin_cos(double x, double &s, double &c) { ::sincos(x, &s, &c); }

// fmod_two_pi of n values in place: the vectorised remainders, then
// std::fmod for the few that need it.
[[gnu::always_inline]] inline void fmod_two_pi_array(double *x, std::size_t n) {
    // The scratch arrays hold 64 values and n is not checked here, so a caller must pass at most
    // that many. The batch code does, since its own limit kBatch is also 64.
    constexpr std::size_t kMax = 64;
    double r[kMax];
    bool exact[kMax];
    int inexact = 0;
    for (std::size_t k = 0; k < n; ++k) {
        // The fast remainder also reports whether its answer can be used. x is left untouched in
        // this loop because a rejected value needs its original argument for std::fmod below.
        r[k] = fmod_two_pi_fast(x[k], exact[k]);
        inexact += exact[k] ? 0 : 1;
    }
    // Usual case: every fast remainder was accepted, so the results are copied back by a loop
    // without branches.
    if (inexact == 0) {
        for (std::size_t k = 0; k < n; ++k) x[k] = r[k];
        return;
    }
    for (std::size_t k = 0; k < n; ++k) x[k] = exact[k] ? r[k] : std::fmod(x[k], kTwoPi);
}

// Greenwich mean sidereal time of the 1982 formula (Aoki et al. 1982) at a
// UT1 Julian date, radians in [0, 2 pi).
double gmst82(double ut1_jd) {
    // Julian centuries from JD 2451545.0; a century is 36525 days, which is also the 876600 hours
    // in the linear term below.
    const double t = (ut1_jd - 2451545.0) / 36525.0;
    double seconds = -6.2e-6 * t * t * t + 0.093104 * t * t +
                     (876600.0 * 3600.0 + 8640184.812866) * t + 67310.54841;
    // 86400 seconds of time make 360 degrees, so 240 seconds make one degree. At t = 0 the sum is
    // 67310.54841 s, which gives 280.46 degrees.
    double angle = std::fmod(seconds * kDegToRad / 240.0, kTwoPi);
    // std::fmod keeps the sign of its argument, so epochs before the zero point can give a
    // negative angle; one turn brings it into the promised range.
    if (angle < 0.0) angle += kTwoPi;
    return angle;
}

// Lunar-solar coefficients at the epoch (the report's DSCOM), for a
// deep-space orbit of eccentricity em, inclination, node, argument of
// perigee and mean motion nm.
struct Common {
    // The plain s and z names belong to the Moon and the ss and sz names to the Sun. Just the
    // terms deep_init() needs are carried here; the middle terms such as z[1][2] go straight into
    // the periodic coefficients of the model.
    double sinim, cosim, emsq;
    double s1, s2, s3, s4, s5, ss1, ss2, ss3, ss4, ss5;
    double sz1, sz3, sz11, sz13, sz21, sz23, sz31, sz33;
    double z1, z3, z11, z13, z21, z23, z31, z33;
};

// Reads md.epoch_days and writes two kinds of result: the periodic coefficients and starting
// anomalies into md, for use at every date, and the sums for the secular rates into out, for one
// use by deep_init(). It needs nm above zero and em below 1, because it divides by nm and by
// sqrt(1 - em^2).
void deep_common(Model &md, double em, double argp, double incl, double node, double nm,
                 Common &out) {
    constexpr double c1ss = 2.9864797e-6, c1l = 4.7968065e-7;
    constexpr double zsinis = 0.39785416, zcosis = 0.91744867;
    constexpr double zcosgs = 0.1945905, zsings = -0.98088458;

    const double snodm = std::sin(node), cnodm = std::cos(node);
    const double sinomm = std::sin(argp), cosomm = std::cos(argp);
    const double sinim = std::sin(incl), cosim = std::cos(incl);
    const double emsq = em * em;
    const double betasq = 1.0 - emsq;
    const double rtemsq = std::sqrt(betasq);

    // The Moon's orbit at the epoch.
    const double day = md.epoch_days + 18261.5;
    // day is counted from JD 2415020.0, since epoch_days starts at 2433281.5 and 18261.5 is added.
    // The Moon's node moves backwards with it, hence the minus sign.
    const double xnodce = std::fmod(4.5236020 - 9.2422029e-4 * day, kTwoPi);
    const double stem = std::sin(xnodce), ctem = std::cos(xnodce);
    const double zcosil = 0.91375164 - 0.03568096 * ctem;
    // zcosil stays between 0.878 and 0.949 whatever the node, so this root lies between about 0.31
    // and 0.48 and the divisions by zsinil below cannot meet a zero.
    const double zsinil = std::sqrt(1.0 - zcosil * zcosil);
    const double zsinhl = 0.089683511 * stem / zsinil;
    const double zcoshl = std::sqrt(1.0 - zsinhl * zsinhl);
    const double gam = 5.8351514 + 0.0019443680 * day;
    double zx = 0.39785416 * stem / zsinil;
    const double zy = zcoshl * ctem + 0.91744867 * zsinhl * stem;
    // atan2 keeps the quadrant, which a quotient zx / zy would lose. The result is then combined
    // with gam and the node to give the Moon's argument of perigee in the frame used here.
    zx = std::atan2(zx, zy);
    zx = gam + zx - xnodce;
    const double zcosgl = std::cos(zx), zsingl = std::sin(zx);

    // The Sun's terms first, then the Moon's, by the same formulas.
    double zcosg = zcosgs, zsing = zsings, zcosi = zcosis, zsini = zsinis;
    // For the Sun the node difference is the satellite's own node. At the end of the first pass
    // these become the cosine and sine of the satellite's node minus the Moon's node.
    double zcosh = cnodm, zsinh = snodm, cc = c1ss;
    const double xnoi = 1.0 / nm;
    // Indexed from 1 so that the subscripts match the formulas; row, column and element 0 stay
    // unused. The sol_ arrays keep the Sun's results, because the second pass overwrites s, z and
    // zsum.
    double s[8] = {}, z[4][4] = {}, zsum[4] = {};
    double sol_s[8] = {}, sol_z[4][4] = {}, sol_zsum[4] = {};
    for (int body = 0; body < 2; ++body) {
        // a1 to a10 are products of direction cosines of the perturbing body's orbit relative to
        // the satellite's node; a2, a4, a5 and a6 then turn them through the satellite's
        // inclination.
        const double a1 = zcosg * zcosh + zsing * zcosi * zsinh;
        const double a3 = -zsing * zcosh + zcosg * zcosi * zsinh;
        const double a7 = -zcosg * zsinh + zsing * zcosi * zcosh;
        const double a8 = zsing * zsini;
        const double a9 = zsing * zsinh + zcosg * zcosi * zcosh;
        const double a10 = zcosg * zsini;
        const double a2 = cosim * a7 + sinim * a8;
        const double a4 = cosim * a9 + sinim * a10;
        const double a5 = -sinim * a7 + cosim * a8;
        const double a6 = -sinim * a9 + cosim * a10;

        // x1 to x8 turn the same directions through the argument of perigee, so the sums below
        // refer to the satellite's own line of apsides.
        const double x1 = a1 * cosomm + a2 * sinomm;
        const double x2 = a3 * cosomm + a4 * sinomm;
        const double x3 = -a1 * sinomm + a2 * cosomm;
        const double x4 = -a3 * sinomm + a4 * cosomm;
        const double x5 = a5 * sinomm;
        const double x6 = a6 * sinomm;
        const double x7 = a5 * cosomm;
        const double x8 = a6 * cosomm;

        // z[i][j] holds the report's z_ij (i, j = 1..3); zsum the z_i.
        z[3][1] = 12.0 * x1 * x1 - 3.0 * x3 * x3;
        z[3][2] = 24.0 * x1 * x2 - 6.0 * x3 * x4;
        z[3][3] = 12.0 * x2 * x2 - 3.0 * x4 * x4;
        zsum[1] = 3.0 * (a1 * a1 + a2 * a2) + z[3][1] * emsq;
        zsum[2] = 6.0 * (a1 * a3 + a2 * a4) + z[3][2] * emsq;
        zsum[3] = 3.0 * (a3 * a3 + a4 * a4) + z[3][3] * emsq;
        z[1][1] = -6.0 * a1 * a5 + emsq * (-24.0 * x1 * x7 - 6.0 * x3 * x5);
        z[1][2] = -6.0 * (a1 * a6 + a3 * a5) +
                  emsq * (-24.0 * (x2 * x7 + x1 * x8) - 6.0 * (x3 * x6 + x4 * x5));
        z[1][3] = -6.0 * a3 * a6 + emsq * (-24.0 * x2 * x8 - 6.0 * x4 * x6);
        z[2][1] = 6.0 * a2 * a5 + emsq * (24.0 * x1 * x5 - 6.0 * x3 * x7);
        z[2][2] = 6.0 * (a4 * a5 + a2 * a6) +
                  emsq * (24.0 * (x2 * x5 + x1 * x6) - 6.0 * (x4 * x7 + x3 * x8));
        z[2][3] = 6.0 * a4 * a6 + emsq * (24.0 * x2 * x6 - 6.0 * x4 * x8);
        // Uses the zsum values from above as input: the final value is twice the first sum plus
        // betasq times the z[3] term. Each line must run exactly once per pass and after its first
        // sum is complete.
        zsum[1] = zsum[1] + zsum[1] + betasq * z[3][1];
        zsum[2] = zsum[2] + zsum[2] + betasq * z[3][2];
        zsum[3] = zsum[3] + zsum[3] + betasq * z[3][3];
        // Every strength is scaled by cc / nm, so the perturbation grows as the orbit gets slower
        // and higher. s[2], s[4] and s[1] are built from s[3] in this order, s[1] needing s[4].
        s[3] = cc * xnoi;
        s[2] = -0.5 * s[3] / rtemsq;
        s[4] = s[3] * rtemsq;
        s[1] = -15.0 * em * s[4];
        s[5] = x1 * x3 + x2 * x4;
        s[6] = x2 * x3 + x1 * x4;
        s[7] = x2 * x4 - x1 * x3;

        // End of the solar pass: its results are saved and the geometry and strength are replaced
        // by the Moon's. After the loop s, z and zsum therefore hold the lunar values.
        if (body == 0) {
            std::memcpy(sol_s, s, sizeof s);
            std::memcpy(sol_z, z, sizeof z);
            std::memcpy(sol_zsum, zsum, sizeof zsum);
            zcosg = zcosgl;
            zsing = zsingl;
            zcosi = zcosil;
            zsini = zsinil;
            zcosh = zcoshl * cnodm + zsinhl * snodm;
            zsinh = snodm * zcoshl - cnodm * zsinhl;
            cc = c1l;
        }
    }

    // Mean anomalies of the Moon and the Sun at the epoch. deep_periodics() and the batch code
    // advance them by kZnl and kZns per minute, so they must refer to the same instant as t = 0.
    md.zmol = std::fmod(4.7199672 + 0.22997150 * day - gam, kTwoPi);
    md.zmos = std::fmod(6.2565837 + 0.017201977 * day, kTwoPi);

    // Solar periodic coefficients.
    md.se2 = 2.0 * sol_s[1] * sol_s[6];
    // In this group the suffixes 2 and 3 mark the factors of f2 and f3 in periodic_sums(), and
    // suffix 4 the factor of the sine of the anomaly. Changing a sign here changes every date
    // computed from the model.
    md.se3 = 2.0 * sol_s[1] * sol_s[7];
    md.si2 = 2.0 * sol_s[2] * sol_z[1][2];
    md.si3 = 2.0 * sol_s[2] * (sol_z[1][3] - sol_z[1][1]);
    md.sl2 = -2.0 * sol_s[3] * sol_zsum[2];
    md.sl3 = -2.0 * sol_s[3] * (sol_zsum[3] - sol_zsum[1]);
    md.sl4 = -2.0 * sol_s[3] * (-21.0 - 9.0 * emsq) * kZes;
    md.sgh2 = 2.0 * sol_s[4] * sol_z[3][2];
    md.sgh3 = 2.0 * sol_s[4] * (sol_z[3][3] - sol_z[3][1]);
    md.sgh4 = -18.0 * sol_s[4] * kZes;
    md.sh2 = -2.0 * sol_s[2] * sol_z[2][2];
    md.sh3 = -2.0 * sol_s[2] * (sol_z[2][3] - sol_z[2][1]);
    // Lunar periodic coefficients.
    md.ee2 = 2.0 * s[1] * s[6];
    // The same products as the solar ones, now from s, z and zsum, which hold the Moon's pass.
    md.e3 = 2.0 * s[1] * s[7];
    md.xi2 = 2.0 * s[2] * z[1][2];
    md.xi3 = 2.0 * s[2] * (z[1][3] - z[1][1]);
    md.xl2 = -2.0 * s[3] * zsum[2];
    md.xl3 = -2.0 * s[3] * (zsum[3] - zsum[1]);
    md.xl4 = -2.0 * s[3] * (-21.0 - 9.0 * emsq) * kZel;
    md.xgh2 = 2.0 * s[4] * z[3][2];
    md.xgh3 = 2.0 * s[4] * (z[3][3] - z[3][1]);
    md.xgh4 = -18.0 * s[4] * kZel;
    md.xh2 = -2.0 * s[2] * z[2][2];
    md.xh3 = -2.0 * s[2] * (z[2][3] - z[2][1]);

    out.sinim = sinim;
    out.cosim = cosim;
    out.emsq = emsq;
    out.s1 = s[1];
    out.s2 = s[2];
    out.s3 = s[3];
    out.s4 = s[4];
    out.s5 = s[5];
    out.ss1 = sol_s[1];
    out.ss2 = sol_s[2];
    out.ss3 = sol_s[3];
    out.ss4 = sol_s[4];
    out.ss5 = sol_s[5];
    out.sz1 = sol_zsum[1];
    out.sz3 = sol_zsum[3];
    out.sz11 = sol_z[1][1];
    out.sz13 = sol_z[1][3];
    out.sz21 = sol_z[2][1];
    out.sz23 = sol_z[2][3];
    out.sz31 = sol_z[3][1];
    out.sz33 = sol_z[3][3];
    out.z1 = zsum[1];
    out.z3 = zsum[3];
    out.z11 = z[1][1];
    out.z13 = z[1][3];
    out.z21 = z[2][1];
    out.z23 = z[2][3];
    out.z31 = z[3][1];
    out.z33 = z[3][3];
}

// Secular lunar-solar rates and the resonance coefficients (the report's
// DSINIT), at the epoch.
void deep_init(Model &md, Flags &fl, const Common &c, double eccsq, double xpidot) {
    constexpr double q22 = 1.7891679e-6, q31 = 2.1460748e-6, q33 = 2.2123015e-7;
    constexpr double root22 = 1.7891679e-6, root44 = 7.3636953e-9, root54 = 2.1765803e-9;
    constexpr double root32 = 3.7393792e-7, root52 = 1.1428639e-7;
    // no, mdot, argpdot, nodedot and gsto must already be set in md, and c must come from
    // deep_common() for the same elements. This is why talvex_sat_init() calls this function after
    // the ordinary secular rates are known.
    const double nm = md.no;
    const double em = md.ecco;
    const double inclm = md.inclo;
    const double sinim = c.sinim, cosim = c.cosim, emsq = c.emsq;

    // Resonance: one revolution a day (synchronous), or two with a large
    // eccentricity (the half-day orbits of the Molniya kind).
    fl.resonance = 0;
    // The limits are mean motions in rad/min: these two correspond to periods of 1200 and 1800
    // minutes. The half-day window on the next line covers about 680 to 761 minutes and also asks
    // for e of at least 0.5.
    if (nm < 0.0052359877 && nm > 0.0034906585) fl.resonance = 1;
    if (nm >= 8.26e-3 && nm <= 9.24e-3 && em >= 0.5) fl.resonance = 2;

    // 0.052359877 rad is 3 degrees. Within 3 degrees of an equatorial orbit, direct or retrograde,
    // the node terms are set to zero, because they are divided by sin(i) and would grow without
    // bound.
    const bool near_equatorial = inclm < 5.2359877e-2 || inclm > kPi - 5.2359877e-2;
    // Solar secular terms.
    const double ses = c.ss1 * kZns * c.ss5;
    const double sis = c.ss2 * kZns * (c.sz11 + c.sz13);
    const double sls = -kZns * c.ss3 * (c.sz1 + c.sz3 - 14.0 - 6.0 * emsq);
    const double sghs = c.ss4 * kZns * (c.sz31 + c.sz33 - 6.0);
    double shs = -kZns * c.ss2 * (c.sz21 + c.sz23);
    if (near_equatorial) shs = 0.0;
    // shs is already divided by sin(i) from here on, while its lunar partner shll is not. That is
    // why the lunar part is divided separately when it is added to domdt and dnodt.
    if (sinim != 0.0) shs = shs / sinim;
    const double sgs = sghs - cosim * shs;
    // Lunar secular terms.
    md.dedt = ses + c.s1 * kZnl * c.s5;
    md.didt = sis + c.s2 * kZnl * (c.z11 + c.z13);
    md.dmdt = sls - kZnl * c.s3 * (c.z1 + c.z3 - 14.0 - 6.0 * emsq);
    const double sghl = c.s4 * kZnl * (c.z31 + c.z33 - 6.0);
    double shll = -kZnl * c.s2 * (c.z21 + c.z23);
    if (near_equatorial) shll = 0.0;
    // The argument of perigee takes the perigee term less cos(i) times the node term, for both
    // bodies: the solar share is inside sgs, the lunar share is subtracted below when sin(i) is
    // not zero.
    md.domdt = sgs + sghl;
    md.dnodt = shs;
    if (sinim != 0.0) {
        md.domdt = md.domdt - cosim / sinim * shll;
        md.dnodt = md.dnodt + shll / sinim;
    }

    const double theta = std::fmod(md.gsto, kTwoPi);
    // A non-resonant orbit needs just the five linear rates. The resonance coefficients keep the
    // zeros that talvex_sat_init() starts from, and deep_secular() returns before reading them.
    if (fl.resonance == 0) return;
    // The reciprocal of the semi-major axis in Earth radii, from Kepler's third law. For a one-day
    // orbit nm is about 0.004375, which gives 0.151, or 6.6 Earth radii.
    const double aonv = std::pow(nm / kXke, kTwoThirds);

    if (fl.resonance == 2) {
        // Half-day resonance: the coefficients of Hujsak's expansion.
        const double cosisq = cosim * cosim;
        const double e = md.ecco;
        const double esq = eccsq;
        const double eoc = e * esq;
        const double g201 = -0.306 - (e - 0.64) * 0.440;
        double g211, g310, g322, g410, g422, g520, g521, g532, g533;
        // The eccentricity functions are piecewise polynomials whose pieces do not share one
        // boundary: 0.65 here, 0.7 for g521, g532 and g533, and 0.715 inside g520. At e = 0.68,
        // for instance, g211 uses the upper fit, g520 the quadratic one and g533 the lower fit.
        if (e <= 0.65) {
            g211 = 3.616 - 13.2470 * e + 16.2900 * esq;
            g310 = -19.302 + 117.3900 * e - 228.4190 * esq + 156.5910 * eoc;
            g322 = -18.9068 + 109.7927 * e - 214.6334 * esq + 146.5816 * eoc;
            g410 = -41.122 + 242.6940 * e - 471.0940 * esq + 313.9530 * eoc;
            g422 = -146.407 + 841.8800 * e - 1629.014 * esq + 1083.4350 * eoc;
            g520 = -532.114 + 3017.977 * e - 5740.032 * esq + 3708.2760 * eoc;
        } else {
            g211 = -72.099 + 331.819 * e - 508.738 * esq + 266.724 * eoc;
            g310 = -346.844 + 1582.851 * e - 2415.925 * esq + 1246.113 * eoc;
            g322 = -342.585 + 1554.908 * e - 2366.899 * esq + 1215.972 * eoc;
            g410 = -1052.797 + 4758.686 * e - 7193.992 * esq + 3651.957 * eoc;
            g422 = -3581.690 + 16178.110 * e - 24462.770 * esq + 12422.520 * eoc;
            if (e > 0.715)
                g520 = -5149.66 + 29936.92 * e - 54087.36 * esq + 31324.56 * eoc;
            else
                g520 = 1464.74 - 4664.75 * e + 3763.64 * esq;
        }
        if (e < 0.7) {
            g533 = -919.22770 + 4988.6100 * e - 9064.7700 * esq + 5542.21 * eoc;
            g521 = -822.71072 + 4568.6173 * e - 8491.4146 * esq + 5337.524 * eoc;
            g532 = -853.66600 + 4690.2500 * e - 8624.7700 * esq + 5341.4 * eoc;
        } else {
            g533 = -37995.780 + 161616.52 * e - 229838.20 * esq + 109377.94 * eoc;
            g521 = -51752.104 + 218913.95 * e - 309468.16 * esq + 146349.42 * eoc;
            g532 = -40023.880 + 170470.89 * e - 242699.48 * esq + 115605.82 * eoc;
        }
        const double sini2 = sinim * sinim;
        const double f220 = 0.75 * (1.0 + 2.0 * cosim + cosisq);
        const double f221 = 1.5 * sini2;
        const double f321 = 1.875 * sinim * (1.0 - 2.0 * cosim - 3.0 * cosisq);
        const double f322 = -1.875 * sinim * (1.0 + 2.0 * cosim - 3.0 * cosisq);
        const double f441 = 35.0 * sini2 * f220;
        const double f442 = 39.3750 * sini2 * sini2;
        const double f522 =
            9.84375 * sinim *
            (sini2 * (1.0 - 2.0 * cosim - 5.0 * cosisq) + 0.33333333 * (-2.0 + 4.0 * cosim + 6.0 * cosisq));
        const double f523 = sinim * (4.92187512 * sini2 * (-2.0 - 4.0 * cosim + 10.0 * cosisq) +
                                     6.56250012 * (1.0 + 2.0 * cosim - 3.0 * cosisq));
        const double f542 = 29.53125 * sinim *
                            (2.0 - 8.0 * cosim + cosisq * (-12.0 + 8.0 * cosim + 10.0 * cosisq));
        const double f543 = 29.53125 * sinim *
                            (-2.0 - 8.0 * cosim + cosisq * (12.0 + 8.0 * cosim - 10.0 * cosisq));
        const double xno2 = nm * nm;
        const double ainv2 = aonv * aonv;
        // temp1 starts at 3 n^2 / a^2 and takes one more factor 1/a before each next group, so the
        // d32, d44 and d5x terms carry rising powers of 1/a. The groups cannot be reordered
        // without changing those powers.
        double temp1 = 3.0 * xno2 * ainv2;
        double temp = temp1 * root22;
        md.d2201 = temp * f220 * g201;
        md.d2211 = temp * f221 * g211;
        temp1 = temp1 * aonv;
        temp = temp1 * root32;
        md.d3210 = temp * f321 * g310;
        md.d3222 = temp * f322 * g322;
        temp1 = temp1 * aonv;
        temp = 2.0 * temp1 * root44;
        md.d4410 = temp * f441 * g410;
        md.d4422 = temp * f442 * g422;
        temp1 = temp1 * aonv;
        temp = temp1 * root52;
        md.d5220 = temp * f522 * g520;
        md.d5232 = temp * f523 * g532;
        temp = 2.0 * temp1 * root54;
        md.d5421 = temp * f542 * g521;
        md.d5433 = temp * f543 * g533;
        // The resonance angle at the epoch: mean anomaly plus twice the node less twice the
        // sidereal angle. deep_secular() starts its integration from this value and undoes the
        // same combination at the end.
        md.xlamo = std::fmod(md.mo + md.nodeo + md.nodeo - theta - theta, kTwoPi);
        // The part of the angle's rate that does not come from the resonance. md.no is subtracted
        // because the integrator adds its own current mean motion xni, which starts at md.no.
        md.xfact = md.mdot + md.dmdt + 2.0 * (md.nodedot + md.dnodt - kEarthRate) - md.no;
    } else {
        // One-day (synchronous) resonance.
        const double g200 = 1.0 + emsq * (-2.5 + 0.8125 * emsq);
        const double g310 = 1.0 + 2.0 * emsq;
        const double g300 = 1.0 + emsq * (-6.0 + 6.60937 * emsq);
        const double f220 = 0.75 * (1.0 + cosim) * (1.0 + cosim);
        const double f311 = 0.9375 * sinim * sinim * (1.0 + 3.0 * cosim) - 0.75 * (1.0 + cosim);
        double f330 = 1.0 + cosim;
        f330 = 1.875 * f330 * f330 * f330;
        // del1 first holds the factor shared by all three terms. del2 and del3 must be computed
        // from it before the last of these lines turns it into the final del1.
        md.del1 = 3.0 * nm * nm * aonv * aonv;
        md.del2 = 2.0 * md.del1 * f220 * g200 * q22;
        md.del3 = 3.0 * md.del1 * f330 * g300 * q33 * aonv;
        md.del1 = md.del1 * f311 * g310 * q31 * aonv;
        // The one-day angle counts node, perigee and sidereal angle once each, and xfact below
        // counts their rates the same way. deep_secular() must use the matching combination to get
        // the mean anomaly back.
        md.xlamo = std::fmod(md.mo + md.nodeo + md.argpo - theta, kTwoPi);
        md.xfact = md.mdot + xpidot - kEarthRate + md.dmdt + md.domdt + md.dnodt - md.no;
    }
}

// Secular deep-space effects and the resonance integration (the report's
// DSPACE) at t minutes from the epoch: updates the mean elements.
void deep_secular(const Model &md, const Flags &fl, Resonance &rs, double t, double &em,
                  double &argpm, double &inclm, double &mm, double &nodem, double &nm) {
    constexpr double fasx2 = 0.13130908, fasx4 = 2.8843198, fasx6 = 0.37448087;
    constexpr double g22 = 5.7686396, g32 = 0.95240898, g44 = 1.8014998;
    constexpr double g52 = 1.0508330, g54 = 4.4108898;
    // The integration goes in steps of 720 minutes; step2 is 720 * 720 / 2 = 259200, the
    // second-order factor of a Taylor step. The two constants must be changed together.
    constexpr double step = 720.0, step2 = 259200.0;

    const double theta = fmod_two_pi(md.gsto + t * kEarthRate);
    // These five linear updates apply to every deep-space orbit. For a resonant one the mean
    // anomaly is replaced at the end by the value from the integrated angle, but the node and
    // perigee updated here go into that value.
    em = em + md.dedt * t;
    inclm = inclm + md.didt * t;
    argpm = argpm + md.domdt * t;
    nodem = nodem + md.dnodt * t;
    mm = mm + md.dmdt * t;
    if (fl.resonance == 0) return;

    // Restart from the epoch unless the last integration lies between the
    // epoch and t on the same side.
    if (rs.atime == 0.0 || t * rs.atime <= 0.0 || std::fabs(t) < std::fabs(rs.atime)) {
        // Already at the epoch with its rates: nothing to restart.
        if (!(rs.atime == 0.0 && rs.have_rates)) {
            // For example, with atime at 1440 a request for t = 1000 restarts here, takes one step
            // to 720 and finishes with the remaining 280 minutes. A request for t = 2000 continues
            // from 1440 instead, with 560 minutes left.
            rs.atime = 0.0;
            rs.xni = md.no;
            rs.xli = md.xlamo;
            rs.have_rates = false;
        }
    }
    // Backwards for dates before the epoch. At t = 0 the sign does not matter, since the loop ends
    // before taking a step.
    const double delt = t > 0.0 ? step : -step;
    double ft = 0.0;
    for (;;) {
        // Rates belong to the state at atime and are kept with it. Several dates inside the same
        // 720-minute step reuse them instead of computing the sines and cosines again.
        if (!rs.have_rates) {
            double xndt, xldot, xnddt;
            if (fl.resonance != 2) {
                xndt = md.del1 * std::sin(rs.xli - fasx2) +
                       md.del2 * std::sin(2.0 * (rs.xli - fasx4)) +
                       md.del3 * std::sin(3.0 * (rs.xli - fasx6));
                // The rate of the resonance angle: the integrated mean motion plus the constant
                // part. xnddt is first the derivative with respect to the angle and becomes a time
                // derivative when multiplied by xldot.
                xldot = rs.xni + md.xfact;
                xnddt = md.del1 * std::cos(rs.xli - fasx2) +
                        2.0 * md.del2 * std::cos(2.0 * (rs.xli - fasx4)) +
                        3.0 * md.del3 * std::cos(3.0 * (rs.xli - fasx6));
                xnddt = xnddt * xldot;
            } else {
                // The half-day terms also depend on the argument of perigee, taken at the
                // integration time atime and not at t, so that the stored rates do not depend on
                // which date asked for them.
                const double xomi = md.argpo + md.argpdot * rs.atime;
                const double x2omi = xomi + xomi;
                const double x2li = rs.xli + rs.xli;
                xndt = md.d2201 * std::sin(x2omi + rs.xli - g22) +
                       md.d2211 * std::sin(rs.xli - g22) +
                       md.d3210 * std::sin(xomi + rs.xli - g32) +
                       md.d3222 * std::sin(-xomi + rs.xli - g32) +
                       md.d4410 * std::sin(x2omi + x2li - g44) + md.d4422 * std::sin(x2li - g44) +
                       md.d5220 * std::sin(xomi + rs.xli - g52) +
                       md.d5232 * std::sin(-xomi + rs.xli - g52) +
                       md.d5421 * std::sin(xomi + x2li - g54) +
                       md.d5433 * std::sin(-xomi + x2li - g54);
                xldot = rs.xni + md.xfact;
                xnddt = md.d2201 * std::cos(x2omi + rs.xli - g22) +
                        md.d2211 * std::cos(rs.xli - g22) +
                        md.d3210 * std::cos(xomi + rs.xli - g32) +
                        md.d3222 * std::cos(-xomi + rs.xli - g32) +
                        md.d5220 * std::cos(xomi + rs.xli - g52) +
                        md.d5232 * std::cos(-xomi + rs.xli - g52) +
                        2.0 * (md.d4410 * std::cos(x2omi + x2li - g44) +
                               md.d4422 * std::cos(x2li - g44) +
                               md.d5421 * std::cos(xomi + x2li - g54) +
                               md.d5433 * std::cos(-xomi + x2li - g54));
                xnddt = xnddt * xldot;
            }
            rs.xndt = xndt;
            rs.xldot = xldot;
            rs.xnddt = xnddt;
            rs.have_rates = true;
        }
        // The comparison is strict: for t = 720 the first test fails, one full step is taken and
        // ft is 0. The remainder is thus less than one step in size.
        if (std::fabs(t - rs.atime) < step) {
            ft = t - rs.atime;
            break;
        }
        rs.xli = rs.xli + rs.xldot * delt + rs.xndt * step2;
        rs.xni = rs.xni + rs.xndt * delt + rs.xnddt * step2;
        rs.atime = rs.atime + delt;
        // The state has moved to a new time, so the stored rates no longer fit it and the next
        // turn of the loop must compute them before they are used.
        rs.have_rates = false;
    }
    const double xndt = rs.xndt, xldot = rs.xldot, xnddt = rs.xnddt;
    // The last partial step is a Taylor expansion into local variables. rs stays on the 720-minute
    // grid, so the next date finds the same grid states a fresh start would produce, and the
    // results do not depend on the dates asked before.
    nm = rs.xni + xndt * ft + xnddt * ft * ft * 0.5;
    const double xl = rs.xli + xldot * ft + xndt * ft * ft * 0.5;
    // Inverts the angle defined in deep_init(): node and sidereal angle twice for the half-day
    // case, node, perigee and sidereal angle once for the one-day case. It needs nodem and argpm
    // with their linear terms already added.
    if (fl.resonance != 1)
        mm = xl - 2.0 * nodem + 2.0 * theta;
    else
        mm = xl - nodem - argpm + theta;
    nm = md.no + (nm - md.no);
}

// The lunar-solar periodic terms (the report's DPPER) of eccentricity,
// inclination, mean longitude, argument of perigee and node, from the
// sine and cosine of the Sun's and the Moon's true anomalies zf.
struct Periodics {
    // Sums of the Sun's and the Moon's parts. ph and pgh are raw: apply_periodics() divides ph by
    // sin(i) and corrects pgh, or uses both undivided at low inclination.
    double pe, pinc, pl, pgh, ph;
};

// Works on one date and takes ready sines and cosines, so the scalar path and the batch path share
// these formulas and differ just in how the trigonometry is done.
[[gnu::always_inline]] inline Periodics periodic_sums(const Model &md, double sinzf_sun,
                                                     double coszf_sun, double sinzf_moon,
                        double coszf_moon) {
    // f2 equals -cos(2 zf) / 4 and f3 equals -sin(2 zf) / 4, so these terms go through two cycles
    // in each revolution of the Sun or the Moon.
    double f2 = 0.5 * sinzf_sun * sinzf_sun - 0.25;
    double f3 = -0.5 * sinzf_sun * coszf_sun;
    const double ses = md.se2 * f2 + md.se3 * f3;
    const double sis = md.si2 * f2 + md.si3 * f3;
    const double sls = md.sl2 * f2 + md.sl3 * f3 + md.sl4 * sinzf_sun;
    const double sghs = md.sgh2 * f2 + md.sgh3 * f3 + md.sgh4 * sinzf_sun;
    const double shs = md.sh2 * f2 + md.sh3 * f3;
    // f2 and f3 are reused for the Moon, so the solar sums above must be finished before this
    // point.
    f2 = 0.5 * sinzf_moon * sinzf_moon - 0.25;
    f3 = -0.5 * sinzf_moon * coszf_moon;
    const double sel = md.ee2 * f2 + md.e3 * f3;
    const double sil = md.xi2 * f2 + md.xi3 * f3;
    const double sll = md.xl2 * f2 + md.xl3 * f3 + md.xl4 * sinzf_moon;
    const double sghl = md.xgh2 * f2 + md.xgh3 * f3 + md.xgh4 * sinzf_moon;
    const double shll = md.xh2 * f2 + md.xh3 * f3;
    return {ses + sel, sis + sil, sls + sll, sghs + sghl, shs + shll};
}

// The periodics applied to the node, argument of perigee and mean anomaly,
// the inclination inclp already carrying its term (sinip, cosip: its sine
// and cosine); below 0.2 rad of inclination by Lyddane's modification,
// which avoids the singularity at zero inclination.
void apply_periodics(const Periodics &p, double inclp, double sinip, double cosip, double &nodep,
                     double &argpp, double &mp) {
    double ph = p.ph, pgh = p.pgh;
    if (inclp >= 0.2) {
        // ph is divided first because the next line needs the divided value: the perigee loses
        // cos(i) times the change of the node.
        ph = ph / sinip;
        pgh = pgh - cosip * ph;
        argpp = argpp + pgh;
        nodep = nodep + ph;
        mp = mp + p.pl;
    } else {
        // The node is carried as the vector sin(i) sin(node), sin(i) cos(node), and the
        // perturbation is added to its components. No division by sin(i) is needed, so an
        // inclination of zero gives finite results.
        const double sinop = std::sin(nodep), cosop = std::cos(nodep);
        double alfdp = sinip * sinop;
        double betdp = sinip * cosop;
        const double dalf = ph * cosop + p.pinc * cosip * sinop;
        const double dbet = -ph * sinop + p.pinc * cosip * cosop;
        alfdp = alfdp + dalf;
        betdp = betdp + dbet;
        nodep = fmod_two_pi(nodep);
        // xls is the sum mean anomaly + perigee + cos(i) * node with the old values. Its change
        // dls is added to it, and the new perigee is later solved from the new sum, so these lines
        // must run before nodep is replaced.
        double xls = mp + argpp + cosip * nodep;
        const double dls = p.pl + pgh - p.pinc * nodep * sinip;
        xls = xls + dls;
        const double xnoh = nodep;
        nodep = std::atan2(alfdp, betdp);
        // atan2 answers within half a turn of zero, while the old node may lie elsewhere. With an
        // old node of 6.20 and an answer of -0.05, one turn is added to give 6.233, close to the
        // old value; without this cos(i) * node would jump.
        if (std::fabs(xnoh - nodep) > kPi) {
            if (nodep < xnoh)
                nodep = nodep + kTwoPi;
            else
                nodep = nodep - kTwoPi;
        }
        mp = mp + p.pl;
        // mp already holds its periodic term here, so the perigee takes up whatever is left of the
        // corrected sum.
        argpp = xls - mp - cosip * nodep;
    }
}

// Lunar-solar periodics at t minutes, applied to the osculating elements.
void deep_periodics(const Model &md, double t, double &ep, double &inclp, double &nodep,
                    double &argpp, double &mp) {
    const double zms = md.zmos + kZns * t;
    // The first-order equation of the centre: mean anomaly plus twice the eccentricity times its
    // sine. The Moon's anomaly below is formed in the same way.
    const double zfs = zms + 2.0 * kZes * std::sin(zms);
    const double zml = md.zmol + kZnl * t;
    const double zfl = zml + 2.0 * kZel * std::sin(zml);
    const Periodics p = periodic_sums(md, std::sin(zfs), std::cos(zfs), std::sin(zfl), std::cos(zfl));
    // The inclination term is added first because apply_periodics() expects the corrected angle
    // together with the sine and cosine of that same angle.
    inclp = inclp + p.pinc;
    ep = ep + p.pe;
    apply_periodics(p, inclp, std::sin(inclp), std::cos(inclp), nodep, argpp, mp);
}

// The state at t minutes from the epoch, Earth radii and Earth radii per
// minute... returned in km and km/s. Returns 0 or the model's failure
// number (1-4, 6).
int propagate(const Model &md, const Flags &fl, Resonance &rs, double t, double r[3],
              double v[3]) {
    // The linear angles at t. The untouched values xmdf and argpdf stay in use below, while mm and
    // argpm collect the drag corrections.
    const double xmdf = md.mo + md.mdot * t;
    const double argpdf = md.argpo + md.argpdot * t;
    const double nodedf = md.nodeo + md.nodedot * t;
    double argpm = argpdf;
    double mm = xmdf;
    const double t2 = t * t;
    double nodem = nodedf + md.nodecf * t2;
    double tempa = 1.0 - md.cc1 * t;
    double tempe = md.bstar * md.cc4 * t;
    double templ = md.t2cof * t2;

    // The extra drag terms are left out for low perigees and for all deep-space orbits, since
    // talvex_sat_init() sets simple together with deep.
    if (!fl.simple) {
        const double delomg = md.omgcof * t;
        const double delmtemp = 1.0 + md.eta * std::cos(xmdf);
        // md.delmo is the same cube at the epoch, so the correction is zero at t = 0; md.sinmao
        // does the same for the eccentricity term below.
        const double delm = md.xmcof * (delmtemp * delmtemp * delmtemp - md.delmo);
        const double temp = delomg + delm;
        // temp is added to the mean anomaly and taken from the perigee, so their sum, the position
        // along the orbit, does not change with it. The sine for tempe must use the corrected mm.
        mm = xmdf + temp;
        argpm = argpdf - temp;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        tempa = tempa - md.d2 * t2 - md.d3 * t3 - md.d4 * t4;
        tempe = tempe + md.bstar * md.cc5 * (std::sin(mm) - md.sinmao);
        templ = templ + md.t3cof * t3 + t4 * (md.t4cof + t * md.t5cof);
    }

    double nm = md.no;
    double em = md.ecco;
    double inclm = md.inclo;
    // Changes the elements through its reference arguments and moves rs forward; for a near-Earth
    // orbit rs is not touched at all.
    if (fl.deep) deep_secular(md, fl, rs, t, em, argpm, inclm, mm, nodem, nm);

    // Written as a negation so that a NaN is also refused; the eccentricity test below is written
    // the same way.
    if (!(nm > 0.0)) return 2;
    const double cube_root = std::cbrt(kXke / nm);
    // The square of the cube root is the 2/3 power of Kepler's third law. Drag shrinks the axis
    // through tempa squared, and nm is then recomputed so that it agrees with the reduced axis.
    const double am = cube_root * cube_root * tempa * tempa;
    nm = kXke / (am * std::sqrt(am));
    em = em - tempe;
    // Slightly negative values down to -0.001 are accepted, as the drag term can push a nearly
    // circular orbit below zero; the next line raises them to 1e-6.
    if (!(em < 1.0 && em >= -0.001)) return 1;
    if (em < 1.0e-6) em = 1.0e-6;  // keeps the divisions below finite
    mm = mm + md.no * templ;
    double xlm = mm + argpm + nodem;
    nodem = fmod_two_pi(nodem);
    argpm = fmod_two_pi(argpm);
    xlm = fmod_two_pi(xlm);
    // The mean anomaly is derived again from the wrapped longitude, perigee and node, so the four
    // angles remain consistent with one another after the reduction.
    mm = fmod_two_pi(xlm - argpm - nodem);

    double ep = em, xincp = inclm, argpp = argpm, nodep = nodem, mp = mm;
    double sinip, cosip;
    sin_cos(inclm, sinip, cosip);
    // Near-Earth orbits use the inclination functions stored at init, as their inclination does
    // not change. A deep-space orbit replaces them below, because its inclination differs from
    // date to date.
    double aycof = md.aycof, xlcof = md.xlcof;
    double con41 = md.con41, x1mth2 = md.x1mth2, x7thm1 = md.x7thm1;
    if (fl.deep) {
        deep_periodics(md, t, ep, xincp, nodep, argpp, mp);
        // The periodics can push a small inclination below zero. The same plane is described by
        // the positive angle with the node and the perigee moved half a turn in opposite
        // directions.
        if (xincp < 0.0) {
            xincp = -xincp;
            nodep = nodep + kPi;
            argpp = argpp - kPi;
        }
        if (!(ep >= 0.0 && ep <= 1.0)) return 3;
        sin_cos(xincp, sinip, cosip);
        aycof = -0.5 * kJ3OverJ2 * sinip;
        // 1 + cos(i) vanishes at an inclination of 180 degrees; the small constant keeps the
        // quotient finite. talvex_sat_init() applies the same limit to the stored coefficient.
        const double denom = std::fabs(cosip + 1.0) > 1.5e-12 ? 1.0 + cosip : 1.5e-12;
        xlcof = -0.25 * kJ3OverJ2 * sinip * (3.0 + 5.0 * cosip) / denom;
    }

    // Long-period periodics.
    double sin_argpp, cos_argpp;
    // axnl and aynl are the components of the eccentricity vector along and across the node. This
    // form has no trouble with a nearly circular orbit, where the perigee itself is poorly
    // defined.
    sin_cos(argpp, sin_argpp, cos_argpp);
    const double axnl = ep * cos_argpp;
    double temp = 1.0 / (am * (1.0 - ep * ep));
    const double aynl = ep * sin_argpp + temp * aycof;
    const double xl = mp + argpp + nodep + temp * xlcof * axnl;

    // Kepler's equation in the equinoctial form, Newton steps capped at
    // 0.95 rad.
    const double u = fmod_two_pi(xl - nodep);
    // The mean argument of latitude u is the first guess. sineo1 and coseo1 keep the values of the
    // last pass, which belong to the angle before its final correction.
    double eo1 = u, sineo1 = 0.0, coseo1 = 0.0;
    // A starting value far above the tolerance, so that the loop body runs at least once and sets
    // the sine and cosine.
    double tem5 = 9999.9;
    for (int k = 1; std::fabs(tem5) >= 1.0e-12 && k <= 10; ++k) {
        sin_cos(eo1, sineo1, coseo1);
        tem5 = 1.0 - coseo1 * axnl - sineo1 * aynl;
        tem5 = (u - aynl * coseo1 + axnl * sineo1 - eo1) / tem5;
        // Limits the step where the derivative gets small at high eccentricity, so that one step
        // cannot throw the angle far past the root.
        if (std::fabs(tem5) >= 0.95) tem5 = tem5 > 0.0 ? 0.95 : -0.95;
        eo1 = eo1 + tem5;
    }

    // Short-period periodics.
    const double ecose = axnl * coseo1 + aynl * sineo1;
    const double esine = axnl * sineo1 - aynl * coseo1;
    const double el2 = axnl * axnl + aynl * aynl;
    const double pl = am * (1.0 - el2);
    // pl goes negative when the long-period term has driven el2 above 1. Leaving here comes before
    // the square roots of pl and of 1 - el2.
    if (!(pl >= 0.0)) return 4;
    const double rl = am * (1.0 - ecose);
    const double rdotl = std::sqrt(am) * esine / rl;
    const double rvdotl = std::sqrt(pl) / rl;
    const double betal = std::sqrt(1.0 - el2);
    // sinu and cosu are the sine and cosine of the argument of latitude, found from the eccentric
    // longitude without computing the true anomaly on its own.
    temp = esine / (1.0 + betal);
    const double sinu = am / rl * (sineo1 - aynl - axnl * temp);
    const double cosu = am / rl * (coseo1 - axnl + aynl * temp);
    double su = std::atan2(sinu, cosu);
    const double sin2u = (cosu + cosu) * sinu;
    const double cos2u = 1.0 - 2.0 * sinu * sinu;
    // temp1 carries J2 / (2 p) and temp2 J2 / (2 p^2); they scale every short-period correction
    // below, in radius, angles and velocities.
    temp = 1.0 / pl;
    const double temp1 = 0.5 * kJ2 * temp;
    const double temp2 = temp1 * temp;
    // The short-period terms need inclination functions that match the perturbed inclination, not
    // those of the epoch.
    if (fl.deep) {
        const double cosisq = cosip * cosip;
        con41 = 3.0 * cosisq - 1.0;
        x1mth2 = 1.0 - cosisq;
        x7thm1 = 7.0 * cosisq - 1.0;
    }
    const double mrt = rl * (1.0 - 1.5 * temp2 * betal * con41) + 0.5 * temp1 * x1mth2 * cos2u;
    su = su - 0.25 * temp2 * x7thm1 * sin2u;
    const double xnode = nodep + 1.5 * temp2 * cosip * sin2u;
    const double xinc = xincp + 1.5 * temp2 * cosip * sinip * cos2u;
    // The J2 corrections of the velocity are multiplied by nm and divided by kXke to bring them
    // into the speed unit that kKmPerSecond converts.
    const double mvt = rdotl - nm * temp1 * x1mth2 * sin2u / kXke;
    const double rvdot = rvdotl + nm * temp1 * (x1mth2 * cos2u + 1.5 * con41) / kXke;

    // Orientation: the unit vectors towards the satellite and along its
    // motion.
    double sinsu, cossu, snod, cnod, sini, cosi;
    sin_cos(su, sinsu, cossu);
    sin_cos(xnode, snod, cnod);
    sin_cos(xinc, sini, cosi);
    // The in-plane direction is turned through the inclination and the node. u points to the
    // satellite and v is perpendicular to it in the orbital plane, so mvt is the radial and rvdot
    // the transverse speed.
    const double xmx = -snod * cosi;
    const double xmy = cnod * cosi;
    const double ux = xmx * sinsu + cnod * cossu;
    const double uy = xmy * sinsu + snod * cossu;
    const double uz = sini * sinsu;
    const double vx = xmx * cossu - cnod * sinsu;
    const double vy = xmy * cossu - snod * sinsu;
    const double vz = sini * cossu;
    r[0] = mrt * ux * kEarthRadiusKm;
    r[1] = mrt * uy * kEarthRadiusKm;
    r[2] = mrt * uz * kEarthRadiusKm;
    v[0] = (mvt * ux + rvdot * vx) * kKmPerSecond;
    v[1] = (mvt * uy + rvdot * vy) * kKmPerSecond;
    v[2] = (mvt * uz + rvdot * vz) * kKmPerSecond;
    // Below the Earth's surface: the satellite has decayed.
    if (mrt < 1.0) return 6;
    // With code 6 the arrays r and v have been filled as well; run() overwrites them with NaN for
    // any code that is not zero.
    return 0;
}

// propagate() for up to kBatch dates of one satellite at once, the
// sines, cosines and arc tangents taken over the whole batch by the vector
// functions: the same formulas in the same order (the vector routines
// differ from the scalar ones in the last bits only). A deep-space orbit
// takes its secular terms and the resonance integration date by date, in
// the batch's order (each date resumes the integration where the one
// before left it, as the scalar path does), and its lunar-solar periodics
// over the batch. A failing date keeps placeholder elements through the
// remaining steps; its code stands.
constexpr std::size_t kBatch = 64;

// Writes six numbers per date into states and a raw model code into codes, never leaving early for
// a failing date. Failed dates still get numbers, so the caller must look at codes before using a
// state.
[[gnu::always_inline]] inline void propagate_batch_body(const Model &md, const Flags &fl,
                                                       Resonance &rs, const double *t,
                                                       std::size_t n, double *states,
                                                       int *codes) {
    using talvex::detail::atan2_array;
    using talvex::detail::sin_cos_array;
    // Outside 1 to kBatch nothing is written, neither states nor codes; the arrays below have a
    // fixed size of kBatch.
    if (n == 0 || n > kBatch) return;
    double mm[kBatch], argpm[kBatch], nodem[kBatch], tempa[kBatch], tempe[kBatch],
        templ[kBatch], s1[kBatch], c1[kBatch];
    double xmdf[kBatch] = {};  // (all set below; the compiler cannot tell)
    for (std::size_t k = 0; k < n; ++k) {
        const double tk = t[k];
        xmdf[k] = md.mo + md.mdot * tk;
        argpm[k] = md.argpo + md.argpdot * tk;
        mm[k] = xmdf[k];
        const double t2 = tk * tk;
        nodem[k] = md.nodeo + md.nodedot * tk + md.nodecf * t2;
        tempa[k] = 1.0 - md.cc1 * tk;
        tempe[k] = md.bstar * md.cc4 * tk;
        templ[k] = md.t2cof * t2;
        codes[k] = 0;
    }
    if (!fl.simple) {
        // c1 and s1 are scratch: first they hold the sine and cosine of xmdf, then of the
        // corrected mm, and further down of other angles. Each result must be used before the next
        // call fills them.
        sin_cos_array(xmdf, s1, c1, n);
        for (std::size_t k = 0; k < n; ++k) {
            const double tk = t[k], t2 = tk * tk, t3 = t2 * tk, t4 = t3 * tk;
            const double delomg = md.omgcof * tk;
            const double delmtemp = 1.0 + md.eta * c1[k];
            const double delm = md.xmcof * (delmtemp * delmtemp * delmtemp - md.delmo);
            const double temp = delomg + delm;
            mm[k] = xmdf[k] + temp;
            argpm[k] = argpm[k] - temp;
            tempa[k] = tempa[k] - md.d2 * t2 - md.d3 * t3 - md.d4 * t4;
            templ[k] = templ[k] + md.t3cof * t3 + t4 * (md.t4cof + tk * md.t5cof);
        }
        sin_cos_array(mm, s1, c1, n);
        for (std::size_t k = 0; k < n; ++k) tempe[k] = tempe[k] + md.bstar * md.cc5 * (s1[k] - md.sinmao);
    }

    // Mean elements (with the deep-space secular terms and resonances),
    // then the long-period terms.
    double am[kBatch], nm[kBatch], em[kBatch], inclm[kBatch], xlm[kBatch], u[kBatch],
        axnl[kBatch], aynl[kBatch];
    for (std::size_t k = 0; k < n; ++k) {
        nm[k] = md.no;
        em[k] = md.ecco;
        inclm[k] = md.inclo;
    }
    if (fl.deep)
        for (std::size_t k = 0; k < n; ++k)
            deep_secular(md, fl, rs, t[k], em[k], argpm[k], inclm[k], mm[k], nodem[k], nm[k]);
    // Without deep-space terms the mean motion is md.no at every date, so one cube root serves the
    // batch. A deep-space orbit needs its own, since the resonance changes nm.
    const double cube_root_no = std::cbrt(kXke / md.no);
    for (std::size_t k = 0; k < n; ++k) {
        // The tests are in the order of propagate(), and a later one writes its code just where
        // none is set, so a date keeps the first failure, the one the scalar path would return.
        if (!(nm[k] > 0.0)) {
            codes[k] = 2;
            nm[k] = md.no;  // placeholder through the vector steps
        }
        const double cube_root = fl.deep ? std::cbrt(kXke / nm[k]) : cube_root_no;
        am[k] = cube_root * cube_root * tempa[k] * tempa[k];
        nm[k] = kXke / (am[k] * std::sqrt(am[k]));
        double e = em[k] - tempe[k];
        if (!(e < 1.0 && e >= -0.001)) {
            if (codes[k] == 0) codes[k] = 1;
            // Any ordinary eccentricity will do: it keeps the later square roots and divisions
            // regular, and the state of this date is discarded because its code is not zero.
            e = 0.5;  // placeholder
        }
        if (e < 1.0e-6) e = 1.0e-6;
        em[k] = e;
        const double m1 = mm[k] + md.no * templ[k];
        xlm[k] = m1 + argpm[k] + nodem[k];
    }
    fmod_two_pi_array(nodem, n);
    fmod_two_pi_array(argpm, n);
    fmod_two_pi_array(xlm, n);
    // As in propagate(), the mean anomaly is rebuilt from the three reduced angles and then
    // reduced itself.
    for (std::size_t k = 0; k < n; ++k) mm[k] = xlm[k] - argpm[k] - nodem[k];
    fmod_two_pi_array(mm, n);

    // The osculating elements: for a deep-space orbit with the lunar-solar
    // periodics and the inclination's own coefficients; arrays named as in
    // propagate() (ep, xincp, argpp, nodep, mp and their companions).
    double *ep = em, *xincp = inclm, *argpp = argpm, *nodep = nodem, *mp = mm;
    double sinip[kBatch], cosip[kBatch], aycof[kBatch], xlcof[kBatch];
    if (fl.deep) {
        double zm[kBatch], zf[kBatch], sun_s[kBatch], sun_c[kBatch], moon_s[kBatch],
            moon_c[kBatch];
        // zm and zf serve the Sun first and the Moon second. The Sun's sines and cosines are saved
        // in their own arrays before zm and zf are used again.
        for (std::size_t k = 0; k < n; ++k) zm[k] = md.zmos + kZns * t[k];
        sin_cos_array(zm, s1, c1, n);
        for (std::size_t k = 0; k < n; ++k) zf[k] = zm[k] + 2.0 * kZes * s1[k];
        sin_cos_array(zf, sun_s, sun_c, n);
        for (std::size_t k = 0; k < n; ++k) zm[k] = md.zmol + kZnl * t[k];
        sin_cos_array(zm, s1, c1, n);
        for (std::size_t k = 0; k < n; ++k) zf[k] = zm[k] + 2.0 * kZel * s1[k];
        sin_cos_array(zf, moon_s, moon_c, n);
        Periodics p[kBatch];
        for (std::size_t k = 0; k < n; ++k) {
            p[k] = periodic_sums(md, sun_s[k], sun_c[k], moon_s[k], moon_c[k]);
            // xincp and ep are other names for inclm and em, so these additions change the mean
            // elements in place; the mean values are not needed after this.
            xincp[k] = xincp[k] + p[k].pinc;
            ep[k] = ep[k] + p[k].pe;
        }
        sin_cos_array(xincp, sinip, cosip, n);
        for (std::size_t k = 0; k < n; ++k) {
            apply_periodics(p[k], xincp[k], sinip[k], cosip[k], nodep[k], argpp[k], mp[k]);
            // The sign change comes after apply_periodics(), which must see the inclination that
            // belongs to the sinip and cosip just computed. The pair is then computed again for
            // the whole batch.
            if (xincp[k] < 0.0) {
                xincp[k] = -xincp[k];
                nodep[k] = nodep[k] + kPi;
                argpp[k] = argpp[k] - kPi;
            }
            if (!(ep[k] >= 0.0 && ep[k] <= 1.0)) {
                if (codes[k] == 0) codes[k] = 3;
                ep[k] = 0.5;  // placeholder
            }
        }
        sin_cos_array(xincp, sinip, cosip, n);
        for (std::size_t k = 0; k < n; ++k) {
            aycof[k] = -0.5 * kJ3OverJ2 * sinip[k];
            const double denom = std::fabs(cosip[k] + 1.0) > 1.5e-12 ? 1.0 + cosip[k] : 1.5e-12;
            xlcof[k] = -0.25 * kJ3OverJ2 * sinip[k] * (3.0 + 5.0 * cosip[k]) / denom;
        }
    } else {
        double si, ci;
        // The inclination is the same at every date of a near-Earth orbit, so one sine and cosine
        // are copied to the arrays and the later loops can treat both kinds of orbit alike.
        sin_cos(md.inclo, si, ci);
        for (std::size_t k = 0; k < n; ++k) {
            sinip[k] = si;
            cosip[k] = ci;
            aycof[k] = md.aycof;
            xlcof[k] = md.xlcof;
        }
    }
    sin_cos_array(argpp, s1, c1, n);
    for (std::size_t k = 0; k < n; ++k) {
        axnl[k] = ep[k] * c1[k];
        const double temp = 1.0 / (am[k] * (1.0 - ep[k] * ep[k]));
        aynl[k] = ep[k] * s1[k] + temp * aycof[k];
        const double xl = mp[k] + argpp[k] + nodep[k] + temp * xlcof[k] * axnl[k];
        // Before the reduction this is the mean argument of latitude, the starting point of the
        // Newton steps; nodep comes back in when the orientation is formed.
        u[k] = xl - nodep[k];
    }
    fmod_two_pi_array(u, n);

    // Kepler's equation: Newton steps on every unsettled date of the batch.
    double eo1[kBatch], sineo1[kBatch], coseo1[kBatch], tem5[kBatch];
    for (std::size_t k = 0; k < n; ++k) {
        eo1[k] = u[k];
        tem5[k] = 9999.9;
    }
    // At most ten passes, as in the scalar loop. The vector routine works on the whole array each
    // time, but the results of settled dates are ignored.
    for (int iteration = 1; iteration <= 10; ++iteration) {
        bool any = false;
        for (std::size_t k = 0; k < n; ++k) any = any || std::fabs(tem5[k]) >= 1.0e-12;
        if (!any) break;
        double s[kBatch], c[kBatch];
        sin_cos_array(eo1, s, c, n);
        for (std::size_t k = 0; k < n; ++k) {
            // A settled date must keep its angle, sine and cosine. Another step would alter its
            // last bits according to which other dates share the batch.
            if (!(std::fabs(tem5[k]) >= 1.0e-12)) continue;
            sineo1[k] = s[k];
            coseo1[k] = c[k];
            double step = 1.0 - c[k] * axnl[k] - s[k] * aynl[k];
            step = (u[k] - aynl[k] * c[k] + axnl[k] * s[k] - eo1[k]) / step;
            if (std::fabs(step) >= 0.95) step = step > 0.0 ? 0.95 : -0.95;
            eo1[k] = eo1[k] + step;
            tem5[k] = step;
        }
    }

    // Short-period terms.
    double sinu[kBatch], cosu[kBatch], su[kBatch], xnode[kBatch], xinc[kBatch], mrt[kBatch],
        mvt[kBatch], rvdot[kBatch];
    // A failing pl sets code 4 and is replaced by 1, so that the divisions by it below stay finite
    // for that date.
    double sin2u[kBatch];
    double temp1s[kBatch], temp2s[kBatch], betal[kBatch], rl[kBatch], rdotl[kBatch],
        rvdotl[kBatch];
    for (std::size_t k = 0; k < n; ++k) {
        const double ecose = axnl[k] * coseo1[k] + aynl[k] * sineo1[k];
        const double esine = axnl[k] * sineo1[k] - aynl[k] * coseo1[k];
        const double el2 = axnl[k] * axnl[k] + aynl[k] * aynl[k];
        const double pl = am[k] * (1.0 - el2);
        if (!(pl >= 0.0) && codes[k] == 0) codes[k] = 4;
        const double plk = pl >= 0.0 ? pl : 1.0;
        rl[k] = am[k] * (1.0 - ecose);
        rdotl[k] = std::sqrt(am[k]) * esine / rl[k];
        rvdotl[k] = std::sqrt(plk) / rl[k];
        betal[k] = std::sqrt(1.0 - el2);
        const double temp = esine / (1.0 + betal[k]);
        sinu[k] = am[k] / rl[k] * (sineo1[k] - aynl[k] - axnl[k] * temp);
        cosu[k] = am[k] / rl[k] * (coseo1[k] - axnl[k] + aynl[k] * temp);
        temp1s[k] = 0.5 * kJ2 / plk;
        temp2s[k] = temp1s[k] / plk;
    }
    // The one arc tangent of the short-period step is taken for the batch as a whole, which is why
    // this stage is split into two loops.
    atan2_array(sinu, cosu, su, n);
    for (std::size_t k = 0; k < n; ++k) {
        double con41 = md.con41, x1mth2 = md.x1mth2, x7thm1 = md.x7thm1;
        if (fl.deep) {
            const double cosisq = cosip[k] * cosip[k];
            con41 = 3.0 * cosisq - 1.0;
            x1mth2 = 1.0 - cosisq;
            x7thm1 = 7.0 * cosisq - 1.0;
        }
        sin2u[k] = (cosu[k] + cosu[k]) * sinu[k];
        const double cos2u = 1.0 - 2.0 * sinu[k] * sinu[k];
        const double temp1 = temp1s[k], temp2 = temp2s[k];
        mrt[k] = rl[k] * (1.0 - 1.5 * temp2 * betal[k] * con41) + 0.5 * temp1 * x1mth2 * cos2u;
        su[k] = su[k] - 0.25 * temp2 * x7thm1 * sin2u[k];
        xnode[k] = nodep[k] + 1.5 * temp2 * cosip[k] * sin2u[k];
        xinc[k] = xincp[k] + 1.5 * temp2 * cosip[k] * sinip[k] * cos2u;
        mvt[k] = rdotl[k] - nm[k] * temp1 * x1mth2 * sin2u[k] / kXke;
        rvdot[k] = rvdotl[k] + nm[k] * temp1 * (x1mth2 * cos2u + 1.5 * con41) / kXke;
    }
    double sinsu[kBatch], cossu[kBatch], snod[kBatch], cnod[kBatch], sini[kBatch], cosi[kBatch];
    sin_cos_array(su, sinsu, cossu, n);
    sin_cos_array(xnode, snod, cnod, n);
    sin_cos_array(xinc, sini, cosi, n);
    for (std::size_t k = 0; k < n; ++k) {
        // Six values for each date: position x, y, z, then velocity x, y, z. Date k begins at 6 *
        // k.
        double *x = states + 6 * k;
        const double xmx = -snod[k] * cosi[k];
        const double xmy = cnod[k] * cosi[k];
        const double ux = xmx * sinsu[k] + cnod[k] * cossu[k];
        const double uy = xmy * sinsu[k] + snod[k] * cossu[k];
        const double uz = sini[k] * sinsu[k];
        const double vx = xmx * cossu[k] - cnod[k] * sinsu[k];
        const double vy = xmy * cossu[k] - snod[k] * sinsu[k];
        const double vz = sini[k] * cossu[k];
        x[0] = mrt[k] * ux * kEarthRadiusKm;
        x[1] = mrt[k] * uy * kEarthRadiusKm;
        x[2] = mrt[k] * uz * kEarthRadiusKm;
        x[3] = (mvt[k] * ux + rvdot[k] * vx) * kKmPerSecond;
        x[4] = (mvt[k] * uy + rvdot[k] * vy) * kKmPerSecond;
        x[5] = (mvt[k] * uz + rvdot[k] * vz) * kKmPerSecond;
        // Checked last and without overwriting, so an earlier code for the date stands.
        if (codes[k] == 0 && mrt[k] < 1.0) codes[k] = 6;
    }
}

// propagate_batch_body for the widest instruction set present: the same
// operations in the same order in every variant, so the same bits.
void propagate_batch(const Model &md, const Flags &fl, Resonance &rs, const double *t,
                     std::size_t n, double *states, int *codes) {
    // The variant is picked on the first call and kept. The language makes the initialisation of a
    // local static run once even when several threads arrive together.
    static const auto chosen = talvex::detail::Variants<propagate_batch_body>::widest();
    chosen(md, fl, rs, t, n, states, codes);
}

// Moves the model's codes into the range of public statuses: 0 stays 0, code 2 becomes 62 and code
// 6 becomes 66.
short status_of(int code) { return code == 0 ? 0 : static_cast<short>(60 + code); }

// The model's numbers and switches, out of their public storage.
void unpack(const talvex_sat_model &pub, Model &md, Flags &fl) {
    // Copies bytes, so Model must remain trivially copyable, and a stored model can be read just
    // by code with the same layout of Model.
    std::memcpy(&md, pub.c, sizeof md);
    fl.deep = pub.deep != 0;
    fl.simple = pub.simple != 0;
    // An unexpected number in the public structure is read as no resonance, because deep_secular()
    // would treat any value other than 0 and 1 partly as the half-day case.
    fl.resonance = pub.resonance == 1 || pub.resonance == 2 ? pub.resonance : 0;
}

// A failed date yields NaN in all six numbers, so a caller who overlooks the status gets no
// plausible position.
void fail_state(double *r, double *v) {
    for (int k = 0; k < 3; ++k) r[k] = v[k] = kNaN;
}

// Statuses of elements that make no orbit at all (non-finite, e outside
// [0, 1), a mean motion not positive): the model fails at every date.
bool blocks(short status) {
    return status == TALVEX_BAD_INPUT || status == TALVEX_SAT_MEAN_ECCENTRICITY ||
           status == TALVEX_SAT_MEAN_MOTION;
}

// The one-date path with all its checks. Unusable elements come first, then the date itself, then
// the model's code, and last a test for values that are not finite; rs is untouched when either of
// the first two stops it.
short run(const Model &md, const Flags &fl, short init_status, Resonance &rs, double t, double *r,
          double *v) {
    // Only unusable elements stop a model: a failure at the epoch (decay,
    // an eccentricity pushed out of range) is judged at every date anew.
    if (blocks(init_status)) {
        fail_state(r, v);
        return init_status;
    }
    if (!std::isfinite(t)) {
        fail_state(r, v);
        return TALVEX_BAD_INPUT;
    }
    // The model can return 0 and still have produced a NaN or an infinity, for instance by
    // overflow at a distant date, so the numbers themselves are tested too.
    short s = status_of(propagate(md, fl, rs, t, r, v));
    if (s == 0) {
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(r[k]) || !std::isfinite(v[k])) s = TALVEX_BAD_INPUT;
    }
    // A decayed satellite's place is below the ground: no value to use.
    if (s != 0) fail_state(r, v);
    return s;
}

// Beyond this the secular terms have no meaning and the resonance
// integration would take ever longer: about a century.
constexpr double kLongestMinutes = talvex::detail::kSatLongestMinutes;

}  // namespace

namespace talvex::detail {

// This and the sat_ functions below give other source files access to functions that are local to
// this one.
void sat_unpack(const talvex_sat_model &pub, Model &md, Flags &fl) { unpack(pub, md, fl); }

std::size_t sat_chunk(std::size_t items, int threads, std::size_t smallest, std::size_t largest) {
    // A thread count of zero or less means as many as the hardware offers.
    const std::size_t count = static_cast<std::size_t>(threads > 0 ? threads : hardware_threads());
    // Aims at eight blocks per thread so that uneven work evens out. With 100000 elements and 8
    // threads a block has 1562; with 1000000 the result 15625 is cut to 8192 when that is the
    // largest allowed.
    return std::clamp(items / (8 * count), smallest, largest);
}

short sat_run(const Model &md, const Flags &fl, short init_status, Resonance &rs, double t,
              double *r, double *v) {
    return run(md, fl, init_status, rs, t, r, v);
}

bool sat_blocks(short status) { return blocks(status); }

// Splits any number of dates into batches of at most kBatch and turns raw codes into statuses. rs
// passes from batch to batch, so dates in ascending order away from the epoch cost the fewest
// integration steps.
void sat_run_batch(const Model &md, const Flags &fl, short init_status, Resonance &rs,
                   const double *t, std::size_t n, double *states, short *status) {
    // For unusable elements run() writes NaN and the initial status for each date without entering
    // the model.
    if (blocks(init_status)) {
        for (std::size_t k = 0; k < n; ++k)
            status[k] = run(md, fl, init_status, rs, t[k], states + 6 * k, states + 6 * k + 3);
        return;
    }
    // The statuses of a batch; a state with a value that is not finite is
    // no state.
    const auto finish = [](double *x, int raw) {
        short code = status_of(raw);
        if (code == 0)
            for (int c = 0; c < 6; ++c)
                if (!std::isfinite(x[c])) code = TALVEX_BAD_INPUT;
        // Covers both a failure of the model and a value that is not finite, since the loop above
        // may have changed the code.
        if (code != 0) fail_state(x, x + 3);
        return code;
    };
    for (std::size_t k0 = 0; k0 < n; k0 += kBatch) {
        const std::size_t len = n - k0 < kBatch ? n - k0 : kBatch;
        // Dates that are not finite have no state; the others go through
        // the batch as they would without them.
        double tf[kBatch];
        // Remembers where each kept date came from. For dates 0, NaN, 30 the batch gets 0 and 30
        // with where = 0, 2, and output 1 has already been marked as bad input.
        std::size_t where[kBatch];
        std::size_t len_f = 0;
        for (std::size_t k = k0; k < k0 + len; ++k) {
            if (std::isfinite(t[k])) {
                tf[len_f] = t[k];
                where[len_f++] = k;
            } else {
                fail_state(states + 6 * k, states + 6 * k + 3);
                status[k] = TALVEX_BAD_INPUT;
            }
        }
        int codes[kBatch];
        // With all dates finite the batch reads the input and writes the output directly, with no
        // copying.
        if (len_f == len) {
            propagate_batch(md, fl, rs, t + k0, len, states + 6 * k0, codes);
            for (std::size_t k = 0; k < len; ++k)
                status[k0 + k] = finish(states + 6 * (k0 + k), codes[k]);
            continue;
        }
        double out[kBatch * 6];
        // If no date was finite, len_f is 0, the batch returns at once and the loop below does
        // nothing.
        propagate_batch(md, fl, rs, tf, len_f, out, codes);
        for (std::size_t q = 0; q < len_f; ++q) {
            std::memcpy(states + 6 * where[q], out + 6 * q, 6 * sizeof(double));
            status[where[q]] = finish(states + 6 * where[q], codes[q]);
        }
    }
}

}  // namespace talvex::detail

extern "C" {

// Turns one element set into a stored model. The output is cleared first, so on an early return it
// holds the epoch and a status, with all coefficients zero; the same status is also the return
// value.
short talvex_sat_init(const talvex_sat_elements *e, talvex_sat_model *out) {
    std::memset(out, 0, sizeof *out);
    Model md{};
    Flags fl{};
    out->epoch_jd1 = e->epoch_jd1;
    out->epoch_jd2 = e->epoch_jd2;
    const double values[] = {e->epoch_jd1,       e->epoch_jd2,       e->bstar,
                             e->eccentricity,    e->inclination_deg, e->raan_deg,
                             e->arg_perigee_deg, e->mean_anomaly_deg, e->mean_motion_rev_day};
    // This check comes before the range tests and all arithmetic, so the formulas below start from
    // finite numbers.
    for (double x : values) {
        if (!std::isfinite(x)) {
            out->status = TALVEX_BAD_INPUT;
            return out->status;
        }
    }
    if (!(e->eccentricity >= 0.0 && e->eccentricity < 1.0)) {
        out->status = TALVEX_SAT_MEAN_ECCENTRICITY;
        return out->status;
    }
    if (!(e->mean_motion_rev_day > 0.0)) {
        out->status = TALVEX_SAT_MEAN_MOTION;
        return out->status;
    }

    // The two parts of the epoch are added here, which is precise enough for slowly changing
    // angles. The time since the epoch is formed elsewhere from the separate parts.
    md.epoch_days = (e->epoch_jd1 + e->epoch_jd2) - 2433281.5;
    md.bstar = e->bstar;
    md.ecco = e->eccentricity;
    md.inclo = e->inclination_deg * kDegToRad;
    md.nodeo = e->raan_deg * kDegToRad;
    md.argpo = e->arg_perigee_deg * kDegToRad;
    md.mo = e->mean_anomaly_deg * kDegToRad;
    // Revolutions per day to radians per minute: 15.5 becomes 15.5 / 229.18 = 0.06763.
    const double no_kozai = e->mean_motion_rev_day / (kMinutesPerDay / kTwoPi);

    // Recover the original mean motion and semi-major axis from the Kozai
    // mean motion the elements carry.
    const double ecco = md.ecco;
    const double eccsq = ecco * ecco;
    const double omeosq = 1.0 - eccsq;
    const double rteosq = std::sqrt(omeosq);
    const double cosio = std::cos(md.inclo);
    const double cosio2 = cosio * cosio;
    // A first axis from the given mean motion is corrected by the series in adel, and the second
    // del from that axis gives the final mean motion. Everything after this uses md.no, not
    // no_kozai.
    const double ak = std::pow(kXke / no_kozai, kTwoThirds);
    const double d1 = 0.75 * kJ2 * (3.0 * cosio2 - 1.0) / (rteosq * omeosq);
    double del = d1 / (ak * ak);
    const double adel = ak * (1.0 - del * del - del * (1.0 / 3.0 + 134.0 * del * del / 81.0));
    del = d1 / (adel * adel);
    md.no = no_kozai / (1.0 + del);
    const double ao = std::pow(kXke / md.no, kTwoThirds);
    const double sinio = std::sin(md.inclo);
    const double po = ao * omeosq;
    const double con42 = 1.0 - 5.0 * cosio2;
    // Equal to 3 cos^2(i) - 1, the form in which the deep-space branch of propagate() recomputes
    // it.
    md.con41 = -con42 - cosio2 - cosio2;
    const double posq = po * po;
    // Perigee distance from the Earth's centre in Earth radii; the height tests below subtract 1
    // from it or compare it with 1 plus a height.
    const double rp = ao * (1.0 - ecco);
    md.gsto = gmst82(md.epoch_days + 2433281.5);

    if (omeosq >= 0.0 || md.no >= 0.0) {
        // Below 220 km of perigee the drag terms beyond C1 are dropped.
        fl.simple = rp < 220.0 / kEarthRadiusKm + 1.0;
        // The atmosphere's density parameter s and (q0 - s)^4, adjusted
        // for perigees below 156 km.
        double sfour = 78.0 / kEarthRadiusKm + 1.0;
        // The usual pair: s at 78 km and (120 - 78) km to the fourth power, both in Earth radii.
        double qzms24 = std::pow((120.0 - 78.0) / kEarthRadiusKm, 4.0);
        const double perigee_km = (rp - 1.0) * kEarthRadiusKm;
        if (perigee_km < 156.0) {
            // For a perigee of 130 km s becomes 52 km and the difference 68 km. At 156 km the
            // formula gives 78 and at 98 km it gives 20, so s has no jump at either limit. sfour
            // is in km until the last line of this block.
            sfour = perigee_km - 78.0;
            if (perigee_km < 98.0) sfour = 20.0;
            qzms24 = std::pow((120.0 - sfour) / kEarthRadiusKm, 4.0);
            sfour = sfour / kEarthRadiusKm + 1.0;
        }
        const double pinvsq = 1.0 / posq;
        // Reciprocal of the distance between the semi-major axis and the level s; eta and all drag
        // coefficients are built on it.
        const double tsi = 1.0 / (ao - sfour);
        md.eta = ao * ecco * tsi;
        const double etasq = md.eta * md.eta;
        const double eeta = ecco * md.eta;
        const double psisq = std::fabs(1.0 - etasq);
        const double coef = qzms24 * std::pow(tsi, 4.0);
        const double coef1 = coef / std::pow(psisq, 3.5);
        const double cc2 =
            coef1 * md.no *
            (ao * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
             0.375 * kJ2 * tsi / psisq * md.con41 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
        md.cc1 = md.bstar * cc2;
        double cc3 = 0.0;
        // cc3 divides by the eccentricity, so it is left at zero for orbits that are almost
        // circular; xmcof below is treated the same way because eeta also contains e.
        if (ecco > 1.0e-4) cc3 = -2.0 * coef * tsi * kJ3OverJ2 * md.no * sinio / ecco;
        md.x1mth2 = 1.0 - cosio2;
        md.cc4 = 2.0 * md.no * coef1 * ao * omeosq *
                 (md.eta * (2.0 + 0.5 * etasq) + ecco * (0.5 + 2.0 * etasq) -
                  kJ2 * tsi / (ao * psisq) *
                      (-3.0 * md.con41 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
                       0.75 * md.x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) *
                           std::cos(2.0 * md.argpo)));
        md.cc5 = 2.0 * coef1 * ao * omeosq * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
        const double cosio4 = cosio2 * cosio2;
        // temp1 is the first-order J2 factor, temp2 the second-order one and temp3 the J4 one. The
        // rates of anomaly, perigee and node below all combine these.
        const double temp1 = 1.5 * kJ2 * pinvsq * md.no;
        const double temp2 = 0.5 * temp1 * kJ2 * pinvsq;
        const double temp3 = -0.46875 * kJ4 * pinvsq * pinvsq * md.no;
        md.mdot = md.no + 0.5 * temp1 * rteosq * md.con41 +
                  0.0625 * temp2 * rteosq * (13.0 - 78.0 * cosio2 + 137.0 * cosio4);
        md.argpdot = -0.5 * temp1 * con42 + 0.0625 * temp2 * (7.0 - 114.0 * cosio2 + 395.0 * cosio4) +
                     temp3 * (3.0 - 36.0 * cosio2 + 49.0 * cosio4);
        const double xhdot1 = -temp1 * cosio;
        md.nodedot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * cosio2) + 2.0 * temp3 * (3.0 - 7.0 * cosio2)) * cosio;
        // The rate of the longitude of perigee, wanted by deep_init() for the one-day resonance.
        const double xpidot = md.argpdot + md.nodedot;
        md.omgcof = md.bstar * cc3 * std::cos(md.argpo);
        md.xmcof = 0.0;
        if (ecco > 1.0e-4) md.xmcof = -kTwoThirds * coef * md.bstar / eeta;
        // The node drifts with t^2 because drag speeds up its regression, so the factor is
        // proportional to both the J2 node rate and cc1.
        md.nodecf = 3.5 * omeosq * xhdot1 * md.cc1;
        md.t2cof = 1.5 * md.cc1;
        const double denom = std::fabs(cosio + 1.0) > 1.5e-12 ? 1.0 + cosio : 1.5e-12;
        md.xlcof = -0.25 * kJ3OverJ2 * sinio * (3.0 + 5.0 * cosio) / denom;
        md.aycof = -0.5 * kJ3OverJ2 * sinio;
        const double delmotemp = 1.0 + md.eta * std::cos(md.mo);
        // Values at the epoch that propagate() subtracts, so that the drag corrections start from
        // zero at t = 0.
        md.delmo = delmotemp * delmotemp * delmotemp;
        md.sinmao = std::sin(md.mo);
        md.x7thm1 = 7.0 * cosio2 - 1.0;

        // Periods of 225 minutes or more: the deep-space terms.
        if (2.0 * kPi / md.no >= 225.0) {
            fl.deep = true;
            // Set before the drag block below, which is then skipped: a deep-space model keeps
            // zeros in d2 to d4 and in t3cof to t5cof.
            fl.simple = true;
            Common common{};
            // deep_common() must run first, as deep_init() reads its sums. Both use the mean
            // motion recovered above.
            deep_common(md, md.ecco, md.argpo, md.inclo, md.nodeo, md.no, common);
            deep_init(md, fl, common, eccsq, xpidot);
        }

        if (!fl.simple) {
            // Each coefficient is built from the ones before it: d2 goes with cc1^2, d3 with cc1^3
            // and d4 with cc1^4. propagate() multiplies them by the same powers of t.
            const double cc1sq = md.cc1 * md.cc1;
            md.d2 = 4.0 * ao * tsi * cc1sq;
            const double temp = md.d2 * tsi * md.cc1 / 3.0;
            md.d3 = (17.0 * ao + sfour) * temp;
            md.d4 = 0.5 * temp * ao * tsi * (221.0 * ao + 31.0 * sfour) * md.cc1;
            md.t3cof = md.d2 + 2.0 * cc1sq;
            md.t4cof = 0.25 * (3.0 * md.d3 + md.cc1 * (12.0 * md.d2 + 10.0 * cc1sq));
            md.t5cof = 0.2 * (3.0 * md.d4 + 12.0 * md.cc1 * md.d3 + 6.0 * md.d2 * md.d2 +
                              15.0 * cc1sq * (2.0 * md.d2 + cc1sq));
        }
    }

    std::memcpy(out->c, &md, sizeof md);
    out->deep = fl.deep ? 1 : 0;
    out->simple = fl.simple ? 1 : 0;
    out->resonance = static_cast<short>(fl.resonance);
    // The model is usable if it propagates at its epoch.
    Resonance rs;
    double r[3], v[3];
    // The trial uses its own integration state, which is not stored. A failure here, such as a
    // decayed orbit, is reported, yet the stored coefficients are complete and other dates can
    // still be asked for.
    out->status = run(md, fl, 0, rs, 0.0, r, v);
    return out->status;
}

// Every call starts with a fresh integration state, so for a resonant orbit the work grows with
// the distance from the epoch. For many dates talvex_sat_states() shares that work.
short talvex_sat_state(const talvex_sat_model *model, double minutes, double position_km[3],
                       double velocity_km_s[3]) {
    Model md;
    Flags fl;
    unpack(*model, md, fl);
    Resonance rs;
    // Unusable elements are reported with their own status even for a date beyond the limit. A NaN
    // passes this comparison and is turned down by run().
    if (!blocks(model->status) && std::fabs(minutes) > kLongestMinutes) {
        fail_state(position_km, velocity_km_s);
        return TALVEX_SAT_EPOCH_TOO_FAR;
    }
    return run(md, fl, model->status, rs, minutes, position_km, velocity_km_s);
}

// Results are ordered by satellite, then date: element i * m + j belongs to model i and date j,
// with six numbers in state_km and one status.
void talvex_sat_states(const talvex_sat_model *models, size_t n, const double *utc1,
                       const double *utc2, size_t m, double max_age_days, double *state_km,
                       short *status, int threads) {
    if (n == 0 || m == 0) return;
    double limit_minutes = kLongestMinutes;
    // The caller can tighten the limit but not widen it: 7 days gives 10080 minutes. Zero, a
    // negative number or NaN leaves the default.
    if (max_age_days > 0.0 && max_age_days * kMinutesPerDay < limit_minutes)
        limit_minutes = max_age_days * kMinutesPerDay;
    // Blocks of consecutive (satellite, date) elements; a block unpacks a
    // model once for each satellite it meets and carries the resonance
    // integration from one date to the next, which gives the same numbers
    // as a fresh start at every date.
    const std::size_t total = n * m;
    // Dates that are not finite are not counted as too far, so they go on to sat_run_batch() and
    // come back as bad input.
    const auto too_far = [limit_minutes](double t) {
        return std::isfinite(t) && !(std::fabs(t) <= limit_minutes);
    };
    parallel_for(total, talvex::detail::sat_chunk(total, threads, 256, 8192), 512, threads,
                 [&](std::size_t begin, std::size_t end) {
        // Each block has its own model, integration state and buffers and writes just its own
        // range of the outputs, so the threads share nothing they modify.
        Model md;
        Flags fl;
        double t[256];
        std::size_t where[256];
        double out[256 * 6];
        short codes[256];
        for (std::size_t k0 = begin; k0 < end;) {
            // The run of this block's elements that belong to one satellite.
            const std::size_t i = k0 / m;
            // A block may begin or end in the middle of a satellite's dates. With m = 1000 the
            // block 900 to 2300 is handled as 900-1000, 1000-2000 and 2000-2300.
            const std::size_t k1 = std::min(end, (i + 1) * m);
            const talvex_sat_model &pub = models[i];
            unpack(pub, md, fl);
            // The integration state belongs to one model, so it is renewed with each satellite and
            // kept across that satellite's groups of 256 dates.
            Resonance rs;
            for (std::size_t c0 = k0; c0 < k1; c0 += 256) {
                const std::size_t c1 = std::min(k1, c0 + 256);
                // Minutes from the epoch; the dates of a run are consecutive.
                const std::size_t j0 = c0 - i * m;
                bool any_far = false;
                for (std::size_t q = 0; q < c1 - c0; ++q) {
                    // The second part of the date is optional; a null pointer counts as zero.
                    const double second = utc2 ? utc2[j0 + q] : 0.0;
                    // The large parts are subtracted from each other first, which keeps the digits
                    // that a single sum near 2.4 million days would lose.
                    t[q] = (utc1[j0 + q] - pub.epoch_jd1) * kMinutesPerDay +
                           (second - pub.epoch_jd2) * kMinutesPerDay;
                    any_far = any_far || too_far(t[q]);
                }
                // Straight into the outputs unless some dates are too far.
                if (!any_far || blocks(pub.status)) {
                    // A model with unusable elements also comes this way when dates are too far,
                    // so all of its dates carry the initial status, as in talvex_sat_state().
                    talvex::detail::sat_run_batch(md, fl, pub.status, rs, t, c1 - c0,
                                                  state_km + 6 * c0, status + c0);
                    continue;
                }
                // Some dates are too far: they are marked and left out, so the resonance
                // integration never runs out to them.
                std::size_t len = 0;
                for (std::size_t q = 0; q < c1 - c0; ++q) {
                    const std::size_t k = c0 + q;
                    if (too_far(t[q])) {
                        fail_state(state_km + 6 * k, state_km + 6 * k + 3);
                        status[k] = TALVEX_SAT_EPOCH_TOO_FAR;
                        continue;
                    }
                    // Packs the kept dates to the front of the same array; len cannot pass q, so
                    // no unread date is overwritten.
                    t[len] = t[q];
                    where[len++] = k;
                }
                talvex::detail::sat_run_batch(md, fl, pub.status, rs, t, len, out, codes);
                for (std::size_t q = 0; q < len; ++q) {
                    // Puts the packed results back in their places; the gaps were filled with NaN
                    // and their status in the loop above.
                    std::memcpy(state_km + 6 * where[q], out + 6 * q, 6 * sizeof(double));
                    status[where[q]] = codes[q];
                }
            }
            k0 = k1;
        }
    });
}

}  // extern "C"
