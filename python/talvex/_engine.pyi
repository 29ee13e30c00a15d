# SPDX-License-Identifier: MIT
"""The talvex engine's C API over numpy arrays (the extension talvex._engine).

Inputs are float64 arrays (converted with one copy when not already C-ordered
float64), one-dimensional; outputs are fresh arrays. Statuses come back per
element (int16); the functions raise ValueError only for malformed arguments
or a closed ephemeris. Every computation releases the interpreter lock.
Sites are (latitude deg, longitude deg, height m, temperature C, pressure
mbar) tuples, or None for the Earth's centre.
"""
from typing import Optional

import numpy as np
import numpy.typing as npt

Floats = npt.ArrayLike
Site = tuple[float, float, float, float, float]
F64 = npt.NDArray[np.float64]
I16 = npt.NDArray[np.int16]

ASTROMETRIC: int
VIRTUAL: int
APPARENT: int
LOCAL: int
TOPOCENTRIC: int
CATALOG_UNITS: int
MODERN_UNITS: int
BAD_INPUT: int
BAD_ARGUMENT: int
LIGHT_TIME_DIVERGED: int
SSB: int
EMB: int

class Ephemeris:
    """An open ephemeris file, read-only and shared by threads."""
    @property
    def path(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    @property
    def denum(self) -> int: ...
    @property
    def start_jd(self) -> float: ...
    @property
    def end_jd(self) -> float: ...
    @property
    def span_days(self) -> float: ...
    @property
    def record_count(self) -> int: ...
    @property
    def au_km(self) -> float: ...
    @property
    def emrat(self) -> float: ...
    @property
    def has_nutations(self) -> bool: ...
    @property
    def has_librations(self) -> bool: ...
    @property
    def constant_count(self) -> int: ...
    def constant(self, name: str) -> Optional[float]: ...
    def close(self) -> None: ...

def open_ephemeris(path: str) -> tuple[int, str, Optional[Ephemeris]]: ...
def star_places(eph: Ephemeris, place: int, tt1: Floats, tt2: Optional[Floats],
                delta_t_s: Optional[Floats], site: Optional[Site], ra_h: Floats,
                dec_deg: Floats, pm_ra_s_cy: Optional[Floats],
                pm_dec_arcsec_cy: Optional[Floats], parallax_arcsec: Optional[Floats],
                rv_km_s: Optional[Floats], threads: int = 0) -> tuple[F64, F64, I16]: ...
def catalog_to_j2000(units: int, epoch_jd: float, ra: Floats, dec: Floats,
                     pm_ra: Optional[Floats] = None, pm_dec: Optional[Floats] = None,
                     parallax: Optional[Floats] = None, rv: Optional[Floats] = None,
                     missing_as_zero: bool = False,
                     threads: int = 0) -> tuple[F64, F64, F64, F64, F64, F64, I16]: ...
def catalog_places(eph: Ephemeris, place: int, tt1: float, tt2: float, delta_t_s: float,
                   site: Optional[Site], units: int, epoch_jd: float, ra: Floats, dec: Floats,
                   pm_ra: Optional[Floats] = None, pm_dec: Optional[Floats] = None,
                   parallax: Optional[Floats] = None, rv: Optional[Floats] = None,
                   missing_as_zero: bool = False, threads: int = 0) -> tuple[F64, F64, I16]: ...
def star_places_at(eph: Ephemeris, place: int, tt1: Floats, tt2: Optional[Floats],
                   delta_t_s: Optional[Floats], site: Optional[Site], ra_h: float,
                   dec_deg: float, pm_ra_s_cy: float = 0.0, pm_dec_arcsec_cy: float = 0.0,
                   parallax_arcsec: float = 0.0, rv_km_s: float = 0.0,
                   threads: int = 0) -> tuple[F64, F64, I16]: ...
def body_places(eph: Ephemeris, body: int, place: int, tt1: Floats, tt2: Optional[Floats],
                delta_t_s: Optional[Floats], site: Optional[Site],
                threads: int = 0) -> tuple[F64, F64, F64, I16]: ...
def body_place(eph: Ephemeris, body: int, place: int, tt1: float, tt2: float, delta_t_s: float,
               site: Optional[Site]) -> tuple[float, float, float, int]: ...
def horizon(ra_h: Floats, dec_deg: Floats, tt1: Floats, tt2: Optional[Floats],
            delta_t_s: Optional[Floats], xp_arcsec: Optional[Floats],
            yp_arcsec: Optional[Floats], site: Site, refraction: int,
            threads: int = 0) -> tuple[F64, F64, F64, F64, I16]: ...
def states(eph: Ephemeris, target: int, centre: int, tdb1: Floats, tdb2: Optional[Floats],
           threads: int = 0) -> tuple[F64, F64, I16]: ...
def frame(eph: Ephemeris, tt1: float, tt2: float, delta_t_s: float,
          site: Optional[Site]) -> dict: ...
def thread_count() -> int: ...
