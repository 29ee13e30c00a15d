# SPDX-License-Identifier: MIT
"""Asteroids and comets on the command line: ``talvex table --elements FILE
--name NAME`` (an ephemeris table of one body of an element file) and
``talvex sky --elements FILE [--mag-to MAG]`` (the file's bodies above the
horizon, brightest first). The element files are those
:mod:`talvex.smallbody_elements` reads; a line it cannot read is reported
on standard error, one line each, and the rest is used."""

from __future__ import annotations

import json
import math
import pathlib
import sys
from typing import TYPE_CHECKING, Any

from .. import models, output
from ..errors import TalvexError

if TYPE_CHECKING:
    from ..smallbodies import SmallBodies


def add_table_options(parser) -> None:
    group = parser.add_argument_group("asteroids and comets")
    group.add_argument(
        "--elements",
        type=pathlib.Path,
        metavar="FILE",
        help="an element file (MPCORB, CometEls, JPL small-body CSV or JSON, "
        "Stellarium ini): the body is --name of it",
    )
    group.add_argument(
        "--name",
        metavar="NAME",
        help='the body of --elements, e.g. "(433) Eros", Eros, 433, "1P/Halley"',
    )
    group.add_argument(
        "--perturbed",
        action="store_true",
        help="integrate the body from its elements' epoch under the ephemeris' "
        "Sun, planets, Earth and Moon instead of moving it on its two-body "
        "orbit",
    )


def add_sky_options(parser) -> None:
    from . import options

    group = parser.add_argument_group("asteroids and comets")
    group.add_argument(
        "--elements",
        type=pathlib.Path,
        metavar="FILE",
        help="also list the bodies of this element file above the horizon, brightest first",
    )
    group.add_argument(
        "--mag-to",
        type=options.checked_number("magnitude"),
        metavar="MAG",
        help="only those of --elements brighter than this visual magnitude",
    )


def load(path) -> SmallBodies:
    """The bodies of an element file; its unread lines on standard error."""
    from ..smallbodies import load_elements

    bodies = load_elements(path)
    for problem in bodies.problems[:20]:
        print(f"talvex: warning: {problem}", file=sys.stderr)
    if len(bodies.problems) > 20:
        print(
            f"talvex: warning: and {len(bodies.problems) - 20} more lines of {path} not read",
            file=sys.stderr,
        )
    return bodies


def _body(args):
    if args.name is None:
        raise TalvexError("--elements needs --name: the body of the element file to tabulate")
    if args.body is not None or getattr(args, "star", None) is not None:
        raise TalvexError("give either a body or --elements FILE --name NAME, not both")
    bodies = load(args.elements)
    try:
        return bodies[args.name]
    except KeyError as exc:
        raise TalvexError(str(exc.args[0])) from None


def _checked(obs, place, name: str):
    import numpy as np  # here: the parser imports this module

    status = np.ravel(np.asarray(place.status))
    if status.any():
        from ..statuses import describe

        k = int(np.flatnonzero(status)[0])
        raise TalvexError(
            f"the place of {name} failed (status {int(status[k])}: {describe(int(status[k]))})"
        )
    return place


def table(args, obs, moments, ts, as_tt: bool) -> int:
    """Writes the table of --name of --elements at ``moments`` (the table
    command's instants) from the session ``obs``."""
    import numpy as np

    from .. import table as table_module

    body = _body(args)
    if getattr(args, "perturbed", False):
        body = body.with_perturbations()
    name = str(body.names[0])
    headers = [
        "time",
        "tt_jd",
        "ra_h",
        "dec_deg",
        "dist_au",
        "alt_deg",
        "az_deg",
        "mag",
        "elongation_deg",
        "motion_ra_arcsec_h",
        "motion_dec_arcsec_h",
    ]
    for end in table_module.end_instants(moments, ts):
        obs.check_date(end.tt_jd, end.label)
    rows = []
    for start in range(0, len(moments), 1024):
        mjd, seconds = moments.chunk(start, min(start + 1024, len(moments)))
        t, labels = table_module.times(mjd, seconds, ts, as_tt)
        topo = _checked(obs, obs.observer.topocentric(body, t), name)
        shown = (
            topo
            if args.mode == "topocentric"
            else _checked(obs, obs.geocentre.apparent(body, t), name)
        )
        horizon = obs.altaz(topo, args.refraction, name)
        rate_ra, rate_dec = shown.motion_arcsec_h
        tt = np.ravel(np.asarray(t.tt1) + np.asarray(t.tt2))
        for k, label in enumerate(labels):
            rows.append(
                [
                    label,
                    float(tt[k]),
                    float(shown.ra_h[k]),
                    float(shown.dec_deg[k]),
                    float(shown.dist_au[k]),
                    float(horizon.alt_deg[k]),
                    float(horizon.az_deg[k]),
                    float(shown.mag[k]),
                    float(shown.elongation_deg[k]),
                    float(rate_ra[k]),
                    float(rate_dec[k]),
                ]
            )
    # CSV and JSON rows name the model in a column of their own, as the
    # planets' and stars' tables do; the text table in its header.
    if args.format == "csv":
        sys.stdout.write(output.csv_text(*models.with_column(headers, rows, obs.observer.model)))
    elif args.format == "json":
        names, cells = models.with_column(headers, rows, obs.observer.model)
        sys.stdout.write(
            json.dumps([dict(zip(names, r, strict=True)) for r in cells], indent=1) + "\n"
        )
    else:
        # The places follow the Observer's model, as the planets' do.
        sys.stdout.write(
            f"{name}  ({body.kinds[0]}, {args.elements})  {args.mode}, "
            f"{obs.observer.model} model, "
            f"{'perturbed motion' if body.perturbed else 'two-body orbit'}\n"
        )
        text = [
            [
                r[0],
                output.hms(r[2]),
                output.dms(r[3]),
                f"{r[4]:.6f}",
                f"{r[5]:+.2f}",
                f"{r[6]:.2f}",
                "" if math.isnan(r[7]) else f"{r[7]:.1f}",
                f"{r[8]:.1f}",
                f"{r[9]:+.2f}",
                f"{r[10]:+.2f}",
            ]
            for r in rows
        ]
        sys.stdout.write(
            output.table(
                [
                    "Time",
                    "RA (h m s)",
                    "Dec (d m s)",
                    "Dist (AU)",
                    "Alt (°)",
                    "Az (°)",
                    "Mag",
                    "Elong (°)",
                    'dRA ("/h)',
                    'dDec ("/h)',
                ],
                text,
                right={3, 4, 5, 6, 7, 8, 9},
            )
        )
    return 0


