// SPDX-License-Identifier: MIT
// Hostile calls of the engine's C functions: a NULL for each pointer, empty
// arrays that must not be read, the Earth seen from its own centre, and
// finite inputs so large that the arithmetic overflows. Each call fails
// with a status (and NaN outputs), never a crash, a read out of bounds or
// a status 0 beside a non-finite output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "real_ephemeris.h"
#include "talvex.h"
#include "talvex_engine.h"

namespace {

// TT minus UT1 in seconds, an ordinary value for the calls where delta_t is not the thing under
// test, so that a failure there has another cause.
constexpr double kDeltaT = 69.184;
// One site shared by all cases through its address. Its latitude of 48.8566 degrees also fixes the
// distance expected in the Earth test, so moving the site means working out that number again.
const site_info kSite{48.8566, 2.3522, 35.0, 10.0, 1010.0};

// The base fixture supplies eph_, the ephemeris handle the cases pass. Children forked by in_child
// inherit it, so no case opens an ephemeris of its own.
class HostileCalls : public talvex::testing::RealEphemerisTest {};

// True for an empty vector as well, so callers must size the outputs first; the ones here hold
// three values.
bool all_nan(const std::vector<double> &v) {
    for (double x : v)
        if (!std::isnan(x)) return false;
    return true;
}

// Like all_nan, this holds for an empty vector, so the length of v has to be right before the
// result means anything.
bool all_are(const std::vector<short> &v, short s) {
    for (short x : v)
        if (x != s) return false;
    return true;
}

// Runs a case in a child process, so that a crash is reported as that
// case's failure: "ok", "wrong result", or the signal that ended it.
std::string in_child(const std::function<bool()> &run) {
    // The child works on a copy of the parent's memory: whatever a case writes is lost with it,
    // and only the exit code comes back. A gtest expectation inside run would therefore go
    // unnoticed, which is why cases return a bool.
    const pid_t pid = ::fork();
    // The alarm ends a case that hangs after 30 seconds. _exit rather than exit keeps the child
    // from running the exit handlers and flushing the stdio buffers it inherited from the test
    // program.
    if (pid == 0) {
        ::alarm(30);
        ::_exit(run() ? 0 : 1);
    }
    int status = 0;
    // A failed fork is caught before waitpid, since waitpid(-1) would wait for any child at all.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return "no child";
    // This test comes before the exit code because WEXITSTATUS has a meaning only for a child that
    // exited by itself. A hang shows up here too, as the SIGALRM of the alarm above.
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    // Exit code 0 stands for run() returning true. Any other code, 1 included, gives "wrong
    // result".
    return WEXITSTATUS(status) == 0 ? "ok" : "wrong result";
}

// ---------------------------------------------------------------------------
// A NULL for each pointer argument.
// ---------------------------------------------------------------------------

// Valid arguments for three stars at three dates; a case clears one.
struct Call {
    // Members are initialised in the order they are declared: the vectors must stay above the
    // pointers taken from them, and out1 above the outputs copied from it.
    const talvex_ephemeris *eph;
    talvex_frame frame{};
    // Points into this same object, as the data pointers below do. A copied Call would still refer
    // to the buffers of the first one, so a Call is built in place and handed on by reference.
    const talvex_frame *frame_ptr = &frame;
    // Right ascensions are in hours and declinations in degrees. Each date is the sum of its two
    // parts, so the second one is 2461395.5 + 0.25.
    std::vector<double> ra{6.75, 18.6, 2.53}, dec{-16.7, 38.8, 89.26}, pm{1.0, -2.0, 3.0},
        par{0.379, 0.129, 0.0076}, tt1{2451545.0, 2461395.5, 2455000.25}, tt2{0.0, 0.25, 0.5},
        dt{kDeltaT, kDeltaT, kDeltaT};
    // Nine values hold the largest output used here, three position or velocity components for
    // each of three dates. The start value 0.0 is not NaN, so an output that the call leaves alone
    // is told from one it has filled.
    std::vector<double> out1 = std::vector<double>(9, 0.0), out2 = out1, out3 = out1, out4 = out1,
                        out5 = out1, out6 = out1;
    // Starts as 0, the success status, so a call that never writes its statuses cannot pass as
    // refused.
    std::vector<short> st = std::vector<short>(3, 0);
    // The calls are given these pointers, not the vectors. A case sets one to null while the
    // storage behind it stays intact and can still be inspected.
    const double *p_ra = ra.data(), *p_dec = dec.data(), *p_tt1 = tt1.data();
    double *o1 = out1.data(), *o2 = out2.data(), *o3 = out3.data(), *o4 = out4.data(),
           *o5 = out5.data(), *o6 = out6.data();
    short *p_st = st.data();
    const site_info *site = &kSite;
    const talvex_ephemeris *p_eph;

