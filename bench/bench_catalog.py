# SPDX-License-Identifier: MIT
"""Catalog scale, measured in one run: apparent places of a synthetic
Gaia-like catalog in Parquet (source_id, ra, dec, pmra, pmdec, parallax,
radial_velocity for a third of the rows, ref_epoch 2016.0), rows per second
including the Parquet reading and writing, and the peak resident memory of
the whole process tree (sampled every 20 ms), for

* ``talvex catalog`` streaming on 1 thread and on all cores, into one
  Parquet file (written in order by one writer) and into a directory of
  part files (each written by the thread that computed it);
* ``talvex catalog --scheduler tcp://...`` on a ``distributed.LocalCluster``
  of 1, 2, 4 and all worker processes (one thread each), into a directory
  (each task reads its row group, computes it and writes its part on the
  worker; the command collects row counts) and into one file (the command
  gathers every partition and writes it); the cluster's start and each
  worker's import of the library and mapping of the ephemeris are not
  timed, the command's connection to it is;
* astropy's SkyCoord on the first ``--peer-rows`` rows, read from the same
  file in chunks of 100,000: space motion to the date
  (``apply_space_motion``), then ICRS -> TETE (the peer; its models are
  IAU 2006/2000A, so the comparison is of cost only).

The ratios printed (streaming against astropy per row; each Dask run
against linear scaling from its own 1-worker run) are of this run only.

    PYTHONPATH=build/python:python python3 bench/bench_catalog.py            # 1e7 rows
    PYTHONPATH=build/python:python python3 bench/bench_catalog.py --rows 1e8 # ~5.6 GB of Parquet

At 1e7 rows (76 row groups) a 15-worker cluster finishes in well under a
second, so its fixed costs (the command's start, the connection, the last
round of tasks) weigh on its scaling; the 1e8-row run shows the scaling
without them.

The ephemeris: --ephemeris, else $TALVEX_EPHEMERIS_DIR/de440/JPLEPH (default
build/data/de440/JPLEPH, made by ``ctest -R ephemeris_file``). The catalog
is written once to --dir (default a temporary directory; a catalog of the
same size already there is reused) and kept with --keep. On a shared or
loaded machine the numbers move: say so with them.
"""
from __future__ import annotations

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

DATE = "2026-12-20T21:00:00"
#: Rows per row group of the synthetic file (and so per Dask partition).
ROW_GROUP_ROWS = 131_072
#: Rows per write while the catalog is made (bounds the maker's memory).
MAKE_ROWS = 1_000_000
PEER_CHUNK_ROWS = 100_000


def make_catalog(path: pathlib.Path, rows: int, seed: int = 1) -> None:
    """A Gaia-like catalog: stars uniform over the sky, proper motions of
    tens of mas/yr, parallaxes of about a mas (some negative, as Gaia's
    are), radial velocities for a third (float32 as in Gaia DR3, null
    elsewhere), epoch 2016.0."""
    import pyarrow as pa
    import pyarrow.parquet as pq

    rng = np.random.default_rng(seed)
    schema = pa.schema([("source_id", pa.int64()), ("ra", pa.float64()), ("dec", pa.float64()),
                        ("pmra", pa.float64()), ("pmdec", pa.float64()),
                        ("parallax", pa.float64()), ("radial_velocity", pa.float32()),
                        ("ref_epoch", pa.float64())])
    with pq.ParquetWriter(path, schema, compression="snappy") as writer:
        for start in range(0, rows, MAKE_ROWS):
            n = min(MAKE_ROWS, rows - start)
            has_rv = rng.uniform(size=n) < 0.33
            table = pa.table({
                "source_id": np.arange(start, start + n, dtype=np.int64) * 131 + 4295806720,
                "ra": rng.uniform(0.0, 360.0, n),
                "dec": np.degrees(np.arcsin(rng.uniform(-1.0, 1.0, n))),
                "pmra": rng.normal(0.0, 25.0, n),
                "pmdec": rng.normal(0.0, 25.0, n),
                "parallax": rng.lognormal(-0.5, 1.0, n) - 0.2,
                "radial_velocity": pa.array(rng.normal(0.0, 40.0, n).astype(np.float32),
                                            mask=~has_rv),
                "ref_epoch": np.full(n, 2016.0),
            }, schema=schema)
            writer.write_table(table, row_group_size=ROW_GROUP_ROWS)


