# SPDX-License-Identifier: MIT
"""Places of a catalog held in a Dask DataFrame, computed where its
partitions are: on local threads or processes, on a
``distributed.LocalCluster`` or on a remote cluster.

    import dask.dataframe as dd, talvex, talvex.dask
    ts = talvex.timescale()
    ddf = dd.read_parquet("gaia/*.parquet", columns=["source_id", "ra", "dec", "pmra",
                                                     "pmdec", "parallax", "radial_velocity"])
    places = talvex.dask.apparent_places(ddf, ts.utc("2026-12-20T21:00"), epoch=2016.0)
    places.to_parquet("places/")

Only the ephemeris file's *path*, the instant (five floats), the site and the
column mapping travel to the workers, in a small picklable object
(:class:`talvex.catalog_places.ChunkPlaces`); each worker process opens the
file itself, once, so the file must be at that path on every worker (a
shared file system, or the same install). The places equal, bit for bit,
those of one call of the Python library on the same rows.
"""

from __future__ import annotations

import collections
import contextlib
import dataclasses
import importlib
import os
import uuid
from typing import TYPE_CHECKING, Any

import numpy as np

from .catalog_places import PLACE_KINDS, CatalogColumns, ChunkPlaces
from .errors import TalvexError
from .moment import Moment

if TYPE_CHECKING:
    from .catalog_write import PartWriter

__all__ = [
    "apparent_places",
    "map_places",
    "read_catalog",
    "computed_partitions",
    "connect",
    "write_parts",
]


def _dask(name: str = "dask"):
    """The top-level package ``name`` (this module's own name is talvex.dask)."""
    try:
        return importlib.import_module(name)
    except ImportError:
        raise TalvexError(
            f"{name} is not installed: pip install 'dask[dataframe]' distributed"
        ) from None


def _ephemeris_path(eph) -> str:
    if eph is None:
        from .ephemeris import default_path

        given = default_path()
    else:
        given = getattr(eph, "path", eph)
    path = os.path.abspath(os.fspath(given))
    if os.path.isdir(path):
        path = os.path.join(path, "JPLEPH")
    if not os.path.isfile(path):
        raise TalvexError(f"no ephemeris file at {path}: build it with talvex ephemeris build")
    return path


def apparent_places(
    ddf,
    time,
    site=None,
    place: str = "apparent",
    eph=None,
    columns=None,
    *,
    units=None,
    id=None,
    epoch=None,
    missing: str = "zero",
    horizon=None,
    threads: int = 1,
    model: str | None = None,
):
    """The places of a Dask DataFrame's rows, as a Dask DataFrame with the
    same partitions and index: the identifier column (``id``, else Gaia's
    ``source_id`` when present), ``ra_h`` (hours), ``dec_deg`` (degrees),
    ``status`` (int16, 0 where computed) and, with ``horizon``,
    ``alt_deg`` and ``az_deg``.

    ``time``: one instant (a talvex ``Time``); ``site``: a
    :class:`talvex.Site` (needed for topocentric places and the horizon);
    ``place``: ``"apparent"``, ``"topocentric"`` or ``"astrometric"``;
    ``eph``: an Ephemeris or a path (None: the default file), opened by
    each worker from its path; ``columns``: field -> column name (a dict or
    ``"ra=RA_ICRS,dec=DE_ICRS"``; Gaia's names by default); ``units``: field
    -> unit (modern units by default: deg, mas/yr with cos dec, mas, km/s);
    ``epoch``: the catalog's epoch (Julian year; None: Gaia's ``ref_epoch``
    column, else 2000.0); ``missing``: ``"zero"`` (nulls and NaN in the
    motions, parallax and radial velocity count as 0) or ``"fail"``;
    ``horizon``: None, or the refraction of the altitudes (``"none"``,
    ``"standard"``, ``"site"``); ``threads``: the engine's threads per
    partition (1: Dask's workers are the parallelism); ``model``: one of
    :data:`talvex.models.MODELS` (None: the default model, here, for every
    worker). The model is named in the result's metadata and in every
    computed partition's: ``attrs["talvex.model"]``, which
    ``to_parquet`` keeps in the files' pandas metadata.

    Raises :class:`talvex.TalvexError` for a missing column, an unknown
    field or unit, or a place kind that needs a site it lacks."""
    _dask("dask.dataframe")
    spec = CatalogColumns.parse(columns, units, id, epoch, missing)
    resolved = spec.resolve(list(ddf.columns), "the DataFrame", option="columns=")
    if resolved.epoch_column is not None:
        # one epoch for every row, whatever the partitions: its distinct values computed first
        from .catalog_places import single_epoch

        values = ddf[resolved.epoch_column].astype("float64").unique().compute()
        resolved = resolved.with_epoch(
            single_epoch(np.asarray(values), resolved.epoch_column, "epoch=")
        )
    from .catalog_places import file_identity

    path = _ephemeris_path(eph)
    # every partition is computed with the file at the path now, or fails
    work = ChunkPlaces(
        path,
        Moment.of(time),
        place,
        resolved,
        site,
        horizon,
        threads,
        identity=file_identity(path),
        model=model or "",
    )
    return map_places(ddf, work)


