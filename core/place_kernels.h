// SPDX-License-Identifier: MIT
// The arithmetic of one star or body direction, shared by the classical
// functions (starvectors, sun_field, aberration, vector2radec) and the
// engine's array paths, which compute the trigonometry of many elements at
// once and pass it in. Each function is the whole formula of its classical
// counterpart; the classical ones are thin shells over these.
#ifndef TALVEX_CORE_PLACE_KERNELS_H
#define TALVEX_CORE_PLACE_KERNELS_H

#include <cmath>

#include "constants.h"
#include "talvex.h"

namespace talvex::detail {

// Parallax used for a star without a measured one (arcseconds): it puts the
// star at about 2.06e12 AU, where the observer's offset from the barycentre
// no longer turns its direction measurably.
inline constexpr double kParallaxFloorArcsec = 1.0e-7;

// A non-positive parallax takes the floor; a NaN one goes on into the
// formulas and makes the vectors NaN.
inline double usable_parallax(double parallax_arcsec) {
    return parallax_arcsec > 0.0 ? parallax_arcsec
           : parallax_arcsec != parallax_arcsec ? parallax_arcsec
                                                : kParallaxFloorArcsec;
}

// Barycentric position (AU) and space velocity (AU/day) of a catalog entry,
// J2000.0 frame, from the sines and cosines of its right ascension and
// declination and its motions in catalog units.
inline void star_vectors(double sra, double cra, double sdc, double cdc, double pm_ra_s_cy,
                         double pm_dec_arcsec_cy, double parallax_arcsec, double rv_km_s,
                         double pos[3], double vel[3]) {
    const double parallax = usable_parallax(parallax_arcsec);
    const double dist_au = kArcsecPerRad / parallax;
    pos[0] = dist_au * cdc * cra;
    pos[1] = dist_au * cdc * sra;
    pos[2] = dist_au * sdc;

    // Space velocity in the local east / north / radial directions, AU/day.
    // Both transverse terms scale with the distance (1 / parallax), so the
    // angular motion on the sky does not depend on the parallax.
    const double v_east = pm_ra_s_cy * 15.0 * cdc / (parallax * 36525.0);
    const double v_north = pm_dec_arcsec_cy / (parallax * 36525.0);
    const double v_radial = rv_km_s * 86400.0 / kKmPerAu;

    vel[0] = -v_east * sra - v_north * sdc * cra + v_radial * cdc * cra;
    vel[1] = v_east * cra - v_north * sdc * sra + v_radial * cdc * sra;
    vel[2] = v_north * cdc + v_radial * sdc;
}

// Uniform space motion: pos2 = pos + dt_days vel (AU, AU/day).
inline void move_uniformly(const double pos[3], const double vel[3], double dt_days,
                           double pos2[3]) {
    for (int i = 0; i < 3; ++i) pos2[i] = pos[i] + dt_days * vel[i];
}

// Catalog units of a star given in modern ones (Gaia's and Hipparcos'):
// right ascension in degrees -> hours; the proper motion in right ascension
// along the great circle (mu_alpha cos dec, mas/yr) -> the rate of the
// angle itself in seconds of time per Julian century, with cos_dec the
// cosine of the declination; mas/yr -> arcsec per century; mas -> arcsec.
// The declination and the radial velocity need no change.
inline void modern_to_catalog(double ra_deg, double cos_dec, double pm_ra_cosdec_mas_yr,
                              double pm_dec_mas_yr, double parallax_mas, double *ra_h,
                              double *pm_ra_s_cy, double *pm_dec_arcsec_cy,
                              double *parallax_arcsec) {
    *ra_h = ra_deg / 15.0;
    *pm_ra_s_cy = pm_ra_cosdec_mas_yr / (cos_dec * 150.0);
    *pm_dec_arcsec_cy = pm_dec_mas_yr / 10.0;
    *parallax_arcsec = parallax_mas / 1000.0;
}

// The catalog motions of a star at pos (AU) moving at vel (AU/day), from the
// sines and cosines of the right ascension and declination read off pos:
// the velocity resolved along the local east, north and radial directions,
// in catalog units, and the parallax of |pos|. A star at the parallax floor
// comes back with no parallax and with the radial velocity it was given
// (rv_given_km_s; one read off a star 2e12 AU away means nothing). Cases
// chosen by selects, so that a loop over many stars stays vectorised.
inline void catalog_motion(const double pos[3], const double vel[3], double sra, double cra,
                           double sdc, double cdc, double rv_given_km_s, double *pm_ra_s_cy,
                           double *pm_dec_arcsec_cy, double *parallax_arcsec, double *rv_km_s) {
    const double parallax =
        kArcsecPerRad / std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
    *pm_ra_s_cy = (-vel[0] * sra + vel[1] * cra) * parallax * 36525.0 / (cdc * 15.0);
    *pm_dec_arcsec_cy =
        (-vel[0] * cra * sdc - vel[1] * sra * sdc + vel[2] * cdc) * parallax * 36525.0;
    const double rv = (vel[0] * cra * cdc + vel[1] * sra * cdc + vel[2] * sdc) * kKmPerAu / 86400.0;
    const bool floor = parallax <= 1.01 * kParallaxFloorArcsec;
    *parallax_arcsec = floor ? 0.0 : parallax;
    *rv_km_s = floor ? rv_given_km_s : rv;
}

// pos2 = pos - origin, and the light time over |pos2| (days).
inline void from_origin(const double pos[3], const double origin[3], double pos2[3],
                        double *light_time) {
    for (int i = 0; i < 3; ++i) pos2[i] = pos[i] - origin[i];
    *light_time =
        std::sqrt(pos2[0] * pos2[0] + pos2[1] * pos2[1] + pos2[2] * pos2[2]) / kLightAuPerDay;
}

// Beyond this |cos e| the object lies within about 2.9 arcseconds of the
// Sun's direction (or of the opposite one), where sin e vanishes and the
// deflection formula would divide by it.
inline constexpr double kAlignmentLimit = 0.9999999999;

// Deflection of light by the Sun for an object at pos from the observer
// (AU), the observer at observer_helio from the Sun (AU); pos2 may alias
// pos. Every quantity is computed and the cases are chosen at the end, so
// that a loop over many objects runs without branches.
inline void deflect_by_sun(const double pos[3], const double observer_helio[3],
                           double pos2[3]) {
    const double c_m_per_s = kLightAuPerDay * kMPerAu / 86400.0;

    const double dist_au =
        std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);  // observer -> object
    const double sun_dist_au =
        std::sqrt(observer_helio[0] * observer_helio[0] + observer_helio[1] * observer_helio[1] +
                  observer_helio[2] * observer_helio[2]);  // Sun -> observer

