# SPDX-License-Identifier: MIT
"""Earth orientation data: leap seconds, UT1 - UTC and polar motion.

Leap seconds (TAI - UTC) come from a leap-second list in either of its two
published formats, told apart by their content:

* the IERS file ``Leap_Second.dat`` (lines "MJD day month year TAI-UTC",
  the expiry in a comment "File expires on 28 June 2027"), shipped by the
  PyPI package ``astropy-iers-data`` and refreshed by ``pip install -U``;
* the NTP-format ``leap-seconds.list`` (lines "NTP-seconds TAI-UTC", the
  expiry on the ``#@`` line), shipped by Debian's ``tzdata``.

By default the list that is valid longest of those installed is used;
``$TALVEX_LEAP_SECONDS`` names one file instead. Before 1972 UTC ran at
an offset rate from TAI with fractional steps; those rules (USNO,
``tai-utc.dat``; Explanatory Supplement to the Astronomical Almanac, 1992,
table 3.1.3 lists the same) are built in below, as no list carries them.

UT1 - UTC and the pole coordinates x, y come from the IERS daily series:
the C04 series (``eopc04.1962-now``, measured, 1962 on) and, after its
last day, the Rapid Service file ``finals2000A.all`` (Bulletin A values,
measured and then predicted about a year ahead). Both are sampled at 0 h
UTC. Between samples the values are interpolated linearly in UTC, after
removing from UT1 - UTC the one-second step of a leap second between the
two samples; the sub-daily tidal terms that the IERS adds for the highest
accuracy (a few tens of microseconds) are not modelled.
"""

from __future__ import annotations

import dataclasses
import functools
import os
import pathlib
import re
import warnings

import numpy as np

from .errors import TalvexError

#: Modified Julian Date of Julian date 0.
MJD_ZERO = 2400000.5
DAY_S = 86400.0
#: MJD of 1900-01-01, the NTP epoch.
NTP_EPOCH_MJD = 15020
#: MJD of 1961-01-01, when UTC (and its TAI - UTC rules) begins.
UTC_START_MJD = 37300
#: MJD of 1972-01-01, from when TAI - UTC changes by whole leap seconds.
LEAP_ERA_MJD = 41317

TZDATA_LEAP_SECONDS = pathlib.Path("/usr/share/zoneinfo/leap-seconds.list")

#: TAI - UTC from 1961-01-01 to 1971-12-31 (USNO tai-utc.dat): from the MJD
#: in the first column, TAI - UTC = offset + (MJD - reference) x rate,
#: with MJD the UTC date including its fraction of the day.
DRIFT_RULES = (
    # from MJD, offset s, reference MJD, rate s/day
    (37300, 1.4228180, 37300.0, 0.001296),   # 1961 Jan 1
    (37512, 1.3728180, 37300.0, 0.001296),   # 1961 Aug 1
    (37665, 1.8458580, 37665.0, 0.0011232),  # 1962 Jan 1
    (38334, 1.9458580, 37665.0, 0.0011232),  # 1963 Nov 1
    (38395, 3.2401300, 38761.0, 0.001296),   # 1964 Jan 1
    (38486, 3.3401300, 38761.0, 0.001296),   # 1964 Apr 1
    (38639, 3.4401300, 38761.0, 0.001296),   # 1964 Sep 1
    (38761, 3.5401300, 38761.0, 0.001296),   # 1965 Jan 1
    (38820, 3.6401300, 38761.0, 0.001296),   # 1965 Mar 1
    (38942, 3.7401300, 38761.0, 0.001296),   # 1965 Jul 1
    (39004, 3.8401300, 38761.0, 0.001296),   # 1965 Sep 1
    (39126, 4.3131700, 39126.0, 0.002592),   # 1966 Jan 1
    (39887, 4.2131700, 39126.0, 0.002592),   # 1968 Feb 1
)

_DRIFT_FROM, _DRIFT_OFFSET, _DRIFT_REFERENCE, _DRIFT_RATE = (np.array(c) for c in zip(*DRIFT_RULES))


