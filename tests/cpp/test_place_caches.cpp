// SPDX-License-Identifier: MIT
// The classical functions' caches hold exactly what they were made for: a
// place computed right after one at a nearby date is the place computed
// first in a fresh process, a date that is not finite never reaches a cache
// and fails as outside the file, and jpleph refuses what it cannot give.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "real_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::testing::InEphemerisDir;

const site_info kSite{-30.2407, -70.7366, 2722.0, 12.0, 740.0};
const cat_entry kSirius{"FK5", "Sirius", 0, 6.7524761, -16.7161083, -3.8471, -120.53, 0.37921, -7.6};

struct Result {
    short status;
    double ra, dec;
};

// Each kind of place, star and planet, as one call at a TT date.
struct Call {
    const char *name;
    short failure;  // the status of a date outside the file
    std::function<Result(double)> at;
};

std::vector<Call> calls() {
    static body earth, mars;
    set_body(0, 3, "Earth", &earth);
    set_body(0, 4, "Mars", &mars);
    auto star = [](short (*fn)(double, const body *, const cat_entry *, double *, double *)) {
        return [fn](double t) {
            Result r{};
            r.status = fn(t, &earth, &kSirius, &r.ra, &r.dec);
            return r;
        };
    };
    auto star_site = [](short (*fn)(double, const body *, double, const cat_entry *,
                                    const site_info *, double *, double *)) {
        return [fn](double t) {
            Result r{};
            r.status = fn(t, &earth, 69.184, &kSirius, &kSite, &r.ra, &r.dec);
            return r;
        };
    };
    auto planet = [](short (*fn)(double, const body *, const body *, double *, double *,
                                 double *)) {
        return [fn](double t) {
            Result r{};
            double dist = 0.0;
            r.status = fn(t, &mars, &earth, &r.ra, &r.dec, &dist);
            return r;
        };
    };
    auto planet_site = [](short (*fn)(double, const body *, const body *, double,
                                      const site_info *, double *, double *, double *)) {
        return [fn](double t) {
            Result r{};
            double dist = 0.0;
            r.status = fn(t, &mars, &earth, 69.184, &kSite, &r.ra, &r.dec, &dist);
            return r;
        };
    };
    return {
        {"astro_star", 3, star(astro_star)},
        {"virtual_star", 3, star(virtual_star)},
        {"app_star", 3, star(app_star)},
        {"local_star", 3, star_site(local_star)},
        {"topo_star", 3, star_site(topo_star)},
        {"astro_planet", 13, planet(astro_planet)},
        {"virtual_planet", 13, planet(virtual_planet)},
        {"app_planet", 13, planet(app_planet)},
        {"local_planet", 13, planet_site(local_planet)},
        {"topo_planet", 13, planet_site(topo_planet)},
        {"mean_star", 13,
         [](double t) {
             Result r{};
             r.status = mean_star(t, &earth, 6.76, -16.72, &r.ra, &r.dec);
             return r;
         }},
    };
}