    double u[3], s[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = pos[i] / dist_au;                 // towards the object
        s[i] = observer_helio[i] / sun_dist_au;  // from the Sun to the observer
    }
    // Cosine of the elongation of the object from the Sun, at the observer.
    const double cos_e = -s[0] * u[0] - s[1] * u[1] - s[2] * u[2];
    const double sin_e = std::sqrt(1.0 - cos_e * cos_e);

    // Impact parameter of the ray (AU, then metres) and the Sun-object
    // distance.
    const double b_au = sun_dist_au * sin_e;
    const double b_m = b_au * kMPerAu;
    const double sun_obj_au = std::sqrt(dist_au * dist_au + sun_dist_au * sun_dist_au -
                                        2.0 * dist_au * sun_dist_au * cos_e);

    // Ends of the light path along the line of sight, from the point of
    // closest approach, in units of b, positive in the direction of travel.
    const double z_obs = sun_dist_au * cos_e / b_au;
    const double z_obj = (sun_dist_au * cos_e - dist_au) / b_au;
    const double w_obs = z_obs / std::sqrt(1.0 + z_obs * z_obs);
    const double w_obj = z_obj / std::sqrt(1.0 + z_obj * z_obj);

    // Deflection (radians) of a ray over that finite path, reduced for an
    // object at a finite distance from the Sun.
    const double alpha = 2.0 * kGsM3PerS2 / (b_m * c_m_per_s * c_m_per_s) * (w_obs - w_obj);
    const double alpha_finite = alpha / (1.0 + sun_dist_au / sun_obj_au);

