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
def star_places(
    eph: Ephemeris,
    place: int,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    site: Optional[Site],
    ra_h: Floats,
    dec_deg: Floats,
    pm_ra_s_cy: Optional[Floats],
    pm_dec_arcsec_cy: Optional[Floats],
    parallax_arcsec: Optional[Floats],
    rv_km_s: Optional[Floats],
    threads: int = 0,
) -> tuple[F64, F64, I16]: ...
def catalog_to_j2000(
    units: int,
    epoch_jd: float,
    ra: Floats,
    dec: Floats,
    pm_ra: Optional[Floats] = None,
    pm_dec: Optional[Floats] = None,
    parallax: Optional[Floats] = None,
    rv: Optional[Floats] = None,
    missing_as_zero: bool = False,
    threads: int = 0,
) -> tuple[F64, F64, F64, F64, F64, F64, I16]: ...
def catalog_places(
    eph: Ephemeris,
    place: int,
    tt1: float,
    tt2: float,
    delta_t_s: float,
    site: Optional[Site],
    units: int,
    epoch_jd: float,
    ra: Floats,
    dec: Floats,
    pm_ra: Optional[Floats] = None,
    pm_dec: Optional[Floats] = None,
    parallax: Optional[Floats] = None,
    rv: Optional[Floats] = None,
    missing_as_zero: bool = False,
    threads: int = 0,
) -> tuple[F64, F64, I16]: ...
def star_places_at(
    eph: Ephemeris,
    place: int,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    site: Optional[Site],
    ra_h: float,
    dec_deg: float,
    pm_ra_s_cy: float = 0.0,
    pm_dec_arcsec_cy: float = 0.0,
    parallax_arcsec: float = 0.0,
    rv_km_s: float = 0.0,
    threads: int = 0,
) -> tuple[F64, F64, I16]: ...
def body_places(
    eph: Ephemeris,
    body: int,
    place: int,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    site: Optional[Site],
    threads: int = 0,
) -> tuple[F64, F64, F64, I16]: ...
def body_place(
    eph: Ephemeris,
    body: int,
    place: int,
    tt1: float,
    tt2: float,
    delta_t_s: float,
    site: Optional[Site],
) -> tuple[float, float, float, int]: ...
def horizon(
    ra_h: Floats,
    dec_deg: Floats,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    xp_arcsec: Optional[Floats],
    yp_arcsec: Optional[Floats],
    site: Site,
    refraction: int,
    threads: int = 0,
) -> tuple[F64, F64, F64, F64, I16]: ...
def states(
    eph: Ephemeris, target: int, centre: int, tdb1: Floats, tdb2: Optional[Floats], threads: int = 0
) -> tuple[F64, F64, I16]: ...
def frame(
    eph: Ephemeris, tt1: float, tt2: float, delta_t_s: float, site: Optional[Site]
) -> dict: ...
def thread_count() -> int: ...

# The IAU 2006/2000A Earth orientation at arrays of dates (radians; matrices
# (n, 3, 3), GCRS -> frame of date).
def nutation_2006a(tt1: Floats, tt2: Optional[Floats] = None) -> tuple[F64, F64]: ...
def precession_angles_2006(
    tt1: Floats, tt2: Optional[Floats] = None
) -> tuple[F64, F64, F64, F64]: ...
def npb_2006a(tt1: Floats, tt2: Optional[Floats] = None) -> F64: ...
def bias_precession_2006(tt1: Floats, tt2: Optional[Floats] = None) -> F64: ...
def cirs_matrix_2006a(tt1: Floats, tt2: Optional[Floats] = None) -> F64: ...
def bias_2006() -> F64: ...
def cio_locator_2006(tt1: Floats, tt2: Optional[Floats], x: Floats, y: Floats) -> F64: ...
def tio_locator(tt1: Floats, tt2: Optional[Floats] = None) -> F64: ...
def earth_rotation_angle(ut1_1: Floats, ut1_2: Optional[Floats] = None) -> F64: ...
def equation_of_origins(npb: Floats, s: Floats) -> F64: ...
def gast_2006a(
    ut1_1: Floats, ut1_2: Optional[Floats], tt1: Floats, tt2: Optional[Floats]
) -> F64: ...