    explicit Call(const talvex_ephemeris *e) : eph(e), p_eph(e) {
        // Fills the frame for the calls that take one. It runs in the child, once for each case,
        // because the Call itself is built there.
        talvex_frame_init(e, 2461395.5, 0.0, kDeltaT, &kSite, &frame);
    }

    // Every status the call was given is TALVEX_BAD_ARGUMENT, and every
    // output it was given is NaN in its first n values.
    bool refused(std::size_t n_out) const {
        // The pointer only tells whether the output was given; the values are read from the vector
        // that owns them. A null pointer counts as satisfied, as there was nowhere to write.
        auto nan_head = [n_out](const double *o, const std::vector<double> &v) {
            if (o == nullptr) return true;
            for (std::size_t k = 0; k < n_out; ++k)
                if (!std::isnan(v[k])) return false;
            return true;
        };
        // With the status array itself null, only the NaN outputs can show the refusal. With one
        // output null, the other outputs and all three statuses must still be filled.
        return (p_st == nullptr || all_are(st, TALVEX_BAD_ARGUMENT)) && nan_head(o1, out1) &&
               nan_head(o2, out2) && nan_head(o3, out3) && nan_head(o4, out4) &&
               nan_head(o5, out5) && nan_head(o6, out6);
    }
};

using Clear = std::function<void(Call &)>;
using Run = std::function<bool(Call &)>;

// Nulling the outputs a call does not take makes refused() skip them; otherwise their untouched
// zeros would count as a failure. The same step opens the other runners that take fewer than six
// outputs.
bool star_places(Call &c) {
    c.o3 = c.o4 = c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_star_places(c.frame_ptr, TALVEX_TOPOCENTRIC, 3, c.p_ra, c.p_dec, nullptr, nullptr,
                       c.par.data(), nullptr, c.o1, c.o2, c.p_st, 1);
    return c.refused(3);
}
// One pm array serves for both components of the proper motion, since its values do not matter to
// a call that has to be refused.
bool catalog_places(Call &c) {
    c.o3 = c.o4 = c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_catalog_places(c.frame_ptr, TALVEX_APPARENT, 3, TALVEX_MODERN_UNITS,
                          TALVEX_NAN_IS_ZERO, 2457389.0, c.p_ra, c.p_dec, c.pm.data(),
                          c.pm.data(), c.par.data(), nullptr, c.o1, c.o2, c.p_st, 1);
    return c.refused(3);
}
// The one runner that uses all six outputs, so nothing is set to null beforehand. It takes neither
// a frame nor an ephemeris, hence no such cases for it in the table.
bool catalog_to_j2000(Call &c) {
    talvex_catalog_to_j2000(3, TALVEX_MODERN_UNITS, TALVEX_NAN_IS_ZERO, 2457389.0, c.p_ra,
                            c.p_dec, c.pm.data(), c.pm.data(), c.par.data(), nullptr, c.o1, c.o2,
                            c.o3, c.o4, c.o5, c.o6, c.p_st, 1);
    return c.refused(3);
}
// The star is passed as plain numbers and only the dates are arrays, so there is no ra or dec
// pointer to clear. The topocentric place is what makes the site necessary.
bool star_places_at(Call &c) {
    c.o3 = c.o4 = c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_star_places_at(c.p_eph, TALVEX_TOPOCENTRIC, 3, c.p_tt1, c.tt2.data(), c.dt.data(),
                          c.site, 6.75, -16.7, 0.0, 0.0, 0.379, 0.0, c.o1, c.o2, c.p_st, 1);
    return c.refused(3);
}
// Star k goes with date k, so three stars at three dates give three results and not nine.
bool star_places_pairs(Call &c) {
    c.o3 = c.o4 = c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_star_places_pairs(c.p_eph, TALVEX_TOPOCENTRIC, 3, c.p_tt1, c.tt2.data(), c.dt.data(),
                             c.site, c.p_ra, c.p_dec, nullptr, nullptr, c.par.data(), nullptr,
                             c.o1, c.o2, c.p_st, 1);
    return c.refused(3);
}
// The third output is the distance, and it must turn to NaN along with the two angles.
bool body_places(Call &c) {
    c.o4 = c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_body_places(c.p_eph, 4, TALVEX_TOPOCENTRIC, 3, c.p_tt1, c.tt2.data(), c.dt.data(),
                       c.site, c.o1, c.o2, c.o3, c.p_st, 1);
    return c.refused(3);
}
// Three places with three dates are taken in pairs, giving three values in each of four outputs:
// zenith distance, azimuth, and a right ascension and declination.
bool horizon(Call &c) {
    c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_horizon(3, c.p_ra, c.p_dec, 3, c.p_tt1, c.tt2.data(), c.dt.data(), nullptr, nullptr,
                   c.site, 1, c.o1, c.o2, c.o3, c.o4, c.p_st, 1);
    return c.refused(3);
}
// Position and velocity have three components per date, so nine values must be NaN here, against
// three in the other runners.
bool states(Call &c) {
    c.o3 = c.o4 = c.o5 = c.o6 = nullptr;  // outputs this call does not take
    talvex_states(c.p_eph, 4, TALVEX_SSB, 3, c.p_tt1, c.tt2.data(), c.o1, c.o2, c.p_st, 1);
    return c.refused(9);
}

struct NullCase {
    // Appended to the expectation, as it is the only thing that tells which row of the table
    // failed.
    const char *what;
    Run run;
    Clear clear;
};

TEST_F(HostileCalls, EveryNullPointerFailsTheCall) {
    // Each of these clears a member of Call, whatever the function under test calls it: tt1 is the
    // tdb1 of talvex_states, and out1 is the zenith distance of talvex_horizon or the position of
    // talvex_states.
    const Clear frame = [](Call &c) { c.frame_ptr = nullptr; };
    const Clear eph = [](Call &c) { c.p_eph = nullptr; };
    const Clear ra = [](Call &c) { c.p_ra = nullptr; };
    const Clear dec = [](Call &c) { c.p_dec = nullptr; };
    const Clear tt1 = [](Call &c) { c.p_tt1 = nullptr; };
    const Clear site = [](Call &c) { c.site = nullptr; };
    const Clear out1 = [](Call &c) { c.o1 = nullptr; };
    const Clear out2 = [](Call &c) { c.o2 = nullptr; };
    const Clear out3 = [](Call &c) { c.o3 = nullptr; };
    const Clear out4 = [](Call &c) { c.o4 = nullptr; };
    const Clear out5 = [](Call &c) { c.o5 = nullptr; };
    const Clear out6 = [](Call &c) { c.o6 = nullptr; };
    const Clear status = [](Call &c) { c.p_st = nullptr; };
    // A row pairs a runner with a pointer that this runner passes on. Clearing one it does not
    // pass would leave a valid call, which succeeds and so fails the row.
    const NullCase cases[] = {
        {"star_places frame", star_places, frame},
        {"star_places ra", star_places, ra},
        {"star_places dec", star_places, dec},
        {"star_places ra out", star_places, out1},
        {"star_places dec out", star_places, out2},
        {"star_places status", star_places, status},
        {"catalog_places frame", catalog_places, frame},
        {"catalog_places ra", catalog_places, ra},
        {"catalog_places dec", catalog_places, dec},
        {"catalog_places ra out", catalog_places, out1},
        {"catalog_places dec out", catalog_places, out2},
        {"catalog_places status", catalog_places, status},
        {"catalog_to_j2000 ra", catalog_to_j2000, ra},
        {"catalog_to_j2000 dec", catalog_to_j2000, dec},
        {"catalog_to_j2000 ra out", catalog_to_j2000, out1},
        {"catalog_to_j2000 dec out", catalog_to_j2000, out2},
        {"catalog_to_j2000 pm ra out", catalog_to_j2000, out3},
        {"catalog_to_j2000 pm dec out", catalog_to_j2000, out4},
        {"catalog_to_j2000 parallax out", catalog_to_j2000, out5},
        {"catalog_to_j2000 rv out", catalog_to_j2000, out6},
        {"star_places_at ephemeris", star_places_at, eph},
        {"star_places_at tt1", star_places_at, tt1},
        {"star_places_at site", star_places_at, site},
        {"star_places_at ra out", star_places_at, out1},
        {"star_places_at dec out", star_places_at, out2},
        {"star_places_at status", star_places_at, status},
        {"star_places_pairs ephemeris", star_places_pairs, eph},
        {"star_places_pairs tt1", star_places_pairs, tt1},
        {"star_places_pairs site", star_places_pairs, site},
        {"star_places_pairs ra", star_places_pairs, ra},
        {"star_places_pairs dec", star_places_pairs, dec},
        {"star_places_pairs ra out", star_places_pairs, out1},
        {"star_places_pairs dec out", star_places_pairs, out2},
        {"star_places_pairs status", star_places_pairs, status},
        {"body_places ephemeris", body_places, eph},
        {"body_places tt1", body_places, tt1},
        {"body_places site", body_places, site},
        {"body_places ra out", body_places, out1},
        {"body_places dec out", body_places, out2},
        {"body_places status", body_places, status},
        {"horizon ra", horizon, ra},
        {"horizon dec", horizon, dec},
        {"horizon tt1", horizon, tt1},
        {"horizon site", horizon, site},
        {"horizon zd out", horizon, out1},
        {"horizon az out", horizon, out2},
        {"horizon status", horizon, status},
        {"states ephemeris", states, eph},
        {"states tdb1", states, tt1},
        {"states pos out", states, out1},
        {"states vel out", states, out2},
        {"states status", states, status},
    };
    // Every row gets a fresh Call in its own child, so one crash neither stops the rows after it
    // nor leaves altered buffers behind.
    for (const NullCase &c : cases) {
        EXPECT_EQ(in_child([&] {
                      Call call(eph_);
                      // The pointer has to be cleared before the run, because the runner reads the
                      // pointers of the Call at the moment it makes the call.
                      c.clear(call);
                      return c.run(call);
                  }),
                  "ok")
            << c.what;
    }
    // The frame's own function: no frame to write, or no ephemeris to read.
    EXPECT_EQ(in_child([&] {
                  return talvex_frame_init(eph_, 2461395.5, 0.0, kDeltaT, nullptr, nullptr) ==
                         TALVEX_BAD_ARGUMENT;
              }),
              "ok");
    EXPECT_EQ(in_child([&] {
                  // Left without initial values on purpose: the status read afterwards has to come
                  // from the call, which must mark the frame as unusable even though it was given
                  // no ephemeris.
                  talvex_frame f;
                  return talvex_frame_init(nullptr, 2461395.5, 0.0, kDeltaT, &kSite, &f) ==
                             TALVEX_BAD_ARGUMENT &&
                         f.status == TALVEX_BAD_ARGUMENT;
              }),
              "ok");
    // The ephemeris object's own calls: a state with no object or nowhere to
    // write it, a description of no object, a constant read into nothing.
    double pos[3] = {1.0, 2.0, 3.0}, vel[3] = {4.0, 5.0, 6.0}, value = 7.0;
    const struct {
        const char *what;
        std::function<bool()> call;
    } object_cases[] = {
        {"state ephemeris", [&] {
             return talvex_state(nullptr, 2461395.5, 0.0, 4, TALVEX_SSB, pos, vel) ==
                        TALVEX_BAD_ARGUMENT && pos[0] == 1.0 && vel[0] == 4.0;
         }},
        {"state pos out", [&] {
             return talvex_state(eph_, 2461395.5, 0.0, 4, TALVEX_SSB, nullptr, vel) ==
                        TALVEX_BAD_ARGUMENT && vel[0] == 4.0;
         }},
        {"state vel out", [&] {
             return talvex_state(eph_, 2461395.5, 0.0, 4, TALVEX_SSB, pos, nullptr) ==
                        TALVEX_BAD_ARGUMENT && pos[0] == 1.0;
         }},
        {"describe ephemeris", [&] {
             talvex_ephemeris_info info;
             // A nonzero start value, so that the 0 expected below proves that the call cleared
             // the description and did not merely return.
             info.denum = 440;
             talvex_ephemeris_describe(nullptr, &info);
             return info.denum == 0 && info.record_count == 0;
         }},
        {"describe info", [&] {
             // There is no result to look at; coming back without a signal is the whole test.
             talvex_ephemeris_describe(eph_, nullptr);
             return true;
         }},
        {"constant ephemeris", [&] {
             // Failure is status 1 here, not TALVEX_BAD_ARGUMENT, and the value must keep its
             // marker.
             return talvex_ephemeris_constant(nullptr, "AU", &value) == 1 && value == 7.0;
         }},
        {"constant value", [&] { return talvex_ephemeris_constant(eph_, "AU", nullptr) == 1; }},
        {"open out", [&] {
             char message[64];
             return talvex_ephemeris_open("JPLEPH", nullptr, message, sizeof message) == 1;
         }},
    };
    for (const auto &c : object_cases) EXPECT_EQ(in_child([&] { return c.call(); }), "ok") << c.what;
}

// ---------------------------------------------------------------------------
// Empty arrays are not read: every pointer of a call with no element points
// at a page that may not be touched.
// ---------------------------------------------------------------------------

TEST_F(HostileCalls, EmptyCallsTouchNoArray) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // PROT_NONE forbids both reading and writing, so a single access raises a signal, which
    // in_child reports as "killed by". A null pointer would not do, as it could be refused before
    // the count is looked at.
    void *guard = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    double *d = static_cast<double *>(guard);
    short *s = static_cast<short *>(guard);
    talvex_frame frame;
    // Made once in the parent; the children see it through the copied memory. It has to be valid,
    // or the frame calls could return early without reaching their arrays.
    ASSERT_EQ(talvex_frame_init(eph_, 2461395.5, 0.0, kDeltaT, &kSite, &frame), 0);
    const struct {
        const char *what;
        std::function<void()> call;
    } cases[] = {
        {"horizon at one date", [&] {
             // The site is a single struct and not an array, so it stays a real one while all the
             // arrays point at the guard page.
             talvex_horizon(0, d, d, 0, d, d, d, d, d, &kSite, 1, d, d, d, d, s, 0);
         }},
        {"horizon, one date for no place", [&] {
             // One date is present but no place needs it, so even the date arrays, which do have
             // an element by their count, must stay unread.
             talvex_horizon(0, d, d, 1, d, d, d, d, d, &kSite, 1, d, d, d, d, s, 0);
         }},
        {"star_places", [&] {
             talvex_star_places(&frame, TALVEX_APPARENT, 0, d, d, d, d, d, d, d, d, s, 0);
         }},
        {"catalog_places", [&] {
             talvex_catalog_places(&frame, TALVEX_APPARENT, 0, TALVEX_MODERN_UNITS,
                                   TALVEX_NAN_FAILS, 2457389.0, d, d, d, d, d, d, d, d, s, 0);
         }},
        {"catalog_to_j2000", [&] {
             talvex_catalog_to_j2000(0, TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS, 2457389.0, d, d, d,
                                     d, d, d, d, d, d, d, d, d, s, 0);
         }},
        {"star_places_at", [&] {
             talvex_star_places_at(eph_, TALVEX_APPARENT, 0, d, d, d, nullptr, 1.0, 2.0, 0.0, 0.0,
                                   0.0, 0.0, d, d, s, 0);
         }},
        {"star_places_pairs", [&] {
             talvex_star_places_pairs(eph_, TALVEX_APPARENT, 0, d, d, d, nullptr, d, d, d, d, d,
                                      d, d, d, s, 0);
         }},
        {"body_places", [&] {
             talvex_body_places(eph_, 4, TALVEX_APPARENT, 0, d, d, d, nullptr, d, d, d, s, 0);
         }},
        {"states", [&] { talvex_states(eph_, 4, TALVEX_SSB, 0, d, d, d, d, s, 0); }},
    };
    for (const auto &c : cases)
        EXPECT_EQ(in_child([&] {
                      // The statuses cannot be checked, as there is no element to hold one.
                      // Returning at all is the success.
                      c.call();
                      return true;
                  }),
                  "ok")
            << c.what;
    ::munmap(guard, static_cast<std::size_t>(page));
}

