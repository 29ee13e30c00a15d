# SPDX-License-Identifier: MIT
"""Reading catalogs a chunk at a time and writing their places, for
catalogs larger than memory.

:func:`open_catalog` reads Parquet (a row group at a time, whole, only the
columns asked for, handed out as zero-copy slices) or CSV (a block of bytes
at a time, optionally gzip-compressed) and yields chunks of at most
``chunk_rows`` rows: the catalog fields as numpy float64 arrays, the
identifier as Arrow keeps it.

:class:`PlacesWriter` writes one Parquet or CSV file, in order, to a
temporary file in the output's directory and renames it over the output
only when everything was written. :class:`DatasetWriter` writes a directory
of part files, one per piece of the catalog, each by whoever computed it (a
thread, a Dask worker), into a temporary directory beside the output,
renamed to the output only when every part was written. Either way a
failure never leaves anything half-written under the output's name.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import errno
import functools
import os
import pathlib
import shutil
import tempfile
import threading

import numpy as np

from .errors import TalvexError
from .output_files import adopt_mode, output_target

__all__ = ["open_catalog", "PlacesWriter", "DatasetWriter", "PartWriter", "is_dataset",
           "input_format", "output_format", "piece_places", "FORMATS"]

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
    raise TalvexError(f"{path} is neither a Parquet file nor named .csv: give --input-format "
                      "parquet or csv")


def output_format(path: pathlib.Path, given: str | None = None) -> str:
    if given is not None:
        return given
    name = path.name.lower()
    if name.endswith((".parquet", ".pq")):
        return "parquet"
    if name.endswith(".csv"):
        return "csv"
    raise TalvexError(f"cannot tell the output format from the name {path}: end it in .parquet "
                      "or .csv, or give --format")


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
            raise TalvexError(f"cannot read the Parquet file {path}: "
                              f"{' '.join(str(exc).split())}") from None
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
            if column.path_in_schema != name or stats is None or not stats.has_null_count \
                    or stats.null_count != 0:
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
        if not (t.is_integer(kind) or t.is_decimal(kind) or t.is_string(kind)
                or t.is_large_string(kind) or t.is_floating(kind)):
            raise TalvexError(f"the identifier column {name} of {self.path} is {kind}: give an "
                              "integer, decimal or text column with --id")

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
            if (column.path_in_schema == epoch_column and stats is not None and stats.has_min_max
                    and stats.has_null_count and stats.null_count == 0 and stats.min == stats.max
                    and isinstance(stats.min, (int, float))):
                values.add(float(stats.min))
                continue
            try:
                table = self._file.read_row_group(group, columns=[epoch_column], use_threads=False)
            except (OSError, pa.ArrowException) as exc:
                raise TalvexError(f"cannot read the Parquet file {self.path}: "
                                  f"{' '.join(str(exc).split())}") from None
            values.update(np.unique(_column(_single(table.column(0)))).tolist())
        self.found_epoch = single_epoch(np.array(sorted(values, key=lambda v: (v != v, v))),
                                        epoch_column)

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
                handle = self._local.file = pa.parquet.ParquetFile(os.fspath(self.path),
                                                                   memory_map=False)
            table = handle.read_row_group(index, columns=names, use_threads=False)
            columns = {n: _single(table.column(n)) for n in names}
            columns = {n: _column(a) if n in numeric else a for n, a in columns.items()}
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(f"cannot read the Parquet file {self.path}: "
                              f"{' '.join(str(exc).split())}") from None
        del table
        for start in range(0, len(next(iter(columns.values()))), self.chunk_rows):
            yield {n: a[start:start + self.chunk_rows] for n, a in columns.items()}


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
        bits = np.unpackbits(np.frombuffer(validity, dtype=np.uint8), count=array.offset + n,
                             bitorder="little")
        values = np.where(bits[array.offset:].astype(bool), values, np.nan)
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
            raise TalvexError(f"cannot read the CSV file {path}: "
                              f"{' '.join(str(getattr(exc, 'strerror', None) or exc).split())}") \
                from None
        finally:
            self._close()

    def _open(self, names, types=None):
        import pyarrow.csv as csv

        convert = csv.ConvertOptions(include_columns=names, column_types=types or {},
                                     strings_can_be_null=True)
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
        return csv.open_csv(stream, read_options=read_options,
                            convert_options=convert)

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
            raise TalvexError(f"cannot read the CSV file {self.path}: "
                              f"{' '.join(str(exc).split())}") from None
        finally:
            self._close()
        self.rows = rows
        if id_column is not None:
            self._id_types[id_column] = {"int64": pa.int64(), "decimal": pa.decimal128(38, 0),
                                         "string": pa.string()}[kind]
        if epoch_column is not None:
            self.found_epoch = single_epoch(
                np.array(sorted(epochs, key=lambda v: (v != v, v))), epoch_column)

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
            raise TalvexError(f"cannot read the CSV file {self.path}: "
                              f"{' '.join(str(exc).split())}") from None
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
            exact = pc.all(pc.fill_null(pc.equal(back, ids), True)).as_py() is not False
            return "int64" if exact else "string"
    integers = pc.match_substring_regex(ids, r"^-?(0|[1-9][0-9]{0,37})$")
    return "decimal" if pc.all(pc.fill_null(integers, True)).as_py() is not False else "string"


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


def _arrow(values, kind):
    """``values`` (Arrow or numpy) as an Arrow array of type ``kind``; a
    numeric numpy array is wrapped without a copy (and without Arrow's own
    conversion, which imports pandas) and then cast if need be."""
    import pyarrow as pa

    if (isinstance(values, np.ndarray) and values.ndim == 1 and values.dtype.kind in "iuf"
            and values.dtype.isnative):
        values = np.ascontiguousarray(values)
        values = pa.Array.from_buffers(pa.from_numpy_dtype(values.dtype), len(values),
                                       [None, pa.py_buffer(values)])
    if isinstance(values, (pa.Array, pa.ChunkedArray)):
        values = values if values.type == kind else values.cast(kind)
        return _single(values) if isinstance(values, pa.ChunkedArray) else values
    try:
        return pa.array(values, type=kind)
    except (pa.ArrowInvalid, pa.ArrowTypeError, TypeError):
        # identifiers read as text (pandas' objects) converted exactly, not through a float
        return pa.array(values, type=pa.string()).cast(kind)


def _schema(names, types: dict, columns: dict | None, metadata=None):
    """The output's schema; a type None (a CSV identifier) is taken from
    ``columns``' values, or is a string when there are none. The computed
    columns (all but the first, the identifier copied from the input) are
    never null (a failed place is NaN, a value), and are declared so (the
    identifier too when the input says it has no null: a field in
    ``types``): the
    Parquet writer then keeps no definition levels for them, which nearly
    doubled its speed (1.4e7 -> 2.6e7 rows/s measured on one writer).
    ``metadata``: key -> value texts of the schema (the model of the
    places), kept by Parquet outputs."""
    pa = _pyarrow()
    fields = []
    for index, name in enumerate(names):
        kind = types[name]
        if isinstance(kind, pa.Field):  # an identifier known never to be null
            fields.append(kind)
            continue
        if kind is None:
            value = columns[name] if columns is not None else None
            kind = (pa.string() if value is None else value.type
                    if isinstance(value, (pa.Array, pa.ChunkedArray)) else pa.array(value).type)
        fields.append(pa.field(name, kind, nullable=index == 0))
    return pa.schema(fields, metadata=dict(metadata) if metadata else None)


def parquet_options(schema) -> dict:
    """How places are written to Parquet, chosen by measurement (one
    writer, 131072-row batches of int64 id, two float64, int16 status):
    snappy with statistics on every column 1.8e7 rows/s; no compression at
    all 2.5e7 rows/s but 28 bytes a row instead of 20.7; snappy on the
    identifier and the status and none on the places, statistics on the
    identifier only, 2.1e7 rows/s at 20.7 bytes a row. Places to 16
    significant digits do not compress (snappy saved nothing on them);
    identifiers and statuses do, cheaply. Statistics on the identifier
    (cheap: 1-2 %) let readers skip row groups by it. No dictionaries:
    places are all distinct, and trying them costs ten times the rest of
    the writing. An integer identifier (a survey's sorted source numbers,
    or row numbers) is delta-encoded: 16.2 instead of 20.7 bytes a row, and
    faster to write (3.9e7 instead of 3.1e7 rows/s to memory), which
    counts where the disk is the bound (420 MB/s here)."""
    pa = _pyarrow()
    compression = {f.name: "none" if pa.types.is_floating(f.type) else "snappy" for f in schema}
    options = dict(compression=compression, use_dictionary=False,
                   write_statistics=[schema.names[0]])
    ident = schema.field(0)
    if pa.types.is_int32(ident.type) or pa.types.is_int64(ident.type):
        options["column_encoding"] = {ident.name: "DELTA_BINARY_PACKED"}
    return options


def _open_writer(path: str, fmt: str, schema, label):
    pa = _pyarrow()
    try:
        if fmt == "parquet":
            return pa.parquet.ParquetWriter(path, schema, **parquet_options(schema))
        return pa.csv.CSVWriter(path, schema)
    except (OSError, pa.ArrowException) as exc:
        raise TalvexError(f"cannot write {label}: {' '.join(str(exc).split())}") from None


def _model_column(schema, field, columns: dict):
    """The column ``model`` of a CSV output: the model of the schema's
    metadata on every row of the chunk."""
    pa = _pyarrow()
    from .models import COLUMN, METADATA_KEY

    model = (schema.metadata or {}).get(METADATA_KEY.encode())
    if field.name != COLUMN or model is None:
        raise KeyError(field.name)
    rows = len(next(iter(columns.values()))) if columns else 0
    return pa.repeat(model.decode(), rows)


def _write(writer, fmt: str, schema, columns: dict, label) -> int:
    """Appends one chunk (output name -> array; a Parquet row group each);
    its row count."""
    pa = _pyarrow()
    try:
        arrays = [_arrow(columns[field.name], field.type) if field.name in columns
                  else _model_column(schema, field, columns) for field in schema]
        for field, array in zip(schema, arrays):
            # a null under a field declared never null would be written as a
            # shifted column: refuse it
            if not field.nullable and array.null_count:
                raise TalvexError(f"the column {field.name} holds a null, though the input "
                                  "declared it has none: cannot write it")
        batch = pa.RecordBatch.from_arrays(arrays, schema=schema)
        if fmt == "csv":
            writer.write_batch(batch)
        else:
            writer.write_batch(batch, row_group_size=max(batch.num_rows, 1))
    except (OSError, pa.ArrowException) as exc:
        raise TalvexError(f"cannot write {label}: {' '.join(str(exc).split())}") from None
    return batch.num_rows


def _fsync(path) -> None:
    """The file or directory at ``path`` flushed to the disk, so that a
    rename after it never exposes data the disk does not hold yet."""
    handle = os.open(path, os.O_RDONLY)
    try:
        os.fsync(handle)
    finally:
        os.close(handle)


def _start_writeback(handle: int, start: int = 0, length: int = 0) -> None:
    """Starts writing the file's bytes [start, start + length) (0: to its
    end) to the disk without waiting for them: the fsync before the rename
    then finds them written, instead of waiting for all of them at the end
    (measured: 10 ms per 2.7 MB part when each part waited for its own
    fsync on one thread, a quarter of the command's time)."""
    try:
        os.posix_fadvise(handle, start, length, os.POSIX_FADV_DONTNEED)
    except (AttributeError, OSError):  # only an optimisation: the fsync still follows
        pass


def _fsync_all(paths) -> None:
    """Every file of ``paths`` flushed to the disk, several at a time."""
    paths = list(paths)
    if len(paths) <= 1:
        for path in paths:
            _fsync(path)
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(16, len(paths))) as pool:
        for _ in pool.map(_fsync, paths):
            pass


