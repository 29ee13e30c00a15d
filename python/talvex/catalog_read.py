# SPDX-License-Identifier: MIT
"""Reading catalogs a chunk at a time, for catalogs larger than memory.

:func:`open_catalog` reads Parquet (a row group at a time, whole, only the
columns asked for, handed out as zero-copy slices) or CSV (a block of bytes
at a time, optionally gzip-compressed) and yields chunks of at most
``chunk_rows`` rows: the catalog fields as numpy float64 arrays, the
identifier as Arrow keeps it. Writing the places is
:mod:`talvex.catalog_write`'s.
"""

from __future__ import annotations

import functools
import os
import pathlib
import threading

import numpy as np

from .errors import TalvexError

__all__ = ["open_catalog", "opened_parquet", "input_format", "FORMATS", "CSV_BYTES_PER_ROW"]

FORMATS = ("parquet", "csv")
_PARQUET_MAGIC = b"PAR1"
#: Bytes of CSV text per row the block size is reckoned from (a Gaia-like
#: row of seven numbers is 100-150 bytes).
CSV_BYTES_PER_ROW = 128


def _pyarrow():
    try:
        import pyarrow  # noqa: F401
        import pyarrow.csv  # noqa: F401
        import pyarrow.parquet  # noqa: F401
    except ImportError:
        raise TalvexError("catalogs need pyarrow: pip install pyarrow") from None
    return pyarrow


def input_format(path: pathlib.Path, given: str | None = None) -> str:
    """``parquet`` or ``csv``: as given, else Parquet by the file's magic
    bytes and CSV by a name ending in .csv or .csv.gz."""
    if given is not None:
        return given
    try:
        with open(path, "rb") as f:
            head = f.read(4)
    except IsADirectoryError:
        raise TalvexError(f"{path} is a directory: give a Parquet or CSV file") from None
    except OSError as exc:
        raise TalvexError(f"cannot read the catalog {path}: {exc.strerror}") from None
    if head == _PARQUET_MAGIC:
        return "parquet"
    name = path.name.lower()
    if name.endswith((".csv", ".csv.gz", ".txt")):
        return "csv"
    raise TalvexError(
        f"{path} is neither a Parquet file nor named .csv: give --input-format parquet or csv"
    )


class _Catalog:
    """An opened catalog: ``columns`` (all its column names), ``rows`` (the
    row count, or None for CSV) and ``tasks(names, numeric)``, pieces of
    the catalog in order as (first row, read), where ``read()`` yields the
    piece's chunks as dicts of numpy arrays of at most ``chunk_rows``
    rows."""

    path: pathlib.Path
    format: str
    columns: list
    rows: int | None
    #: the epoch of every row, once :meth:`survey` found it (None: not asked)
    found_epoch: float | None = None

    def check_numeric(self, names) -> None:
        pass

    def check_identifier(self, name: str) -> None:
        pass

    def survey(self, id_column: str | None, epoch_column: str | None) -> None:
        """What must hold for the whole catalog before its rows are read
        (its epoch, the type of its identifiers), found from the columns
        ``id_column`` and ``epoch_column`` (either may be None)."""

    def epoch(self, column: str) -> float:
        """The one epoch of every row, by :meth:`survey` (one line when the
        rows do not share one)."""
        if self.found_epoch is None:
            self.survey(None, column)
        assert self.found_epoch is not None, "survey() finds the epoch or refuses"
        return self.found_epoch

    def identifier_type(self, name: str):
        """The Arrow type the identifier ``name`` is read and written as."""
        raise NotImplementedError