// ---------------------------------------------------------------------------
// The Earth seen from its own centre.
// ---------------------------------------------------------------------------

TEST_F(HostileCalls, TheEarthFromItsCentreIsNotABody) {
    const double tt1[] = {2451545.0, 2461395.5, 2455000.25};
    // These places are seen from the Earth's centre, so the Earth has no direction there. Giving a
    // site must not change that, which is why each place is tried with and without one.
    for (int place : {TALVEX_ASTROMETRIC, TALVEX_VIRTUAL, TALVEX_APPARENT}) {
        for (const site_info *site : {static_cast<const site_info *>(nullptr), &kSite}) {
            // Zeros to start with, so NaN can only come from the call.
            std::vector<double> ra(3, 0.0), dec(3, 0.0), dist(3, 0.0);
            std::vector<short> st(3, 0);
            talvex_body_places(eph_, 3, place, 3, tt1, nullptr, nullptr, site, ra.data(),
                               dec.data(), dist.data(), st.data(), 0);
            EXPECT_TRUE(all_are(st, 11)) << "place " << place;
            EXPECT_TRUE(all_nan(ra) && all_nan(dec) && all_nan(dist)) << "place " << place;
        }
    }
    // From a site on it, the Earth's centre lies one Earth radius below.
    for (int place : {TALVEX_LOCAL, TALVEX_TOPOCENTRIC}) {
        std::vector<double> ra(3), dec(3), dist(3);
        // Starts at 1, so the 0 expected below must have been written by the call.
        std::vector<short> st(3, 1);
        talvex_body_places(eph_, 3, place, 3, tt1, nullptr, nullptr, &kSite, ra.data(),
                           dec.data(), dist.data(), st.data(), 0);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(st[k], 0);
            // KMAU turns astronomical units into kilometres. With an equatorial radius of 6378.1
            // km and a polar one of 6356.8 km, the radius at latitude 48.86 is about 6378.1 - 21.4
            // * sin²(48.86°) = 6378.1 - 12.1 = 6366.0 km; the site's height of 35 m hardly counts
            // against the margin of 10 km.
            EXPECT_NEAR(dist[k] * KMAU, 6366.0, 10.0);
        }
    }
}

