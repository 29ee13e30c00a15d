// SPDX-License-Identifier: MIT
// Places of J2000.0 in B1875.0 coordinates, and their constellations from a
// table of zones (bands of declination cut along meridians).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "constants.h"
#include "orientation.h"
#include "talvex_constellations.h"
#include "vector_math.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerHour = kPi / 12.0;
constexpr double kRadPerDeg = kPi / 180.0;
// Places converted at a time: the vector sine, cosine and arc tangent work
// on whole blocks.
constexpr std::size_t kBlock = 512;

bool usable(double ra_h, double dec_deg) {
    return std::isfinite(ra_h) && std::isfinite(dec_deg) && std::fabs(dec_deg) <= 90.0;
}

// J2000.0 -> B1875.0 for one block: unit vectors, rotated by the IAU 1976
// precession matrix, then the B1875.0 right ascension (hours, [0, 24)) and
// the sine of the declination. Unusable places give NaN.
struct Precessor {
    double m[3][3];
    double equinox_jd = talvex::detail::kT0;
    double angle[kBlock], s_ra[kBlock], c_ra[kBlock], s_dec[kBlock], c_dec[kBlock];
    double x[kBlock], y[kBlock];

    Precessor() { talvex::detail::precession_matrix(equinox_jd, TALVEX_B1875_JD, m); }

    // The places' mean equator and equinox: that of equinox[i] (TT Julian
    // dates; the run of the block shares the first one's matrix), J2000.0
    // for a NULL array. Returns false for a non-finite equinox.
    bool from(const double *equinox, std::size_t n) {
        if (!equinox) return true;
        for (std::size_t i = 1; i < n; ++i)
            if (!(equinox[i] == equinox[0])) return false;
        if (!std::isfinite(equinox[0]) || std::fabs(equinox[0] - talvex::detail::kT0) > 36525.0e2)
            return false;
        if (equinox[0] != equinox_jd) {
            equinox_jd = equinox[0];
            talvex::detail::precession_matrix(equinox_jd, TALVEX_B1875_JD, m);
        }
        return true;
    }

    // run() over n places whose equinoxes may differ: split into runs of one.
    template <class Out>
    void each_run(std::size_t n, const double *ra_h, const double *dec_deg, const double *equinox,
                  double *ra_out_h, double *sin_dec_out, Out bad) {
        std::size_t i = 0;
        while (i < n) {
            std::size_t j = i + 1;
            if (equinox)
                while (j < n && equinox[j] == equinox[i]) ++j;
            else
                j = n;
            if (from(equinox ? equinox + i : nullptr, j - i)) {
                run(j - i, ra_h + i, dec_deg + i, ra_out_h + i, sin_dec_out + i);
            } else {
                for (std::size_t k = i; k < j; ++k) bad(k);
            }
            i = j;
        }
    }

    void run(std::size_t n, const double *ra_h, const double *dec_deg, double *ra_out_h,
             double *sin_dec_out) {
        for (std::size_t i = 0; i < n; ++i)
            angle[i] = usable(ra_h[i], dec_deg[i]) ? ra_h[i] * kRadPerHour : 0.0;
        talvex::detail::sin_cos_array(angle, s_ra, c_ra, n);
        for (std::size_t i = 0; i < n; ++i)
            angle[i] = usable(ra_h[i], dec_deg[i]) ? dec_deg[i] * kRadPerDeg : 0.0;
        talvex::detail::sin_cos_array(angle, s_dec, c_dec, n);
        for (std::size_t i = 0; i < n; ++i) {
            const double v0 = c_dec[i] * c_ra[i], v1 = c_dec[i] * s_ra[i], v2 = s_dec[i];
            x[i] = m[0][0] * v0 + m[0][1] * v1 + m[0][2] * v2;
            y[i] = m[1][0] * v0 + m[1][1] * v1 + m[1][2] * v2;
            sin_dec_out[i] = m[2][0] * v0 + m[2][1] * v1 + m[2][2] * v2;
        }
        talvex::detail::atan2_array(y, x, angle, n);
        for (std::size_t i = 0; i < n; ++i) {
            if (!usable(ra_h[i], dec_deg[i])) {
                ra_out_h[i] = sin_dec_out[i] = kNaN;
                continue;
            }
            double h = angle[i] / kRadPerHour;
            if (h < 0.0) h += 24.0;
            ra_out_h[i] = h < 24.0 ? h : 0.0;  // -tiny + 24 may round to 24
        }
    }
};

