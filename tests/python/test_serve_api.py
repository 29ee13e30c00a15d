# SPDX-License-Identifier: MIT
"""The sky server's API on a live server on loopback: its values equal the
library's own calls, every bad query is a 4xx with one line and the server
keeps serving, and many concurrent requests are all answered."""
import concurrent.futures
import re
import urllib.parse

import pytest
import talvex
from serve_support import get, make_sky, running

pytest.importorskip("starlette")
pytest.importorskip("uvicorn")

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")
WHEN = "2026-12-21T21:00:00Z"



@pytest.fixture(scope="module")
def server(de440, ts):
    sky = make_sky(de440, ts)
    with running(sky) as url:
        yield url, sky


def test_sky_equals_the_library(server, de440, ts):
    url, sky = server
    status, data = get(f"{url}/api/sky?time={WHEN}&site=Paris&mag=4")
    assert status == 200
    site = sky.place("Paris").site
    assert data["site"]["lat_deg"] == site.lat_deg and data["site"]["zone"] == "Europe/Paris"
    t = ts.utc(2026, 12, 21, 21)
    obs = talvex.Observer(de440, site)
    jupiter = next(b for b in data["bodies"] if b["name"] == "Jupiter")
    topo = obs.topocentric("jupiter", t)
    hor = obs.altaz(topo, "standard")
    assert (jupiter["ra_h"], jupiter["dec_deg"]) == (float(topo.ra_h), float(topo.dec_deg))
    assert (jupiter["alt_deg"], jupiter["az_deg"]) == (float(hor.alt_deg), float(hor.az_deg))
    # Stars: each as the library places it, the listed ones to the limit.
    from talvex.data import hipparcos

    columns = data["stars"]
    rows = [dict(zip(columns, values, strict=True))
            for values in zip(*columns.values(), strict=True)]
    vega = next(s for s in rows if s["name"] == "Vega")
    star = hipparcos.star(vega["hip"])
    p = obs.topocentric(talvex.Stars(star.ra_h, star.dec_deg, star.promora, star.promodec,
                                     star.parallax, star.radialvelocity), t)
    h = obs.altaz(p, "standard")
    assert vega["alt_deg"] == pytest.approx(float(h.alt_deg), abs=1e-12)
    assert vega["az_deg"] == pytest.approx(float(h.az_deg), abs=1e-12)
    listed = [s for s in rows if s["listed"]]
    assert listed and all(s["mag"] <= 4.0 for s in listed)
    assert all(s["alt_deg"] > -1.0 for s in rows)
    # The stars of the figures come too, fainter ones included.
    figure_hips = {h for c in data["constellations"] for seg in c["segments"] for h in seg}
    assert figure_hips <= {s["hip"] for s in rows}
    assert data["sky"]["state"] == "night" and data["constellations"]
    assert data["time"]["local"] == "2026-12-21T22:00:00+01:00"


def test_body_and_events_equal_the_library(server, de440, ts):
    url, sky = server
    status, b = get(f"{url}/api/body/Mars?time={WHEN}&site=Paris")
    assert status == 200 and b["name"] == "Mars"
    obs = talvex.Observer(de440, sky.place("Paris").site)
    t = ts.utc(2026, 12, 21, 21)
    a = obs.astrometric("mars", t)
    assert (b["astrometric"]["ra_h"], b["astrometric"]["dec_deg"]) == (float(a.ra_h),
                                                                        float(a.dec_deg))
    assert {e["event"] for e in b["events"]} <= {"rise", "set", "transit"}
    assert b["events"] and all(e["tt_jd"] >= b["time"]["tt_jd"] for e in b["events"])
    status, star = get(f"{url}/api/body/Sirius?time={WHEN}&site=Paris")
    assert status == 200 and star["hip"] == 32349 and "illuminated_fraction" not in star
    status, ev = get(f"{url}/api/events?start=2026-06-01T00:00:00Z&stop=2026-06-03T00:00:00Z"
                     "&kinds=rise,set&site=Paris")
    assert status == 200
    from talvex import almanac

    mine = almanac.events(obs, ["sun", "moon"], ts.utc(2026, 6, 1), ts.utc(2026, 6, 3),
                          ("rise", "set"))
    assert [e["tt_jd"] for e in ev["events"]] == [e.tt1 + e.tt2 for e in mine]


def test_sites(server):
    url, _ = server
    status, data = get(f"{url}/api/sites")
    assert status == 200 and data["default"]["name"] == "Paris"
    names = {s["name"] for s in data["sites"]}
    assert {"Greenwich", "Mauna Kea", "Paris"} <= names