// ---------------------------------------------------------------------------
// Finite inputs whose squares overflow, and dates far beyond any ephemeris.
// ---------------------------------------------------------------------------

struct StarCase {
    // The rows below fill the fields by position. As an example, a parallax of 1e-150" means 1e150
    // parsecs or about 2.1e155 AU, whose square of 4e310 is beyond the largest double, 1.8e308.
    const char *what;
    double ra, dec, pm_ra, pm_dec, parallax, rv;
};

// Catalog units (talvex_star_places). A parallax below 1.5e-149" puts the
// star beyond 1.3e154 AU, where the squares of its coordinates overflow.
const StarCase kOverflowingStars[] = {
    {"parallax 1e-150\"", 6.0, 20.0, 0.0, 0.0, 1e-150, 0.0},
    {"parallax 1e-160\"", 6.0, 20.0, 0.0, 0.0, 1e-160, 0.0},
    {"parallax 1e-300\"", 6.0, 20.0, 0.0, 0.0, 1e-300, 0.0},
    {"parallax 5e-324\"", 6.0, 20.0, 0.0, 0.0, 5e-324, 0.0},
    {"pm dec 1e200", 6.0, 20.0, 0.0, 1e200, 0.1, 0.0},
    {"pm ra 1e200", 6.0, 20.0, 1e200, 0.0, 0.1, 0.0},
    {"pm dec -1e300", 6.0, 20.0, 0.0, -1e300, 0.1, 0.0},
    {"rv 1e300", 6.0, 20.0, 0.0, 0.0, 0.1, 1e300},
};

