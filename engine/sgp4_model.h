// SPDX-License-Identifier: MIT
// The SGP4/SDP4 model inside the engine: what a satellite's propagation
// needs, unpacked once from its public record, for the array paths.
#ifndef TALVEX_ENGINE_SGP4_MODEL_H
#define TALVEX_ENGINE_SGP4_MODEL_H

#include <cstddef>

#include "talvex_satellites.h"

namespace talvex::detail {

// Everything the propagation needs that does not depend on the date.
struct Model {
    double epoch_days;  // epoch, days from 1949 Dec 31 0h
    double bstar, ecco, inclo, nodeo, argpo, mo, no;  // no: un-Kozai'd mean motion
    double aycof, con41, cc1, cc4, cc5, d2, d3, d4, delmo, eta, argpdot, omgcof, sinmao;
    double t2cof, t3cof, t4cof, t5cof, x1mth2, x7thm1, mdot, nodedot, xlcof, xmcof, nodecf;
    double gsto;
    // Deep space: lunar-solar periodics ...
    double e3, ee2, se2, se3, sgh2, sgh3, sgh4, sh2, sh3, si2, si3, sl2, sl3, sl4;
    double xgh2, xgh3, xgh4, xh2, xh3, xi2, xi3, xl2, xl3, xl4, zmol, zmos;
    // ... secular rates ...
    double dedt, didt, dmdt, dnodt, domdt;
    // ... and the resonance terms.
    double d2201, d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433;
    double del1, del2, del3, xfact, xlamo;
};

// Where the resonance integration stands: it steps from the epoch in
// half-day steps, so a later date can resume from an earlier one's last
// step with the same result as a fresh start. The rates at that step
// (xndt, xldot, xnddt, valid when have_rates) serve every date within
// half a day of it: the dates of a day share two or three evaluations of
// the resonance series instead of one each.
struct Resonance {
    double atime = 0.0, xli = 0.0, xni = 0.0;
    double xndt = 0.0, xldot = 0.0, xnddt = 0.0;
    bool have_rates = false;
};

struct Flags {
    bool deep = false, simple = false;
    int resonance = 0;
};

// The model's numbers and switches, out of their public storage.
void sat_unpack(const talvex_sat_model &pub, Model &md, Flags &fl);

// The TEME state (km, km/s) t minutes from the epoch: 0 or a status, NaN
// states on failure. init_status is the model's own.
short sat_run(const Model &md, const Flags &fl, short init_status, Resonance &rs, double t,
              double *r, double *v);

// sat_run at n dates t (minutes) of one satellite: states 6 n values,
// status n values; in batches through the vector functions, deep-space
// orbits too (their resonance integration carried along the dates in
// order).
void sat_run_batch(const Model &md, const Flags &fl, short init_status, Resonance &rs,
                   const double *t, std::size_t n, double *states, short *status);

// Statuses of elements that make no orbit at all: the model fails at
// every date.
bool sat_blocks(short status);

// Blocks of work for the pool: about eight per thread, so that the
// threads stay busy to the end, within [smallest, largest] items (each
// block costs the pool a hand-over, a satellite's model unpacked anew and
// its resonance integration restarted).
std::size_t sat_chunk(std::size_t items, int threads, std::size_t smallest, std::size_t largest);

// The longest time from the epoch ever propagated, minutes (a century).
constexpr double kSatLongestMinutes = 36525.0 * 1440.0;

}  // namespace talvex::detail

#endif