def _parent(path: pathlib.Path) -> pathlib.Path:
    directory = path.parent
    if not directory.is_dir():
        raise TalvexError(f"the output's directory {directory} does not exist")
    return directory


class _Output:
    """An output written under a temporary name: in a ``with`` block it is
    committed when the block ends normally and aborted (removed) when it
    ends through an exception. ``guard``: a
    :class:`talvex.output_files.SignalGuard` that holds signals over the
    final rename (so that it is done or not done, and ``committed`` says
    which); None: no signal handling."""

    guard = None
    #: whether the output is in place under its name
    committed = False

    def _rename(self, rename) -> None:
        """``rename()`` with signals held over it; a signal held is raised
        once the output is in place (``committed``)."""
        if self.guard is not None:
            self.guard.critical = True
        try:
            rename()
            self.committed = True
        finally:
            if self.guard is not None:
                self.guard.critical = False
        if self.guard is not None:
            self.guard.release()

    def commit(self) -> None:
        raise NotImplementedError

    def abort(self) -> None:
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback) -> None:
        if kind is None:
            self.commit()
        else:
            self.abort()


class PlacesWriter(_Output):
    """Writes the places of a catalog, a chunk at a time, to a temporary
    file beside ``path``; :meth:`commit` renames it to ``path``, :meth:`abort`
    (or leaving a ``with`` block through an exception) removes it."""

    def __init__(self, path, fmt: str, names: list[str], types: dict, force: bool = False,
                 inputs=(), metadata=None):
        _pyarrow()
        self._metadata = metadata
        # the one check of an output path: a new file, or with ``force`` a
        # regular file that is not an input (a symbolic link followed to it)
        self.path = self.check(path, force, inputs)
        self._force, self._inputs = force, tuple(inputs)
        directory = self.path.parent
        self.format = fmt
        self.names = list(names)
        self._types = dict(types)  # a type None is taken from the first chunk's values
        self.schema = None
        self._writer = None
        try:
            handle, temp = tempfile.mkstemp(prefix=f".{self.path.name}.", suffix=".part",
                                            dir=directory)
        except OSError as exc:
            raise TalvexError(f"cannot write in {directory}: {exc.strerror}") from None
        self._handle = handle  # for starting the writeback of what is written
        self._written = 0
        self.temp = pathlib.Path(temp)
        self.rows = 0

    @staticmethod
    def check(path, force: bool = False, inputs=()) -> pathlib.Path:
        """The file the places would be written to, or one line saying why
        not (:func:`talvex.output_files.output_target`)."""
        return output_target(path, force=force, inputs=inputs)

    def _open(self, columns: dict | None) -> None:
        self.schema = _schema(self.names, self._types, columns, self._metadata)
        self._writer = _open_writer(os.fspath(self.temp), self.format, self.schema, self.temp)

    def write(self, columns: dict) -> None:
        """Appends one chunk: output name -> array (a Parquet row group each)."""
        if self._writer is None:
            self._open(columns)
        self.rows += _write(self._writer, self.format, self.schema, columns, self.path)
        size = os.fstat(self._handle).st_size
        if size - self._written >= WRITEBACK_BYTES:
            _start_writeback(self._handle, self._written, size - self._written)
            self._written = size

    def _close_handle(self) -> None:
        if self._handle is not None:
            os.close(self._handle)
            self._handle = None

    def commit(self) -> None:
        try:
            if self._writer is None:
                self._open(None)
            self._writer.close()
            self._writer = None
            os.fsync(self._handle)
            self._close_handle()
            # what is at the path now (it may have changed while the places
            # were computed) is checked again, and its mode and owner kept
            output_target(self.path, force=self._force, inputs=self._inputs)
            adopt_mode(self.temp, self.path)
            self._rename(lambda: os.replace(self.temp, self.path))
        except OSError as exc:
            self.abort()
            raise TalvexError(f"cannot write {self.path}: {exc.strerror}") from None
        except BaseException:
            self.abort()
            raise

    def abort(self) -> None:
        try:
            if self._writer is not None:
                self._writer.close()
        except Exception:  # noqa: BLE001 - the file goes away whatever its state
            pass
        self._writer = None
        self._close_handle()
        self.temp.unlink(missing_ok=True)