# Asteroids and comets: orbits of an (n, 14) element array (form, scale,
# epoch_jd, a_au, mean_anomaly_deg, q_au, tp_jd, e, i_deg, node_deg,
# peri_deg, mag_law, mag_p1, mag_p2), their heliocentric states and places
# ((m, n) arrays), and the magnitude laws.
class Orbits:
    def __len__(self) -> int: ...
    @property
    def status(self) -> I16: ...
    def take(self, index: Floats) -> "Orbits": ...
    def conics(self) -> tuple[F64, F64, F64, F64, F64]: ...

def make_orbits(
    eph: Optional[Ephemeris], elements: Floats, gm: float = 0.0, threads: int = 0
) -> Orbits: ...
def orbit_states(
    orbits: Orbits, tdb1: Floats, tdb2: Optional[Floats] = None, threads: int = 0
) -> tuple[F64, F64, I16]: ...
def orbit_places(
    eph: Ephemeris,
    orbits: Orbits,
    place: int,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    site: Optional[Site],
    threads: int = 0,
    model: Optional[tuple[int, int, int]] = None,
    xp_arcsec: Optional[Floats] = None,
    yp_arcsec: Optional[Floats] = None,
    perturbed: bool = False,
    perturbers: Optional[Orbits] = None,
    perturber_gm: Optional[Floats] = None,
) -> dict: ...
def orbit_integrate(
    eph: Ephemeris,
    orbits: Orbits,
    tdb1: Floats,
    tdb2: Optional[Floats] = None,
    threads: int = 0,
    perturbers: Optional[Orbits] = None,
    perturber_gm: Optional[Floats] = None,
) -> tuple[F64, F64, I16]: ...
def integrate_state(
    eph: Ephemeris,
    ep1: float,
    ep2: float,
    pos0: Floats,
    vel0: Floats,
    exclude: int,
    tdb1: Floats,
    tdb2: Optional[Floats] = None,
    tolerance: float = 0.0,
    perturbers: Optional[Orbits] = None,
    perturber_gm: Optional[Floats] = None,
) -> tuple[F64, F64, I16]: ...
def small_body_magnitude(
    law: Floats, p1: Floats, p2: Floats, r_au: Floats, delta_au: Floats, phase_deg: Floats
) -> F64: ...

ORBIT_BAD_ELEMENTS: int
ORBIT_A_MISMATCH: int
ORBIT_BAD_PERIHELION: int
ORBIT_EPOCH_OUTSIDE: int
ORBIT_NOT_CONVERGED: int
GM_SUN_GAUSS: float

# Earth satellites: SGP4/SDP4 models of an (n, 9) element array
# (epoch_jd1, epoch_jd2, bstar, eccentricity, inclination_deg, raan_deg,
# arg_perigee_deg, mean_anomaly_deg, mean_motion_rev_day); TEME states and
# places from a site ((n, m) arrays).
class SatModels:
    def __len__(self) -> int: ...
    @property
    def status(self) -> I16: ...
    def take(self, index: Floats) -> "SatModels": ...

def sat_models(elements: Floats) -> SatModels: ...
def sat_states(
    models: SatModels,
    utc1: Floats,
    utc2: Optional[Floats] = None,
    max_age_days: float = 0.0,
    threads: int = 0,
) -> tuple[F64, I16]: ...
def sat_topocentric(
    models: SatModels,
    utc1: Floats,
    utc2: Optional[Floats],
    ut1_1: Floats,
    ut1_2: Optional[Floats],
    xp_arcsec: Optional[Floats],
    yp_arcsec: Optional[Floats],
    lat_deg: float,
    lon_deg: float,
    height_m: float,
    max_age_days: float = 0.0,
    teme: bool = False,
    itrs: bool = False,
    threads: int = 0,
) -> tuple[F64, F64, F64, F64, Optional[F64], Optional[F64], I16]: ...

