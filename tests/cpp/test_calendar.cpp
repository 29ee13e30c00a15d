// SPDX-License-Identifier: MIT
// Calendar conversions and the TDB - TT difference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "talvex.h"

namespace {

struct CalendarCase {
    short year, month, day;
    double hour;
    double jd;
};

// Dates from the calendar's definition: the epoch, hour rollover, month 13,
// day 0 and 30 February, the proleptic Gregorian switch date and JD 0.
// The Julian dates of the proper calendar dates are pyerfa 2.0's cal2jd
// (2451544.5 for 2000-01-01, 2451910.5 for 2001-01-01, 2451604.5 for
// 2000-03-01, 2299149.5 for 1582-10-04, all at 0 h); JD 0 is the origin of
// the Julian day count, -4712 January 1 12 h in the Julian calendar, which
// is -4713-11-24 12 h in the proleptic Gregorian one; the others follow
// from these by the rollover rules.
constexpr CalendarCase kJulianDates[] = {
    {2000, 1, 1, 12.0, 2451545.0},   {2000, 1, 1, 0.0, 2451544.5},
    {1999, 12, 31, 36.0, 2451545.0}, {2000, 13, 1, 0.0, 2451910.5},
    {2001, 1, 1, 0.0, 2451910.5},    {2000, 2, 30, 0.0, 2451604.5},
    {2000, 3, 1, 0.0, 2451604.5},    {2000, 3, 0, 0.0, 2451603.5},
    {1582, 10, 4, 0.0, 2299149.5},   {-4713, 11, 24, 12.0, 0.0},
};

TEST(JulianDate, KnownDates) {
    for (const auto &c : kJulianDates) {
        EXPECT_EQ(julian_date(c.year, c.month, c.day, c.hour), c.jd)
            << c.year << "-" << c.month << "-" << c.day << " " << c.hour << "h";
    }
}

TEST(JulianDate, ExtremeYearsRoundTrip) {
    // The truncating arithmetic is exact from -4712 on, up to the largest
    // 16-bit year; below it the day numbers are only guaranteed not to
    // overflow (sanitizer builds trap on signed overflow).
    EXPECT_TRUE(std::isfinite(julian_date(-32768, 1, 1, 0.0)));
    const short years[] = {-4712, -1, 0, 1, 1900, 2000, 9999, 32767};
    for (short year : years) {
        const double first = julian_date(year, 1, 1, 0.0);
        const double last = julian_date(year, 12, 31, 0.0);
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        EXPECT_EQ(last - first, leap ? 365.0 : 364.0) << year;
        short y, m, d;
        double h;
        cal_date(last, &y, &m, &d, &h);
        EXPECT_EQ(y, year);
        EXPECT_EQ(m, 12);
        EXPECT_EQ(d, 31);
        EXPECT_EQ(h, 0.0);
    }
}

TEST(CalDate, InvertsJulianDate) {
    struct Case { double jd; short y, m, d; double hour; };
    const Case cases[] = {
        {2451545.0, 2000, 1, 1, 12.0},
        {2451544.5, 2000, 1, 1, 0.0},
        {2299149.5, 1582, 10, 4, 0.0},
        {0.0, -4713, 11, 24, 12.0},
        // Below -0.5 the integer part truncates toward zero: a negative hour.
        {-1.0, -4713, 11, 24, -12.0},
    };
    for (const auto &c : cases) {
        short y = 99, m = 99, d = 99;
        double h = 99.0;
        cal_date(c.jd, &y, &m, &d, &h);
        EXPECT_EQ(y, c.y) << c.jd;
        EXPECT_EQ(m, c.m) << c.jd;
        EXPECT_EQ(d, c.d) << c.jd;
        EXPECT_EQ(h, c.hour) << c.jd;
    }
}

TEST(CalDate, UnrepresentableDatesGiveZerosAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double cases[] = {std::nan(""), inf, -inf, 1e300, -1e300, 3e9, -3e9,
                            // integer part fits 32 bits, year does not fit 16
                            2e8, -2e8, julian_date(32767, 12, 31, 24.0)};
    for (double jd : cases) {
        short y = 99, m = 99, d = 99;
        double h = 0.0;
        cal_date(jd, &y, &m, &d, &h);
        EXPECT_EQ(y, 0) << jd;
        EXPECT_EQ(m, 0) << jd;
        EXPECT_EQ(d, 0) << jd;
        EXPECT_TRUE(std::isnan(h)) << jd;
    }
}

// At J2000.0 pyerfa 2.0's dtdb (the full Fairhead & Bretagnon series, at the
// geocentre) gives TDB - TT = -9.93e-5 s; the two-term series is good to
// about 3e-5 s.  Its magnitude is bounded by the sum of its two
// amplitudes, 0.001658 s + 0.00002073 s = 0.00167873 s.
TEST(Tdb2Tdt, DifferenceAtJ2000AndBound) {
    double tdt = 0.0, diff = 0.0;
    tdb2tdt(T0, &tdt, &diff);
    EXPECT_NEAR(diff, -9.93e-5, 3e-5);
    EXPECT_NEAR(diff, -9.2e-5, 0.05e-5);
    EXPECT_NEAR(tdt, T0, 1e-8);
    EXPECT_EQ(tdt, T0 - diff / 86400.0);
    double max_abs = 0.0;
    for (double jd = 2415020.5; jd < 2488070.5; jd += 0.37) {
        tdb2tdt(jd, &tdt, &diff);
        max_abs = std::fmax(max_abs, std::fabs(diff));
    }
    EXPECT_LE(max_abs, 0.00167873);
    EXPECT_GT(max_abs, 0.00160);  // the annual term is really there
}

}  // namespace