    // Displace the object perpendicular to the line of sight, away from the
    // Sun: cos_e u + s is the part of s normal to u, of length sin_e.
    const double k = alpha_finite * dist_au / sin_e;

    // An object at the observer (the observer's own Earth) or an observer at
    // the Sun's centre has no line of sight to bend; nor is one bent within
    // about 2.9" of the Sun's direction (or of the opposite one), where sin e
    // vanishes and the formula would divide by it.
    for (int i = 0; i < 3; ++i) {
        const double bent = pos[i] + k * (cos_e * u[i] + s[i]);
        pos2[i] = dist_au == 0.0 ? pos[i]
                  : sun_dist_au == 0.0 ? pos[i]
                  : std::fabs(cos_e) > kAlignmentLimit ? pos[i]
                                                       : bent;
    }
}

// Relativistic aberration for an observer moving at observer_vel (AU/day),
// the object at pos (AU) with light time light_time (days; 0: from |pos|);
// pos2 may alias pos. Cases chosen at the end, as in deflect_by_sun.
inline void aberrate(const double pos[3], const double observer_vel[3], double light_time,
                     double pos2[3]) {
    const double pos_len_au = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
    const double speed_au_day = std::sqrt(observer_vel[0] * observer_vel[0] +
                                          observer_vel[1] * observer_vel[1] +
                                          observer_vel[2] * observer_vel[2]);
    // The light time, when given, fixes the distance (and so the observer's
    // displacement during the light's travel); 0 asks for it from |pos|.
    const double dist_au = light_time == 0.0 ? pos_len_au : light_time * kLightAuPerDay;
    const double tau_days = light_time == 0.0 ? pos_len_au / kLightAuPerDay : light_time;

    const double beta = speed_au_day / kLightAuPerDay;
    const double cos_t = (pos[0] * observer_vel[0] + pos[1] * observer_vel[1] +
                          pos[2] * observer_vel[2]) /
                         (dist_au * speed_au_day);
    const double inv_gamma = std::sqrt(1.0 - beta * beta);
    const double a = beta * cos_t;
    const double k = (1.0 + a / (1.0 + inv_gamma)) * tau_days;
    const double den = 1.0 + a;
    // No direction to turn (object at the observer) or no motion to turn it
    // by: the position stands as it is.
    const double p[3] = {pos[0], pos[1], pos[2]};
    for (int i = 0; i < 3; ++i) {
        const double turned = (inv_gamma * p[i] + k * observer_vel[i]) / den;
        pos2[i] = pos_len_au == 0.0 ? p[i]
                  : dist_au == 0.0 ? p[i]
                  : speed_au_day == 0.0 ? p[i]
                                        : turned;
    }
}

// ---------------------------------------------------------------------------
// The same chain for directions only, as the engine's arrays of stars use it.
// A place is a direction: a factor common to the three components of a
// vector cannot move it, so the chain below carries the unit vector from the
// observer and drops such factors (the final division of aberrate, the
// distance that deflect_by_sun multiplies in and out), reads each divisor
// once as a reciprocal, and takes the identities
//     z_obs / sqrt(1 + z_obs^2) = cos e,
//     z_obj / sqrt(1 + z_obj^2) = (R cos e - d) / |Sun -> object|,
//     b = R sin e,  sin^2 e = 1 - cos^2 e
// (R = |Sun -> observer|, d = |observer -> object|) into the deflection,
// all lengths in units of the star's distance, so that each star costs two
// divisions and three square roots. Equal to the full formulas above to
// about 1e-16 of a radian in direction.
// ---------------------------------------------------------------------------

