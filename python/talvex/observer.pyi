# SPDX-License-Identifier: MIT
from typing import Any, Literal, Optional, Protocol, Union

import numpy as np
import numpy.typing as npt

from .loader import Ephemeris
from .starset import Stars

MERCURY: int
VENUS: int
EARTH: int
MARS: int
JUPITER: int
SATURN: int
URANUS: int
NEPTUNE: int
PLUTO: int
SUN: int
MOON: int

F64 = npt.NDArray[np.float64]
Floats = Union[float, F64]

class TimeLike(Protocol):
    """What the place methods read of a time (talvex.Time has it)."""
    @property
    def tt1(self) -> Floats: ...
    @property
    def tt2(self) -> Floats: ...
    @property
    def delta_t_s(self) -> Floats: ...

Body = Union[str, int]
Target = Union[Body, Stars]
Refraction = Optional[Literal["standard", "site", "refco", "none"]]

def body_number(body: Body) -> int: ...

class Site:
    lat_deg: float
    lon_deg: float
    height_m: float
    temperature_C: float
    pressure_mbar: float
    def __init__(self, lat_deg: float, lon_deg: float, height_m: float = 0.0,
                 temperature_C: float = 10.0, pressure_mbar: float = 1010.0) -> None: ...
    def as_tuple(self) -> tuple[float, float, float, float, float]: ...

class Place:
    kind: str
    ra_h: Floats
    dec_deg: Floats
    dist_au: Optional[Floats]
    status: Union[int, npt.NDArray[np.int16]]
    t: TimeLike
    site: Optional[Site]
    model: str
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def ok(self) -> Union[bool, npt.NDArray[np.bool_]]: ...
    @property
    def frame(self) -> str: ...
    def to_skycoord(self) -> Any: ...

class Horizon:
    alt_deg: Floats
    az_deg: Floats
    ra_h: Floats
    dec_deg: Floats
    status: Union[int, npt.NDArray[np.int16]]
    refraction: Refraction
    @property
    def zd_deg(self) -> Floats: ...
    @property
    def shape(self) -> tuple[int, ...]: ...
    @property
    def ok(self) -> Union[bool, npt.NDArray[np.bool_]]: ...

class Observer:
    eph: Ephemeris
    site: Optional[Site]
    model: str
    def __init__(self, eph: Ephemeris, site: Optional[Site] = None,
                 model: Optional[str] = None) -> None: ...
    def astrometric(self, target: Target, t: TimeLike, *, threads: int = 0,
                    strict: bool = False) -> Place: ...
    def virtual(self, target: Target, t: TimeLike, *, threads: int = 0,
                strict: bool = False) -> Place: ...
    def apparent(self, target: Target, t: TimeLike, *, threads: int = 0,
                 strict: bool = False) -> Place: ...
    def local(self, target: Target, t: TimeLike, *, threads: int = 0,
              strict: bool = False) -> Place: ...
    def topocentric(self, target: Target, t: TimeLike, *, threads: int = 0,
                    strict: bool = False) -> Place: ...
    def altaz(self, place: Place, refraction: Refraction = "standard", *, threads: int = 0,
              strict: bool = False, humidity: float = 0.5,
              wavelength_um: float = 0.55) -> Horizon: ...
    def satellites(self, sats: Any, t: TimeLike, *, max_age_days: Optional[float] = 365.0,
                   threads: int = 0) -> Any: ...

MODELS: tuple[str, ...]
def default_model() -> str: ...
def set_default_model(model: str) -> str: ...
