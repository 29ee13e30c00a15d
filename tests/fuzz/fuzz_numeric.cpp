// SPDX-License-Identifier: MIT
// Numeric entry points with arbitrary doubles, NaN and infinities included:
// nothing may crash, trip a sanitizer or hang, and every call returns.
#include <cmath>
#include <cstdint>

#include "fuzz_input.h"
#include "talvex.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzInput in(data, size);
    const auto d = [&in] { return in.take<double>(); };

    short y, m, dd;
    double hour;
    cal_date(d(), &y, &m, &dd, &hour);
    (void)julian_date(in.take<short>(), in.take<short>(), in.take<short>(), d());

    cat_entry star{};
    make_cat_entry(in.text(8).c_str(), in.text(60).c_str(), in.take<int32_t>(), d(), d(), d(),
                   d(), d(), d(), &star);
    cat_entry moved{};
    transform_cat(in.take<short>(), d(), &star, d(), in.text(6).c_str(), &moved);
    transform_cat(3, d(), &moved, d(), "FZ", &moved);  // in place
    transform_hip(&star, &moved);

    site_info site{d(), d(), d(), d(), d()};
    double zd, az = 0.0, rar, decr;
    equ2hor(d(), d(), d(), d(), &site, d(), d(), in.take<short>(), &zd, &az, &rar, &decr);
    (void)refract(&site, in.take<short>(), d());

    double pos[3] = {d(), d(), d()}, vel[3] = {d(), d(), d()}, out[3];
    double ra, dec;
    (void)vector2radec(pos, &ra, &dec);
    (void)sun_field(pos, vel, out);
    (void)aberration(pos, vel, d(), out);

    // No ephemeris file in the current directory: the mean place fails
    // through the Earth state, after any argument reduction it makes.
    body earth{};
    earth.number = in.take<short>();
    double mra, mdec;
    (void)mean_star(d(), &earth, d(), d(), &mra, &mdec);
    return 0;
}
