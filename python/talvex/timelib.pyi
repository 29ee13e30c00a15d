# SPDX-License-Identifier: MIT
# Type stubs of talvex.timelib: the time scale and its Time values.
import datetime
import os
from typing import Any, Iterator, Sequence, Union

import numpy as np
import numpy.typing as npt

from .iers import EarthOrientation, LeapSeconds

FloatOrArray = Union[float, npt.NDArray[np.float64]]
NumberOrArray = Union[float, int, npt.ArrayLike]

#: Values of Time.eop_source.
SOURCES: tuple[str, ...]
#: The Julian dates the time scales take (years -32092 to +28142).
MIN_JD: float
MAX_JD: float


class LeapSecondWarning(UserWarning): ...


class EarthOrientationWarning(UserWarning): ...


def timescale(leap_seconds: Union[str, os.PathLike[str], LeapSeconds, None] = None,
              eop: Union[str, os.PathLike[str], EarthOrientation, None] = "iers", *,
              dut1_s: float | None = None,
              polar_motion_arcsec: tuple[float, float] | None = None,
              delta_t_s: float | None = None) -> Timescale: ...


class Timescale:
    leap_seconds: LeapSeconds
    eop: EarthOrientation | None
    eop_missing: bool
    dut1_s: float | None
    delta_t_s: float | None
    polar_motion_arcsec: tuple[float, float] | None
    notes: list[str]
    delta_t_option: str

    def __init__(self, leap_seconds: Union[str, os.PathLike[str], LeapSeconds, None] = None,
                 eop: Union[str, os.PathLike[str], EarthOrientation, None] = "iers", *,
                 dut1_s: float | None = None,
                 polar_motion_arcsec: tuple[float, float] | None = None,
                 delta_t_s: float | None = None) -> None: ...
    def utc(self, year: Union[NumberOrArray, str, Sequence[str], datetime.datetime],
            month: NumberOrArray = 1, day: NumberOrArray = 1, hour: NumberOrArray = 0,
            minute: NumberOrArray = 0, second: NumberOrArray = 0.0) -> Time: ...
    def from_datetime(self, moment: Union[datetime.datetime, Sequence[datetime.datetime]]) -> Time: ...
    def now(self) -> Time: ...
    def tt_jd(self, jd1: NumberOrArray, jd2: NumberOrArray = 0.0) -> Time: ...
    def tdb_jd(self, jd1: NumberOrArray, jd2: NumberOrArray = 0.0) -> Time: ...
    def ut1_jd(self, jd1: NumberOrArray, jd2: NumberOrArray = 0.0) -> Time: ...
    def from_astropy(self, t: Any) -> Time: ...
    def delta_t(self, t: Time) -> FloatOrArray: ...
    def eop_source(self, t: Time) -> Union[str, npt.NDArray[np.object_]]: ...
    def polar_motion(self, t: Time) -> tuple[FloatOrArray, FloatOrArray]: ...
    @property
    def eop_files(self) -> tuple[os.PathLike[str], ...]: ...


class Time:
    @property
    def timescale(self) -> Timescale: ...
    @property
    def shape(self) -> tuple[int, ...]: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: Any) -> Time: ...
    def __iter__(self) -> Iterator[Time]: ...
    tt1: FloatOrArray
    tt2: FloatOrArray
    ut1_1: FloatOrArray
    ut1_2: FloatOrArray
    tdb1: FloatOrArray
    tdb2: FloatOrArray
    @property
    def tt(self) -> FloatOrArray: ...
    @property
    def ut1(self) -> FloatOrArray: ...
    @property
    def tdb(self) -> FloatOrArray: ...
    @property
    def utc_jd(self) -> FloatOrArray: ...
    delta_t_s: FloatOrArray
    delta_t_sigma_s: FloatOrArray
    dut1_s: FloatOrArray
    tt_minus_utc_s: FloatOrArray
    polar_x_arcsec: FloatOrArray
    polar_y_arcsec: FloatOrArray
    @property
    def tdb_minus_tt_s(self) -> FloatOrArray: ...
    @property
    def eop_source(self) -> Union[str, npt.NDArray[np.object_]]: ...
    @property
    def before_utc(self) -> Union[bool, npt.NDArray[np.bool_]]: ...
    def utc_iso(self, places: int | None = None,
                delimiter: str = "T") -> Union[str, npt.NDArray[np.object_]]: ...
    def utc_datetime(self) -> Union[datetime.datetime, npt.NDArray[np.object_]]: ...
    def to_astropy(self) -> Any: ...