class LeapSecondWarning(UserWarning):
    """A date lies after the expiry of the leap-second list in use."""


def mjd_to_iso_date(mjd: int) -> str:
    """YYYY-MM-DD of an integer MJD (proleptic Gregorian)."""
    year, month, day = civil_from_mjd(np.int64(mjd))
    return f"{int(year):04d}-{int(month):02d}-{int(day):02d}"


def mjd_from_civil(year, month, day):
    """Integer MJD of a proleptic Gregorian date (numpy integers, any
    shape); months outside 1-12 and days outside the month roll over."""
    year = np.asarray(year, dtype=np.int64)
    month = np.asarray(month, dtype=np.int64)
    day = np.asarray(day, dtype=np.int64)
    year = year + np.floor_divide(month - 1, 12)
    month = np.mod(month - 1, 12) + 1
    # Days from 1 March of year 0, counting the year from March.
    y = year - (month <= 2)
    era = np.floor_divide(y, 400)
    yoe = y - era * 400
    mp = np.mod(month + 9, 12)
    doy = (153 * mp + 2) // 5
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 678881 + (day - 1)


def civil_from_mjd(mjd):
    """(year, month, day) numpy integers of integer MJDs (proleptic
    Gregorian, astronomical year numbering)."""
    z = np.asarray(mjd, dtype=np.int64) + 678881
    era = np.floor_divide(z, 146097)
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    day = doy - (153 * mp + 2) // 5 + 1
    month = np.where(mp < 10, mp + 3, mp - 9)
    year = yoe + era * 400 + (month <= 2)
    return year, month, day