def sky_entries(args, obs, t, refraction: str) -> list:
    """The bodies of --elements above the horizon at ``t`` (brighter than
    --mag-to when given), brightest first, as entries of the sky listing."""
    import numpy as np

    from ..sky import Entry

    bodies = load(args.elements)
    place = obs.observer.topocentric(bodies, t)
    horizon = obs.observer.altaz(place, None if refraction == "none" else refraction)
    alt = np.asarray(horizon.alt_deg)
    mag = np.asarray(place.mag)
    keep = (np.asarray(horizon.status) == 0) & (alt > 0.0)
    if args.mag_to is not None:
        keep &= mag <= args.mag_to
    order = sorted(
        np.flatnonzero(keep).tolist(), key=lambda k: (math.isnan(mag[k]), mag[k], -alt[k])
    )
    return [
        Entry(
            str(bodies.names[k]),
            str(bodies.kinds[k]),
            float(place.ra_h[k]),
            float(place.dec_deg[k]),
            float(place.dist_au[k]),
            float(alt[k]),
            float(horizon.az_deg[k]),
            None if math.isnan(mag[k]) else float(mag[k]),
        )
        for k in order
    ]


def is_element_file(path) -> bool:
    """Whether ``path`` holds orbital elements (so that talvex catalog
    computes the places of its bodies rather than of stars)."""
    from ..smallbody_elements import detect_format

    try:
        with open(path, "rb") as f:
            head = f.read(1 << 16)
    except OSError:
        return False
    if head.startswith(b"PAR1"):
        return False
    try:
        detect_format(head.decode("ascii", errors="replace"))
    except TalvexError:
        return False
    return True


def catalog(args, eph, t, site, place_kind: str, refraction) -> int:
    """talvex catalog on an element file: the place of every body at ``t``
    (one row each: name, ra_h, dec_deg, dist_au, sun_dist_au, mag,
    elongation_deg, phase_deg, status; alt_deg and az_deg with --horizon)
    written to --out (Parquet or CSV), the model in the Parquet file's
    metadata or the CSV file's column ``model``."""
    import numpy as np
    import pyarrow as pa

    from .. import catalog_write
    from ..observer import Observer

    if place_kind in ("topocentric", "local") and site is None:
        raise TalvexError(f"--place {place_kind} needs a site: --lat and --lon, or --site NAME")
    bodies = load(args.input)
    observer = Observer(eph, site)
    place = getattr(observer, place_kind)(bodies, t)
    columns = {
        "name": np.asarray(bodies.names, dtype=np.str_),
        "ra_h": place.ra_h,
        "dec_deg": place.dec_deg,
        "dist_au": place.dist_au,
        "sun_dist_au": place.sun_dist_au,
        "mag": place.mag,
        "elongation_deg": place.elongation_deg,
        "phase_deg": place.phase_deg,
    }
    status = np.asarray(place.status, dtype=np.int16)
    if refraction is not None:
        horizon = observer.altaz(place, None if refraction == "none" else refraction)
        columns["alt_deg"], columns["az_deg"] = horizon.alt_deg, horizon.az_deg
        status = np.where(status != 0, status, horizon.status).astype(np.int16)
    columns["status"] = status
    types: dict[str, Any] = {n: pa.float64() for n in columns}
    types["name"], types["status"] = pa.string(), pa.int16()
    fmt = catalog_write.output_format(pathlib.Path(args.out), args.format)
    names = list(columns)
    if fmt == "csv":  # the writer fills the column from the metadata
        names.append(models.COLUMN)
        types[models.COLUMN] = pa.string()
    with catalog_write.PlacesWriter(
        args.out,
        fmt,
        names,
        types,
        force=args.force,
        inputs=(args.input, eph.path),
        metadata={models.METADATA_KEY: place.model},
    ) as writer:
        writer.write(columns)
    failed = int(np.count_nonzero(status))
    if failed:
        print(
            f"talvex: warning: {failed} of {bodies.size} bodies have no place (their status "
            "column says why)",
            file=sys.stderr,
        )
    return 0