SAT_MEAN_ECCENTRICITY: int
SAT_MEAN_MOTION: int
SAT_ECCENTRICITY: int
SAT_SEMI_LATUS: int
SAT_DECAYED: int
SAT_EPOCH_TOO_FAR: int

# Frames and places after a model: model = (MODEL_*, EQUATOR_*, ellipsoid).
MODEL_CLASSICAL: int
MODEL_IAU2006: int
EQUATOR_CIRS: int
EQUATOR_TETE: int
WGS84: int
GRS80: int
IAU1976: int
OUTSIDE_MODEL: int
REFRACTION_NONE: int
REFRACTION_STANDARD: int
REFRACTION_SITE: int
REFRACTION_REFCO: int

def frame_model(
    eph: Ephemeris,
    model: tuple[int, int, int],
    tt1: float,
    tt2: float,
    delta_t_s: float,
    xp_arcsec: float,
    yp_arcsec: float,
    site: Optional[Site],
) -> dict: ...
def star_places_model(
    eph: Ephemeris,
    model: tuple[int, int, int],
    place: int,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    xp_arcsec: Optional[Floats],
    yp_arcsec: Optional[Floats],
    site: Optional[Site],
    ra_h: Floats,
    dec_deg: Floats,
    pm_ra_s_cy: Optional[Floats],
    pm_dec_arcsec_cy: Optional[Floats],
    parallax_arcsec: Optional[Floats],
    rv_km_s: Optional[Floats],
    threads: int = 0,
) -> tuple[F64, F64, I16]: ...
def body_places_model(
    eph: Ephemeris,
    model: tuple[int, int, int],
    body: int,
    place: int,
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    xp_arcsec: Optional[Floats],
    yp_arcsec: Optional[Floats],
    site: Optional[Site],
    threads: int = 0,
) -> tuple[F64, F64, F64, I16]: ...
def observed(
    eph: Ephemeris,
    model: tuple[int, int, int],
    tt1: Floats,
    tt2: Optional[Floats],
    delta_t_s: Optional[Floats],
    xp_arcsec: Optional[Floats],
    yp_arcsec: Optional[Floats],
    site: Site,
    ra_h: Floats,
    dec_deg: Floats,
    refraction: int,
    humidity: float = 0.0,
    wavelength_um: float = 0.55,
    threads: int = 0,
) -> tuple[F64, F64, I16]: ...
def catalog_places_model(
    eph: Ephemeris,
    model: tuple[int, int, int],
    place: int,
    tt1: float,
    tt2: float,
    delta_t_s: float,
    xp_arcsec: float,
    yp_arcsec: float,
    site: Optional[Site],
    units: int,
    epoch_jd: float,
    ra: Floats,
    dec: Floats,
    pm_ra: Optional[Floats] = None,
    pm_dec: Optional[Floats] = None,
    parallax: Optional[Floats] = None,
    rv: Optional[Floats] = None,
    missing_as_zero: bool = False,
    threads: int = 0,
) -> tuple[F64, F64, I16]: ...
def refraction_constants(phpa: float, tc: float, rh: float, wl: float) -> tuple[float, float]: ...
def sat_topocentric_pairs(
    models: SatModels,
    index: Floats,
    utc1: Floats,
    utc2: Optional[Floats],
    ut1_1: Floats,
    ut1_2: Optional[Floats],
    xp_arcsec: Optional[Floats],
    yp_arcsec: Optional[Floats],
    lat_deg: float,
    lon_deg: float,
    height_m: float,
    max_age_days: float = 0.0,
    teme: bool = False,
    threads: int = 0,
) -> tuple[F64, F64, F64, F64, Optional[F64], I16]: ...
def to_b1875(
    ra_h: Floats, dec_deg: Floats, equinox_tt_jd: Optional[Floats] = None
) -> tuple[F64, F64]: ...
def constellation_codes(
    band_low_deg: Floats,
    band_first: npt.ArrayLike,
    zone_end_h: Floats,
    zone_code: npt.ArrayLike,
    ra_h: Floats,
    dec_deg: Floats,
    equinox_tt_jd: Optional[Floats] = None,
) -> I16: ...
