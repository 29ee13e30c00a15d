# SPDX-License-Identifier: MIT
"""Speed of talvex serve, on loopback only: /api/sky for the stars to
magnitude 6 after the first request (the server's own time to compute and
encode it, and the round trip), 200 concurrent requests from one local
client (median and worst latency, all answered), and the page's time to
draw the bright sky in headless Chromium once the data are in.

    PYTHONPATH=build/python:python python3 bench/bench_serve.py [--ephemeris PATH]
"""
import argparse
import concurrent.futures
import shutil
import socket
import statistics
import threading
import time
import urllib.request
import warnings

import talvex
from talvex import sites
from talvex.serve import create_app
from talvex.serve.sky_data import Place, Sky, encode


def start(sky):
    import uvicorn

    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    server = uvicorn.Server(uvicorn.Config(create_app(sky), log_level="warning",
                                           access_log=False))
    threading.Thread(target=server.run, kwargs={"sockets": [sock]}, daemon=True).start()
    while not server.started:
        time.sleep(0.02)
    return server, f"http://127.0.0.1:{sock.getsockname()[1]}"


def fetch(url):
    start_ns = time.perf_counter_ns()
    with urllib.request.urlopen(url, timeout=120) as r:
        body = r.read()
    return (time.perf_counter_ns() - start_ns) / 1e6, r.status, body


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", default="build/data/de440/JPLEPH")
    parser.add_argument("--repeats", type=int, default=30)
    args = parser.parse_args()
    warnings.simplefilter("ignore")
    eph = talvex.load(args.ephemeris)
    ts = talvex.timescale()
    paris = sites.find("Paris")
    sky = Sky(eph, ts, Place(paris.name, talvex.Site(paris.lat_deg, paris.lon_deg,
                                                     paris.height_m), paris.zone))
    place = sky.place("Paris")
    when = "2026-12-21T21:00:00Z"
    sky.sky(sky.time(when), place, 6.0)  # the first request reads the catalogue
    inside = []
    for _ in range(args.repeats):
        t0 = time.perf_counter()
        encode(sky.sky(sky.time(when), place, 6.0))
        inside.append((time.perf_counter() - t0) * 1e3)
    print(f"/api/sky, stars to magnitude 6, in the server (compute and encode): median "
          f"{statistics.median(inside):.1f} ms, best {min(inside):.1f} ms (goal <= 30 ms)")
    server, url = start(sky)
    query = f"{url}/api/sky?time={when}&site=Paris&mag=6"
    fetch(query)
    trips = [fetch(query)[0] for _ in range(args.repeats)]
    print(f"  round trip on loopback: median {statistics.median(trips):.1f} ms")
    times = [f"2026-12-21T{h:02d}:{m:02d}:00Z" for h in range(20) for m in range(0, 60, 6)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=200) as pool:
        t0 = time.perf_counter()
        done = list(pool.map(lambda w: fetch(f"{url}/api/sky?time={w}&site=Paris&mag=5"),
                             times[:200]))
        wall = time.perf_counter() - t0
    latency = [d[0] for d in done]
    answered = sum(d[1] == 200 for d in done)
    print(f"200 concurrent /api/sky (mag 5): {answered} answered in {wall:.2f} s, latency median "
          f"{statistics.median(latency):.0f} ms, worst {max(latency):.0f} ms")
    chromium, driver_path = shutil.which("chromium"), shutil.which("chromedriver")
    if chromium and driver_path:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1100"):
            options.add_argument(a)
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
        try:
            driver.get(f"{url}/?site=Paris&time={when}&mag=5")
            drawn = []
            for _ in range(10):
                time.sleep(0.3)
                drawn.append(driver.execute_script(
                    "draw(state.data); return window.talvexLastDrawMs"))
            print(f"the page's drawing of the sky to magnitude 5 (night, Paris): median "
                  f"{statistics.median(drawn):.1f} ms (goal <= 50 ms)")
        finally:
            driver.quit()
    else:
        print("no chromium/chromedriver: the page's drawing time is not measured")
    server.should_exit = True
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