# -- leap seconds ---------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class LeapSeconds:
    """A leap-second list: ``steps`` holds (UTC Julian date from which the
    offset holds, TAI - UTC in seconds) in time order, from 1972-01-01;
    ``expires_jd`` is the UTC Julian date after which the list vouches for
    nothing (None when the file gives none); ``kind`` names the format."""

    path: pathlib.Path
    steps: tuple[tuple[float, float], ...]
    expires_jd: float | None
    kind: str = "ntp"

    @classmethod
    def load(cls, path: os.PathLike | str | None = None) -> "LeapSeconds":
        """Read a list in either format (see the module's note); None: the
        list ``$TALVEX_LEAP_SECONDS`` names, else the newest installed."""
        if path is None:
            return default_leap_seconds()
        path = pathlib.Path(path)
        try:
            text = path.read_text(encoding="ascii", errors="replace")
        except FileNotFoundError:
            raise TalvexError(
                f"the leap-second list {path} is missing: point TALVEX_LEAP_SECONDS at an "
                "existing list, pip install astropy-iers-data or apt-get install tzdata, "
                "or give --tt and --ut1 Julian dates explicitly") from None
        except OSError as exc:
            raise TalvexError(f"cannot read the leap-second list {path}: {exc.strerror}") from None
        return cls.parse(text, path)

    @classmethod
    def parse(cls, text: str, path: os.PathLike | str = "<text>") -> "LeapSeconds":
        path = pathlib.Path(path)
        if _IERS_LINE.search(text):
            steps, expires = _parse_iers(text, path)
            kind = "iers"
        elif _NTP_LINE.search(text):
            steps, expires = _parse_ntp(text, path)
            kind = "ntp"
        else:
            raise TalvexError(
                f"{path} is not a leap-second list: expected the IERS format of "
                "Leap_Second.dat (lines 'MJD day month year TAI-UTC') or the NTP format of "
                "tzdata's leap-seconds.list (lines 'NTP-seconds TAI-UTC')")
        steps.sort()
        return cls(path, tuple(steps), expires, kind)

    @property
    def first_jd(self) -> float:
        return self.steps[0][0]

    @functools.cached_property
    def _table(self) -> tuple[np.ndarray, np.ndarray]:
        mjd = np.array([round(jd - MJD_ZERO) for jd, _ in self.steps], dtype=np.int64)
        return mjd, np.array([s for _, s in self.steps])

    @property
    def expires_mjd(self) -> float:
        return np.inf if self.expires_jd is None else self.expires_jd - MJD_ZERO

    def tai_minus_utc(self, utc_jd: float) -> float:
        """TAI - UTC in seconds at a UTC Julian date on or after 1961-01-01."""
        mjd = np.floor(utc_jd - MJD_ZERO)
        value = self.tai_minus_utc_days(np.int64(mjd), (utc_jd - MJD_ZERO - mjd) * DAY_S)
        if not np.isfinite(value):
            raise TalvexError(
                f"{_iso_of_jd(utc_jd)} lies before 1961-01-01, where UTC begins: give the "
                "instant as --tt JD or --ut1 JD, or its date as civil time (read as UT1)")
        return float(value)

    def tai_minus_utc_days(self, mjd, seconds=0.0):
        """TAI - UTC in seconds on UTC day ``mjd`` (integer MJD) at
        ``seconds`` past 0 h (arrays broadcast); NaN before 1961."""
        mjd = np.asarray(mjd, dtype=np.int64)
        step_mjd, step_s = self._table
        index = np.searchsorted(step_mjd, mjd, side="right") - 1
        value = step_s[np.maximum(index, 0)]
        early = index < 0
        if np.any(early):
            offset, ref, rate = self.drift_rule(mjd)
            drift = offset + (mjd - ref + np.asarray(seconds) / DAY_S) * rate
            value = np.where(early, np.where(mjd >= UTC_START_MJD, drift, np.nan), value)
        elif np.shape(seconds) != np.shape(value):
            value = value + np.zeros(np.shape(seconds))
        return value

    @staticmethod
    def drift_rule(mjd):
        """(offset s, reference MJD, rate s/day) of the 1961-1971 rule in
        force on UTC day ``mjd`` (the first rule before 1961)."""
        rule = np.maximum(np.searchsorted(_DRIFT_FROM, np.asarray(mjd), side="right") - 1, 0)
        return _DRIFT_OFFSET[rule], _DRIFT_REFERENCE[rule], _DRIFT_RATE[rule]

    def day_length_s(self, mjd):
        """Length in SI seconds of UTC day ``mjd``: 86400, plus the step of
        TAI - UTC at its end (a leap second: 86401, or 86399 for a removed
        one; before 1972 the fractional steps, as 86400.107758 on
        1971-12-31). 86400 before 1961."""
        mjd = np.asarray(mjd, dtype=np.int64)
        step = self.tai_minus_utc_days(mjd + 1) - self.tai_minus_utc_days(mjd, DAY_S)
        return DAY_S + np.where(np.isfinite(step), np.round(step, 9), 0.0)

    def expiry_warning(self, utc_jd: float, now_jd: float | None = None) -> str | None:
        """The warning for a UTC Julian date after the list's expiry (when
        it cannot know of later leap seconds); None for earlier dates.
        ``now_jd`` is accepted for compatibility and not used: what matters
        is the date asked for, not the system clock."""
        del now_jd
        if self.expires_jd is None or not utc_jd > self.expires_jd:
            return None
        return expiry_message(self, _iso_of_jd(utc_jd)[:10])


def expiry_message(leaps: LeapSeconds, date_text: str) -> str:
    expiry = _iso_of_jd(leaps.expires_jd)[:10]
    return (f"the leap-second list {leaps.path} expired on {expiry}: for {date_text} TT "
            "assumes no leap second after that; pip install -U astropy-iers-data, or "
            "upgrade tzdata (apt-get install --only-upgrade tzdata)")


def _iso_of_jd(jd: float) -> str:
    mjd = int(np.floor(jd - MJD_ZERO))
    seconds = round((jd - MJD_ZERO - mjd) * DAY_S)
    if seconds >= DAY_S:
        mjd, seconds = mjd + 1, seconds - int(DAY_S)
    return (f"{mjd_to_iso_date(mjd)}T{seconds // 3600:02d}:{seconds // 60 % 60:02d}:"
            f"{seconds % 60:02d}")