#: Bytes written to a file between two starts of their writeback.
WRITEBACK_BYTES = 32 << 20

#: Digits of a part's number in its name: sorted names are the input's order
#: up to 10**6 parts (widened when a dataset has more).
PART_DIGITS = 6


def is_dataset(out: str) -> bool:
    """Whether the output named ``out`` is a dataset directory: a name
    ending in a slash, or an existing directory (not a symbolic link to
    one, which is refused)."""
    return out.endswith(("/", os.sep)) or (os.path.isdir(out) and not os.path.islink(out))


@dataclasses.dataclass(frozen=True)
class PartWriter:
    """Writes part files of a dataset into ``directory``: part ``k`` (the
    catalog's k-th piece: a Parquet row group, a CSV chunk or a Dask
    partition) is ``part-00000k.parquet`` (or ``.csv``). Small and
    picklable, so that a Dask worker writes its partition's part itself;
    ``label`` (the final output) names the output in errors."""

    directory: str
    format: str
    names: tuple
    types: tuple        # ((name, Arrow type or None), ...)
    label: str
    metadata: tuple = ()  # ((key, value), ...) of the schema

    def path(self, index: int, digits: int | None = None) -> str:
        digits = PART_DIGITS if digits is None else digits
        return os.path.join(self.directory, f"part-{index:0{digits}d}.{self.format}")

    def write(self, index: int, chunks) -> int:
        """Part ``index`` made of ``chunks`` (output name -> array each; a
        Parquet row group each), its writeback to the disk started (the
        dataset's commit waits for it); its row count."""
        path = self.path(index)
        label = f"{self.label}{os.sep}{os.path.basename(path)}"
        types = dict(self.types)
        writer, schema, rows = None, None, 0
        try:
            for columns in chunks:
                if writer is None:
                    schema = _schema(self.names, types, columns, self.metadata)
                    writer = _open_writer(path, self.format, schema, label)
                rows += _write(writer, self.format, schema, columns, label)
            if writer is None:  # an empty piece: a part with the schema and no rows
                schema = _schema(self.names, types, None, self.metadata)
                writer = _open_writer(path, self.format, schema, label)
            done, writer = writer, None
            done.close()
            handle = os.open(path, os.O_RDONLY)
            _start_writeback(handle)
            os.close(handle)
        except OSError as exc:
            raise TalvexError(f"cannot write {label}: {exc.strerror or exc}") from None
        finally:
            if writer is not None:
                try:
                    writer.close()
                except Exception:  # noqa: BLE001 - the part is removed with the dataset
                    pass
        return rows