// What the direction chain needs of an observer, computed once per frame.
struct DirectionConstants {
    double obs[3];      // barycentric position of the observer (AU)
    double sun_dir[3];  // unit vector from the Sun to the observer (0 at the Sun)
    double sun_dist;    // |Sun -> observer| (AU)
    double bend;        // 2 GS / (c^2 sun_dist) in radians over AU (0 at the Sun)
    double beta[3];     // the observer's velocity over the speed of light
    double inv_gamma;   // sqrt(1 - beta^2)
    double half;        // 1 / (1 + inv_gamma)
};

inline DirectionConstants direction_constants(const double bary_pos[3],
                                              const double bary_vel[3],
                                              const double helio_pos[3]) {
    DirectionConstants k;
    const double r = std::sqrt(helio_pos[0] * helio_pos[0] + helio_pos[1] * helio_pos[1] +
                               helio_pos[2] * helio_pos[2]);
    const double c_m_per_s = kLightAuPerDay * kMPerAu / 86400.0;
    for (int i = 0; i < 3; ++i) {
        k.obs[i] = bary_pos[i];
        k.sun_dir[i] = r == 0.0 ? 0.0 : helio_pos[i] / r;
        k.beta[i] = bary_vel[i] / kLightAuPerDay;
    }
    k.sun_dist = r;
    k.bend = r == 0.0 ? 0.0 : 2.0 * kGsM3PerS2 / (kMPerAu * c_m_per_s * c_m_per_s) / r;
    const double beta2 = k.beta[0] * k.beta[0] + k.beta[1] * k.beta[1] + k.beta[2] * k.beta[2];
    k.inv_gamma = std::sqrt(1.0 - beta2);
    k.half = 1.0 / (1.0 + k.inv_gamma);
    return k;
}

// The offset of a catalog entry from the observer at dt_days from J2000.0
// (star_vectors, move_uniformly and from_origin) in units of the star's
// distance: off = pos / dist + dt vel / dist - obs / dist, with
// 1 / dist = parallax / RAD2SEC, which needs no division. Returns
// 1 / dist (1/AU).
inline double star_offset_direct(double sra, double cra, double sdc, double cdc,
                                 double pm_ra_s_cy, double pm_dec_arcsec_cy,
                                 double parallax_arcsec, double rv_km_s, double dt_days,
                                 const double obs[3], double off[3]) {
    const double per_dist = usable_parallax(parallax_arcsec) * (1.0 / kArcsecPerRad);
    // Angular rates (radians per day) and the radial one over the distance.
    const double v_east = pm_ra_s_cy * 15.0 * cdc * (1.0 / (kArcsecPerRad * 36525.0));
    const double v_north = pm_dec_arcsec_cy * (1.0 / (kArcsecPerRad * 36525.0));
    const double v_radial = rv_km_s * (86400.0 / kKmPerAu) * per_dist;
    const double vel[3] = {-v_east * sra - v_north * sdc * cra + v_radial * cdc * cra,
                           v_east * cra - v_north * sdc * sra + v_radial * cdc * sra,
                           v_north * cdc + v_radial * sdc};
    const double unit[3] = {cdc * cra, cdc * sra, sdc};
    for (int i = 0; i < 3; ++i) off[i] = unit[i] + dt_days * vel[i] - obs[i] * per_dist;
    return per_dist;
}

// The square root of the largest double: an offset from the observer
// beyond this many AU (a parallax below about 1.5e-149") overflows when
// squared in the full chain, and the star is refused by both.
inline constexpr double kLargestOffsetAu = 1.3407807929942596e154;

