// SPDX-License-Identifier: MIT
// Every failure status of the native API: each one is produced here by the
// input that causes it, and each one is documented at its function's
// declaration in talvex.h (in the function's comment or its section's).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_ephemeris.h"
#include "real_ephemeris.h"
#include "synthetic_ephemeris.h"
#include "talvex.h"

namespace {

using talvex::testing::InEphemerisDir;
using talvex::testing::ScratchDir;

// Fills the two fields directly instead of calling set_body, because set_body refuses the bad
// types and numbers that some cases need. The empty braces zero the remaining fields.
body make_body(short type, short number) {
    body b{};
    b.type = type;
    b.number = number;
    return b;
}

const body kEarth = make_body(0, 3);
// Number 12 is out of range for type 0. As a target ephemeris answers it with 11, as the Earth
// get_earth answers it with 1, and the planet places turn that 1 into 11.
const body kBadNumber = make_body(0, 12);
// A type 1 body is looked up through a different route from the planets, which is why it yields 29
// even where the real file is present.
const body kMinor = make_body(1, 1);
// The type itself is invalid here, so the status is 2 whatever the number.
const body kBadType = make_body(2, 4);
const body kMars = make_body(0, 4);
// The star is the same for every case, since the failures come from the Earth, the file or the
// date. Fields not set here stay zero.
const cat_entry kStar = [] {
    cat_entry s{};
    s.ra = 6.75;
    s.dec = -16.7;
    return s;
}();
const site_info kSite{51.4779, 0.0, 46.0, 10.0, 1010.0};
constexpr double kBefore = 2415020.0;  // 1900: before the DE405 file

// Where a trigger runs: the real DE405 file, an empty directory, or a
// damaged file made for it.
enum class Where { real_file, no_file, own_file };

// One row of the table: running call in the surroundings named by where must return status. The
// call is stored and run later, so it has to own whatever it captures.
struct StatusCase {
    const char *function;
    int status;
    Where where;
    std::function<int()> call;
};

// Adapts the star functions that share this signature to a plain status. The computed place is
// dropped, as only the return value is compared.
int star(short (*f)(double, const body *, const cat_entry *, double *, double *), double tjd,
         const body &earth) {
    double ra, dec;
    return f(tjd, &earth, &kStar, &ra, &dec);
}
// The same adapter for the functions that also take a site and a time difference. Both are valid
// constants, so they cannot be the source of a failure.
int topo(short (*f)(double, const body *, double, const cat_entry *, const site_info *, double *,
                    double *),
         double tjd, const body &earth) {
    double ra, dec;
    return f(tjd, &earth, 64.0, &kStar, &kSite, &ra, &dec);
}
// The target comes before the Earth, and the order matters to the cases: a bad body given as the
// target reports its own ephemeris status, while one given as the Earth reports the Earth-state
// status plus 10.
int planet(short (*f)(double, const body *, const body *, double *, double *, double *),
           double tjd, const body &obj, const body &earth) {
    double ra, dec, dist;
    return f(tjd, &obj, &earth, &ra, &dec, &dist);
}
// Like planet, with a fixed time difference and site added, so that both groups of planet
// functions can share one list of cases.
int topo_pl(short (*f)(double, const body *, const body *, double, const site_info *, double *,
                       double *, double *),
            double tjd, const body &obj, const body &earth) {
    double ra, dec, dist;
    return f(tjd, &obj, &earth, 64.0, &kSite, &ra, &dec, &dist);
}

// Builds the rows without calling the library. Nothing runs until the test has entered the
// directory a row asks for, so a row must not do its work while the table is being built.
std::vector<StatusCase> cases() {
    std::vector<StatusCase> v;
    // The lambdas capture these by value, so each row writes to its own copies and none refers to
    // a local of this function after it returns. Writing to a captured copy is what makes mutable
    // necessary.
    double pos[3]{}, vel[3]{}, ra = 0.0, dec = 0.0, tdb = 0.0;
    double p3[3]{}, p4[3]{};
    // A zero vector has no direction at all, hence status 1.
    v.push_back({"vector2radec", 1, Where::no_file, [=]() mutable {
                     const double zero[3] = {0, 0, 0};
                     return vector2radec(zero, &ra, &dec);
                 }});
    // On the polar axis the declination is known but the right ascension is not, which is the
    // separate status 2. The vector has length 2, so the result does not rest on unit length.
    v.push_back({"vector2radec", 2, Where::no_file, [=]() mutable {
                     const double pole[3] = {0, 0, -2};
                     return vector2radec(pole, &ra, &dec);
                 }});
    // A bad type gives 1 and a bad number under a valid type gives 2. Type 2 with number 3
    // therefore isolates the first check, and type 0 with number 12 the second.
    v.push_back({"set_body", 1, Where::no_file, [] { body b; return set_body(2, 3, "x", &b); }});
    v.push_back({"set_body", 2, Where::no_file, [] { body b; return set_body(0, 12, "x", &b); }});
    // The third argument is the bad one here: 2 is refused, while the other ephemeris rows pass 0.
    v.push_back({"ephemeris", 1, Where::real_file,
                 [=]() mutable { return ephemeris(2451545.0, &kMars, 2, pos, vel); }});
    v.push_back({"ephemeris", 2, Where::real_file,
                 [=]() mutable { return ephemeris(2451545.0, &kBadType, 0, pos, vel); }});
    // Statuses 11, 12 and 13 line up with 1, 2 and 3 of solarsystem raised by ten: bad body, no
    // file, date outside the file.
    v.push_back({"ephemeris", 11, Where::real_file,
                 [=]() mutable { return ephemeris(2451545.0, &kBadNumber, 0, pos, vel); }});
    v.push_back({"ephemeris", 12, Where::no_file,
                 [=]() mutable { return ephemeris(2451545.0, &kMars, 0, pos, vel); }});
    v.push_back({"ephemeris", 13, Where::real_file,
                 [=]() mutable { return ephemeris(kBefore, &kMars, 0, pos, vel); }});
    // This lines up with the 9 that readeph reports below, raised by twenty.
    v.push_back({"ephemeris", 29, Where::real_file,
                 [=]() mutable { return ephemeris(2451545.0, &kMinor, 0, pos, vel); }});
    // The get_earth rows use dates of their own, so that an Earth state kept from an earlier call
    // cannot answer in place of the failing one.
    v.push_back({"get_earth", 1, Where::real_file, [=]() mutable {
                     return get_earth(2450001.5, &kBadNumber, &tdb, pos, vel, p3, p4);
                 }});
    v.push_back({"get_earth", 2, Where::no_file, [=]() mutable {
                     return get_earth(2450002.5, &kEarth, &tdb, pos, vel, p3, p4);
                 }});
    v.push_back({"get_earth", 3, Where::real_file, [=]() mutable {
                     return get_earth(kBefore, &kEarth, &tdb, pos, vel, p3, p4);
                 }});
    // Body 0 is refused even though the file and the date are good. The next two rows use the
    // valid body 3 and fail on the file and on the date instead.
    v.push_back({"solarsystem", 1, Where::real_file,
                 [=]() mutable { return solarsystem(2451545.0, 0, 0, pos, vel); }});
    v.push_back({"solarsystem", 2, Where::no_file,
                 [=]() mutable { return solarsystem(2451545.0, 3, 0, pos, vel); }});
    v.push_back({"solarsystem", 3, Where::real_file,
                 [=]() mutable { return solarsystem(kBefore, 3, 0, pos, vel); }});
    // Target 13 is refused, while target 2 in the next rows gets past that check and fails on the
    // file or the date.
    v.push_back({"jpleph", 1, Where::real_file,
                 [=]() mutable { return jpleph(2451545.0, 13, 11, pos, vel); }});
    v.push_back({"jpleph", 2, Where::no_file,
                 [=]() mutable { return jpleph(2451545.0, 2, 11, pos, vel); }});
    v.push_back({"jpleph", 3, Where::real_file,
                 [=]() mutable { return jpleph(kBefore, 2, 11, pos, vel); }});
    v.push_back({"Initialize_Ephemeris", 1, Where::no_file,
                 [] { return Initialize_Ephemeris("JPLEPH"); }});
    // The status arrives through the last argument, not the return value, which is a pointer the
    // caller must release. Passing it straight to free also covers a null result.
    v.push_back({"readeph", 9, Where::no_file, [] {
                     int error = 0;
                     std::free(readeph(1, "Ceres", 2451545.0, &error));
                     return error;
                 }});

    // Star places: the Earth-state statuses, unchanged. Each date is used
    // once, so no cached Earth state hides the failure.
    struct StarFn { const char *name; short (*f)(double, const body *, const cat_entry *, double *, double *); };
    const StarFn stars[] = {{"astro_star", astro_star}, {"virtual_star", virtual_star},
                            {"app_star", app_star}};
    // The date moves on by one day per function and is copied into each lambda when the row is
    // made, so later steps do not alter earlier rows. The star loops take 2450100.5 to 2450104.5,
    // the planets start at 2450105.5 and mean_star uses 2450110.5.
    double date = 2450100.5;
    for (const auto &s : stars) {
        v.push_back({s.name, 1, Where::real_file, [=] { return star(s.f, date, kBadNumber); }});
        // The extra 0.1 day keeps this date apart from the one in the row above, so the missing
        // file is really looked for.
        v.push_back({s.name, 2, Where::no_file, [=] { return star(s.f, date + 0.1, kEarth); }});
        v.push_back({s.name, 3, Where::real_file, [=] { return star(s.f, kBefore, kEarth); }});
        date += 1.0;
    }
    struct TopoFn { const char *name; short (*f)(double, const body *, double, const cat_entry *, const site_info *, double *, double *); };
    const TopoFn topos[] = {{"topo_star", topo_star}, {"local_star", local_star}};
    for (const auto &s : topos) {
        v.push_back({s.name, 1, Where::real_file, [=] { return topo(s.f, date, kBadNumber); }});
        v.push_back({s.name, 2, Where::no_file, [=] { return topo(s.f, date + 0.1, kEarth); }});
        v.push_back({s.name, 3, Where::real_file, [=] { return topo(s.f, kBefore, kEarth); }});
        date += 1.0;
    }

    // Planet places: the Earth state + 10, the body's own ephemeris status,
    // and the light-time pass limit.
    using PlanetF = std::function<int(double, const body &, const body &)>;
    // Wrapping the functions in one callable type hides that the last two also need a site, so a
    // single loop can make the rows for all five.
    struct PlanetFn { const char *name; PlanetF f; };
    const PlanetFn planets[] = {
        {"astro_planet", [](double t, const body &o, const body &e) { return planet(astro_planet, t, o, e); }},
        {"virtual_planet", [](double t, const body &o, const body &e) { return planet(virtual_planet, t, o, e); }},
        {"app_planet", [](double t, const body &o, const body &e) { return planet(app_planet, t, o, e); }},
        {"topo_planet", [](double t, const body &o, const body &e) { return topo_pl(topo_planet, t, o, e); }},
        {"local_planet", [](double t, const body &o, const body &e) { return topo_pl(local_planet, t, o, e); }},
    };
    for (const auto &p : planets) {
        const PlanetF f = p.f;
        // Here the target fails, not the Earth, so using 2451545.0 again for each function does no
        // harm: a stored Earth state would not hide the status.
        v.push_back({p.name, 2, Where::real_file, [=] { return f(2451545.0, kBadType, kEarth); }});
        // The bad number is now in the Earth's place: Earth-state status 1 plus 10 gives 11. The
        // missing file and the early date give 12 and 13 in the same way.
        v.push_back({p.name, 11, Where::real_file, [=] { return f(date, kMars, kBadNumber); }});
        v.push_back({p.name, 12, Where::no_file, [=] { return f(date + 0.1, kMars, kEarth); }});
        v.push_back({p.name, 13, Where::real_file, [=] { return f(kBefore, kMars, kEarth); }});
        v.push_back({p.name, 29, Where::real_file, [=] { return f(2451545.0, kMinor, kEarth); }});
        // The file is written inside the call because the scratch directory exists only by then.
        // It settles one pass later than the limit allows, and the date it is written for must be
        // the date that is asked for.
        v.push_back({p.name, TALVEX_LIGHT_TIME_DIVERGED, Where::own_file, [=] {
                         talvex::testing::write_light_time_settling_on_pass(
                             TALVEX_LIGHT_TIME_PASSES + 1, 1020.0);
                         return f(1020.0, kMars, kEarth);
                     }});
        date += 1.0;
    }

    double mra = 0.0, mdec = 0.0;
    // The special file is made for date 1080.0 and must be in place before mean_star is called, so
    // both steps belong to the same lambda.
    v.push_back({"mean_star", 1, Where::own_file, [=]() mutable {
                     talvex::testing::write_fast_earth_file(1080.0);
                     return mean_star(1080.0, &kEarth, 4.0, 20.0, &mra, &mdec);
                 }});
    // As with the planets, 11 to 13 are the Earth-state statuses 1 to 3 raised by ten.
    v.push_back({"mean_star", 11, Where::real_file,
                 [=]() mutable { return mean_star(date, &kBadNumber, 4.0, 20.0, &mra, &mdec); }});
    v.push_back({"mean_star", 12, Where::no_file,
                 [=]() mutable { return mean_star(date + 0.1, &kEarth, 4.0, 20.0, &mra, &mdec); }});
    v.push_back({"mean_star", 13, Where::real_file,
                 [=]() mutable { return mean_star(kBefore, &kEarth, 4.0, 20.0, &mra, &mdec); }});
    return v;
}

// The public header's text.
std::string header_text() {
    // The header is found from this source file's own path: /x/tests/cpp/test_statuses.cpp leads
    // to /x/core/talvex.h. The source tree must therefore be present when the test runs. If the
    // file cannot be opened the text is empty, which the test checks first.
    const std::string here = __FILE__;
    const std::string path = here.substr(0, here.rfind("/tests/")) + "/core/talvex.h";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The documentation of a function: the comment just before its declaration
// (shared by the declarations that follow it) and its section's banner
// comment.
std::string documentation(const std::string &header, const std::string &function) {
    std::size_t at = std::string::npos;
    // The return type is not known, so each one is tried and the earliest match kept. npos is the
    // largest value, so a type that does not match never wins the minimum. The leading newline and
    // the closing parenthesis stop a match inside a comment line or on a longer name.
    for (const char *type : {"short ", "int ", "void ", "double *", "double "}) {
        at = std::min(at, header.find(std::string("\nTALVEX_API ") + type + function + "("));
    }
    if (at == std::string::npos) return {};
    // Searching backwards from the declaration finds the nearest comment above it, even when other
    // declarations sharing that comment stand in between.
    const std::size_t comment_end = header.rfind("*/", at);
    const std::size_t comment_start = header.rfind("/*", comment_end);
    const std::size_t banner = header.rfind("/* ----", at);
    // The search starts after the two opening characters, so the star that opens the comment
    // cannot be taken for its end.
    const std::size_t banner_end = header.find("*/", banner + 2);
    return header.substr(banner, banner_end - banner) + "\n" +
           header.substr(comment_start, comment_end - comment_start);
}

// True when the number stands in the text as a number of its own (not as
// part of another number or of a decimal).
bool mentions(const std::string &text, int number) {
    const std::string digits = std::to_string(number);
    const auto is_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    // Moving on by one character after a rejected match keeps the search alive: for 1 in the text
    // 11, 1 the first two hits are parts of 11 and the third is accepted.
    for (std::size_t at = text.find(digits); at != std::string::npos;
         at = text.find(digits, at + 1)) {
        // A dot before the digits also rules a match out, so the 1 of 0.1 does not count as status
        // 1.
        const bool starts = at == 0 || !(is_digit(text[at - 1]) || text[at - 1] == '.');
        const std::size_t end = at + digits.size();
        const bool ends = end == text.size() || !is_digit(text[end]);
        if (starts && ends) return true;
    }
    return false;
}

TEST(Statuses, EveryFailureStatusIsReachableAndDocumented) {
    const std::string header = header_text();
    // Without this check an unreadable header would show up as a missing declaration of the first
    // function.
    ASSERT_FALSE(header.empty());
    // Not produced here: ephemeris status 3 and readeph's error 8, which
    // only running out of memory causes (they are documented likewise).
    for (const auto &c : cases()) {
        int got = -1;
        switch (c.where) {
        case Where::real_file: {
            // The guard lives only inside these braces, so its directory applies to this one call.
            InEphemerisDir here;
            got = c.call();
            break;
        }
        // Both start from an empty scratch directory. They differ only in that an own_file call
        // writes its file before asking for a place.
        case Where::no_file:
        case Where::own_file: {
            ScratchDir scratch;
            got = c.call();
            break;
        }
        }
        EXPECT_EQ(got, c.status) << c.function;
        const std::string doc = documentation(header, c.function);
        // A wrong status lets the remaining rows run, but a missing declaration ends the test, as
        // there is no text to search.
        ASSERT_FALSE(doc.empty()) << "no declaration of " << c.function;
        EXPECT_TRUE(mentions(doc, c.status))
            << "status " << c.status << " of " << c.function << " is not documented in:\n" << doc;
    }
}

}  // namespace