class _Parquet(_Catalog):
    format = "parquet"

    def __init__(self, path: pathlib.Path, chunk_rows: int):
        pa = _pyarrow()
        try:
            self._file = pa.parquet.ParquetFile(os.fspath(path), memory_map=False)
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(
                f"cannot read the Parquet file {path}: {' '.join(str(exc).split())}"
            ) from None
        self.path = path
        self.chunk_rows = chunk_rows
        self.schema = self._file.schema_arrow
        self.columns = list(self.schema.names)
        self.rows = self._file.metadata.num_rows
        self._local = threading.local()

    def never_null(self, name: str) -> bool:
        """Whether the column ``name`` holds no null anywhere, by the file's
        schema or by every row group's statistics."""
        if not self.schema.field(name).nullable:
            return True
        meta = self._file.metadata
        index = self.schema.get_field_index(name)
        for group in range(meta.num_row_groups):
            column = meta.row_group(group).column(index)
            stats = column.statistics
            if (
                column.path_in_schema != name
                or stats is None
                or not stats.has_null_count
                or stats.null_count != 0
            ):
                return False
        return True

    def check_numeric(self, names) -> None:
        import pyarrow.types as t

        for name in names:
            kind = self.schema.field(name).type
            if not (t.is_integer(kind) or t.is_floating(kind) or t.is_decimal(kind)):
                raise TalvexError(f"the column {name} of {self.path} is not numeric ({kind})")

    def check_identifier(self, name: str) -> None:
        import pyarrow.types as t

        kind = self.schema.field(name).type
        if not (
            t.is_integer(kind)
            or t.is_decimal(kind)
            or t.is_string(kind)
            or t.is_large_string(kind)
            or t.is_floating(kind)
        ):
            raise TalvexError(
                f"the identifier column {name} of {self.path} is {kind}: give an "
                "integer, decimal or text column with --id"
            )

    def identifier_type(self, name: str):
        return self.schema.field(name).type

    def survey(self, id_column, epoch_column) -> None:
        """The epoch column's distinct values over every row group: from
        the row groups' statistics where they say the group holds one value
        and no null, else read (one column of one row group at a time)."""
        if epoch_column is None:
            return
        from .catalog_places import single_epoch

        pa = _pyarrow()
        meta = self._file.metadata
        index = self.schema.get_field_index(epoch_column)
        values = set()
        for group in range(meta.num_row_groups):
            column = meta.row_group(group).column(index)
            stats = column.statistics
            if (
                column.path_in_schema == epoch_column
                and stats is not None
                and stats.has_min_max
                and stats.has_null_count
                and stats.null_count == 0
                and stats.min == stats.max
                and isinstance(stats.min, (int, float))
            ):
                values.add(float(stats.min))
                continue
            try:
                table = self._file.read_row_group(group, columns=[epoch_column], use_threads=False)
            except (OSError, pa.ArrowException) as exc:
                raise TalvexError(
                    f"cannot read the Parquet file {self.path}: {' '.join(str(exc).split())}"
                ) from None
            values.update(np.unique(_column(_single(table.column(0)))).tolist())
        self.found_epoch = single_epoch(
            np.array(sorted(values, key=lambda v: (v != v, v))), epoch_column
        )

    def tasks(self, names, numeric=()):
        """(first row, read) for each row group: ``read()`` yields the row
        group's chunks, and may run on any thread (each thread reads through
        its own handle of the file)."""
        first = 0
        for index, rows in enumerate(self.piece_rows()):
            yield first, functools.partial(self._row_group, index, list(names), set(numeric))
            first += rows

    def piece_rows(self) -> list[int]:
        """The row count of each row group."""
        meta = self._file.metadata
        return [meta.row_group(index).num_rows for index in range(meta.num_row_groups)]

    def row_group(self, index: int, names, numeric=()):
        """Row group ``index``'s chunks (see :meth:`tasks`)."""
        return self._row_group(index, list(names), set(numeric))

    def _row_group(self, index: int, names, numeric):
        """The row group read whole (one call reads its column chunks at
        about half the cost of batches), its columns converted once (a
        float64 column without nulls without a copy) and handed out as
        zero-copy slices of ``chunk_rows`` rows."""
        pa = _pyarrow()
        handle = getattr(self._local, "file", None)
        try:
            if handle is None:
                handle = self._local.file = pa.parquet.ParquetFile(
                    os.fspath(self.path), memory_map=False
                )
            table = handle.read_row_group(index, columns=names, use_threads=False)
            columns = {n: _single(table.column(n)) for n in names}
            columns = {n: _column(a) if n in numeric else a for n, a in columns.items()}
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(
                f"cannot read the Parquet file {self.path}: {' '.join(str(exc).split())}"
            ) from None
        del table
        for start in range(0, len(next(iter(columns.values()))), self.chunk_rows):
            yield {n: a[start : start + self.chunk_rows] for n, a in columns.items()}


