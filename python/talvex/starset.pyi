# SPDX-License-Identifier: MIT
import os
from typing import Optional

import numpy as np
import numpy.typing as npt

F64 = npt.NDArray[np.float64]

class Stars:
    ra_h: F64
    dec_deg: F64
    pm_ra_s_cy: Optional[F64]
    pm_dec_arcsec_cy: Optional[F64]
    parallax_arcsec: Optional[F64]
    rv_km_s: Optional[F64]
    names: Optional[npt.NDArray[np.object_]]
    shape: tuple[int, ...]
    def __init__(self, ra_h: npt.ArrayLike, dec_deg: npt.ArrayLike,
                 pm_ra_s_cy: npt.ArrayLike = 0.0, pm_dec_arcsec_cy: npt.ArrayLike = 0.0,
                 parallax_arcsec: npt.ArrayLike = 0.0, rv_km_s: npt.ArrayLike = 0.0,
                 names: Optional[npt.ArrayLike] = None) -> None: ...
    @classmethod
    def from_catalog_units(cls, ra_h: npt.ArrayLike, dec_deg: npt.ArrayLike,
                           pm_ra_s_cy: npt.ArrayLike = 0.0,
                           pm_dec_arcsec_cy: npt.ArrayLike = 0.0,
                           parallax_arcsec: npt.ArrayLike = 0.0, rv_km_s: npt.ArrayLike = 0.0,
                           names: Optional[npt.ArrayLike] = None,
                           epoch: float = 2000.0, missing: str = "fail") -> Stars: ...
    @classmethod
    def from_arrays(cls, ra_deg: npt.ArrayLike, dec_deg: npt.ArrayLike,
                    pm_ra_cosdec_mas_yr: npt.ArrayLike = 0.0, pm_dec_mas_yr: npt.ArrayLike = 0.0,
                    parallax_mas: npt.ArrayLike = 0.0, rv_km_s: npt.ArrayLike = 0.0,
                    names: Optional[npt.ArrayLike] = None, epoch: float = 2000.0,
                    missing: str = "zero") -> Stars: ...
    @classmethod
    def bright(cls, path: os.PathLike[str] | str | None = None) -> Stars: ...
    @classmethod
    def read_csv(cls, path: os.PathLike[str] | str, epoch: Optional[float] = None, *,
                 columns: Optional[str | dict[str, str]] = None,
                 units: Optional[str | dict[str, str]] = None, missing: str = "zero",
                 unknown: str = "refuse") -> Stars: ...
    @classmethod
    def read_parquet(cls, path: os.PathLike[str] | str, epoch: Optional[float] = None, *,
                     columns: Optional[str | dict[str, str]] = None,
                     units: Optional[str | dict[str, str]] = None, missing: str = "zero",
                     unknown: str = "refuse") -> Stars: ...
    @property
    def size(self) -> int: ...
    def __len__(self) -> int: ...
    def field(self, name: str) -> F64: ...
    def __getitem__(self, index: object) -> Stars: ...