TEST_F(HostileCalls, StarsWhoseVectorsOverflowFail) {
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2461395.5, 0.0, kDeltaT, &kSite, &f), 0);
    // One more than the table, for the sound star that is appended last.
    const std::size_t n = std::size(kOverflowingStars) + 1;
    std::vector<double> ra, dec, pmr, pmd, par, rv;
    for (const StarCase &s : kOverflowingStars) {
        ra.push_back(s.ra);
        dec.push_back(s.dec);
        pmr.push_back(s.pm_ra);
        pmd.push_back(s.pm_dec);
        par.push_back(s.parallax);
        rv.push_back(s.rv);
    }
    // A sound star in the same batch is computed.
    ra.push_back(6.0);
    dec.push_back(20.0);
    pmr.push_back(0.0);
    pmd.push_back(0.0);
    // Tiny but still within range: 1e-140" is about 2.1e145 AU, and its square of 4e290 is a
    // finite double. It shows that a small parallax alone is no reason to fail.
    par.push_back(1e-140);
    rv.push_back(0.0);
    // Walks through the places by number, so it relies on their constants being consecutive from
    // TALVEX_ASTROMETRIC to TALVEX_TOPOCENTRIC.
    for (int place = TALVEX_ASTROMETRIC; place <= TALVEX_TOPOCENTRIC; ++place) {
        std::vector<double> ra_out(n), dec_out(n);
        std::vector<short> st(n);
        talvex_star_places(&f, place, n, ra.data(), dec.data(), pmr.data(), pmd.data(),
                           par.data(), rv.data(), ra_out.data(), dec_out.data(), st.data(), 1);
        // Stops before the last element, the sound star, which is checked by itself below.
        for (std::size_t k = 0; k + 1 < n; ++k) {
            EXPECT_EQ(st[k], TALVEX_BAD_INPUT) << kOverflowingStars[k].what << " place " << place;
            EXPECT_TRUE(std::isnan(ra_out[k]) && std::isnan(dec_out[k]))
                << kOverflowingStars[k].what;
        }
        EXPECT_EQ(st[n - 1], 0);
        // The margin suits a star at 6 hours, where precession hardly moves the declination. At 0
        // hours the 27 years since J2000 would shift it by about 27 * 20" = 540" or 0.15 degrees,
        // more than the 0.1 allowed.
        EXPECT_NEAR(dec_out[n - 1], 20.0, 0.1) << "place " << place;
        // One star at many dates goes the same way.
        for (std::size_t k = 0; k + 1 < n; ++k) {
            const double tt1[] = {2451545.0, 2461395.5};
            double r[2], d[2];
            short s[2];
            // The star is the same for both dates, so both must fail; a fault in the star may not
            // be reported for the first date only.
            talvex_star_places_at(eph_, place, 2, tt1, nullptr, nullptr, &kSite, ra[k], dec[k],
                                  pmr[k], pmd[k], par[k], rv[k], r, d, s, 1);
            EXPECT_TRUE(s[0] == TALVEX_BAD_INPUT && s[1] == TALVEX_BAD_INPUT)
                << kOverflowingStars[k].what << " place " << place;
        }
    }
}