// The call's result at t in a child process that computes nothing before.
Result fresh(const Call &call, double t) {
    int fd[2];
    if (::pipe(fd) != 0) return {-1, 0.0, 0.0};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd[0]);
        const Result r = call.at(t);
        const ssize_t wrote = ::write(fd[1], &r, sizeof r);
        ::_exit(wrote == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    ::close(fd[1]);
    Result r{-1, 0.0, 0.0};
    const ssize_t got = ::read(fd[0], &r, sizeof r);
    ::close(fd[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    if (got != static_cast<ssize_t>(sizeof r)) return {-1, 0.0, 0.0};
    return r;
}

double separation_rad(const Result &a, const Result &b) {
    const double dra = std::remainder(a.ra - b.ra, 24.0) * 15.0 * DEG2RAD;
    return std::hypot(dra * std::cos(a.dec * DEG2RAD), (a.dec - b.dec) * DEG2RAD);
}

// Reusing the true-of-date matrices within 0.01 day would move a place by
// about 1.4 mas, within 1e-4 day by about 14 uas: both far beyond 1e-12 rad.
TEST(PlaceCaches, APlaceAfterANearbyDateIsThePlaceComputedFirst) {
    InEphemerisDir here;
    const double t = 2461395.375801;
    for (const Call &call : calls()) {
        const Result first = fresh(call, t);
        ASSERT_EQ(first.status, 0) << call.name;
        for (double earlier : {t - 0.01, t - 1e-4}) {
            call.at(earlier);
            const Result after = call.at(t);
            ASSERT_EQ(after.status, 0) << call.name;
            EXPECT_LE(separation_rad(after, first), 1e-12) << call.name << " after " << earlier;
        }
    }
}

// After a good call, a date that is not finite fails as outside the file
// (3 for stars, 13 for planets and the mean place), with the failure
// outputs, in every place function.
TEST(PlaceCaches, NonFiniteDatesFailAsOutsideTheFile) {
    InEphemerisDir here;
    for (const Call &call : calls()) {
        ASSERT_EQ(call.at(2451545.0).status, 0) << call.name;
        for (double t : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
            const Result r = call.at(t);
            EXPECT_EQ(r.status, call.failure) << call.name << " at " << t;
            EXPECT_EQ(r.ra, 0.0) << call.name;
            EXPECT_EQ(r.dec, 0.0) << call.name;
        }
    }
    double pos[3] = {7, 7, 7}, vel[3] = {7, 7, 7};
    EXPECT_EQ(solarsystem(std::nan(""), 4, 0, pos, vel), 3);
    EXPECT_EQ(jpleph(std::nan(""), 3, 11, pos, vel), 3);
    body mars;
    set_body(0, 4, "Mars", &mars);
    EXPECT_EQ(ephemeris(std::nan(""), &mars, 0, pos, vel), 13);
    EXPECT_EQ(pos[0], 7.0);
}

// Date 0 is a date like any other: outside the file, in a fresh process too.
TEST(PlaceCaches, DateZeroIsOutsideTheFile) {
    InEphemerisDir here;
    for (const Call &call : calls()) {
        EXPECT_EQ(fresh(call, 0.0).status, call.failure) << call.name;
        EXPECT_EQ(call.at(0.0).status, call.failure) << call.name;
    }
}

// An observer body that is not a body fails whatever was computed before.
TEST(PlaceCaches, ABadObserverBodyFailsAfterAGoodOne) {
    InEphemerisDir here;
    body earth, bad;
    set_body(0, 3, "Earth", &earth);
    bad = earth;
    bad.number = 99;
    double ra, dec, dist;
    ASSERT_EQ(app_star(2451545.0, &earth, &kSirius, &ra, &dec), 0);
    EXPECT_EQ(app_star(2451545.0, &bad, &kSirius, &ra, &dec), 1);
    body mars;
    set_body(0, 4, "Mars", &mars);
    ASSERT_EQ(app_planet(2451545.0, &mars, &earth, &ra, &dec, &dist), 0);
    EXPECT_EQ(app_planet(2451545.0, &mars, &bad, &ra, &dec, &dist), 11);
}

// jpleph gives targets 0-10 relative to the Sun (10) or the barycentre
// (11) only; anything else is refused with its outputs untouched.
TEST(PlaceCaches, JplephRefusesOtherCentresAndTargets) {
    InEphemerisDir here;
    const int pairs[][2] = {{2, 3}, {2, 0}, {2, 12}, {12, 11}, {11, 11}, {-1, 11}, {3, -1}};
    for (const auto &p : pairs) {
        double pos[3] = {7, 7, 7}, vel[3] = {7, 7, 7};
        EXPECT_EQ(jpleph(2451545.0, p[0], p[1], pos, vel), 1) << p[0] << " from " << p[1];
        EXPECT_EQ(pos[0], 7.0);
        EXPECT_EQ(vel[2], 7.0);
    }
    double pos[3], vel[3];
    EXPECT_EQ(jpleph(2451545.0, 2, 10, pos, vel), 0);
    EXPECT_EQ(jpleph(2451545.0, 10, 11, pos, vel), 0);
}

}  // namespace
