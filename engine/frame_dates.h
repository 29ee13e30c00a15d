// SPDX-License-Identifier: MIT
// The first part of every frame the engine makes from an ephemeris object,
// whatever its model (frame.cpp, frame_model.cpp).
#ifndef TALVEX_ENGINE_FRAME_DATES_H
#define TALVEX_ENGINE_FRAME_DATES_H

#include "talvex_engine.h"

namespace talvex::detail {

// The dates (TT, TDB, UT1), the site kept, the inputs checked, and the
// Earth's barycentric and heliocentric state. Returns the frame's status so
// far (also in f.status).
short frame_dates_and_earth(const talvex_ephemeris *eph, double tt1, double tt2,
                            double delta_t_s, const site_info *site, talvex_frame &f);

}  // namespace talvex::detail

#endif
