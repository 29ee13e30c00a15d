# SPDX-License-Identifier: MIT
"""A real sky server on loopback for the tests: uvicorn on a port the
kernel picks, in a thread of the test process, stopped at the end."""
import contextlib
import json
import socket
import threading
import time
import urllib.error
import urllib.request

import pytest
import talvex
from talvex import sites


def make_sky(eph, ts, site="Paris"):
    from talvex.serve.sky_data import Place, Sky

    found = sites.find(site)
    return Sky(eph, ts, Place(found.name,
                              talvex.Site(found.lat_deg, found.lon_deg, found.height_m),
                              found.zone))


@contextlib.contextmanager
def running(sky):
    """The base URL of a server answering ``sky``, for the block's length."""
    uvicorn = pytest.importorskip("uvicorn")
    from talvex.serve import create_app

    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    config = uvicorn.Config(create_app(sky), log_level="warning", access_log=False)
    server = uvicorn.Server(config)
    thread = threading.Thread(target=server.run, kwargs={"sockets": [sock]}, daemon=True)
    thread.start()
    deadline = time.monotonic() + 20.0
    while not server.started:
        if time.monotonic() > deadline or not thread.is_alive():
            raise RuntimeError("the sky server did not start")
        time.sleep(0.02)
    try:
        yield f"http://127.0.0.1:{port}"
    finally:
        server.should_exit = True
        thread.join(timeout=20.0)
        sock.close()


def get(url, timeout=60.0):
    """(status, decoded JSON or text) of a GET."""
    try:
        with urllib.request.urlopen(url, timeout=timeout) as r:
            body = r.read()
            status = r.status
            kind = r.headers.get("Content-Type", "")
    except urllib.error.HTTPError as e:
        body, status, kind = e.read(), e.code, e.headers.get("Content-Type", "")
    if kind.startswith("application/json"):
        return status, json.loads(body)
    return status, body.decode("utf-8", "replace")
