# SPDX-License-Identifier: MIT
"""Wall time of ``talvex sky --chart`` as a user sees it (a fresh interpreter
each run, the default DE440 file), beside the same sky without the chart and
the interpreter's own start, all interleaved in the same run: medians of
--repeats runs, and the load average before and after.

    PYTHONPATH=build/python:python python3 bench/bench_chart.py [--ephemeris PATH]
        [--against DIR] [--repeats N]

``--against DIR`` also runs every chart with DIR (a directory holding another
``talvex`` package, e.g. an earlier checkout's ``python``) first on the
Python path, so that two versions of the chart are timed in the same run.
Every process runs as an installed package does (``talvex`` as its installed
script runs, bench_cli's ENTRY_POINT): byte-code cached (in a directory of the
run's own, one per version) and the data cache warmed by one run of each job
before the timing. Each job runs plainly and as ``python -S`` with
site-packages on PYTHONPATH (no site module, so no .pth file imports anything
at start), as bench_cli runs its jobs.
"""
import argparse
import atexit
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile

from bench_cli import DATE, ENTRY_POINT, cpu_name, median_s, without_site


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ephemeris", default=os.path.join("build", "data", "de440", "JPLEPH"))
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--against", metavar="DIR",
                        help="the directory holding another talvex package")
    args = parser.parse_args()
    eph = os.path.abspath(args.ephemeris)
    if not os.path.isfile(eph):
        raise SystemExit(f"no ephemeris file at {eph}: build it with talvex ephemeris build "
                         f"--out {eph}")
    if args.against and not (pathlib.Path(args.against) / "talvex" / "__init__.py").is_file():
        raise SystemExit(f"--against {args.against}: no talvex package there")
    work = pathlib.Path(tempfile.mkdtemp(prefix="talvex-bench-chart-"))
    atexit.register(shutil.rmtree, work, True)  # byte code, caches and charts of this run
    path = [os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]

    def environment(version: str, first: str | None) -> dict:
        env = dict(os.environ)
        env.pop("PYTHONDONTWRITEBYTECODE", None)
        env.update(PYTHONPYCACHEPREFIX=str(work / f"pycache-{version}"),
                   TALVEX_CACHE_DIR=str(work / "cache"),
                   PYTHONPATH=os.pathsep.join(([os.path.abspath(first)] if first else []) + path))
        return env

    py = sys.executable
    sky = [py, "-c", ENTRY_POINT, "sky", "--date", DATE, "--ephemeris", eph]
    this = environment("this", None)
    cases = {"python -c pass (the interpreter's start)": ([py, "-c", "pass"], this),
             "talvex sky (no chart)": (sky, this)}
    versions = [("", this)] + ([(" [--against]", environment("against", args.against))]
                               if args.against else [])
    for suffix, env in versions:
        for kind in ("png", "svg"):
            out = work / f"chart{suffix.strip(' []-')}.{kind}"
            cases[f"talvex sky --chart ({kind.upper()}){suffix}"] = (
                sky + ["--chart", str(out), "--force"], env)
    ways = {"plain": [], "-S, no .pth": ["-S"]}

    def run_of(argv, env, way):
        flags = ways[way]
        return [argv[0], *flags, *argv[1:]], (without_site(env) if flags else env)

    for way in ways:  # warm the byte-code and data caches
        for argv, env in cases.values():
            argv, env = run_of(argv, env, way)
            subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False)
    load_before = os.getloadavg()
    times: dict[tuple, list[float]] = {(way, label): [] for way in ways for label in cases}
    for _ in range(args.repeats):  # interleaved, so that load on the machine hits all alike
        for label, (argv, env) in cases.items():
            for way in ways:
                times[way, label].append(median_s(*run_of(argv, env, way), 1))
    load_after = os.getloadavg()
    result = {key: statistics.median(t) for key, t in times.items()}
    print(f"talvex sky --chart, {eph}; {cpu_name()}, {os.cpu_count()} cores; load average "
          f"{load_before[0]:.1f} before, {load_after[0]:.1f} after; median of {args.repeats} "
          "interleaved runs, seconds, plain and as python -S (above each way's interpreter "
          "start; the chart's own part above the same way's sky without it)")
    for way in ways:
        floor = result[way, "python -c pass (the interpreter's start)"]
        without = result[way, "talvex sky (no chart)"]
        print(f"  {way}:")
        for label in cases:
            seconds = result[way, label]
            extra = f"  chart {seconds - without:+.3f}" if "--chart" in label else ""
            print(f"    {label:44s} {seconds:7.3f}  ({seconds - floor:+.3f}){extra}")


if __name__ == "__main__":
    main()
