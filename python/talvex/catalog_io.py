# SPDX-License-Identifier: MIT
"""Reading catalogs a chunk at a time and writing their places, for
catalogs larger than memory.

:func:`open_catalog` reads Parquet (row group by row group, only the columns
asked for) or CSV (a block of bytes at a time, optionally gzip-compressed)
and yields chunks of at most ``chunk_rows`` rows: the catalog fields as
numpy float64 arrays, the identifier as Arrow keeps it. :class:`PlacesWriter`
writes Parquet or CSV to a temporary file in the output's directory and
renames it over the output only when everything was written, so a failure
never leaves a half-written file under the output's name.
"""

from __future__ import annotations

import functools
import os
import pathlib
import tempfile
import threading

import numpy as np

from .errors import TalvexError

__all__ = ["open_catalog", "PlacesWriter", "input_format", "output_format", "FORMATS"]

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

    def check_numeric(self, names) -> None:
        pass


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

    def check_numeric(self, names) -> None:
        import pyarrow.types as t

        for name in names:
            kind = self.schema.field(name).type
            if not (t.is_integer(kind) or t.is_floating(kind) or t.is_decimal(kind)):
                raise TalvexError(f"the column {name} of {self.path} is not numeric ({kind})")

    def tasks(self, names, numeric=()):
        """(first row, read) for each row group: ``read()`` yields the row
        group's chunks, and may run on any thread (each thread reads through
        its own handle of the file)."""
        first = 0
        meta = self._file.metadata
        for index in range(meta.num_row_groups):
            yield first, functools.partial(self._row_group, index, list(names), set(numeric))
            first += meta.row_group(index).num_rows

    def _row_group(self, index: int, names, numeric):
        pa = _pyarrow()
        handle = getattr(self._local, "file", None)
        try:
            if handle is None:
                handle = self._local.file = pa.parquet.ParquetFile(os.fspath(self.path),
                                                                   memory_map=False)
            for batch in handle.iter_batches(batch_size=self.chunk_rows, row_groups=[index],
                                             columns=names, use_threads=False):
                yield _arrays(batch, names, numeric)
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(f"cannot read the Parquet file {self.path}: "
                              f"{' '.join(str(exc).split())}") from None


def _arrays(batch, names, numeric) -> dict:
    """The columns of a record batch: the catalog fields as numpy float64
    (NaN for nulls), the others (the identifier) as Arrow arrays, nulls
    kept."""
    return {n: _column(batch.column(n)) if n in numeric else batch.column(n) for n in names}


def _column(array) -> np.ndarray:
    """An Arrow column as numpy: floats with NaN for nulls, integers as they
    are (float64 when they have nulls)."""
    import pyarrow as pa
    import pyarrow.types as t

    if t.is_decimal(array.type) or t.is_floating(array.type) and array.type != pa.float64():
        array = array.cast(pa.float64())
    return array.to_numpy(zero_copy_only=False)


class _CSV(_Catalog):
    format = "csv"

    def __init__(self, path: pathlib.Path, chunk_rows: int):
        pa = _pyarrow()
        self.path = path
        self.chunk_rows = chunk_rows
        self._block = max(1 << 12, min(chunk_rows * CSV_BYTES_PER_ROW, 1 << 30))
        self.rows = None
        self._raw = None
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
        return csv.open_csv(stream, read_options=csv.ReadOptions(block_size=self._block),
                            convert_options=convert)

    def tasks(self, names, numeric=()):
        """(first row, read) for each chunk, read in order here (a CSV file
        has no index to start a reader elsewhere)."""
        first = 0
        for chunk in self.chunks(names, numeric):
            yield first, functools.partial(iter, (chunk,))
            first += len(chunk[names[0]])

    def chunks(self, names, numeric=()):
        pa = _pyarrow()
        try:
            stream = self._open(names, {n: pa.float64() for n in numeric})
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


def open_catalog(path, fmt: str | None = None, chunk_rows: int = 1 << 17):
    """The catalog at ``path`` (Parquet or CSV), read ``chunk_rows`` rows at
    a time."""
    path = pathlib.Path(path)
    if not path.exists():
        raise TalvexError(f"no catalog at {path}: check the path")
    kind = input_format(path, fmt)
    return _Parquet(path, chunk_rows) if kind == "parquet" else _CSV(path, chunk_rows)


def _arrow(values, kind):
    import pyarrow as pa

    if isinstance(values, (pa.Array, pa.ChunkedArray)):
        return values if values.type == kind else values.cast(kind)
    return pa.array(values, type=kind)


class PlacesWriter:
    """Writes the places of a catalog, a chunk at a time, to a temporary
    file beside ``path``; :meth:`commit` renames it to ``path``, :meth:`abort`
    (or leaving a ``with`` block through an exception) removes it."""

    def __init__(self, path, fmt: str, names: list[str], types: dict):
        _pyarrow()
        self.path = pathlib.Path(path)
        directory = self.path.parent
        if not directory.is_dir():
            raise TalvexError(f"the output's directory {directory} does not exist")
        if self.path.is_dir():
            raise TalvexError(f"the output {self.path} is a directory: give a file name")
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
        os.close(handle)
        self.temp = pathlib.Path(temp)
        self.rows = 0

    def _open(self, columns: dict | None) -> None:
        pa = _pyarrow()
        fields = []
        for name in self.names:
            kind = self._types[name]
            if kind is None:
                value = columns[name] if columns is not None else None
                kind = (pa.string() if value is None else value.type
                        if isinstance(value, (pa.Array, pa.ChunkedArray)) else pa.array(value).type)
            fields.append((name, kind))
        self.schema = pa.schema(fields)
        try:
            if self.format == "parquet":
                # no dictionaries: places are all distinct, and trying them
                # costs ten times the rest of the writing
                self._writer = pa.parquet.ParquetWriter(os.fspath(self.temp), self.schema,
                                                        compression="snappy",
                                                        use_dictionary=False)
            else:
                self._writer = pa.csv.CSVWriter(os.fspath(self.temp), self.schema)
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(f"cannot write {self.temp}: {' '.join(str(exc).split())}") from None

    def write(self, columns: dict) -> None:
        """Appends one chunk: output name -> array (a Parquet row group each)."""
        pa = _pyarrow()
        if self._writer is None:
            self._open(columns)
        try:
            arrays = [_arrow(columns[field.name], field.type) for field in self.schema]
            batch = pa.RecordBatch.from_arrays(arrays, schema=self.schema)
            if self.format == "csv":
                self._writer.write_batch(batch)
            else:
                self._writer.write_batch(batch, row_group_size=max(batch.num_rows, 1))
        except (OSError, pa.ArrowException) as exc:
            raise TalvexError(f"cannot write {self.path}: {' '.join(str(exc).split())}") from None
        self.rows += batch.num_rows

    def commit(self) -> None:
        if self._writer is None:
            self._open(None)
        self._writer.close()
        with open(self.temp, "rb+") as f:
            os.fsync(f.fileno())
        # mkstemp made the file private: give it the mode a new file gets
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(self.temp, 0o666 & ~umask)
        os.replace(self.temp, self.path)

    def abort(self) -> None:
        try:
            if self._writer is not None:
                self._writer.close()
        except Exception:  # noqa: BLE001 - the file goes away whatever its state
            pass
        self.temp.unlink(missing_ok=True)

    def __enter__(self) -> "PlacesWriter":
        return self

    def __exit__(self, kind, value, traceback) -> None:
        if kind is None:
            self.commit()
        else:
            self.abort()
