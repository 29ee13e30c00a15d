# SPDX-License-Identifier: MIT
"""Catalogs larger than memory: reading them a chunk at a time
(:mod:`talvex.catalog_read`) and writing their places
(:mod:`talvex.catalog_write`), under one name."""

from __future__ import annotations

from .catalog_read import CSV_BYTES_PER_ROW, FORMATS, input_format, open_catalog, opened_parquet
from .catalog_write import (
    DatasetWriter,
    PartWriter,
    PlacesWriter,
    is_dataset,
    output_format,
    piece_places,
)

__all__ = ["open_catalog", "PlacesWriter", "DatasetWriter", "PartWriter", "is_dataset",
           "input_format", "output_format", "piece_places", "FORMATS", "CSV_BYTES_PER_ROW",
           "opened_parquet"]
