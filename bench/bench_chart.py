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
Every process runs as an installed package does: byte-code cached (in a
directory of the run's own, one per version) and the data cache warmed by one
run of each job before the timing.
"""
import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

from bench_cli import DATE, cpu_name, median_s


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
    path = [os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]

    def environment(version: str, first: str | None) -> dict:
        env = dict(os.environ)
        env.pop("PYTHONDONTWRITEBYTECODE", None)
        env.update(PYTHONPYCACHEPREFIX=str(work / f"pycache-{version}"),
                   TALVEX_CACHE_DIR=str(work / "cache"),
                   PYTHONPATH=os.pathsep.join(([os.path.abspath(first)] if first else []) + path))
        return env

    py = sys.executable
    sky = [py, "-m", "talvex", "sky", "--date", DATE, "--ephemeris", eph]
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
    for argv, env in cases.values():  # warm the byte-code and data caches
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)
    load_before = os.getloadavg()
    times: dict[str, list[float]] = {label: [] for label in cases}
    for _ in range(args.repeats):  # interleaved, so that load on the machine hits all alike
        for label, (argv, env) in cases.items():
            times[label].append(median_s(argv, env, 1))
    load_after = os.getloadavg()
    result = {label: statistics.median(t) for label, t in times.items()}
    floor = result["python -c pass (the interpreter's start)"]
    without = result["talvex sky (no chart)"]
    print(f"talvex sky --chart, {eph}; {cpu_name()}, {os.cpu_count()} cores; load average "
          f"{load_before[0]:.1f} before, {load_after[0]:.1f} after; median of {args.repeats} "
          "interleaved runs, seconds (above the interpreter's start; the chart's own part)")
    for label, seconds in result.items():
        extra = f"  chart {seconds - without:+.3f}" if "--chart" in label else ""
        print(f"  {label:46s} {seconds:7.3f}  ({seconds - floor:+.3f}){extra}")


if __name__ == "__main__":
    main()