bool table_holds(const talvex_zone_table *t) {
    if (!t || t->bands == 0 || !t->band_low_deg || !t->band_first || !t->zone_end_h ||
        !t->zone_code)
        return false;
    if (t->band_low_deg[0] != -90.0 || t->band_first[0] != 0) return false;
    for (std::size_t k = 0; k < t->bands; ++k) {
        if (k > 0 && !(t->band_low_deg[k] > t->band_low_deg[k - 1])) return false;
        const std::size_t a = t->band_first[k], b = t->band_first[k + 1];
        if (b <= a || t->zone_end_h[b - 1] != 24.0) return false;
        for (std::size_t j = a; j < b; ++j) {
            if (t->zone_code[j] < 0) return false;
            if (j > a && !(t->zone_end_h[j] > t->zone_end_h[j - 1])) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

int talvex_to_b1875(size_t n, const double *ra_h, const double *dec_deg,
                    const double *equinox_tt_jd, double *ra1875_h, double *dec1875_deg) {
    if (n == 0) return 0;
    if (!ra_h || !dec_deg || !ra1875_h || !dec1875_deg) return TALVEX_BAD_ARGUMENT;
    auto work = std::make_unique<Precessor>();
    for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
        const std::size_t m = std::min(kBlock, n - i0);
        work->each_run(m, ra_h + i0, dec_deg + i0, equinox_tt_jd ? equinox_tt_jd + i0 : nullptr,
                       ra1875_h + i0, dec1875_deg + i0,
                       [&](std::size_t k) { ra1875_h[i0 + k] = dec1875_deg[i0 + k] = kNaN; });
        for (std::size_t i = i0; i < i0 + m; ++i)
            dec1875_deg[i] = std::asin(std::clamp(dec1875_deg[i], -1.0, 1.0)) / kRadPerDeg;
    }
    return 0;
}

int talvex_constellation_codes(const talvex_zone_table *table, size_t n, const double *ra_h,
                               const double *dec_deg, const double *equinox_tt_jd, short *code) {
    if (!table_holds(table)) return TALVEX_BAD_ARGUMENT;
    if (n == 0) return 0;
    if (!ra_h || !dec_deg || !code) return TALVEX_BAD_ARGUMENT;
    // The bands compared by the sine of their lower declination: the sine
    // rises with the declination, so no arc sine is needed per place. Two
    // grids take each search to its last step or two: cells of equal width
    // in that sine, each holding the band at its lower edge, and in each
    // band cells of a quarter of an hour, each holding the first zone
    // that ends beyond the cell's start.
    const std::size_t bands = table->bands;
    std::vector<double> low_sin(bands);
    for (std::size_t k = 0; k < bands; ++k)
        low_sin[k] = k == 0 ? -2.0 : std::sin(table->band_low_deg[k] * kRadPerDeg);
    constexpr std::size_t kSinCells = 4096, kRaCells = 96;
    std::vector<std::uint32_t> band_at(kSinCells + 1), zone_at(bands * kRaCells);
    for (std::size_t c = 0; c <= kSinCells; ++c) {
        const double z = -1.0 + 2.0 * static_cast<double>(c) / kSinCells;
        band_at[c] = static_cast<std::uint32_t>(
            std::upper_bound(low_sin.begin(), low_sin.end(), z) - low_sin.begin() - 1);
    }
    for (std::size_t k = 0; k < bands; ++k) {
        const double *first = table->zone_end_h + table->band_first[k];
        const double *last = table->zone_end_h + table->band_first[k + 1];
        for (std::size_t r = 0; r < kRaCells; ++r) {
            const double start = 24.0 * static_cast<double>(r) / kRaCells;
            zone_at[k * kRaCells + r] =
                static_cast<std::uint32_t>(std::upper_bound(first, last, start) - table->zone_end_h);
        }
    }
    auto work = std::make_unique<Precessor>();
    double ra[kBlock], sin_dec[kBlock];
    for (std::size_t i0 = 0; i0 < n; i0 += kBlock) {
        const std::size_t m = std::min(kBlock, n - i0);
        work->each_run(m, ra_h + i0, dec_deg + i0, equinox_tt_jd ? equinox_tt_jd + i0 : nullptr,
                       ra, sin_dec, [&](std::size_t k) { ra[k] = sin_dec[k] = kNaN; });
        for (std::size_t i = 0; i < m; ++i) {
            if (!(ra[i] == ra[i])) {
                code[i0 + i] = -1;
                continue;
            }
            const double z = std::clamp(sin_dec[i], -1.0, 1.0);
            std::size_t k = band_at[static_cast<std::size_t>((z + 1.0) * (0.5 * kSinCells))];
            while (k + 1 < bands && low_sin[k + 1] <= z) ++k;
            const std::size_t last = table->band_first[k + 1] - 1;
            std::size_t j = zone_at[k * kRaCells +
                                    std::min(kRaCells - 1, static_cast<std::size_t>(
                                                               ra[i] * (kRaCells / 24.0)))];
            while (j < last && table->zone_end_h[j] <= ra[i]) ++j;
            code[i0 + i] = table->zone_code[j];
        }
    }
    return 0;
}

}  // extern "C"
