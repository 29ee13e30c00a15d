# SPDX-License-Identifier: MIT
"""``talvex catalog``: the places of every row of a Parquet or CSV catalog
at one instant, streamed through the engine so that a catalog of any size
runs in bounded memory, on all cores or on a Dask cluster.

Memory: at most ``threads + 2`` pieces of the catalog (Parquet row groups,
or CSV chunks) are in flight, each thread working on one piece, a chunk of
``--chunk-rows`` rows at a time. Measured on a Gaia-like catalog of 1e8
rows in row groups of 131072 rows, with the default chunk: about 0.22 GB
for the interpreter, the libraries and the ephemeris, plus 50-60 MB per
thread (0.27 GB on 1 thread, 0.64 GB (one file) to 0.73 GB (a directory)
on 8, 0.91 to 1.12 GB on 15). ``--threads`` and ``--chunk-rows`` lower it.
A CSV file is parsed a block at a time on the command's thread: its memory
follows ``--chunk-rows`` and not ``--threads`` (0.48-0.50 GB on 2e6
Gaia-like rows with the default chunk, on 1 to 15 threads).
With ``--scheduler``, each Dask worker holds one piece at a time; with a
directory OUTPUT the command holds row counts only, with a file at most
twice the workers' partitions of results.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import math
import pathlib
import sys
from typing import Any

from ..errors import TalvexError
from . import options

#: Rows per chunk by default: large enough that the per-chunk costs vanish,
#: small enough that a chunk of every thread fits easily in memory.
DEFAULT_CHUNK_ROWS = 1 << 17
_DESCRIPTION = """\
The places of every row of a catalog (Parquet or CSV) at one instant: the
identifier column (Gaia's source_id, --id COLUMN, else the row number
'row'), ra_h (hours), dec_deg (degrees), status (0 where computed; 4 for a
row whose position is missing or a value infinite; 3 for a date outside the
ephemeris), and with --place topocentric --horizon alt_deg and az_deg.
Apparent and topocentric places are on the true equator and equinox of
date, astrometric places in the J2000.0 frame.