class TreeMemory:
    """Peak resident memory of a process and all its descendants, sampled."""

    def __init__(self, pid: int, every_s: float = 0.02):
        import psutil

        self.root = psutil.Process(pid)
        self.peak = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(every_s,), daemon=True)
        self._thread.start()

    def _run(self, every_s):
        import psutil

        while not self._stop.is_set():
            try:
                procs = [self.root, *self.root.children(recursive=True)]
                total = 0
                for p in procs:
                    try:
                        total += p.memory_info().rss
                    except psutil.Error:
                        pass
                self.peak = max(self.peak, total)
            except psutil.Error:
                return
            self._stop.wait(every_s)

    def stop(self) -> int:
        self._stop.set()
        self._thread.join()
        return self.peak


def run_case(args, case: list[str]) -> dict:
    """Runs this script's --case in a child; its seconds and rows, with the
    peak memory of the child's process tree."""
    cmd = [sys.executable, os.path.abspath(__file__), "--ephemeris", str(args.ephemeris),
           "--dir", str(args.dir), "--out-dir", str(args.out_dir), "--case", *case]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    memory = TreeMemory(proc.pid)
    out, err = proc.communicate()
    peak = memory.stop()
    if proc.returncode != 0:
        raise SystemExit(f"case {' '.join(case)} failed:\n{err}")
    result = json.loads(out.strip().splitlines()[-1])
    result["peak_rss_mb"] = peak / 2**20
    return result


# -- the cases, each in its own process --------------------------------------------

def _output(args, name: str, into: str) -> str:
    """The output of a case: a file, or a directory (a name ending in a
    slash); what an earlier run left there is removed first."""
    import shutil

    path = args.out_dir / (f"{name}.parquet" if into == "file" else name)
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()
    return str(path) + ("" if into == "file" else os.sep)


def case_stream(args, threads: int, into: str) -> dict:
    from talvex.cli import main as cli

    out = _output(args, f"places-stream-{threads}-{into}", into)
    start = time.perf_counter()
    status = cli.main(["catalog", str(args.dir / "catalog.parquet"), "--date", DATE,
                       "--ephemeris", str(args.ephemeris), "--out", out,
                       "--threads", str(threads), "--no-progress"])
    seconds = time.perf_counter() - start
    if status != 0:
        raise SystemExit(status)
    return {"seconds": seconds, "rows": _rows(out, remove=True)}


def case_dask(args, workers: int, into: str) -> dict:
    import distributed

    from talvex.cli import main as cli

    out = _output(args, f"places-dask-{workers}-{into}", into)
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster:
        # a warm cluster: each worker has imported the library and mapped the
        # ephemeris, as in a long run after its first partition
        with distributed.Client(cluster) as client:
            client.run(_warm, str(args.ephemeris.resolve()))
        start = time.perf_counter()
        status = cli.main(["catalog", str(args.dir / "catalog.parquet"), "--date", DATE,
                           "--ephemeris", str(args.ephemeris), "--out", out,
                           "--scheduler", cluster.scheduler_address, "--no-progress"])
        seconds = time.perf_counter() - start
    if status != 0:
        raise SystemExit(status)
    return {"seconds": seconds, "rows": _rows(out, remove=True)}


def _warm(path: str) -> None:
    import pyarrow.parquet  # noqa: F401 - imported once per worker, as in a long run

    from talvex import catalog_places, catalog_read, catalog_write, dask  # noqa: F401

    catalog_places.open_ephemeris(path)