// Modern units at another epoch (talvex_catalog_to_j2000 and
// talvex_catalog_places): the same limits, and an epoch of 1e300.
TEST_F(HostileCalls, CatalogsWhoseMotionOverflowsFail) {
    // Parallaxes are in mas here, a thousandth of the unit in the table above. The 1.4e-146 mas
    // row is 1.4e-149", just past the limit: about 1.47e154 AU, with a square of 2.2e308.
    const struct {
        const char *what;
        double epoch, pm, parallax_mas;
    } cases[] = {
        {"epoch 1e300", 1e300, 10.0, 10.0},
        {"epoch -1e300", -1e300, 10.0, 10.0},
        {"epoch 1e300, no parallax", 1e300, 10.0, 0.0},
        {"parallax 1.4e-146 mas at J2016", 2457389.0, 0.0, 1.4e-146},
        {"pm 1e200 mas/yr at J2016", 2457389.0, 1e200, 10.0},
        {"pm 1e200 mas/yr at J2000", 2451545.0, 1e200, 10.0},
        {"parallax 1e-200 mas at J2000", 2451545.0, 0.0, 1e-200},
    };
    talvex_frame f;
    ASSERT_EQ(talvex_frame_init(eph_, 2461395.5, 0.0, kDeltaT, nullptr, &f), 0);
    for (const auto &c : cases) {
        // In modern units the right ascension is in degrees, so 90.0 is the same direction as the
        // 6.0 hours of the stars above.
        const double ra = 90.0, dec = 20.0, rv = 0.0;
        double ra_out = 0.0, dec_out = 0.0;
        short status = 0;
        talvex_catalog_places(&f, TALVEX_APPARENT, 1, TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS,
                              c.epoch, &ra, &dec, &c.pm, &c.pm, &c.parallax_mas, &rv, &ra_out,
                              &dec_out, &status, 1);
        EXPECT_EQ(status, TALVEX_BAD_INPUT) << c.what << ": " << ra_out << " " << dec_out;
        EXPECT_TRUE(std::isnan(ra_out) && std::isnan(dec_out)) << c.what;
        // The move to J2000.0 alone fails at a moved epoch; at J2000.0
        // itself the fields are only converted (the places above fail).
        if (c.epoch == 2451545.0) continue;
        double out[6];
        talvex_catalog_to_j2000(1, TALVEX_MODERN_UNITS, TALVEX_NAN_FAILS, c.epoch, &ra, &dec,
                                &c.pm, &c.pm, &c.parallax_mas, &rv, &out[0], &out[1], &out[2],
                                &out[3], &out[4], &out[5], &status, 1);
        EXPECT_EQ(status, TALVEX_BAD_INPUT) << c.what << ": dec " << out[1];
        EXPECT_TRUE(std::isnan(out[0]) && std::isnan(out[1])) << c.what;
    }
}