def map_places(ddf, work: ChunkPlaces):
    """``work`` (a :class:`ChunkPlaces`) mapped over the partitions of ``ddf``."""
    return ddf.map_partitions(work, meta=_meta(ddf, work), enforce_metadata=False)


def _meta(ddf, work: ChunkPlaces):
    """An empty DataFrame of the result's columns and types."""
    import pandas as pd

    out = {}
    if work.columns.id is not None:
        out[work.columns.id] = ddf._meta[work.columns.id].copy()
    for name in work.outputs:
        out[name] = pd.Series(np.empty(0, dtype=np.int16 if name == "status" else np.float64))
    from .models import METADATA_KEY

    meta = pd.DataFrame(out, index=ddf._meta.index[:0])
    meta.attrs[METADATA_KEY] = work.model
    return meta


def read_catalog(
    path, fmt: str, columns: list[str], numeric: list[str], partition_rows: int, text_columns=()
):
    """A Dask DataFrame of ``columns`` of the Parquet or CSV file at
    ``path``: a partition per row group (Parquet) or per block of about
    ``partition_rows`` rows (CSV; a gzip file is one partition; the
    ``text_columns`` read as text, as identifiers too large for int64
    must be)."""
    dd = _dask("dask.dataframe")
    path = os.fspath(path)
    if fmt == "parquet":
        return dd.read_parquet(path, columns=columns, split_row_groups=True)
    from .catalog_read import CSV_BYTES_PER_ROW

    compressed = path.lower().endswith(".gz")
    types = {c: "float64" for c in numeric}
    types.update((c, "object") for c in text_columns if c not in types)
    return dd.read_csv(
        path,
        usecols=columns,
        dtype=types,
        blocksize=None if compressed else partition_rows * CSV_BYTES_PER_ROW,
        compression="gzip" if compressed else None,
    )


