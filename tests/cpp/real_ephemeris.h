// SPDX-License-Identifier: MIT
// The real DE405 file for end-to-end tests: the directory named by
// TALVEX_EPHEMERIS_DIR (default build/data) made the current directory for
// the lifetime of a scope, since the library opens "JPLEPH" there.
#ifndef TALVEX_TESTS_REAL_EPHEMERIS_H
#define TALVEX_TESTS_REAL_EPHEMERIS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "talvex_engine.h"

namespace talvex::testing {

inline std::filesystem::path real_ephemeris_dir() {
    const char *dir = std::getenv("TALVEX_EPHEMERIS_DIR");
    return std::filesystem::absolute(dir != nullptr && *dir != '\0' ? dir : "build/data");
}

// Makes the real ephemeris directory current; restores the previous one.
class InEphemerisDir {
public:
    InEphemerisDir() : previous_(std::filesystem::current_path()) {
        const auto dir = real_ephemeris_dir();
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / "JPLEPH"))
            << "no ephemeris file at " << (dir / "JPLEPH").string()
            << ": run the ephemeris_file test first";
        std::filesystem::current_path(dir);
    }
    ~InEphemerisDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    InEphemerisDir(const InEphemerisDir &) = delete;
    InEphemerisDir &operator=(const InEphemerisDir &) = delete;

private:
    std::filesystem::path previous_;
};

// A suite of engine tests on the real DE405 file, opened once for the suite
// (eph_) and closed after it.
class RealEphemerisTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string path = (real_ephemeris_dir() / "JPLEPH").string();
        char message[256];
        ASSERT_EQ(talvex_ephemeris_open(path.c_str(), &eph_, message, sizeof message), 0)
            << message;
    }
    static void TearDownTestSuite() {
        talvex_ephemeris_close(eph_);
        eph_ = nullptr;
    }
    static inline talvex_ephemeris *eph_ = nullptr;
};

}  // namespace talvex::testing

#endif