def _single(column):
    """A column of a table as one Arrow array (a row group's column is one
    chunk: no copy)."""
    return column.chunk(0) if column.num_chunks == 1 else column.combine_chunks()


def _arrays(batch, names, numeric) -> dict:
    """The columns of a record batch: the catalog fields as numpy float64
    (NaN for nulls), the others (the identifier) as Arrow arrays, nulls
    kept."""
    return {n: _column(batch.column(n)) if n in numeric else batch.column(n) for n in names}


def _column(array) -> np.ndarray:
    """A numeric Arrow array as numpy float64, NaN for nulls: float64
    without nulls without a copy, other types cast. Read from the Arrow
    buffers themselves: Arrow's own conversion to numpy imports pandas, half
    a second of every process's start."""
    import pyarrow as pa

    if array.type != pa.float64():
        array = array.cast(pa.float64(), safe=False)  # an identifier-sized integer rounds
    n = len(array)
    if n == 0:
        return np.empty(0, dtype=np.float64)
    validity, data = array.buffers()[:2]
    values = np.frombuffer(data, dtype=np.float64, count=n, offset=array.offset * 8)
    if array.null_count:
        bits = np.unpackbits(
            np.frombuffer(validity, dtype=np.uint8), count=array.offset + n, bitorder="little"
        )
        values = np.where(bits[array.offset :].astype(bool), values, np.nan)
    return values


class _CSV(_Catalog):
    format = "csv"

    def __init__(self, path: pathlib.Path, chunk_rows: int):
        pa = _pyarrow()
        self.path = path
        self.chunk_rows = chunk_rows
        self._block = max(1 << 12, min(chunk_rows * CSV_BYTES_PER_ROW, 1 << 30))
        self.rows = None
        self._raw = None
        self._id_types: dict = {}
        try:
            self._size = os.path.getsize(path)
            self.columns = list(self._open(None).schema.names)
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(
                f"cannot read the CSV file {path}: "
                f"{' '.join(str(getattr(exc, 'strerror', None) or exc).split())}"
            ) from None
        finally:
            self._close()

    def _open(self, names, types=None):
        import pyarrow.csv as csv

        convert = csv.ConvertOptions(
            include_columns=names, column_types=types or {}, strings_can_be_null=True
        )
        source = pathlib.Path(self.path)
        stream = source.open("rb")
        self._raw = stream
        if source.name.lower().endswith(".gz"):
            import pyarrow as pa

            stream = pa.CompressedInputStream(pa.PythonFile(stream, mode="r"), "gzip")
        # The blocks are parsed on this thread (the places are computed on
        # the command's own threads, a block each): no reader threads of
        # Arrow's own, which read ahead by as many blocks as the machine has
        # cores (memory that --threads did not bound) and are still running
        # when a parse error ends the command (measured on 2e6 rows: as
        # fast, 0.49 instead of 0.59 GB).
        read_options = csv.ReadOptions(block_size=self._block, use_threads=False)
        return csv.open_csv(stream, read_options=read_options, convert_options=convert)

    def identifier_type(self, name: str):
        if name not in self._id_types:
            self.survey(name, None)
        return self._id_types[name]

    def survey(self, id_column, epoch_column) -> None:
        """One pass over the file reading only the identifier (as text) and
        the epoch column: the identifiers' type for the whole file (int64
        when every one is an integer that fits, else a 38-digit decimal when
        they are integers, else text: never a float, which would merge
        distinct identifiers), the epoch of every row, and the row count.
        It parses the whole file once more (in bounded memory): the price
        of an answer that does not depend on where the blocks fall."""
        if id_column is None and epoch_column is None:
            return
        from .catalog_places import single_epoch

        pa = _pyarrow()
        names = [c for c in (id_column, epoch_column) if c is not None]
        types = {c: pa.string() if c == id_column else pa.float64() for c in names}
        kind, epochs, rows = "int64", set(), 0
        try:
            for batch in self._open(list(dict.fromkeys(names)), types):
                rows += batch.num_rows
                if epoch_column is not None:
                    epochs.update(_column(batch.column(epoch_column).unique()).tolist())
                if id_column is None or kind == "string":
                    continue
                kind = _identifier_kind(batch.column(id_column), kind)
        except pa.ArrowException as exc:
            raise TalvexError(
                f"cannot read the CSV file {self.path}: {' '.join(str(exc).split())}"
            ) from None
        finally:
            self._close()
        self.rows = rows
        if id_column is not None:
            self._id_types[id_column] = {
                "int64": pa.int64(),
                "decimal": pa.decimal128(38, 0),
                "string": pa.string(),
            }[kind]
        if epoch_column is not None:
            self.found_epoch = single_epoch(
                np.array(sorted(epochs, key=lambda v: (v != v, v))), epoch_column
            )

    def tasks(self, names, numeric=()):
        """(first row, read) for each chunk, read in order here (a CSV file
        has no index to start a reader elsewhere)."""
        first = 0
        for chunk in self.chunks(names, numeric):
            yield first, functools.partial(iter, (chunk,))
            first += len(chunk[names[0]])

    def chunks(self, names, numeric=()):
        pa = _pyarrow()
        types = {n: pa.float64() for n in numeric}
        types.update((n, t) for n, t in self._id_types.items() if n in names and n not in types)
        try:
            stream = self._open(names, types)
            for batch in stream:
                for start in range(0, batch.num_rows, self.chunk_rows):
                    part = batch.slice(start, self.chunk_rows)
                    yield _arrays(part, names, set(numeric))
        except pa.ArrowException as exc:
            raise TalvexError(
                f"cannot read the CSV file {self.path}: {' '.join(str(exc).split())}"
            ) from None
        finally:
            self._close()

    def _close(self) -> None:
        if self._raw is not None:
            self._raw.close()
            self._raw = None


