# SPDX-License-Identifier: MIT
"""Wall time of the command line, as a user sees it (a fresh interpreter
each run, output to /dev/null): a year of hourly Mars rows (8761) in the
text table and in CSV, a million-minute CSV table, and the sky listing.

    PYTHONPATH=build/python:python python3 bench/bench_cli.py [--ephemeris PATH] [--big]

PATH: the ephemeris file (default build/data/JPLEPH). ``--big`` adds the
million-row table (about a quarter of a minute). Each figure is the best
of several runs, in seconds; the interpreter's own start (``talvex jd``)
is shown for scale.
"""
import argparse
import os
import subprocess
import sys
import time

YEAR = ["table", "mars", "--start", "2026-01-01", "--stop", "2027-01-01", "--step", "1h",
        "--no-progress"]
CASES = [
    ("start of the interpreter (talvex jd)", ["jd", "2026-01-01"], False),
    ("table, 8761 hourly rows, text", YEAR, True),
    ("table, 8761 hourly rows, CSV", YEAR + ["--format", "csv"], True),
    ("sky, Hipparcos stars", ["sky", "--date", "2026-12-20T21:00:00"], True),
    ("sky, the 60 bright stars", ["sky", "--date", "2026-12-20T21:00:00", "--stars",
                                  "/usr/share/aa/star.cat"], True),
]
BIG = ("table, 1,000,000 minute rows, CSV",
       ["table", "mars", "--start", "2026-01-01", "--stop", "2027-11-26T10:39:00", "--step", "1m",
        "--format", "csv", "--no-progress"], True)


def best_s(args, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = subprocess.run([sys.executable, "-m", "talvex", *args], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        elapsed = time.perf_counter() - start
        if result.returncode != 0:
            raise SystemExit(f"talvex {' '.join(args)} failed: {result.stderr.strip()}")
        best = min(best, elapsed)
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", default=os.path.join("build", "data", "JPLEPH"))
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--big", action="store_true")
    args = parser.parse_args()
    cases = CASES + ([BIG] if args.big else [])
    print(f"talvex command line, {args.ephemeris}: best of {args.repeats} runs")
    for label, command, needs_file in cases:
        full = command + (["--ephemeris", args.ephemeris] if needs_file else [])
        repeats = 1 if command is BIG[1] else args.repeats
        print(f"  {label:40s} {best_s(full, repeats):7.3f} s")


if __name__ == "__main__":
    main()
