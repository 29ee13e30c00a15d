#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Moon and the planets at 21:00 UTC tonight (or on DATE) from
Greenwich: altitude, azimuth and distance, straight from ``talvexc``.

    python examples/tonight.py [--ephemeris PATH] [DATE]

The library reads the ephemeris file as JPLEPH in the current directory,
so the script moves there for the computations and back afterwards.
"""
import argparse
import datetime as dt
import os

import talvexc
from talvex import ephemeris, timescales

BODIES = {"Moon": 11, "Mercury": 1, "Venus": 2, "Mars": 4, "Jupiter": 5, "Saturn": 6}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("date", nargs="?", default=dt.date.today().isoformat())
    parser.add_argument("--ephemeris", default=str(ephemeris.default_path()))
    args = parser.parse_args()

    utc = dt.datetime.fromisoformat(args.date).replace(hour=21, minute=0, second=0)
    instant = timescales.from_utc(timescales.jd_from_datetime(utc))  # TT from the leap seconds
    tt, delta_t = instant.tt_jd, instant.delta_t                      # DUT1 taken as 0

    earth, site = talvexc.new_Body(), talvexc.new_Location()
    talvexc.Body_type_set(earth, 0)
    talvexc.Body_number_set(earth, 3)
    for setter, value in ((talvexc.Location_lat_set, 51.4779), (talvexc.Location_h_set, 46.0),
                          (talvexc.Location_temp_set, 10.0), (talvexc.Location_pres_set, 1010.0)):
        setter(site, value)
    planet = talvexc.new_Body()
    talvexc.Body_type_set(planet, 0)

    print(f"{utc.isoformat()} UTC from Greenwich (TT JD {tt:.6f})")
    saved = os.getcwd()
    os.chdir(os.path.dirname(os.path.abspath(args.ephemeris)))
    try:
        for name, number in BODIES.items():
            talvexc.Body_number_set(planet, number)
            status, ra, dec, dist = talvexc.TopoPlanet(tt, planet, earth, delta_t, site)
            if status:
                raise SystemExit(f"tonight.py: status {status}: no usable JPLEPH beside "
                                 f"{args.ephemeris} (talvex ephemeris build makes one)")
            zd, az, _, _ = talvexc.Equ2Hor(tt, delta_t, 0.0, 0.0, site, ra, dec, 1)
            note = "" if zd < 90 else "  (below the horizon)"
            print(f"{name:8s} alt {90 - zd:+6.2f}°  az {az:6.2f}°  dist {dist:.6f} AU{note}")
    finally:
        os.chdir(saved)
        for handle in (earth, planet):
            talvexc.delete_Body(handle)
        talvexc.delete_Location(site)


if __name__ == "__main__":
    main()