// The direction u (unit vector, from the observer; the Sun at q times the
// object's distance from the observer) deflected by the Sun, as
// deflect_by_sun gives it divided by that distance.
inline void deflect_direction(const double u[3], double q, const DirectionConstants &k,
                              double out[3]) {
    const double cos_e = -(k.sun_dir[0] * u[0] + k.sun_dir[1] * u[1] + k.sun_dir[2] * u[2]);
    // |Sun -> object| over the object's distance.
    const double sun_obj = std::sqrt(1.0 + q * q - 2.0 * q * cos_e);
    // (w_obs - w_obj) sun_obj / ((sun_obj + R) sin^2 e), times bend: the
    // displacement along the unit normal over sin e.
    const double g = k.bend * (cos_e * sun_obj - q * cos_e + 1.0) /
                     ((sun_obj + q) * (1.0 - cos_e * cos_e));
    const double gs = std::fabs(cos_e) > kAlignmentLimit ? 0.0 : g;
    for (int i = 0; i < 3; ++i) out[i] = u[i] + gs * (cos_e * u[i] + k.sun_dir[i]);
}

// The direction b (length 1 to within the deflection) aberrated, as
// aberrate gives it up to a common factor.
inline void aberrate_direction(const double b[3], const DirectionConstants &k, double out[3]) {
    const double a = b[0] * k.beta[0] + b[1] * k.beta[1] + b[2] * k.beta[2];
    const double f = 1.0 + a * k.half;
    for (int i = 0; i < 3; ++i) out[i] = k.inv_gamma * b[i] + f * k.beta[i];
}

// v_out[i] = sum_j m[i][j] v[j]; v_out may alias v.
inline void rotate(const double m[3][3], const double v[3], double v_out[3]) {
    const double p0 = v[0], p1 = v[1], p2 = v[2];
    for (int i = 0; i < 3; ++i) v_out[i] = m[i][0] * p0 + m[i][1] * p1 + m[i][2] * p2;
}

// v_out[i] = sum_j m[j][i] v[j] (the inverse rotation); v_out may alias v.
inline void rotate_back(const double m[3][3], const double v[3], double v_out[3]) {
    const double p0 = v[0], p1 = v[1], p2 = v[2];
    for (int i = 0; i < 3; ++i) v_out[i] = m[0][i] * p0 + m[1][i] * p1 + m[2][i] * p2;
}

// Right ascension (hours, [0, 24)) and declination (degrees) of the
// direction (x, y, z), from rho = hypot(x, y) and the two arc tangents
// atan2(y, x) and atan2(z, rho) (radians). Returns vector2radec's status:
// 0, 1 (null vector: 0, 0), 2 (on the pole: 0, +-90).
inline short finish_radec(double z, double rho, double atan_y_x, double atan_z_rho, double *ra,
                          double *dec) {
    // Every case is computed and chosen by selects, so that the loop over a
    // block of stars stays vectorised.
    const bool pole = rho == 0.0;
    const bool null = pole & (z == 0.0);
    // atan2 lies in [-pi, pi]: one turn up is enough (and keeps this free
    // of fmod).
    double ra_h = atan_y_x * kArcsecPerRad / 54000.0;
    ra_h = ra_h < 0.0 ? ra_h + 24.0 : ra_h;
    // A direction a hair below the x axis gives -tiny + 24, which rounds to
    // 24 exactly; it is the same direction as 0 h.
    ra_h = ra_h >= 24.0 ? 0.0 : ra_h;
    const double dec_deg = atan_z_rho * kArcsecPerRad / 3600.0;
    const double pole_dec = z < 0.0 ? -90.0 : 90.0;
    *ra = pole ? 0.0 : ra_h;
    *dec = null ? 0.0 : pole ? pole_dec : dec_deg;
    return static_cast<short>(null ? 1 : pole ? 2 : 0);
}

}  // namespace talvex::detail

#endif