// Finite dates and delta_t far beyond any model: a failure status, never
// status 0 beside NaN or an azimuth of 0.
TEST_F(HostileCalls, HugeDatesAndDeltaTFail) {
    const double ra[] = {5.5, 12.0}, dec[] = {20.0, -10.0};
    const struct {
        const char *what;
        double tt1, delta_t;
    } cases[] = {
        {"tt 1e300", 1e300, kDeltaT},
        {"tt -1e300", -1e300, kDeltaT},
        {"delta_t 1e300", 2461395.5, 1e300},
        {"delta_t -1e300", 2461395.5, -1e300},
    };
    for (const auto &c : cases) {
        // One date shared by both places, then one date for each place. Both forms must reject the
        // input, and with the shared date the failure has to reach every place.
        for (std::size_t m : {std::size_t{1}, std::size_t{2}}) {
            const double tt1[] = {c.tt1, c.tt1}, dt[] = {c.delta_t, c.delta_t};
            double zd[2], az[2], rar[2], decr[2];
            short st[2] = {0, 0};
            talvex_horizon(2, ra, dec, m, tt1, nullptr, dt, nullptr, nullptr, &kSite, 1, zd, az,
                           rar, decr, st, 1);
            for (int k = 0; k < 2; ++k) {
                // The horizon call must name the input as bad, whereas the frame, star and body
                // calls below may fail with any nonzero status.
                EXPECT_EQ(st[k], TALVEX_BAD_INPUT) << c.what << " m " << m << ": zd " << zd[k]
                                                   << " az " << az[k];
                EXPECT_TRUE(std::isnan(zd[k]) && std::isnan(az[k])) << c.what;
            }
        }
        // Frames, stars and bodies at such a date or delta_t.
        talvex_frame f;
        // The same row gives either a huge date with a normal delta_t or a normal date with a huge
        // delta_t, so both arguments are tried on the frame, and then on a star and a body.
        EXPECT_NE(talvex_frame_init(eph_, c.tt1, 0.0, c.delta_t, &kSite, &f), 0) << c.what;
        const double tt1[] = {c.tt1};
        const double dt[] = {c.delta_t};
        double r, d, dist;
        short s = 0;
        talvex_star_places_at(eph_, TALVEX_TOPOCENTRIC, 1, tt1, nullptr, dt, &kSite, 6.0, 20.0,
                              0.0, 0.0, 0.1, 0.0, &r, &d, &s, 1);
        EXPECT_NE(s, 0) << c.what;
        EXPECT_TRUE(std::isnan(r) && std::isnan(d)) << c.what;
        // The distance is checked along with the angles: it too must be NaN and not a finite
        // number left beside a failure.
        talvex_body_places(eph_, 11, TALVEX_TOPOCENTRIC, 1, tt1, nullptr, dt, &kSite, &r, &d,
                           &dist, &s, 1);
        EXPECT_NE(s, 0) << c.what;
        EXPECT_TRUE(std::isnan(r) && std::isnan(d) && std::isnan(dist)) << c.what;
    }
}

}  // namespace