BAD = [
    ("/api/sky?time=yesterday", 400, "not an ISO 8601 date"),
    ("/api/sky?time=2026-13-01T00:00:00Z", 400, "not an ISO 8601 date"),
    ("/api/sky?time=1000-01-01T00:00:00Z", 400, "outside the ephemeris"),
    ("/api/sky?time=" + "9" * 80, 400, "too long"),
    ("/api/sky?site=Atlantis", 400, "unknown site"),
    ("/api/sky?site=Paris&lat=10&lon=3", 400, "not both"),
    ("/api/sky?lat=10", 400, "both lat and lon"),
    ("/api/sky?lat=95&lon=0", 400, "within -90 to 90"),
    ("/api/sky?lat=nan&lon=0", 400, "not a finite number"),
    ("/api/sky?lat=1e400&lon=0", 400, "not a finite number"),
    ("/api/sky?lat=10&lon=0&height=-9000", 400, "height"),
    ("/api/sky?mag=9", 400, "mag 9 is not within"),
    ("/api/sky?mag=bright", 400, "not a number"),
    ("/api/sky?mag=5&mag=6", 400, "given twice"),
    ("/api/sky?colour=red", 400, "unknown parameter"),
    ("/api/sky?%FF%FE=%00", 400, "unknown parameter"),
    ("/api/sky?site=%00%01", 400, "unknown site"),
    ("/api/sky?" + "a=1&" * 700, 414, "too long"),
    ("/api/body/Vulcan", 400, "unknown body"),
    ("/api/body/earth", 400, "unknown body"),
    ("/api/body/" + "x" * 200, 400, "too long"),
    ("/api/body/%E2%98%83", 400, "unknown body"),
    ("/api/events?start=2026-01-01T00:00:00Z", 400, "give start and stop"),
    ("/api/events?start=2026-01-01T00:00:00Z&stop=2030-01-01T00:00:00Z", 400, "at most 400"),
    ("/api/events?start=2026-02-01T00:00:00Z&stop=2026-01-01T00:00:00Z", 400, "run forward"),
    ("/api/events?start=2026-01-01T00:00:00Z&stop=2026-01-02T00:00:00Z&kinds=eclipse", 400,
     "unknown event kinds"),
    ("/api/events?start=2650-06-01T00:00:00Z&stop=2650-07-01T00:00:00Z", 400, "ephemeris"),
    ("/api/nothing", 404, "no such page"),
    ("/etc/passwd", 404, "no such page"),
    ("/api/sites?x=1", 400, "unknown parameter"),
]


@pytest.mark.parametrize("path, code, message", BAD)
def test_bad_queries_get_one_line_and_the_server_keeps_serving(server, path, code, message):
    url, _ = server
    status, data = get(url + path)
    assert status == code, data
    assert isinstance(data, dict) and message in data["error"]
    assert "\n" not in data["error"] and len(data["error"]) < 300
    status, _ = get(f"{url}/api/sites")
    assert status == 200


def test_posts_are_refused(server):
    import urllib.request

    url, _ = server
    request = urllib.request.Request(f"{url}/api/sky", data=b"x", method="POST")
    try:
        urllib.request.urlopen(request, timeout=30)
        code = 200
    except urllib.error.HTTPError as e:
        code = e.code
    assert code == 405


def test_the_page_and_its_files_are_served(server):
    url, _ = server
    status, html = get(url + "/")
    assert status == 200 and "<svg" in html and "sky.js" in html
    # Nothing comes from elsewhere: the only address is SVG's namespace.
    svg_namespace = {"http://www.w3.org/2000/svg"}
    assert set(re.findall(r"https?://[^\"'\s]+", html)) <= svg_namespace
    for name in ("sky.js", "sky.css"):
        status, text = get(f"{url}/{name}")
        assert status == 200 and len(text) > 500
        assert set(re.findall(r"https?://[^\"'\s]+", text)) <= svg_namespace


def test_two_hundred_concurrent_requests_are_all_answered(server):
    """Loopback only, bounded: 200 requests from 50 threads, each with a
    time of its own."""
    import resource

    url, _ = server
    times = [f"2026-12-21T{h:02d}:{m:02d}:00Z" for h in range(20) for m in range(0, 60, 6)]

    def one(when):
        status, data = get(f"{url}/api/sky?time={urllib.parse.quote(when)}&site=Paris&mag=5",
                           timeout=120.0)
        return status, data["time"]["utc"] if status == 200 else data

    get(f"{url}/api/sky?time={WHEN}&site=Paris&mag=5")
    with concurrent.futures.ThreadPoolExecutor(max_workers=50) as pool:
        results = list(pool.map(one, times[:200]))
    assert [r[0] for r in results] == [200] * 200
    assert [r[1][:16] for r in results] == [t[:16] for t in times[:200]]
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    # The peak grows by the requests in flight, never by what they leave.
    with concurrent.futures.ThreadPoolExecutor(max_workers=50) as pool:
        assert [r[0] for r in pool.map(one, times[:100])] == [200] * 100
    again = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    assert again - after < max(50_000, 0.1 * after)  # KiB


def test_the_command_prints_its_address_and_stops_cleanly_on_ctrl_c(de440_path):
    import signal
    import socket
    import subprocess
    import sys

    from cli_support import cli_env

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    process = subprocess.Popen(
        [sys.executable, "-m", "talvex", "serve", "--site", "Paris", "--port", str(port),
         "--ephemeris", str(de440_path)], env=cli_env(), stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        line = process.stdout.readline()
        assert line == f"talvex: serving the sky at http://127.0.0.1:{port}/ (loopback only; " \
                       "Ctrl-C stops)\n"
        status, data = get(f"http://127.0.0.1:{port}/api/sites")
        assert status == 200 and data["default"]["name"] == "Paris"
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
    assert process.returncode == 0
    assert "Traceback" not in err and out == ""
