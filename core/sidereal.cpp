// SPDX-License-Identifier: MIT
// Greenwich sidereal time, the observer's geocentric position and velocity,
// and the rotations of the chain from the Earth-fixed frame to the J2000.0
// frame (pnsw, which takes nutation from the classical Earth tilt, is in
// classical/earth_tilt.cpp).
#include <cmath>

#include "angles.h"
#include "constants.h"
#include "orientation.h"
#include "talvex.h"

namespace k = talvex::detail;

extern "C" {

// IAU 1982 Greenwich mean sidereal time, seconds of time, with the Earth's
// daily turn (86400 s x 36525 per century) kept as a linear term of its own
// so the two parts of the date are each scaled exactly once.  67310.54841 s
// is 24110.54841 s plus half a day, because Julian dates begin at noon.
void sidereal_time(double jd_high, double jd_low, double ee, double *gst) {
    const double th = (jd_high - k::kT0) / 36525.0;
    const double tl = jd_low / 36525.0;
    const double t = th + tl;
    const double t2 = t * t;
    const double t3 = t2 * t;

    const double st_sec = ee - 6.2e-6 * t3 + 0.093104 * t2 + 67310.54841 +
                          8640184.812866 * tl + 3155760000.0 * tl +
                          8640184.812866 * th + 3155760000.0 * th;

    *gst = talvex::detail::hours_in_day(st_sec / 3600.0);
}

// Observer on the reference spheroid (equatorial radius EARTHRAD,
// flattening F), rotating at OMEGA.
void terra(const site_info *location, double st, double pos[3],
           double vel[3]) {
    const double df2 = (1.0 - k::kEarthFlattening) * (1.0 - k::kEarthFlattening);
    const double phi = location->latitude * k::kRadPerDeg;
    const double sinphi = std::sin(phi), cosphi = std::cos(phi);
    const double c = 1.0 / std::sqrt(cosphi * cosphi + df2 * sinphi * sinphi);
    const double s = df2 * c;
    const double ht_km = location->height / 1000.0;
    const double ach_km = k::kEarthRadiusKm * c + ht_km;
    const double ash_km = k::kEarthRadiusKm * s + ht_km;

    // Local sidereal angle.
    const double stlocl = (15.0 * st + location->longitude) * k::kRadPerDeg;
    const double sinst = std::sin(stlocl), cosst = std::cos(stlocl);

    const double pos_km[3] = {ach_km * cosphi * cosst, ach_km * cosphi * sinst,
                              ash_km * sinphi};
    const double vel_kms[3] = {-k::kEarthRotationRadPerS * ach_km * cosphi * sinst,
                               k::kEarthRotationRadPerS * ach_km * cosphi * cosst, 0.0};
    for (int j = 0; j < 3; ++j) {
        pos[j] = pos_km[j] / k::kKmPerAu;
        vel[j] = vel_kms[j] / k::kKmPerAu * 86400.0;
    }
}

void spin(double st, const double pos1[3], double pos2[3]) {
    const double theta = st * 15.0 * k::kRadPerDeg;
    const double ct = std::cos(theta), s = std::sin(theta);
    const double x = pos1[0], y = pos1[1], z = pos1[2];
    pos2[0] = ct * x - s * y;
    pos2[1] = s * x + ct * y;
    pos2[2] = z;
}

// Small-angle rotation from the terrestrial to the celestial pole.
void wobble(double x, double y, const double pos1[3], double pos2[3]) {
    const double xp = x / k::kArcsecPerRad;
    const double yp = y / k::kArcsecPerRad;
    const double x1 = pos1[0], y1 = pos1[1], z1 = pos1[2];
    pos2[0] = x1 - xp * z1;
    pos2[1] = y1 + yp * z1;
    pos2[2] = xp * x1 - yp * y1 + z1;
}

}  // extern "C"

namespace talvex::detail {

void earth_fixed_to_true(double gast, double x, double y, const double vece[3], double vecs[3]) {
    double v1[3];
    if (x == 0.0 && y == 0.0) {
        v1[0] = vece[0]; v1[1] = vece[1]; v1[2] = vece[2];
    } else {
        wobble(x, y, vece, v1);
    }

    double v2[3];
    if (gast == 0.0) {
        v2[0] = v1[0]; v2[1] = v1[1]; v2[2] = v1[2];
    } else {
        spin(gast, v1, v2);
    }
    vecs[0] = v2[0]; vecs[1] = v2[1]; vecs[2] = v2[2];
}

}  // namespace talvex::detail
