// SPDX-License-Identifier: MIT
// The place chain of the IAU 2006/2000A model, from a frame made by
// talvex_frame_init_model: space motion and parallax, light deflection by
// the frame's bodies, aberration, and the rotation onto the CIRS or the
// true equator and equinox of date.
#ifndef TALVEX_CORE_PLACE_CHAIN_2006_H
#define TALVEX_CORE_PLACE_CHAIN_2006_H

#include <cstddef>

#include "talvex_frame.h"

namespace talvex::detail {

// Places of n stars at the frame, as star_block gives them for a classical
// frame (same arguments, statuses and kinds of place).
void star_block_2006(const talvex_frame &f, int place, std::size_t n, const double *ra_h,
                     const double *dec_deg, const double *pm_ra, const double *pm_dec,
                     const double *parallax, const double *rv, double *ra_out, double *dec_out,
                     short *status);

// The direction (unit, in p) of a solar-system source at the frame by kind
// of place, its light time already found: pos the source at the retarded
// time seen from the observer (AU), bary its barycentric position then.
// All kinds but astrometric are deflected by the frame's bodies (body
// `skip` left out: a body does not deflect its own light; 0 for a source
// that is none of them) and aberrated; apparent and topocentric places are
// rotated onto the frame's equator.
void body_direction_2006(const talvex_frame &f, int place, const double pos[3],
                         const double bary[3], int skip, double p[3]);

// Light deflection of the direction p (unit vector, from the observer;
// updated in place) by a body of mass bm (solar masses) seen from the
// observer at e (unit vector from the body) and distance em (AU), the
// source in the direction q from the body (q = p for a source at
// infinity); srs the Sun's Schwarzschild radius (AU), limit the limiter of
// 1 + q.e behind the body.
void deflect(double bm, double srs, const double q[3], const double e[3], double em,
             double limit, double p[3]);

// Aberration of the direction p (unit) for an observer moving at v (units
// of c) at distance em (AU) from the Sun, bm1 = sqrt(1 - |v|^2): the
// proper direction (unit) in out (may alias p).
void aberrate_2006(const double p[3], const double v[3], double em, double bm1, double srs,
                   double out[3]);

}  // namespace talvex::detail

#endif