Input columns: Gaia's names (ra, dec, pmra, pmdec, parallax,
radial_velocity, source_id, ref_epoch) or the library's unit-named ones
(ra_deg, ra_h, pm_ra_s_cy, parallax_mas, ...) unless --columns names others;
modern units (deg, deg, mas/yr with pmra multiplied by cos dec, mas/yr, mas,
km/s) unless --units says otherwise. Null or NaN motions, parallaxes and
radial velocities count as 0 (not measured) unless --missing fail. Every
row shares one epoch (the whole file's ref_epoch is checked first).
Identifiers are copied exactly (decimals and big CSV integers included).

Memory is bounded whatever the catalog's size: at most threads + 2 row
groups (or CSV chunks) in flight, one chunk of --chunk-rows rows per thread
at a time; about 0.22 GB plus 50-60 MB per thread with the defaults
(measured: 0.64-0.73 GB on 8 threads, 0.91-1.12 GB on 15). --threads and
--chunk-rows lower it.

OUTPUT is a .parquet or .csv file, written in order by one writer, or a
directory (a name ending in /, or an existing empty directory): a part
file per input row group or CSV chunk (part-000000.parquet, ...; sorted
names in the input's order), each written by the thread or Dask worker
that computed it, which is faster on many cores and on a cluster. Either
is written under a temporary name beside OUTPUT and renamed to it only
when complete; an error, an interrupt, SIGTERM or SIGHUP leaves OUTPUT as
it was. An existing file is replaced only with --force (keeping its mode
and owner), never when it is an input; a FIFO, a device or a directory
is never replaced, and an existing non-empty directory is refused.
CSV memory is set by the block (--chunk-rows), not by --threads.
"""


def add_parser(sub) -> None:
    """Registers ``catalog`` on the command line's subparsers."""
    p = sub.add_parser(
        "catalog",
        help="places of every row of a Parquet or CSV catalog",
        description=_DESCRIPTION,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    p.add_argument("input", type=pathlib.Path, metavar="INPUT", help="the catalog (Parquet or CSV)")
    p.add_argument(
        "--out",
        required=True,
        metavar="OUTPUT",
        help="the places: a .parquet or .csv file, or a directory (a name ending "
        "in /, or an empty directory) of part files written in parallel",
    )
    p.add_argument(
        "--force",
        action="store_true",
        help="replace an existing OUTPUT file (a regular file that is not an input; "
        "its mode and owner are kept)",
    )
    p.add_argument(
        "--date",
        required=True,
        metavar="ISO",
        help="the instant (ISO 8601, e.g. 2026-12-20T21:00:00: UTC unless --tz, or "
        "the zone of --site)",
    )
    p.add_argument(
        "--place",
        choices=["apparent", "topocentric", "astrometric"],
        default="apparent",
        help="the kind of place (default apparent)",
    )
    p.add_argument(
        "--horizon",
        action="store_true",
        help="also alt_deg and az_deg at the site (with --place topocentric)",
    )
    p.add_argument(
        "--refraction",
        choices=["none", "standard", "site", "refco"],
        default="standard",
        help="refraction of the altitudes: refco is A tan z + B tan^3 z from --temp "
        "and --pressure at humidity 0.5 and 0.55 micrometres, iau2006 models "
        "only (default standard)",
    )
    options.add_zone_option(p)
    options.add_site(
        p,
        refraction=False,
        title="site (for --place topocentric; --site NAME also sets the time zone "
        "of --date, unless --tz)",
    )
    cols = p.add_argument_group("columns")
    cols.add_argument(
        "--columns",
        metavar="MAP",
        help="field=column pairs, e.g. ra=RA_ICRS,dec=DE_ICRS,pmra=pmRA,pmdec=pmDE,"
        "parallax=Plx,rv=RV (fields: ra, dec, pmra, pmdec, parallax, rv), and "
        "columns to add: constellation, galactic and ecliptic (astrometric "
        "places), hour_angle, parallactic_angle, airmass (with --horizon)",
    )
    cols.add_argument(
        "--units",
        metavar="MAP",
        help="field=unit pairs: ra deg|h|rad, dec deg|rad, pmra mas/yr|s/cy "
        "(mas/yr includes cos dec; s/cy is RA's own rate), pmdec "
        "mas/yr|arcsec/cy, parallax mas|arcsec, rv km/s",
    )
    cols.add_argument(
        "--id",
        metavar="COLUMN",
        help="the identifier column to copy (default source_id when present)",
    )
    cols.add_argument(
        "--epoch",
        type=float,
        metavar="YEAR",
        help="the catalog's epoch, Julian year (default: the ref_epoch column, "
        "else 2000.0); e.g. 2016.0 for Gaia DR3",
    )
    cols.add_argument(
        "--missing",
        choices=["zero", "fail"],
        default="zero",
        help="null or NaN motions, parallaxes, radial velocities: 0 or a failed row (default zero)",
    )
    io = p.add_argument_group("reading, computing and writing")
    io.add_argument(
        "--input-format", choices=["parquet", "csv"], help="default: by the file's content and name"
    )
    io.add_argument(
        "--format",
        choices=["parquet", "csv"],
        help="the output's format (default: by OUTPUT's name; parquet for a directory)",
    )
    io.add_argument(
        "--chunk-rows",
        type=int,
        default=DEFAULT_CHUNK_ROWS,
        metavar="N",
        help=f"rows per chunk (default {DEFAULT_CHUNK_ROWS}); the memory bound scales with it",
    )
    io.add_argument(
        "--threads", type=int, default=0, metavar="N", help="threads, 0 for all cores (default 0)"
    )
    io.add_argument(
        "--scheduler",
        metavar="WHERE",
        help="compute on Dask: threads, processes, synchronous, or a distributed "
        "scheduler's address tcp://HOST:PORT (the workers read INPUT and the "
        "ephemeris at the same paths)",
    )
    io.add_argument(
        "--connect-timeout",
        type=float,
        default=10.0,
        metavar="S",
        help="seconds to wait for a tcp:// scheduler (default 10)",
    )
    io.add_argument("--no-progress", action="store_true", help="no progress bar on a terminal")
    options.add_common(p)
    p.set_defaults(run=command)


def _site(args):
    """The site of the site options (:func:`talvex.cli.options.site_of`,
    checked as every command checks it); None when none is given."""
    return options.site_of(args, optional=True)


def _instant(args, eph, ts):
    """The instant of --date (:func:`talvex.cli.options.read_date`) on the
    time scale ``ts``, checked to lie inside the ephemeris; the time
    scale's warnings told only once the date is known to be usable."""
    from ..moment import Moment

    t = options.time_at(ts, options.read_date(args.date, "--date", args), options.reads_tt(args))
    start, end = eph.span
    if not (start <= t.tt <= end):
        raise TalvexError(
            f"--date {args.date} lies outside the ephemeris {eph.path} (TDB JD "
            f"{start} to {end}): give a date inside it, or another --ephemeris"
        )
    options.say_warnings(ts)
    return Moment.of(t)


def _positive(value: int, option: str, zero_ok: bool = False) -> int:
    if value < 0 or (value == 0 and not zero_ok):
        raise TalvexError(f"{option} {value} must be {'0 or more' if zero_ok else 'positive'}")
    return value


def command(args) -> int:
    """The command, SIGTERM and SIGHUP handled as SIGINT is: the temporary
    output removed, one line told, the exit status 128 + the signal."""
    from ..output_files import Interrupted, SignalGuard

    written: list = []  # the writer, once OUTPUT is in place
    try:
        with SignalGuard() as guard:
            return _command(args, guard, written)
    except Interrupted as sig:
        if any(w.committed for w in written):
            print(
                f"talvex: error: interrupted by {sig.name} after {args.out} was written",
                file=sys.stderr,
            )
        else:
            print(
                f"talvex: error: interrupted by {sig.name}: nothing written, {args.out} left "
                "as it was",
                file=sys.stderr,
            )
        return 128 + sig.signum


def _command(args, guard=None, written=None) -> int:
    from .. import catalog_read, catalog_write
    from ..catalog_places import CatalogColumns, ChunkPlaces, open_identified
    from ..cores import thread_count

    chunk_rows = _positive(args.chunk_rows, "--chunk-rows")
    threads = thread_count(args.threads, "--threads")
    if not (args.connect_timeout > 0 and math.isfinite(args.connect_timeout)):
        raise TalvexError(
            f"--connect-timeout {args.connect_timeout:g} must be a positive number of seconds"
        )
    from . import smallbody

    if smallbody.is_element_file(args.input):  # asteroids and comets
        with open_identified(options.ephemeris_path(args))[0] as eph:
            return smallbody.catalog(
                args,
                eph,
                _instant(args, eph, options.timescale(args)),
                _site(args),
                args.place,
                args.refraction if args.horizon else None,
            )
    from .. import place_columns

    pairs, derived = place_columns.split(args.columns)
    spec = CatalogColumns.parse(pairs, args.units, args.id, args.epoch, args.missing)
    dataset = catalog_write.is_dataset(args.out)
    out = pathlib.Path(args.out)
    out_format = (
        (args.format or "parquet") if dataset else catalog_write.output_format(out, args.format)
    )
    site = _site(args)
    # The ephemeris file and the Earth orientation tables (about 0.1 s each)
    # are read on two threads while the catalog is opened and checked; their
    # errors are told where they were before, after the catalog's.
    early = concurrent.futures.ThreadPoolExecutor(max_workers=2)
    try:
        eph_read = early.submit(open_identified, options.ephemeris_path(args))
        ts_read = early.submit(options.timescale, args)
        catalog = catalog_read.open_catalog(args.input, args.input_format, chunk_rows)
        resolved = spec.resolve(catalog.columns, str(args.input))
        numeric = [c for _, c in resolved.fields] + (
            [resolved.epoch_column] if resolved.epoch_column else []
        )
        catalog.check_numeric(numeric)
        if resolved.id is not None:
            catalog.check_identifier(resolved.id)
        eph, identity = eph_read.result()
        instant = _instant(args, eph, ts_read.result())
    finally:
        early.shutdown(wait=False, cancel_futures=True)
    writer_class = catalog_write.DatasetWriter if dataset else catalog_write.PlacesWriter
    writing = {} if dataset else {"force": args.force, "inputs": (args.input, eph.path)}
    # the output checked before any row is read; the epoch of the whole
    # catalog (and a CSV identifier's type) found before the rows are read
    writer_class.check(out, **writing)
    catalog.survey(resolved.id, resolved.epoch_column)
    if resolved.epoch_column is not None:
        resolved = resolved.with_epoch(catalog.epoch(resolved.epoch_column))
        numeric = [c for _, c in resolved.fields]
    # absolute paths: Dask workers may run in other directories
    work = ChunkPlaces(
        str(eph.path.resolve()),
        instant,
        args.place,
        resolved,
        site,
        args.refraction if args.horizon else None,
        1,
        identity=identity,
        derived=derived,
    )
    id_name = resolved.id or "row"
    names = [id_name, *work.outputs]
    types = _output_types(catalog, resolved, work)
    from .. import models

    if out_format == "csv":  # a CSV file names the model in a column of its own
        names.append(models.COLUMN)
        import pyarrow as pa

        types[models.COLUMN] = pa.string()
    client = None
    if args.scheduler is not None and args.scheduler.startswith("tcp://"):
        from .. import dask as talvex_dask

        client = talvex_dask.connect(args.scheduler, args.connect_timeout)
    try:
        # a signal is held from before the temporary is made until the block
        # that removes it on the way out is entered, so that none can end the
        # command with the temporary left behind
        if guard is not None:
            guard.critical = True
        try:
            writer = writer_class(
                out, out_format, names, types, **writing, metadata={models.METADATA_KEY: work.model}
            )
        except BaseException:
            if guard is not None:
                guard.release()
            raise
        with writer:
            writer.guard = guard  # the final rename is done or not done
            if written is not None:
                written.append(writer)
            if guard is not None:
                guard.release()
            progress = _progress(args, catalog)
            try:
                if args.scheduler is None:
                    _stream(catalog, resolved, numeric, work, writer, threads, progress)
                else:
                    _on_dask(
                        args, catalog, resolved, numeric, work, writer, client, progress, chunk_rows
                    )
            finally:
                if progress is not None:
                    progress.close()
    finally:
        if client is not None:
            client.close()
    return 0


def _output_types(catalog, resolved, work) -> dict:
    import pyarrow as pa

    types: dict[str, Any] = {n: pa.float64() for n in work.outputs}
    types["status"] = pa.int16()
    if "constellation" in types:
        types["constellation"] = pa.string()
    if resolved.id is None:
        types["row"] = pa.int64()
    elif getattr(catalog, "schema", None) is not None:
        # the input's own type, decimals included: identifiers are copied exactly
        kind = catalog.identifier_type(resolved.id)
        types[resolved.id] = (
            pa.field(resolved.id, kind, nullable=False) if catalog.never_null(resolved.id) else kind
        )
    else:
        types[resolved.id] = catalog.identifier_type(resolved.id)  # found for the whole file
    return types


def _progress(args, catalog):
    """A progress bar on stderr when it is a terminal (never on a pipe or a
    file), or None."""
    if args.no_progress or not sys.stderr.isatty():
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    import shutil

    # a terminal that reports no width (a bare pty) gets $COLUMNS or 80
    width = shutil.get_terminal_size().columns
    return tqdm(
        total=catalog.rows,
        unit=" rows",
        unit_scale=True,
        file=sys.stderr,
        desc="talvex catalog",
        leave=False,
        ncols=width,
    )


def _stream(catalog, resolved, numeric, work, writer, threads, progress) -> None:
    """The catalog's pieces (Parquet row groups, or CSV chunks) read and
    computed on up to ``threads`` threads at once, one engine thread each;
    at most threads + 2 pieces in flight. A file is written in order by
    this thread, a row group per chunk; a directory gets a part file per
    piece, written by the thread that computed it."""
    from .. import catalog_write

    workers = threads  # "all cores" already made a count by talvex.cores
    window = workers + 2
    write_part = getattr(writer, "write_part", None)

    def compute(index, first_row, read):
        chunks = catalog_write.piece_places(read(), work, resolved.id, first_row)
        return write_part(index, chunks) if write_part is not None else list(chunks)

    def finish(future) -> None:
        if write_part is not None:
            rows = future.result()
        else:
            rows = 0
            for columns in future.result():
                writer.write(columns)
                rows += len(columns[writer.names[0]])
        if progress is not None:
            progress.update(rows)

    pending: collections.deque = collections.deque()
    pieces = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        try:
            for first_row, read in catalog.tasks(resolved.read, numeric):
                pending.append(pool.submit(compute, pieces, first_row, read))
                pieces += 1
                if len(pending) >= window:
                    finish(pending.popleft())
            while pending:
                finish(pending.popleft())
        finally:
            for future in pending:
                future.cancel()
    writer.pieces = pieces


def _on_dask(args, catalog, resolved, numeric, work, writer, client, progress, chunk_rows) -> None:
    try:
        _dask_places(args, catalog, resolved, numeric, work, writer, client, progress, chunk_rows)
    except (ValueError, TypeError) as exc:
        # pandas' CSV parser names neither the file nor the column: the
        # streaming reader finds the cell and says where it is
        if catalog.format == "csv":
            for _ in catalog.chunks(resolved.read, numeric):
                pass
        raise TalvexError(
            f"cannot read the catalog {catalog.path} on Dask: "
            f"{' '.join(str(exc).split()) or type(exc).__name__}"
        ) from None


def _dask_places(
    args, catalog, resolved, numeric, work, writer, client, progress, chunk_rows
) -> None:
    from .. import dask as talvex_dask

    scheduler = args.scheduler
    if client is None and scheduler not in ("threads", "processes", "synchronous"):
        raise TalvexError(
            f"--scheduler {scheduler!r}: give threads, processes, synchronous or tcp://HOST:PORT"
        )
    if hasattr(writer, "write_part"):
        pieces, rows = talvex_dask.write_parts(
            catalog,
            resolved,
            numeric,
            work,
            writer.parts,
            None if client else scheduler,
            client,
            progress,
        )
        writer.pieces = pieces
        if catalog.rows is not None and rows != catalog.rows:
            raise TalvexError(f"the Dask computation wrote {rows} rows of {catalog.rows}")
        return
    ddf = talvex_dask.read_catalog(
        catalog.path.resolve(),
        catalog.format,
        resolved.read,
        numeric,
        chunk_rows,
        talvex_dask.text_columns(catalog, resolved),
    )
    places = talvex_dask.map_places(ddf, work)
    row = 0
    id_name = writer.names[0]
    for part in talvex_dask.computed_partitions(places, None if client else scheduler, client):
        columns = {name: part[name].to_numpy() for name in work.outputs}
        if resolved.id is None:
            import numpy as np

            columns[id_name] = np.arange(row, row + len(part), dtype=np.int64)
        else:
            columns[id_name] = part[resolved.id].to_numpy()
        row += len(part)
        writer.write(columns)
        if progress is not None:
            progress.update(len(part))
    if catalog.rows is not None and row != catalog.rows:
        raise TalvexError(f"the Dask computation returned {row} rows of {catalog.rows}")
