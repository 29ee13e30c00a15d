# SPDX-License-Identifier: MIT
"""Soak: a million mixed calls (records made and freed, places at many dates)
must not grow the process's resident memory beyond a small bound.
Opt-in locally with TALVEX_SOAK=1; CI sets it."""
import os
import subprocess
import sys

import pytest
import talvexc

pytestmark = [
    pytest.mark.soak,
    pytest.mark.skipif(os.environ.get("TALVEX_SOAK") != "1",
                       reason="soak test: set TALVEX_SOAK=1 to run it"),
]


def resident_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS in /proc/self/status")


def mixed_calls(rounds, earth, moon, star, site):
    calls = 0
    for i in range(rounds):
        tjd = 2436920.5 + (i * 37.123) % 36500.0
        b = talvexc.new_Body()
        talvexc.Body_number_set(b, 1 + i % 11)
        talvexc.Body_name_set(b, "soak body with a name" * (i % 7))
        c = talvexc.new_Cat()
        talvexc.Cat_ra_set(c, (i % 24) + 0.5)
        talvexc.Cat_starname_set(c, "star")
        status, ra, dec = talvexc.AppStar(tjd, earth, c)
        assert status == 0
        talvexc.AppPlanet(tjd, b, earth)
        talvexc.TopoStar(tjd, earth, 69.0, star, site)
        talvexc.Equ2Hor(tjd, 69.0, 0.0, 0.0, site, ra, dec, 1)
        talvexc.EarthTilt(tjd)
        talvexc.JD2Cal(tjd)
        try:
            talvexc.Cat_ra_get("_41414141_cat_entry_p")
        except TypeError:
            pass
        talvexc.delete_Cat(c)
        talvexc.delete_Body(b)
        calls += 17
    return calls


def measure():
    """Runs the soak in this process: (calls, resident KiB before, after)."""
    earth = talvexc.new_Body(); talvexc.Body_number_set(earth, 3)
    moon = talvexc.new_Body(); talvexc.Body_number_set(moon, 11)
    star = talvexc.new_Cat(); talvexc.Cat_ra_set(star, 6.75); talvexc.Cat_dec_set(star, -16.7)
    site = talvexc.new_Location(); talvexc.Location_lat_set(site, 51.4779)
    mixed_calls(10000, earth, moon, star, site)      # warm-up: caches, allocator pools
    before = resident_kib()
    calls = mixed_calls(60000, earth, moon, star, site)
    return calls, before, resident_kib()


def test_a_million_calls_keep_memory_flat(in_ephemeris_dir):
    if os.environ.get("TALVEX_SANITIZED") == "1":
        # AddressSanitizer keeps freed blocks in quarantine (up to 256 MB),
        # so resident memory grows here whether or not anything leaks: run
        # the soak in a child without the quarantine.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
        child = subprocess.run([sys.executable, __file__], env=env, capture_output=True,
                               text=True, check=True)
        calls, before, after = map(int, child.stdout.split())
    else:
        calls, before, after = measure()
    assert calls >= 1_000_000
    print(f"soak: {calls} calls, resident {before} KiB -> {after} KiB")
    # A leak of one small record per round would add megabytes.
    assert after - before < 2048


if __name__ == "__main__":
    print(*measure())
