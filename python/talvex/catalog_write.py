# SPDX-License-Identifier: MIT
"""Writing the places of a catalog, for catalogs larger than memory.

:class:`PlacesWriter` writes one Parquet or CSV file, in order, to a
temporary file in the output's directory and renames it over the output
only when everything was written. :class:`DatasetWriter` writes a directory
of part files, one per piece of the catalog, each by whoever computed it (a
thread, a Dask worker), into a temporary directory beside the output,
renamed to the output only when every part was written. Either way a
failure never leaves anything half-written under the output's name.
Reading the catalog is :mod:`talvex.catalog_read`'s.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import errno
import os
import pathlib
import shutil
import tempfile
from typing import Any

import numpy as np

from .catalog_read import _pyarrow, _single
from .errors import TalvexError
from .output_files import adopt_mode, output_target

__all__ = [
    "PlacesWriter",
    "DatasetWriter",
    "PartWriter",
    "is_dataset",
    "output_format",
    "piece_places",
]


def output_format(path: pathlib.Path, given: str | None = None) -> str:
    if given is not None:
        return given
    name = path.name.lower()
    if name.endswith((".parquet", ".pq")):
        return "parquet"
    if name.endswith(".csv"):
        return "csv"
    raise TalvexError(
        f"cannot tell the output format from the name {path}: end it in .parquet "
        "or .csv, or give --format"
    )


def _arrow(values, kind):
    """``values`` (Arrow or numpy) as an Arrow array of type ``kind``; a
    numeric numpy array is wrapped without a copy (and without Arrow's own
    conversion, which imports pandas) and then cast if need be."""
    import pyarrow as pa

    if (
        isinstance(values, np.ndarray)
        and values.ndim == 1
        and values.dtype.kind in "iuf"
        and values.dtype.isnative
    ):
        values = np.ascontiguousarray(values)
        values = pa.Array.from_buffers(
            pa.from_numpy_dtype(values.dtype), len(values), [None, pa.py_buffer(values)]
        )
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
            kind = (
                pa.string()
                if value is None
                else value.type
                if isinstance(value, (pa.Array, pa.ChunkedArray))
                else pa.array(value).type
            )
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
    options = dict(
        compression=compression, use_dictionary=False, write_statistics=[schema.names[0]]
    )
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
        arrays = [
            _arrow(columns[field.name], field.type)
            if field.name in columns
            else _model_column(schema, field, columns)
            for field in schema
        ]
        for field, array in zip(schema, arrays, strict=True):
            # a null under a field declared never null would be written as a
            # shifted column: refuse it
            if not field.nullable and array.null_count:
                raise TalvexError(
                    f"the column {field.name} holds a null, though the input "
                    "declared it has none: cannot write it"
                )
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

    def __init__(
        self,
        path,
        fmt: str,
        names: list[str],
        types: dict,
        force: bool = False,
        inputs=(),
        metadata=None,
    ):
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
        self._writer: Any = None
        self._handle: Any = None  # the temporary's descriptor, None once closed
        try:
            handle, temp = tempfile.mkstemp(
                prefix=f".{self.path.name}.", suffix=".part", dir=directory
            )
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
    types: tuple  # ((name, Arrow type or None), ...)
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
        self.parts = PartWriter(
            os.fspath(self.temp),
            fmt,
            tuple(self.names),
            tuple((n, types[n]) for n in self.names),
            os.fspath(self.path),
            tuple((metadata or {}).items()),
        )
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
            raise TalvexError(
                f"the output {target} is a symbolic link: give the directory "
                "itself (a new or an empty one)"
            )
        if target.is_dir():
            with os.scandir(target) as entries:
                if next(entries, None) is not None:
                    raise TalvexError(
                        f"the output directory {target} is not empty: give a "
                        "new or an empty directory"
                    )
        elif target.exists() or target.is_symlink():
            raise TalvexError(
                f"the output {target} exists and is not a directory: give a "
                "new or an empty directory"
            )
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
                raise TalvexError(
                    f"{len(names)} parts were written of {parts}: {self.path} was not written"
                )
            _fsync_all(os.path.join(self.temp, name) for name in names)
            if len(names) > 10**PART_DIGITS:
                digits = len(str(len(names) - 1))
                for index in range(len(names)):
                    os.rename(self.parts.path(index), self.parts.path(index, digits))
            _fsync(self.temp)
            adopt_mode(self.temp, self.path, directory=True)
            self._rename(lambda: os.rename(self.temp, self.path))
        except OSError as exc:
            self.abort()
            reason = (
                "it is no longer empty"
                if exc.errno in (errno.ENOTEMPTY, errno.EEXIST)
                else exc.strerror
            )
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