def _identifier_kind(ids, kind: str) -> str:
    """The kind ("int64", "decimal" or "string") that holds the text
    identifiers ``ids`` and every one before them (of ``kind``) exactly:
    an integer written as int64 writes it (no sign, no leading zero) is
    int64; integers of up to 38 digits beyond it are decimals; anything
    else stays text."""
    import pyarrow as pa
    import pyarrow.compute as pc

    if kind == "string":
        return kind
    if kind == "int64":
        try:
            back = ids.cast(pa.int64()).cast(pa.string())
        except pa.ArrowInvalid:
            back = None
        if back is not None:
            # (pyarrow-stubs type fill_null's result as bool | Any: pc.all takes it)
            exact = (
                pc.all(
                    pc.fill_null(pc.equal(back, ids), True)  # type: ignore[type-var,arg-type]
                ).as_py()
                is not False
            )
            return "int64" if exact else "string"
    integers = pc.match_substring_regex(ids, r"^-?(0|[1-9][0-9]{0,37})$")
    every = pc.all(pc.fill_null(integers, True)).as_py()  # type: ignore[type-var,arg-type]
    return "decimal" if every is not False else "string"


def open_catalog(path, fmt: str | None = None, chunk_rows: int = 1 << 17):
    """The catalog at ``path`` (Parquet or CSV), read ``chunk_rows`` rows at
    a time."""
    path = pathlib.Path(path)
    if not path.exists():
        raise TalvexError(f"no catalog at {path}: check the path")
    kind = input_format(path, fmt)
    return _Parquet(path, chunk_rows) if kind == "parquet" else _CSV(path, chunk_rows)


_opened: dict = {}
_opened_lock = threading.Lock()


def opened_parquet(path, chunk_rows: int) -> _Parquet:
    """The Parquet catalog at ``path``, opened once per process (its footer
    read once; each thread reads through its own handle): what a Dask
    worker reads its row groups from."""
    info = os.stat(path)
    key = (os.path.realpath(path), info.st_ino, info.st_size, info.st_mtime_ns, chunk_rows)
    with _opened_lock:
        catalog = _opened.get(key)
        if catalog is None:
            catalog = _opened[key] = _Parquet(pathlib.Path(path), chunk_rows)
        return catalog
