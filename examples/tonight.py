#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Moon and the planets at 21:00 UTC tonight (or on DATE) from
Greenwich: altitude, azimuth and distance, with the talvex library.

    python examples/tonight.py [--ephemeris PATH] [DATE]

The time scale gives TT and UT1 for any date the ephemeris file covers:
from the leap seconds and the IERS series where they exist, from the
historical model of Delta T before them (the clock time is then UT1).
"""
import argparse
import datetime as dt
import sys
import warnings

import talvex
from talvex import ephemeris
from talvex.ephemeris.layout import iso_date
from talvex.errors import TalvexError
from talvex.statuses import describe

BODIES = {"Moon": talvex.MOON, "Mercury": talvex.MERCURY, "Venus": talvex.VENUS,
          "Mars": talvex.MARS, "Jupiter": talvex.JUPITER, "Saturn": talvex.SATURN}
GREENWICH = talvex.Site(51.4779, 0.0, height_m=46.0, temperature_C=10.0, pressure_mbar=1010.0)


def fail(message):
    raise SystemExit(f"tonight.py: {message}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("date", nargs="?", default=dt.date.today().isoformat())
    parser.add_argument("--ephemeris", default=str(ephemeris.default_path()))
    args = parser.parse_args()

    try:
        day = dt.date.fromisoformat(args.date)
    except ValueError:
        fail(f"cannot read the date {args.date!r}: give it as YYYY-MM-DD")
    # The time scale's notes (an expired leap-second list, dates past the
    # IERS predictions) are shown once the places are known.
    with warnings.catch_warnings(record=True) as notes:
        warnings.simplefilter("always")
        try:
            t = talvex.timescale().utc(day.year, day.month, day.day, 21)
            with talvex.load(args.ephemeris) as eph:
                obs = talvex.Observer(eph, GREENWICH)
                lines = []
                for name, body in BODIES.items():
                    place = obs.topocentric(body, t)
                    if place.status in (3, 13):  # the date (or its light time) lies outside
                        start, end = (iso_date(jd)[:10] for jd in eph.span)
                        fail(f"{args.date} lies outside the dates of the ephemeris file "
                             f"{args.ephemeris} ({start} to {end}, status {place.status}): "
                             "choose a date inside")
                    if place.status:
                        fail(f"the place of {name} failed with status {place.status}: "
                             f"{describe(place.status)}")
                    horizon = obs.altaz(place, refraction="standard")
                    note = "" if horizon.alt_deg > 0 else "  (below the horizon)"
                    lines.append(f"{name:8s} alt {horizon.alt_deg:+6.2f}°  "
                                 f"az {horizon.az_deg:6.2f}°  dist {place.dist_au:.6f} AU{note}")
        except TalvexError as exc:
            fail(exc)
    clock = "UT1" if t.before_utc else "UTC"
    print(f"{day.isoformat()}T21:00:00 {clock} from Greenwich (TT JD {t.tt:.6f}, "
          f"ΔT {t.delta_t_s:.1f} s, {t.eop_source})")
    print("\n".join(lines))
    for note in notes:
        print(f"tonight.py: note: {note.message}", file=sys.stderr)


if __name__ == "__main__":
    main()