def connect(scheduler: str, timeout_s: float = 10.0):
    """A ``distributed.Client`` of the scheduler at ``scheduler``
    (``tcp://HOST:PORT``), or an error that says it cannot be reached."""
    distributed = _dask("distributed")
    try:
        return distributed.Client(scheduler, timeout=timeout_s, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as exc:
        raise TalvexError(
            f"cannot reach the Dask scheduler at {scheduler} within "
            f"{timeout_s:g} s ({' '.join(str(exc).split()) or type(exc).__name__})"
            ": start it, or check the address"
        ) from None


def computed_partitions(ddf, scheduler=None, client=None, window: int | None = None):
    """The partitions of ``ddf`` computed and yielded in order as pandas
    DataFrames, at most ``window`` of them held at once (default: twice
    the workers): the memory a catalog larger than memory needs.
    ``client``: a ``distributed.Client``; else ``scheduler``
    (``"threads"``, ``"processes"``, ``"synchronous"``)."""
    dask = _dask("dask")
    parts = ddf.to_delayed()
    if client is not None:
        if window is None:
            window = max(2, 2 * sum(client.nthreads().values()))
        # Batches of half the window are submitted one ahead of the batch
        # being gathered, each in one submission (the partitions share one
        # graph), so the workers never wait for the writer's next request.
        step = max(1, window // 2)
        pending: collections.deque = collections.deque()
        with worker_deaths_told():
            for start in range(0, len(parts), step):
                pending.append(client.compute(parts[start : start + step]))
                if len(pending) >= 2:
                    yield from client.gather(pending.popleft())
            while pending:
                yield from client.gather(pending.popleft())
        return
    if window is None:
        window = max(2, os.cpu_count() or 1)
    for start in range(0, len(parts), window):
        yield from dask.compute(*parts[start : start + window], scheduler=scheduler)


@dataclasses.dataclass(frozen=True)
class _RowGroupPart:
    """A task's work, the same for every row group: on a worker, row group
    ``index`` of the Parquet file at ``path`` read, its places computed
    and written as part ``index``; its row count."""

    path: str
    chunk_rows: int
    names: tuple
    numeric: tuple
    work: ChunkPlaces
    parts: PartWriter

    def __call__(self, index: int, first_row: int) -> int:
        from .catalog_read import opened_parquet
        from .catalog_write import piece_places

        catalog = opened_parquet(self.path, self.chunk_rows)
        chunks = catalog.row_group(index, self.names, self.numeric)
        return self.parts.write(
            index, piece_places(chunks, self.work, self.work.columns.id, first_row)
        )


def _frame_part(df, work: ChunkPlaces, parts, index: int, first_row: int) -> int:
    """On a worker: the places of a partition (a pandas DataFrame) written
    as part ``index``; its row count."""
    from .catalog_write import piece_places

    return parts.write(
        index, piece_places([df] if len(df) else [], work, work.columns.id, first_row)
    )


def write_parts(
    catalog, resolved, numeric, work: ChunkPlaces, parts, scheduler=None, client=None, progress=None
) -> tuple[int, int]:
    """The places of every piece of ``catalog`` (an opened catalog of
    :mod:`talvex.catalog_read`) written as the part files of ``parts`` (a
    :class:`talvex.catalog_write.PartWriter`) by the Dask workers themselves,
    one task per piece, and only row counts sent back: (pieces, rows).

    A Parquet piece is a row group, read by the task; a CSV piece is a
    partition of ``dask.dataframe.read_csv`` (when the output numbers the
    rows, the partitions' lengths are computed first: the file is parsed
    twice). ``client``: a ``distributed.Client``; else ``scheduler``
    (``"threads"``, ``"processes"``, ``"synchronous"``). ``progress``: an
    object with ``update(rows)``, told as each part is written."""
    dask = _dask("dask")
    names = list(resolved.read)
    name = f"talvex-part-{uuid.uuid4().hex}"
    if catalog.format == "parquet":
        # One plain task per row group, the work shared by all of them: a
        # graph of delayed calls costs a third of a millisecond per task to
        # build (0.27 s for 800 row groups), this a microsecond.
        job = _RowGroupPart(
            os.fspath(catalog.path.resolve()),
            catalog.chunk_rows,
            tuple(names),
            tuple(numeric),
            work,
            parts,
        )
        graph: dict = {}
        first = 0
        for index, rows in enumerate(catalog.piece_rows()):
            graph[(name, index)] = (job, index, first)
            first += rows
    else:
        delayed = dask.delayed
        ddf = read_catalog(
            catalog.path.resolve(),
            "csv",
            names,
            numeric,
            catalog.chunk_rows,
            text_columns(catalog, resolved),
        )
        frames = ddf.to_delayed()
        firsts = [0] * len(frames)
        if resolved.id is None:
            lengths = [delayed(len)(f) for f in frames]
            lengths = _compute(_graph_of(lengths), [t.key for t in lengths], scheduler, client)
            firsts = (
                np.concatenate([[0], np.cumsum(lengths)[:-1]]).astype(int).tolist()
                if frames
                else []
            )
        graph = _graph_of(frames)
        for index, (frame, first) in enumerate(zip(frames, firsts, strict=True)):
            graph[(name, index)] = (_frame_part, frame.key, work, parts, index, first)
    keys = [key for key in graph if isinstance(key, tuple) and key[0] == name]
    counts = _compute(graph, keys, scheduler, client, progress)
    return len(keys), int(sum(counts))


def text_columns(catalog, resolved) -> list:
    """The CSV identifier read as text on the workers when it is not int64
    for the whole file (:meth:`talvex.catalog_read._CSV.survey`)."""
    import pyarrow as pa

    if resolved.id is None or catalog.format != "csv":
        return []
    return [] if catalog.identifier_type(resolved.id) == pa.int64() else [resolved.id]


def _graph_of(values) -> dict:
    """One task graph (a dict) of Dask delayed ``values``."""
    graph = {}
    for value in values:
        graph.update(value.__dask_graph__())
    return graph


def _compute(graph: dict, keys: list, scheduler=None, client=None, progress=None) -> list:
    """The values of ``keys`` of the task ``graph``, on ``client`` or on the
    local ``scheduler``; ``progress.update(value)`` as each is done."""
    if not keys:
        return []
    if client is not None:
        with worker_deaths_told():
            return _compute_on(_dask("distributed"), client, graph, keys, progress)
    return _compute_here(graph, keys, scheduler, progress)


@contextlib.contextmanager
def worker_deaths_told():
    """A Dask worker that died under a task (distributed's KilledWorker)
    becomes one TalvexError naming the task: the cluster failed, not the
    computation."""
    distributed = _dask("distributed")
    try:
        yield
    except distributed.KilledWorker as exc:
        raise TalvexError(
            f"a Dask worker died while computing {_task_name(exc)} (it crashed, "
            "ran out of memory or was stopped; the scheduler gave up on the task): "
            "see the workers' logs"
        ) from None


def _task_name(exc) -> str:
    """The task a KilledWorker names, as a reader knows it."""
    task = getattr(exc, "task", None) or (exc.args[0] if exc.args else "a task")
    if isinstance(task, tuple) and len(task) == 2:
        return f"part {task[1]}"
    return str(task)


def _compute_on(distributed, client, graph, keys, progress) -> list:
    """The values of ``keys`` of ``graph`` computed on the cluster of ``client``."""
    futures = client.get(graph, keys, sync=False)
    order = {f.key: k for k, f in enumerate(futures)}
    results = [None] * len(futures)
    try:
        with client.as_current():
            for future, result in distributed.as_completed(futures, with_results=True):
                results[order[future.key]] = result
                if progress is not None:
                    progress.update(result)
    except BaseException:
        client.cancel(futures)
        raise
    return results


def _compute_here(graph, keys, scheduler, progress) -> list:
    callbacks = _dask("dask.callbacks")
    get = {
        "threads": "dask.threaded",
        "processes": "dask.multiprocessing",
        "synchronous": "dask.local",
    }[scheduler]
    get = getattr(_dask(get), "get_sync" if scheduler == "synchronous" else "get")
    wanted = set(keys)

    base: Any = callbacks.Callback

    class _Told(base):
        def _posttask(self, key, result, dsk, state, id):  # noqa: A002 - Dask's name
            if progress is not None and key in wanted:
                progress.update(result)

    with _Told():
        return list(get(graph, keys))


#: The place kinds :func:`apparent_places` offers.
PLACES = PLACE_KINDS
