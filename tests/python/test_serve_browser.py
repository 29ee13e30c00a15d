# SPDX-License-Identifier: MIT
"""The sky page in a real headless Chromium (Debian's chromium and
chromium-driver, driven by Selenium) against a live server on loopback:
what it draws sits where the projection of /api/sky puts it, a click shows
a body's values, the slider and the site picker move the sky as the API
says, and the console stays clean. Screenshots go to $TALVEX_SCREENSHOTS
when set (day, twilight and night at two sites), to be looked at."""
import math
import os
import pathlib
import shutil
import urllib.parse

import pytest
from serve_support import get, make_sky, running

pytest.importorskip("starlette")
pytest.importorskip("uvicorn")
webdriver = pytest.importorskip("selenium.webdriver")

pytestmark = pytest.mark.filterwarnings("ignore:the leap-second list")

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
DRIVER = shutil.which("chromedriver")
if not (CHROMIUM and DRIVER):
    pytest.skip("no Chromium with chromedriver here (Debian: chromium chromium-driver)",
                allow_module_level=True)

WHEN = "2026-12-21T21:00:00Z"
CENTRE, RADIUS = 500.0, 470.0



@pytest.fixture(scope="module")
def server(de440, ts):
    with running(make_sky(de440, ts)) as url:
        yield url


@pytest.fixture(scope="module")
def browser():
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1100",
                "--disable-dev-shm-usage"):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The browser is not ours to instrument: a sanitizer runtime preloaded
    # into the test process (a sanitized build's tests) stays out of it.
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
    driver = webdriver.Chrome(service=Service(DRIVER, env=env), options=options)
    driver.set_page_load_timeout(60)
    yield driver
    driver.quit()


def load(browser, url, **query):
    browser.get(url + "/?" + urllib.parse.urlencode(query))
    wait_drawn(browser)


def wait_drawn(browser, previous=None):
    from selenium.webdriver.support.ui import WebDriverWait

    WebDriverWait(browser, 60).until(lambda d: d.execute_script(
        "return window.talvexReady === true"))
    if previous is not None:
        WebDriverWait(browser, 60).until(lambda d: d.execute_script(
            "return document.getElementById('status').textContent") != previous)


def drawn(browser):
    """name -> (x, y) in the drawing's own units, of every object drawn."""
    return browser.execute_script("""
        const out = {};
        for (const g of document.querySelectorAll('#objects > g')) {
          const box = g.getBBox();
          out[g.dataset.name] = [box.x + box.width / 2, box.y + box.height / 2];
        }
        return out;""")


def projected(alt_deg, az_deg):
    r = RADIUS * (90.0 - alt_deg) / 90.0
    a = math.radians(az_deg)
    return CENTRE - r * math.sin(a), CENTRE - r * math.cos(a)


def scale_px(browser):
    """Screen pixels per unit of the drawing."""
    return browser.execute_script(
        "return document.getElementById('sky').getBoundingClientRect().width / 1000")


def shot(browser, name):
    where = os.environ.get("TALVEX_SCREENSHOTS")
    if where:
        pathlib.Path(where).mkdir(parents=True, exist_ok=True)
        browser.save_screenshot(str(pathlib.Path(where) / f"{name}.png"))


def assert_matches_api(browser, url, when, site):
    status, data = get(f"{url}/api/sky?time={urllib.parse.quote(when)}&site={site}&mag=5")
    assert status == 200
    on_page = drawn(browser)
    px = scale_px(browser)
    faint = data["sky"]["faintest_mag"]
    # What the sky lets one see: the Sun and the Moon, and planets and stars
    # to the sky's faintest magnitude.
    expected = {b["name"]: b for b in data["bodies"] if b["alt_deg"] > 0 and (
        b["kind"] != "planet" or faint is None or b["mag"] <= faint)}
    stars = [dict(zip(data["stars"], values, strict=True))
             for values in zip(*data["stars"].values(), strict=True)]
    expected.update({s["name"]: s for s in stars if s["listed"] and s["alt_deg"] > 0
                     and (faint is None or s["mag"] <= faint)})
    assert set(on_page) == set(expected)
    worst = max(math.dist(on_page[n], projected(e["alt_deg"], e["az_deg"])) * px
                for n, e in expected.items() if e.get("kind") != "moon")
    assert worst < 1.0
    return data, on_page


