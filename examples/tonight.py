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
from talvex.errors import TalvexError

BODIES = {"Moon": 11, "Mercury": 1, "Venus": 2, "Mars": 4, "Jupiter": 5, "Saturn": 6}


def fail(message):
    raise SystemExit(f"tonight.py: {message}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("date", nargs="?", default=dt.date.today().isoformat())
    parser.add_argument("--ephemeris", default=str(ephemeris.default_path()))
    args = parser.parse_args()

    try:
        utc = dt.datetime.fromisoformat(args.date).replace(hour=21, minute=0, second=0)
    except ValueError:
        fail(f"cannot read the date {args.date!r}: give it as YYYY-MM-DD")
    try:
        leaps = timescales.LeapSeconds.load()
        if timescales.jd_from_datetime(utc) < leaps.first_jd:
            fail(f"{args.date} lies before 1972-01-01, where the leap-second list starts "
                 "(TT is known from UTC only since then): give a later date")
        # TT from the leap seconds; DUT1 taken as 0
        instant = timescales.from_utc(timescales.jd_from_datetime(utc), leaps=leaps)
    except TalvexError as exc:
        fail(exc)
    tt, delta_t = instant.tt_jd, instant.delta_t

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
            if status == 13:  # the date (or its light time) lies outside the file
                fail(f"{args.date} lies outside the dates of the ephemeris file {args.ephemeris} "
                     "(status 13; talvex ephemeris info shows its span): choose a date inside")
            if status:
                fail(f"status {status}: no usable JPLEPH beside {args.ephemeris} "
                     "(talvex ephemeris build makes one)")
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
