# SPDX-License-Identifier: MIT
"""``talvex serve``: a live sky in the browser, from the library.

One page (HTML, CSS and JavaScript served from this package: no CDN, it
works offline) and a small JSON API:

* ``GET /api/sky?time=&site=&lat=&lon=&height=&mag=``: the Sun, the Moon,
  the planets and the Hipparcos stars to ``mag`` above the horizon, the
  constellation figures and names, and the sky's state;
* ``GET /api/body/NAME?time=&site=``: one body's places, magnitude and
  phase, with its rise, transit and set within a day;
* ``GET /api/events?start=&stop=&kinds=&site=``: the almanac;
* ``GET /api/sites``: the named sites.

Bad parameters are answered 400 with ``{"error": "one line"}``; the limits
are those of :mod:`talvex.serve.sky_data`. Needs the extra ``talvex[serve]``
(Starlette and uvicorn).
"""

from __future__ import annotations

import importlib.resources

from talvex.errors import TalvexError
from talvex.server_address import DEFAULT_HOST, DEFAULT_PORT

from .sky_data import QueryError, Sky, encode, sites_list

__all__ = ["create_app", "run", "DEFAULT_PORT", "DEFAULT_HOST"]

_STATIC = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/sky.js": ("sky.js", "text/javascript; charset=utf-8"),
    "/sky.css": ("sky.css", "text/css; charset=utf-8"),
}
# The longest query string answered (bytes): a request is a few parameters.
_MAX_QUERY = 2048


def _missing() -> TalvexError:
    return TalvexError("talvex serve needs Starlette and uvicorn: pip install 'talvex[serve]'")


def create_app(sky: Sky):
    """The ASGI application answering the page and the API from ``sky``."""
    try:
        from starlette.applications import Starlette
        from starlette.responses import Response
        from starlette.routing import Route
    except ImportError:
        raise _missing() from None

    # (one name a joinpath: Python 3.10's takes no more)
    static_dir = importlib.resources.files(__package__).joinpath("static")
    files = {
        path: (static_dir.joinpath(name).read_bytes(), kind)
        for path, (name, kind) in _STATIC.items()
    }

    def answer(payload, status=200):
        body = encode(payload)
        return Response(
            body,
            status_code=status,
            media_type="application/json",
            headers={"Cache-Control": "no-store"},
        )

    def guarded(compute):
        def endpoint(request):
            if len(request.url.query.encode()) > _MAX_QUERY:
                return answer({"error": "query too long"}, 414)
            try:
                return answer(compute(request))
            except (QueryError, TalvexError) as exc:
                return answer({"error": " ".join(str(exc).split())}, 400)

        return endpoint

    def params(request, *names):
        got = request.query_params
        for key in got.keys():
            if key not in names:
                raise QueryError(f"unknown parameter {key!r}: give some of {', '.join(names)}")
        if any(len(got.getlist(k)) > 1 for k in names):
            raise QueryError("a parameter is given twice")
        return {n: got.get(n) for n in names}

    def place_of(p):
        return sky.place(p["site"], p["lat"], p["lon"], p["height"])

    def sky_endpoint(request):
        p = params(request, "time", "site", "lat", "lon", "height", "mag")
        place = place_of(p)
        return sky.sky(sky.time(p["time"]), place, sky.magnitude(p["mag"]))

    def body_endpoint(request):
        p = params(request, "time", "site", "lat", "lon", "height")
        return sky.body(request.path_params["name"], sky.time(p["time"]), place_of(p))

    def events_endpoint(request):
        p = params(request, "start", "stop", "kinds", "site", "lat", "lon", "height")
        if p["start"] is None or p["stop"] is None:
            raise QueryError("give start and stop (ISO 8601)")
        return sky.events(sky.time(p["start"]), sky.time(p["stop"]), p["kinds"], place_of(p))

    def sites_endpoint(request):
        params(request)
        return {"sites": sites_list(), "default": sky.site_fields(sky.default)}

    def static(request):
        data, kind = files[request.url.path]
        return Response(data, media_type=kind)

    async def not_found(request, exc):
        return answer({"error": f"no such page: {request.url.path}"}, 404)

    async def refused(request, exc):
        return answer({"error": "method not allowed: the API answers GET"}, 405)

    routes = [Route(path, static) for path in _STATIC]
    routes += [
        Route("/api/sky", guarded(sky_endpoint)),
        Route("/api/body/{name:path}", guarded(body_endpoint)),
        Route("/api/events", guarded(events_endpoint)),
        Route("/api/sites", guarded(sites_endpoint)),
    ]
    return Starlette(routes=routes, exception_handlers={404: not_found, 405: refused})


def run(sky: Sky, host: str = DEFAULT_HOST, port: int = DEFAULT_PORT, *, announce=print) -> None:
    """Serves ``sky`` on host:port until interrupted (Ctrl-C or SIGTERM).
    The socket is bound before the address is announced, so the line is
    printed only once the page can be loaded, and a port in use is one
    error."""
    import socket

    try:
        import uvicorn
    except ImportError:
        raise _missing() from None
    if not (isinstance(port, int) and 0 < port <= 65535):
        raise TalvexError(f"port {port} is not a TCP port (1-65535)")
    try:
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, port))
        sock.listen(2048)
    except OSError as exc:
        raise TalvexError(f"cannot serve on {host}:{port}: {exc.strerror or exc}") from None
    app = create_app(sky)
    config = uvicorn.Config(app, log_level="warning", access_log=False)
    server = uvicorn.Server(config)
    where = (
        "loopback only"
        if host in ("127.0.0.1", "::1", "localhost")
        else f"reachable from other machines on {host}"
    )
    shown = f"[{host}]" if ":" in host else host
    announce(
        f"talvex: serving the sky at http://{shown}:{port}/ ({where}; Ctrl-C stops)", flush=True
    )
    try:
        server.run(sockets=[sock])
    finally:
        sock.close()
