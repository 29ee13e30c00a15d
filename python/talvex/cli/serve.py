# SPDX-License-Identifier: MIT
"""``talvex serve``: the sky page and its API on this machine (see
:mod:`talvex.serve`)."""

from __future__ import annotations

import argparse

from ..server_address import DEFAULT_HOST, DEFAULT_PORT
from . import options

_DESCRIPTION = """\
Serves a live sky in the browser: one page (no CDN, works offline) and a
JSON API (/api/sky, /api/body/NAME, /api/events, /api/sites). It binds to
loopback (127.0.0.1) unless --host says otherwise, prints its address on
one line, and stops on Ctrl-C. Needs talvex[serve] (Starlette, uvicorn).
The site and zone given here are the page's defaults; the page picks any
other site of talvex sites."""


_port = options.checked_number("port number", whole=True, within=(1, 65535), label="port")


def add_parser(sub) -> None:
    """Registers ``serve`` on the command line's subparsers."""

    p = sub.add_parser(
        "serve",
        help="a live sky in the browser, served on this machine",
        description=_DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument(
        "--port", type=_port, default=DEFAULT_PORT, help=f"TCP port (default {DEFAULT_PORT})"
    )
    p.add_argument(
        "--host",
        default=DEFAULT_HOST,
        help=f"address to bind (default {DEFAULT_HOST}, this machine only)",
    )
    options.add_zone_option(p)
    options.add_site(p)
    options.add_common(p)
    p.set_defaults(run=run)


def run(args) -> int:
    from .. import localtime, sites
    from ..serve import run as serve
    from ..serve.sky_data import Place, Sky

    site = options.site_of(args)
    localtime.zone(args.tz)
    eph = options.open_ephemeris(args)
    ts = options.timescale(args, "tell")
    # The page's default: the named site (Greenwich when no site is given),
    # or plain coordinates, which the page then sends as lat and lon.
    placed = any(getattr(args, k, None) is not None for k in ("lat", "lon", "height"))
    name = getattr(args, "site", None) or (None if placed else "Greenwich")
    zone = args.tz or (sites.find(name).zone if name else None) or "UTC"
    place = Place(name, site, zone)
    try:
        serve(Sky(eph, ts, place), args.host, args.port)
    except KeyboardInterrupt:
        pass
    finally:
        eph.close()
    return 0