class DatasetWriter(_Output):
    """Writes the places of a catalog as a directory of part files, one per
    piece of the catalog, into a temporary directory beside ``path``;
    :meth:`commit` renames it to ``path`` (a new name, or an empty
    directory it replaces), :meth:`abort` (or leaving a ``with`` block
    through an exception) removes it. An existing non-empty directory (or
    file) at ``path`` is refused before anything is written, and is never
    touched."""

    def __init__(self, path, fmt: str, names: list[str], types: dict, metadata=None):
        _pyarrow()
        self.path = pathlib.Path(path)
        directory = self.check(path)
        self.format = fmt
        self.names = list(names)
        try:
            temp = tempfile.mkdtemp(prefix=f".{self.path.name}.", suffix=".part", dir=directory)
        except OSError as exc:
            raise TalvexError(f"cannot write in {directory}: {exc.strerror}") from None
        self.temp = pathlib.Path(temp)
        self.parts = PartWriter(os.fspath(self.temp), fmt, tuple(self.names),
                                tuple((n, types[n]) for n in self.names), os.fspath(self.path),
                                tuple((metadata or {}).items()))
        self.rows = 0
        #: the number of parts :meth:`commit` must find, when the caller knows it
        self.pieces = None

    @staticmethod
    def check(path) -> pathlib.Path:
        """Refuses (one line) a directory output that is not new or empty,
        or that is a symbolic link; the directory that will hold it."""
        target = pathlib.Path(path)
        directory = _parent(target)
        if os.path.islink(os.fspath(path).rstrip(os.sep) or os.sep):
            raise TalvexError(f"the output {target} is a symbolic link: give the directory "
                              "itself (a new or an empty one)")
        if target.is_dir():
            with os.scandir(target) as entries:
                if next(entries, None) is not None:
                    raise TalvexError(f"the output directory {target} is not empty: give a "
                                      "new or an empty directory")
        elif target.exists() or target.is_symlink():
            raise TalvexError(f"the output {target} exists and is not a directory: give a "
                              "new or an empty directory")
        return directory

    def write_part(self, index: int, chunks) -> int:
        """Part ``index`` (the catalog's piece ``index``) made of ``chunks``;
        its row count. Parts may be written in any order, on any thread."""
        return self.parts.write(index, chunks)

    def commit(self, parts: int | None = None) -> None:
        """Renames the dataset to its name; ``parts``: the number of parts
        that must be there (part 0 is written empty for an empty catalog)."""
        parts = self.pieces if parts is None else parts
        try:
            names = sorted(os.listdir(self.temp))
            if not names and not parts:
                self.parts.write(0, ())
                names = sorted(os.listdir(self.temp))
            if parts is not None and len(names) != max(parts, 1):
                raise TalvexError(f"{len(names)} parts were written of {parts}: {self.path} was "
                                  "not written")
            _fsync_all(os.path.join(self.temp, name) for name in names)
            if len(names) > 10 ** PART_DIGITS:
                digits = len(str(len(names) - 1))
                for index in range(len(names)):
                    os.rename(self.parts.path(index), self.parts.path(index, digits))
            _fsync(self.temp)
            adopt_mode(self.temp, self.path, directory=True)
            self._rename(lambda: os.rename(self.temp, self.path))
        except OSError as exc:
            self.abort()
            reason = ("it is no longer empty" if exc.errno in (errno.ENOTEMPTY, errno.EEXIST)
                      else exc.strerror)
            raise TalvexError(f"cannot write the directory {self.path}: {reason}") from None
        except BaseException:
            self.abort()
            raise
        try:
            _fsync(self.path.parent)  # the rename itself on the disk
        except OSError:
            pass

    def abort(self, wait_s: float = 10.0) -> None:
        """Removes the temporary directory. A Dask task that was already
        running when the computation failed may still create its part in it
        while it is being removed: the removal is repeated until the
        directory is gone (a task whose directory is gone cannot write), for
        at most ``wait_s`` seconds."""
        import time

        deadline = time.monotonic() + wait_s
        while True:
            shutil.rmtree(self.temp, ignore_errors=True)
            if not os.path.lexists(self.temp) or time.monotonic() > deadline:
                return
            time.sleep(0.05)


def piece_places(chunks, work, id_column: str | None, first_row: int):
    """The places of a piece's chunks as output columns: the identifier
    (``id_column``'s values, or the row numbers from ``first_row`` under
    the name ``row``) then ``work``'s outputs."""
    row = first_row
    for chunk in chunks:
        if id_column is None:
            n = len(chunk[next(iter(chunk.keys()))]) if isinstance(chunk, dict) else len(chunk)
            ids, name = np.arange(row, row + n, dtype=np.int64), "row"
        else:
            ids, name = chunk[id_column], id_column
            if not hasattr(ids, "type") and hasattr(ids, "to_numpy"):  # a pandas Series
                ids = ids.to_numpy()
        row += len(ids)
        yield {name: ids, **work.compute(chunk)}
