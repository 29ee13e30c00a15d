// SPDX-License-Identifier: MIT
// Zenith distance and azimuth for an observer at a given sidereal time,
// with optional atmospheric refraction (equ2hor, which takes the sidereal
// time from the classical Earth tilt, is in classical/earth_tilt.cpp).
#include <cmath>

#include "angles.h"
#include "constants.h"
#include "orientation.h"
#include "talvex.h"

namespace talvex::detail {

void horizon_at(double gast_h, double x, double y, const site_info *location, double ra,
                double dec, short ref_option, double *zd, double *az, double *rar,
                double *decr) {
    double ra_out_h = ra;
    double dec_out_deg = dec;

    const double phi = location->latitude * kRadPerDeg;
    const double lam = location->longitude * kRadPerDeg;
    const double sinlat = std::sin(phi), coslat = std::cos(phi);
    const double sinlon = std::sin(lam), coslon = std::cos(lam);
    const double sindc = std::sin(dec * kRadPerDeg), cosdc = std::cos(dec * kRadPerDeg);
    const double alpha = ra * 15.0 * kRadPerDeg;
    const double sinra = std::sin(alpha), cosra = std::cos(alpha);

    // Local zenith, north and west, Earth-fixed, then carried by polar motion
    // and the Earth's rotation onto the true equator and equinox of date.
    const double uze[3] = {coslat * coslon, coslat * sinlon, sinlat};
    const double une[3] = {-sinlat * coslon, -sinlat * sinlon, coslat};
    const double uwe[3] = {sinlon, -coslon, 0.0};
    double uz[3], un[3], uw[3];
    earth_fixed_to_true(gast_h, x, y, uze, uz);
    earth_fixed_to_true(gast_h, x, y, une, un);
    earth_fixed_to_true(gast_h, x, y, uwe, uw);

    const double p[3] = {cosdc * cosra, cosdc * sinra, sindc};
    const double pz = p[0] * uz[0] + p[1] * uz[1] + p[2] * uz[2];
    const double pn = p[0] * un[0] + p[1] * un[1] + p[2] * un[2];
    const double pw = p[0] * uw[0] + p[1] * uw[1] + p[2] * uw[2];

    // At the zenith or nadir there is no azimuth: the caller's value stays.
    const double proj = std::sqrt(pn * pn + pw * pw);
    double az_deg = *az;
    if (proj > 0.0) az_deg = -std::atan2(pw, pn) * kDegPerRad;
    az_deg = degrees_in_circle(az_deg);

    const double zd0 = std::atan2(proj, pz) * kDegPerRad;
    double zd_deg = zd0;

    if (ref_option != 0) {
        // Refraction depends on the observed (refracted) zenith distance:
        // iterate until it settles.  Non-physical site atmospheres can make
        // the iterates alternate, so the rounds are bounded and the last
        // value is kept.
        double refr = 0.0;
        double z1;
        int rounds = 0;
        do {
            z1 = zd_deg;
            refr = refract(location, ref_option, z1);
            zd_deg = zd0 - refr;
            ++rounds;
        } while (std::fabs(zd_deg - z1) > 5.0e-5 &&
                 rounds < TALVEX_REFRACTION_ROUNDS);

        if (refr > 0.0 && zd_deg > 0.01) {
            // Move the object towards the zenith, in the plane of the object
            // and the zenith, to the refracted zenith distance.
            const double sinzd = std::sin(zd_deg * kRadPerDeg);
            const double sinzd0 = std::sin(zd0 * kRadPerDeg);
            const double rr = sinzd0 / sinzd;
            const double dd =
                std::sqrt((rr * rr + 1.0) - 2.0 * rr * std::cos(refr * kRadPerDeg));
            double pr[3];
            for (int j = 0; j < 3; ++j) pr[j] = (p[j] + dd * uz[j]) / rr;
            const double prproj = std::sqrt(pr[0] * pr[0] + pr[1] * pr[1]);
            if (prproj > 0.0)
                ra_out_h = std::atan2(pr[1], pr[0]) * kDegPerRad / 15.0;
            ra_out_h = hours_in_day(ra_out_h);
            dec_out_deg = std::atan2(pr[2], prproj) * kDegPerRad;
        }
    }

    *zd = zd_deg;
    *az = az_deg;
    *rar = ra_out_h;
    *decr = dec_out_deg;
}

}  // namespace talvex::detail

extern "C" {

double refract(const site_info *location, short ref_option, double zd_obs) {
    if (zd_obs < 0.1 || zd_obs > 91.0) return 0.0;

    double pressure_mbar, temperature_c;
    if (ref_option == 2) {
        pressure_mbar = location->pressure;
        temperature_c = location->temperature;
    } else {
        // Standard atmosphere at the site's height.
        pressure_mbar = 1010.0 * std::exp(-location->height / 9100.0);
        temperature_c = 10.0;
    }

    const double h_deg = 90.0 - zd_obs;
    const double r_deg =
        0.016667 / std::tan((h_deg + 7.31 / (h_deg + 4.4)) * talvex::detail::kRadPerDeg);
    return r_deg * (0.28 * pressure_mbar / (temperature_c + 273.0));
}

}  // extern "C"