def case_astropy(args, rows: int) -> dict:
    import warnings

    import astropy.units as u
    import pyarrow.parquet as pq
    from astropy.coordinates import TETE, Distance, SkyCoord
    from astropy.time import Time
    from astropy.utils.exceptions import AstropyWarning

    warnings.simplefilter("ignore", AstropyWarning)
    warnings.simplefilter("ignore", UserWarning)  # erfa's "dubious year" on some chunks
    t = Time(DATE, scale="utc")
    epoch = Time(2016.0, format="jyear", scale="tcb")
    done = 0
    start = time.perf_counter()
    source = pq.ParquetFile(args.dir / "catalog.parquet")
    for batch in source.iter_batches(batch_size=PEER_CHUNK_ROWS):
        n = min(batch.num_rows, rows - done)
        cols = {name: batch.column(name).to_numpy(zero_copy_only=False)[:n]
                for name in batch.schema.names}
        rv = np.nan_to_num(np.asarray(cols["radial_velocity"], dtype=np.float64))
        # astropy needs a positive distance: parallaxes below 0.01 mas are taken as 0.01
        c = SkyCoord(ra=cols["ra"] * u.deg, dec=cols["dec"] * u.deg,
                     pm_ra_cosdec=cols["pmra"] * u.mas / u.yr, pm_dec=cols["pmdec"] * u.mas / u.yr,
                     distance=Distance(parallax=np.maximum(cols["parallax"], 0.01) * u.mas),
                     radial_velocity=rv * u.km / u.s, obstime=epoch, frame="icrs")
        c.apply_space_motion(new_obstime=t).transform_to(TETE(obstime=t))
        done += n
        if done >= rows:
            break
    return {"seconds": time.perf_counter() - start, "rows": done}


def _rows(path: str, remove: bool = False) -> int:
    """The rows of a Parquet file or of a directory's part files; the
    places are removed after counting with ``remove`` (they are not kept:
    a 1e8-row run writes 2 GB per case)."""
    import shutil

    import pyarrow.parquet as pq

    parts = sorted(pathlib.Path(path).iterdir()) if os.path.isdir(path) else [path]
    rows = sum(pq.ParquetFile(p).metadata.num_rows for p in parts)
    if remove:
        shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
    return rows


# -- the report -----------------------------------------------------------------------