_IERS_LINE = re.compile(r"(?m)^\s*\d{5}\.\d*\s+\d{1,2}\s+\d{1,2}\s+\d{4}\s+-?\d+\s*$")
_NTP_LINE = re.compile(r"(?m)^\s*\d{9,11}\s+-?\d+(\s*#.*)?\s*$")
_IERS_EXPIRY = re.compile(r"expires\s+on\s+(\d{1,2})\s+([A-Za-z]+)\s+(\d{4})", re.I)
_MONTHS = {m: k for k, m in enumerate(
    ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"), 1)}


def _parse_iers(text: str, path: pathlib.Path):
    steps = []
    expires = None
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("#"):
            found = _IERS_EXPIRY.search(line)
            if found:
                month = _MONTHS.get(found.group(2)[:3].lower())
                if month is None:
                    raise TalvexError(f"{path}:{number}: cannot read the expiry date "
                                      f"{found.group(0)!r}")
                mjd = mjd_from_civil(int(found.group(3)), month, int(found.group(1)))
                expires = float(mjd) + MJD_ZERO
            continue
        words = line.split()
        if not words:
            continue
        if not _IERS_LINE.match(line):
            raise TalvexError(f"{path}:{number}: not a leap-second entry of the IERS format "
                              "'MJD day month year TAI-UTC': reinstall astropy-iers-data")
        steps.append((float(words[0]) + MJD_ZERO, float(words[4])))
    return steps, expires


def _parse_ntp(text: str, path: pathlib.Path):
    steps = []
    expires = None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("#@"):
            words = line[2:].split()
            if not words or not words[0].isdigit():
                raise TalvexError(f"{path}:{number}: cannot read the expiry: reinstall tzdata")
            expires = NTP_EPOCH_MJD + int(words[0]) / DAY_S + MJD_ZERO
            continue
        data = line.split("#", 1)[0].split()
        if not data:
            continue
        if len(data) < 2 or not data[0].isdigit() or not re.fullmatch(r"-?\d+", data[1]):
            raise TalvexError(f"{path}:{number}: not a leap-second entry of the NTP format "
                              "'NTP-seconds TAI-UTC': reinstall tzdata")
        steps.append((NTP_EPOCH_MJD + int(data[0]) / DAY_S + MJD_ZERO, float(data[1])))
    return steps, expires


def iers_data_dir() -> pathlib.Path | None:
    """The data directory of ``astropy-iers-data``, or ``$TALVEX_IERS_DIR``;
    None when neither is there."""
    override = os.environ.get("TALVEX_IERS_DIR")
    if override:
        return pathlib.Path(override)
    try:
        import astropy_iers_data
    except ImportError:
        return None
    return pathlib.Path(astropy_iers_data.__file__).parent / "data"


def leap_second_candidates() -> list[pathlib.Path]:
    """The installed lists a default choice looks at."""
    found = []
    directory = iers_data_dir()
    if directory is not None and (directory / "Leap_Second.dat").is_file():
        found.append(directory / "Leap_Second.dat")
    if TZDATA_LEAP_SECONDS.is_file():
        found.append(TZDATA_LEAP_SECONDS)
    return found


def default_leap_seconds() -> LeapSeconds:
    """``$TALVEX_LEAP_SECONDS``, else the installed list valid longest."""
    override = os.environ.get("TALVEX_LEAP_SECONDS")
    if override:
        return _load_cached(pathlib.Path(override))
    lists = []
    for path in leap_second_candidates():
        try:
            lists.append(_load_cached(path))
        except TalvexError as exc:
            warnings.warn(f"skipping a damaged leap-second list: {exc}", LeapSecondWarning,
                          stacklevel=2)
    if not lists:
        raise TalvexError(
            "no leap-second list is installed: pip install astropy-iers-data or apt-get "
            "install tzdata (or point TALVEX_LEAP_SECONDS at a list), or give --tt and --ut1 "
            "Julian dates explicitly")
    return max(lists, key=lambda leaps: (leaps.expires_mjd, leaps.steps[-1][0]))


def _load_cached(path: pathlib.Path) -> LeapSeconds:
    try:
        stamp = path.stat().st_mtime_ns
    except OSError:
        stamp = None
    return _load_stamped(path, stamp)


@functools.lru_cache(maxsize=16)
def _load_stamped(path: pathlib.Path, stamp) -> LeapSeconds:
    del stamp  # part of the cache key only: a replaced file is read again
    return LeapSeconds.load(path)


# -- UT1 - UTC and polar motion --------------------------------------------------------

MEASURED, PREDICTED = 0, 1


@dataclasses.dataclass(frozen=True, eq=False)
class EarthOrientation:
    """Daily Earth orientation values at 0 h UTC, in time order with no gaps:
    ``mjd`` (integer MJD, UTC), ``dut1_s`` (UT1 - UTC, s), ``sigma_s`` (its
    standard error, s), ``x_arcsec`` and ``y_arcsec`` (the pole), ``kind``
    (MEASURED or PREDICTED), and the files they came from."""

    mjd: np.ndarray
    dut1_s: np.ndarray
    sigma_s: np.ndarray
    x_arcsec: np.ndarray
    y_arcsec: np.ndarray
    kind: np.ndarray
    sources: tuple[pathlib.Path, ...]
    _dat_cache: dict = dataclasses.field(default_factory=dict, repr=False, compare=False)

    @classmethod
    def load(cls, directory: os.PathLike | str | None = None) -> "EarthOrientation | None":
        """The C04 series and, after it, finals2000A from ``directory``
        (default :func:`iers_data_dir`); None when neither file is there."""
        directory = pathlib.Path(directory) if directory is not None else iers_data_dir()
        if directory is None:
            return None
        c04 = directory / "eopc04.1962-now"
        finals = directory / "finals2000A.all"
        stamps = tuple(p.stat().st_mtime_ns if p.is_file() else None for p in (c04, finals))
        if stamps == (None, None):
            return None
        return _load_eop(c04, finals, stamps)

    @property
    def first_mjd(self) -> int:
        return int(self.mjd[0])

    @property
    def last_mjd(self) -> int:
        return int(self.mjd[-1])

    @property
    def last_measured_mjd(self) -> int:
        measured = self.mjd[self.kind == MEASURED]
        return int(measured[-1]) if measured.size else self.first_mjd - 1

    def at(self, mjd, fraction, leaps: LeapSeconds | None = None, tai_minus_utc_s=None):
        """Interpolated (dut1_s, sigma_s, x_arcsec, y_arcsec, kind, inside)
        at UTC day ``mjd`` (integer) and ``fraction`` of it; ``inside`` is
        False outside the table, where the other values are NaN (kind -1).

        With ``leaps`` and the instant's TAI - UTC (``tai_minus_utc_s``),
        UT1 - TAI is interpolated, which runs smoothly through every step
        of UTC (leap seconds, and the fractional steps before 1972);
        without them UT1 - UTC is, less any whole-second step between the
        two samples. Both agree except across the steps before 1972."""
        mjd = np.asarray(mjd, dtype=np.int64)
        fraction = np.asarray(fraction, dtype=float)
        index = np.searchsorted(self.mjd, mjd, side="right") - 1
        # Exactly at the last sample: the end of the last interval.
        last = (mjd == self.mjd[-1]) & (fraction == 0.0)
        index = np.where(last, self.mjd.size - 2, index)
        inside = (index >= 0) & (index <= self.mjd.size - 2)
        i0 = np.minimum(np.maximum(index, 0), self.mjd.size - 2)
        i1 = i0 + 1
        span = (self.mjd[i1] - self.mjd[i0]).astype(float)
        weight = ((mjd - self.mjd[i0]) + fraction) / span

        def line(values, leap=False):
            step = values[i1] - values[i0]
            if leap:  # a leap second between the samples is a jump of exactly one second
                step = step - np.round(step)
            return values[i0] + weight * step

        nan = np.where(inside, 1.0, np.nan)
        if leaps is not None:
            ut1_minus_tai = self.dut1_s - self.sample_tai_minus_utc(leaps)
            dut1 = (line(ut1_minus_tai) + tai_minus_utc_s) * nan
        else:
            dut1 = line(self.dut1_s, leap=True) * nan
        sigma = np.maximum(self.sigma_s[i0], self.sigma_s[i1]) * nan
        x = line(self.x_arcsec) * nan
        y = line(self.y_arcsec) * nan
        kind = np.where(inside, np.maximum(self.kind[i0], self.kind[i1]), -1)
        return dut1, sigma, x, y, kind, inside

    def sample_tai_minus_utc(self, leaps: LeapSeconds) -> np.ndarray:
        """TAI - UTC at every sample (0 h UTC of its day), by ``leaps``."""
        cache = self._dat_cache
        if cache.get("leaps") is not leaps:
            cache["values"] = leaps.tai_minus_utc_days(self.mjd)
            cache["leaps"] = leaps
        return cache["values"]


@functools.lru_cache(maxsize=4)
def _load_eop(c04: pathlib.Path, finals: pathlib.Path, stamps) -> EarthOrientation | None:
    del stamps  # cache key only
    parts = []
    sources = []
    if c04.is_file():
        parts.append(_read_c04(c04))
        sources.append(c04)
    if finals.is_file():
        table = _read_finals(finals)
        if parts:
            table = tuple(column[table[0] > parts[0][0][-1]] for column in table)
        if table[0].size:
            parts.append(table)
            sources.append(finals)
    columns = [np.concatenate([p[k] for p in parts]) for k in range(6)]
    if columns[0].size < 2:
        raise TalvexError(f"the Earth orientation files in {c04.parent} hold no data: "
                          "reinstall astropy-iers-data")
    if np.any(np.diff(columns[0]) != 1):
        raise TalvexError(f"the Earth orientation files in {c04.parent} have gaps or are out "
                          "of order: reinstall astropy-iers-data")
    for array in columns:
        array.flags.writeable = False
    return EarthOrientation(*columns, sources=tuple(sources))


def _read_c04(path: pathlib.Path):
    """The IERS C04 series: whitespace-separated columns year month day hour
    MJD x y UT1-UTC ... with the UT1-UTC error in column 15."""
    try:
        # Read here rather than by numpy, which looks at the current
        # directory even for an absolute path.
        lines = path.read_text(encoding="ascii", errors="replace").splitlines()
        data = np.loadtxt(lines, comments="#", usecols=(4, 5, 6, 7, 14), ndmin=2)
    except (ValueError, OSError) as exc:
        raise TalvexError(f"cannot read the IERS C04 file {path} ({exc}): reinstall "
                          "astropy-iers-data") from None
    mjd = np.round(data[:, 0]).astype(np.int64)
    kind = np.full(mjd.size, MEASURED, dtype=np.int8)
    return mjd, data[:, 3], data[:, 4], data[:, 1], data[:, 2], kind


def _read_finals(path: pathlib.Path):
    """finals2000A (fixed columns): MJD 8-15, pole flag 17, x 19-27, y
    38-46, UT1 flag 58, UT1-UTC 59-68 and its error 69-78 (Bulletin A).
    Rows without a UT1 - UTC value (past the predictions) are dropped."""
    mjd, dut1, sigma, x, y, kind = [], [], [], [], [], []
    try:
        lines = path.read_text(encoding="ascii", errors="replace").splitlines()
    except OSError as exc:
        raise TalvexError(f"cannot read {path}: {exc.strerror}") from None
    for number, line in enumerate(lines, 1):
        if len(line) < 78 or not line[58:68].strip():
            continue
        try:
            mjd.append(round(float(line[7:15])))
            x.append(float(line[18:27]))
            y.append(float(line[37:46]))
            dut1.append(float(line[58:68]))
            sigma.append(float(line[68:78]))
        except ValueError:
            raise TalvexError(f"{path}:{number}: not a finals2000A row: reinstall "
                              "astropy-iers-data") from None
        predicted = line[57] == "P" or line[16] == "P"
        kind.append(PREDICTED if predicted else MEASURED)
    return (np.array(mjd, dtype=np.int64), np.array(dut1), np.array(sigma), np.array(x),
            np.array(y), np.array(kind, dtype=np.int8))
