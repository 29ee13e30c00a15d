# SPDX-License-Identifier: MIT
"""Per-call cost of the module's AppStar entry against scalar pyerfa calls
in the same run: erfa.atciq with a star-independent context built once for
the date (erfa.apci13), and erfa.atci13, which builds that context on every
call. The models differ (classical IAU 1976/1980 here, IAU 2006/2000A in
ERFA); the comparison is of cost only.

AppStar is called at one date for a catalog of stars, as when a catalog is
reduced at one instant: the Earth's state and the nutation are cached after
the first call. Run with the built module on the path, in any directory:
    PYTHONPATH=build/python:python python3 bench/compare_places.py
The ephemeris directory comes from TALVEX_EPHEMERIS_DIR (default build/data).
"""
import math
import os
import pathlib
import sys

import erfa

import talvexc
from talvex.data import bright_stars as stars
from timing import best_ns_per_call

N = 20000
REPEATS = 5
TJD = 2458849.5  # 2020-01-01 TT
RAD2SEC = 206264.80624709636


def catalog():
    """The J2000.0 stars of Debian's bright-star catalog in catalog-entry units."""
    return [(st.ra_h, st.dec_deg, st.promora, st.promodec, st.parallax, st.radialvelocity)
            for st in stars.load()]


def per_call_ns(fn):
    """Best of REPEATS runs of N calls, nanoseconds per call."""
    return best_ns_per_call(fn, N, REPEATS)


def main():
    ephemeris_dir = pathlib.Path(os.environ.get("TALVEX_EPHEMERIS_DIR", "build/data")).resolve()
    if not (ephemeris_dir / "JPLEPH").is_file():
        sys.exit(f"no JPLEPH in {ephemeris_dir}: build it with python -m talvex.ephemeris build")
    os.chdir(ephemeris_dir)

    catalog_stars = catalog()
    earth = talvexc.new_Body()
    talvexc.Body_type_set(earth, 0)
    talvexc.Body_number_set(earth, 3)
    handles = []
    erfa_args = []
    for ra, dec, pmra, pmdec, px, rv in catalog_stars:
        h = talvexc.new_Cat()
        talvexc.Cat_ra_set(h, ra)
        talvexc.Cat_dec_set(h, dec)
        talvexc.Cat_promora_set(h, pmra)
        talvexc.Cat_promodec_set(h, pmdec)
        talvexc.Cat_parallax_set(h, px)
        talvexc.Cat_radialvelocity_set(h, rv)
        handles.append(h)
        erfa_args.append((math.radians(ra * 15), math.radians(dec), pmra * 15 / RAD2SEC / 100,
                          pmdec / RAD2SEC / 100, px, rv))
    status = talvexc.AppStar(TJD, earth, handles[0])[0]
    if status != 0:
        sys.exit(f"AppStar failed with status {status}")
    astrom, _ = erfa.apci13(TJD, 0.0)

    cycle_handles = [handles[i % len(handles)] for i in range(N)]
    cycle_erfa = [erfa_args[i % len(erfa_args)] for i in range(N)]

    def loop_only():
        for h in cycle_handles:
            pass

    def app_star():
        f = talvexc.AppStar
        for h in cycle_handles:
            f(TJD, earth, h)

    def atciq():
        f = erfa.atciq
        for a in cycle_erfa:
            f(a[0], a[1], a[2], a[3], a[4], a[5], astrom)

    def atci13():
        f = erfa.atci13
        for a in cycle_erfa:
            f(a[0], a[1], a[2], a[3], a[4], a[5], TJD, 0.0)

    base = per_call_ns(loop_only)
    t_app = per_call_ns(app_star) - base
    t_atciq = per_call_ns(atciq) - base
    t_atci13 = per_call_ns(atci13) - base
    print(f"{len(catalog_stars)} stars, one date, {N} calls each, best of {REPEATS}")
    print(f"  talvexc.AppStar (Earth cached)   {t_app:10.0f} ns/call")
    print(f"  erfa.atciq (prebuilt context)    {t_atciq:10.0f} ns/call")
    print(f"  erfa.atci13                      {t_atci13:10.0f} ns/call")
    print(f"  ratio AppStar / atciq            {t_app / t_atciq:10.3f}")
    print(f"  ratio AppStar / atci13           {t_app / t_atci13:10.3f}")
    for h in handles:
        talvexc.delete_Cat(h)
    talvexc.delete_Body(earth)


if __name__ == "__main__":
    main()