def main() -> int:
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rows", type=float, default=1e7, help="catalog rows (default 1e7)")
    p.add_argument("--peer-rows", type=float, default=1e6,
                   help="rows astropy transforms (default 1e6; it reports per row)")
    p.add_argument("--threads", default="1,all",
                   help="the streaming command's threads (default 1,all)")
    p.add_argument("--workers", default="1,2,4,all", help="LocalCluster sizes (default 1,2,4,all)")
    p.add_argument("--ephemeris", type=pathlib.Path)
    p.add_argument("--dir", type=pathlib.Path, help="where the catalog and places are written")
    p.add_argument("--out-dir", type=pathlib.Path,
                   help="where the places are written (default --dir; e.g. /dev/shm to take "
                        "the disk out of the measurement)")
    p.add_argument("--keep", action="store_true",
                   help="keep the catalog (the places are removed after each case)")
    p.add_argument("--cases", default="stream,stream-dir,dask-dir,dask,astropy",
                   help="which cases to run (default stream,stream-dir,dask-dir,dask,astropy: "
                        "-dir writes a directory of parts, the others one file)")
    p.add_argument("--case", nargs=3, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.ephemeris is None:
        base = pathlib.Path(os.environ.get("TALVEX_EPHEMERIS_DIR", "build/data"))
        args.ephemeris = base / "de440" / "JPLEPH"
    if args.case:
        kind, value, into = args.case
        if kind == "astropy":
            print(json.dumps(case_astropy(args, int(value))))
        else:
            run = {"stream": case_stream, "dask": case_dask}[kind]
            print(json.dumps(run(args, int(value), into)))
        return 0
    if not args.ephemeris.is_file():
        raise SystemExit(f"no ephemeris at {args.ephemeris}: run ctest -R ephemeris_file, or "
                         "give --ephemeris")
    cores = os.cpu_count() or 1
    temp = None
    if args.dir is None:
        temp = tempfile.TemporaryDirectory(prefix="talvex-bench-catalog-")
        args.dir = pathlib.Path(temp.name)
    args.dir.mkdir(parents=True, exist_ok=True)
    if args.out_dir is None:
        args.out_dir = args.dir
    args.out_dir.mkdir(parents=True, exist_ok=True)
    rows = int(args.rows)
    start = time.perf_counter()
    source = args.dir / "catalog.parquet"
    made = "reused"
    if not source.is_file() or _rows(str(source)) != rows:
        make_catalog(source, rows)
        made = f"made in {time.perf_counter() - start:.1f} s"
    size_mb = source.stat().st_size / 2**20
    print(f"catalog: {rows:,} rows, {size_mb:,.0f} MB of Parquet, {made}; {cores} cores; load "
          f"average {os.getloadavg()[0]:.1f} at start; ephemeris {args.ephemeris}; places "
          f"written to {args.out_dir}")

    cases = args.cases.split(",")
    unknown = set(cases) - {"stream", "stream-dir", "dask", "dask-dir", "astropy"}
    if unknown:
        raise SystemExit(f"unknown cases {', '.join(sorted(unknown))}")
    sizes = list(dict.fromkeys(cores if w == "all" else int(w) for w in args.workers.split(",")))
    thread_counts = list(dict.fromkeys(cores if n == "all" else int(n)
                                       for n in args.threads.split(",")))
    results = []
    for case in cases:
        kind, _, into = case.partition("-")
        into = into or "file"
        what = "a directory" if into == "dir" else "one file"
        if kind == "stream":
            for threads in thread_counts:
                r = run_case(args, ["stream", str(threads), into])
                on = "1 thread" if threads == 1 else f"{threads} threads"
                r.update(kind=case, workers=threads, name=f"talvex catalog, {on}, {what}")
                results.append(r)
        elif kind == "dask":
            for workers in sizes:
                r = run_case(args, ["dask", str(workers), into])
                r.update(kind=case, workers=workers,
                         name=f"Dask, {workers} worker{'s' if workers > 1 else ''}, {what}")
                results.append(r)
        else:
            r = run_case(args, ["astropy", str(int(min(args.peer_rows, rows))), "-"])
            r.update(kind=case, name="astropy SkyCoord (chunks of 1e5)")
            results.append(r)

    peer = next((r for r in results if r["kind"] == "astropy"), None)
    peer_rate = peer["rows"] / peer["seconds"] if peer else None
    one = {r["kind"]: r["rows"] / r["seconds"] for r in results if r.get("workers") == 1}
    print(f"\n{'case':44s} {'rows':>12s} {'s':>8s} {'rows/s':>10s} {'peak RSS MB':>11s}  "
          "ratios")
    for r in results:
        rate = r["rows"] / r["seconds"]
        notes = []
        if r is peer:
            notes.append("1")
        elif peer_rate:
            notes.append(f"{rate / peer_rate:.0f}x astropy")
        if r.get("workers", 1) > 1 and r["kind"] in one:
            notes.append(f"{rate / (r['workers'] * one[r['kind']]):.2f} of linear")
        print(f"{r['name']:44s} {r['rows']:12,d} {r['seconds']:8.2f} {rate:10.3g} "
              f"{r['peak_rss_mb']:11.0f}  {', '.join(notes)}")
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end (the machine's other work "
          "shares its cores)")
    if args.keep:
        print(f"catalog kept in {args.dir}")
        if temp is not None:
            temp._finalizer.detach()
    elif temp is not None:
        temp.cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