def test_the_drawn_sky_is_the_projection_of_the_api(browser, server):
    load(browser, server, site="Paris", time=WHEN, mag=5)
    data, on_page = assert_matches_api(browser, server, WHEN, "Paris")
    assert data["sky"]["state"] == "night" and len(on_page) > 100
    # The URL keeps the site, time and magnitude.
    query = urllib.parse.parse_qs(urllib.parse.urlparse(browser.current_url).query)
    assert query["site"] == ["Paris"] and query["time"] == ["2026-12-21T21:00:00Z"]
    shot(browser, "paris-night")


def test_clicking_jupiter_shows_its_values(browser, server):
    load(browser, server, site="Paris", time="2026-12-22T02:00:00Z", mag=5)
    browser.find_element("id", "obj-Jupiter").click()
    from selenium.webdriver.support.ui import WebDriverWait

    WebDriverWait(browser, 30).until(
        lambda d: d.find_element("id", "info-name").text == "Jupiter")
    table = browser.find_element("id", "info-table")
    status, b = get(f"{server}/api/body/Jupiter?time=2026-12-22T02:00:00Z&site=Paris")
    assert float(table.get_attribute("data-ra-h")) == b["astrometric"]["ra_h"]
    assert float(table.get_attribute("data-dec-deg")) == b["astrometric"]["dec_deg"]
    text = table.text
    assert "Magnitude" in text and f"{b['mag']:.2f}" in text
    assert f"{b['alt_deg']:.2f}°" in text
    shot(browser, "paris-jupiter")


def test_one_hour_on_the_slider_moves_the_sky_as_the_api_says(browser, server):
    load(browser, server, site="Paris", time=WHEN, mag=5)
    before = drawn(browser)
    previous = browser.find_element("id", "status").text
    browser.execute_script("""
        const s = document.getElementById('slider');
        s.value = 1; s.dispatchEvent(new Event('input'));""")
    wait_drawn(browser, previous)
    _, after = assert_matches_api(browser, server, "2026-12-21T22:00:00Z", "Paris")
    # Deneb turned about the pole by about the sidereal hour's 15 degrees
    # (the projection is not conformal there: 14 degrees on the page),
    # clockwise on a chart seen looking up.
    pole = projected(48.85, 0.0)

    def angle(p):
        return math.atan2(p[0] - pole[0], p[1] - pole[1])

    turned = (math.degrees(angle(after["Deneb"]) - angle(before["Deneb"])) + 180.0) % 360.0
    assert 13.0 < turned - 180.0 < 17.0


def test_the_site_picker_changes_the_sky(browser, server):
    from selenium.webdriver.support.ui import Select

    load(browser, server, site="Paris", time=WHEN, mag=5)
    previous = browser.find_element("id", "status").text
    Select(browser.find_element("id", "site")).select_by_value("Mauna Kea")
    wait_drawn(browser, previous)
    assert_matches_api(browser, server, WHEN, "Mauna%20Kea")
    assert "Mauna Kea" in browser.find_element("id", "status").text


@pytest.mark.parametrize("site, when, state", [
    ("Paris", "2026-12-21T12:00:00Z", "day"),
    ("Paris", "2026-12-21T16:15:00Z", "civil twilight"),
    ("Mauna Kea", "2026-12-21T04:30:00Z", "nautical twilight"),
    ("Mauna Kea", "2026-12-21T10:00:00Z", "night"),
])
def test_day_twilight_and_night_are_drawn_and_the_console_is_clean(browser, server, site, when,
                                                                    state):
    load(browser, server, site=site, time=when, mag=5)
    data, _ = assert_matches_api(browser, server, when, urllib.parse.quote(site))
    assert data["sky"]["state"] == state
    colour = browser.execute_script(
        "return document.getElementById('horizon').getAttribute('fill')")
    assert colour == data["sky"]["colour"]
    shot(browser, f"{site.replace(' ', '-').lower()}-{state.replace(' ', '-')}")
    errors = [e for e in browser.get_log("browser") if e["level"] == "SEVERE"]
    assert errors == []
