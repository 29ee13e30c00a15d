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

import _thread
import dataclasses
import functools
import os
import pathlib
import re
import stat
import time as _time
import warnings

import numpy as np

from .calendar import date_of_mjd, iso_date_of_mjd, mjd_of_date
from .constants import DAY_S, MJD_ZERO
from .errors import TalvexError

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
    (37300, 1.4228180, 37300.0, 0.001296),  # 1961 Jan 1
    (37512, 1.3728180, 37300.0, 0.001296),  # 1961 Aug 1
    (37665, 1.8458580, 37665.0, 0.0011232),  # 1962 Jan 1
    (38334, 1.9458580, 37665.0, 0.0011232),  # 1963 Nov 1
    (38395, 3.2401300, 38761.0, 0.001296),  # 1964 Jan 1
    (38486, 3.3401300, 38761.0, 0.001296),  # 1964 Apr 1
    (38639, 3.4401300, 38761.0, 0.001296),  # 1964 Sep 1
    (38761, 3.5401300, 38761.0, 0.001296),  # 1965 Jan 1
    (38820, 3.6401300, 38761.0, 0.001296),  # 1965 Mar 1
    (38942, 3.7401300, 38761.0, 0.001296),  # 1965 Jul 1
    (39004, 3.8401300, 38761.0, 0.001296),  # 1965 Sep 1
    (39126, 4.3131700, 39126.0, 0.002592),  # 1966 Jan 1
    (39887, 4.2131700, 39126.0, 0.002592),  # 1968 Feb 1
)

_DRIFT_FROM, _DRIFT_OFFSET, _DRIFT_REFERENCE, _DRIFT_RATE = (
    np.array(c) for c in zip(*DRIFT_RULES, strict=True)
)


class LeapSecondWarning(UserWarning):
    """A date lies after the expiry of the leap-second list in use, or a
    leap-second list was skipped as damaged."""


#: The most that is read of a leap-second list (the published ones are
#: about 10 kB) and of an IERS series (finals2000A.all and eopc04.1962-now
#: are about 5 MB each).
LEAP_LIST_MAX_BYTES = 1 << 20
IERS_FILE_MAX_BYTES = 64 << 20
#: The pole stays within about 0.6" of the reference pole; a value beyond
#: this bound (arcseconds) is not the pole's place.
POLE_BOUND_ARCSEC = 2.0
#: |UT1 - UTC| is kept below 0.9 s by leap seconds since 1972.
DUT1_BOUND_S = 0.9


def read_data_file(path: pathlib.Path, what: str, limit: int) -> str:
    """The text of the data file ``path`` (ASCII; other bytes replaced).
    Only a regular file is read, opened without blocking (a FIFO or a
    device in its place is refused, not waited on), and at most ``limit``
    bytes of it: a longer file is refused. ``what`` names the file in the
    messages ("the leap-second list")."""
    flags = os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0)
    try:
        fd = os.open(path, flags)
    except FileNotFoundError:
        raise FileNotFoundError(path) from None
    except OSError as exc:
        raise TalvexError(f"cannot read {what} {path}: {exc.strerror}") from None
    try:
        st = os.fstat(fd)
        if not stat.S_ISREG(st.st_mode):
            from .output_files import describe_kind

            raise TalvexError(f"{what} {path} is {describe_kind(st.st_mode)}, not a regular file")
        chunks = []
        size = 0
        while size <= limit:
            chunk = os.read(fd, min(1 << 20, limit + 1 - size))
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
        if size > limit:
            raise TalvexError(f"{what} {path} is larger than {limit >> 20} MB: it is not one")
    except OSError as exc:
        raise TalvexError(f"cannot read {what} {path}: {exc.strerror}") from None
    finally:
        os.close(fd)
    return b"".join(chunks).decode("ascii", errors="replace")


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
            text = read_data_file(path, "the leap-second list", LEAP_LIST_MAX_BYTES)
        except FileNotFoundError:
            raise TalvexError(
                f"the leap-second list {path} is missing: point TALVEX_LEAP_SECONDS at an "
                "existing list, pip install astropy-iers-data or apt-get install tzdata, "
                "or give --tt and --ut1 Julian dates explicitly"
            ) from None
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
                "tzdata's leap-seconds.list (lines 'NTP-seconds TAI-UTC')"
            )
        _check_steps(steps, expires, path)
        return cls(path, tuple(jd_s for jd_s, _ in steps), expires, kind)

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
                "instant as --tt JD or --ut1 JD, or its date as civil time (read as UT1)"
            )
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
        Whether it is the date asked for that matters, not the system
        clock; ``now_jd`` (default: the clock) only chooses the wording
        and the advice (:func:`expiry_message`)."""
        if self.expires_jd is None or not utc_jd > self.expires_jd:
            return None
        return expiry_message(self, _iso_of_jd(utc_jd)[:10], now_jd)


#: The IERS announces leap seconds in Bulletin C, each January and July, and
#: each list it publishes is valid to about a year later: a list that has
#: more than this many days to run is the newest there can be.
NEWER_LIST_DAYS = 183


def expiry_message(leaps: LeapSeconds, date_text: str, now_jd: float | None = None) -> str:
    """The warning for a date after the list's expiry. Until the expiry,
    what the list says of later dates is a prediction (no leap second
    announced); the advice to get a newer list comes only once one can
    have been published (see :data:`NEWER_LIST_DAYS`). ``now_jd``: the
    system clock's UTC Julian date, by default the present."""
    assert leaps.expires_jd is not None  # every list read gives one
    expiry = _iso_of_jd(leaps.expires_jd)[:10]
    if now_jd is None:
        now_jd = 2440587.5 + _time.time() / DAY_S
    advice = (
        "; a newer list may exist: pip install -U astropy-iers-data, or upgrade tzdata "
        "(apt-get install --only-upgrade tzdata)"
    )
    if now_jd > leaps.expires_jd:
        return (
            f"the leap-second list {leaps.path} expired on {expiry}: for {date_text} TT "
            f"assumes no leap second after that{advice}"
        )
    return (
        f"the leap-second list {leaps.path} is valid to {expiry}: for {date_text} TT "
        f"assumes, as predicted, no leap second after that"
        + (advice if leaps.expires_jd - now_jd < NEWER_LIST_DAYS else "")
    )


def _check_steps(steps, expires, path: pathlib.Path) -> None:
    """What every published list holds: an expiry, and from 1972-01-01
    (TAI - UTC = 10 s) steps on the first day of a month, in time order, of
    one second each. ``steps``: ((UTC JD, TAI - UTC), line number)."""
    if expires is None:
        raise TalvexError(
            f"{path}: the leap-second list gives no expiry date, so it cannot "
            "say which dates it covers: reinstall astropy-iers-data or tzdata"
        )
    if not steps:
        raise TalvexError(f"{path}: the leap-second list holds no step")
    (first_jd, first_s), first_line = steps[0]
    if round(first_jd - MJD_ZERO) != LEAP_ERA_MJD or first_s != 10.0:
        raise TalvexError(
            f"{path}:{first_line}: the first step of a leap-second list is "
            "TAI - UTC = 10 s on 1972-01-01"
        )
    for ((jd0, s0), _), ((jd1, s1), line) in zip(steps, steps[1:], strict=False):
        mjd = jd1 - MJD_ZERO
        _, _, day = date_of_mjd(round(mjd))
        if not (jd1 > jd0 and abs(s1 - s0) == 1.0 and mjd == round(mjd) and int(day) == 1):
            raise TalvexError(
                f"{path}:{line}: not a leap second: steps of TAI - UTC are "
                "+-1 s on the first day of a month, in time order"
            )
    if not expires > steps[-1][0][0]:
        raise TalvexError(f"{path}: the leap-second list expires before its last step")


def _iso_of_jd(jd: float) -> str:
    mjd = int(np.floor(jd - MJD_ZERO))
    seconds = round((jd - MJD_ZERO - mjd) * DAY_S)
    if seconds >= DAY_S:
        mjd, seconds = mjd + 1, seconds - int(DAY_S)
    return (
        f"{iso_date_of_mjd(mjd)}T{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
    )


_IERS_LINE = re.compile(r"(?m)^\s*\d{5}\.\d*\s+\d{1,2}\s+\d{1,2}\s+\d{4}\s+-?\d+\s*$")
_NTP_LINE = re.compile(r"(?m)^\s*\d{9,11}\s+-?\d+(\s*#.*)?\s*$")
_IERS_EXPIRY = re.compile(r"expires\s+on\s+(\d{1,2})\s+([A-Za-z]+)\s+(\d{4})", re.I)
_MONTHS = {
    m: k
    for k, m in enumerate(
        ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"), 1
    )
}


def _parse_iers(text: str, path: pathlib.Path):
    steps = []
    expires = None
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("#"):
            found = _IERS_EXPIRY.search(line)
            if found:
                month = _MONTHS.get(found.group(2)[:3].lower())
                if month is None:
                    raise TalvexError(
                        f"{path}:{number}: cannot read the expiry date {found.group(0)!r}"
                    )
                mjd = mjd_of_date(int(found.group(3)), month, int(found.group(1)))
                expires = float(mjd) + MJD_ZERO
            continue
        words = line.split()
        if not words:
            continue
        if not _IERS_LINE.match(line):
            raise TalvexError(
                f"{path}:{number}: not a leap-second entry of the IERS format "
                "'MJD day month year TAI-UTC': reinstall astropy-iers-data"
            )
        mjd = float(words[0])
        if mjd != round(mjd) or mjd_of_date(int(words[3]), int(words[2]), int(words[1])) != mjd:
            raise TalvexError(f"{path}:{number}: the MJD and the date of the entry differ")
        steps.append(((mjd + MJD_ZERO, float(words[4])), number))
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
            raise TalvexError(
                f"{path}:{number}: not a leap-second entry of the NTP format "
                "'NTP-seconds TAI-UTC': reinstall tzdata"
            )
        steps.append(((NTP_EPOCH_MJD + int(data[0]) / DAY_S + MJD_ZERO, float(data[1])), number))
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
    """``$TALVEX_LEAP_SECONDS``, else the installed list valid longest (a
    damaged list is skipped with a :class:`LeapSecondWarning`)."""
    leaps, notes = default_leap_seconds_noted()
    for note in notes:
        warnings.warn(note, LeapSecondWarning, stacklevel=2)
    return leaps


def default_leap_seconds_noted() -> tuple[LeapSeconds, list[str]]:
    """:func:`default_leap_seconds`, and the notes of the damaged lists
    skipped, for the caller to show."""
    override = os.environ.get("TALVEX_LEAP_SECONDS")
    if override:
        return _load_cached(pathlib.Path(override)), []
    lists = []
    notes = []
    for path in leap_second_candidates():
        try:
            lists.append(_load_cached(path))
        except TalvexError as exc:
            notes.append(f"skipping a damaged leap-second list: {exc}")
    if not lists:
        raise TalvexError(
            "no leap-second list is installed: pip install astropy-iers-data or apt-get "
            "install tzdata (or point TALVEX_LEAP_SECONDS at a list), or give --tt and --ut1 "
            "Julian dates explicitly"
        )
    return max(lists, key=lambda leaps: (leaps.expires_mjd, leaps.steps[-1][0])), notes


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
    directory: pathlib.Path | None = dataclasses.field(default=None, repr=False, compare=False)

    @classmethod
    def of_columns(
        cls, columns, sources, directory: pathlib.Path | None = None
    ) -> EarthOrientation:
        """From the six daily columns in the order of the fields (``mjd`` to
        ``kind``) and the files they came from."""
        mjd, dut1_s, sigma_s, x_arcsec, y_arcsec, kind = columns
        return cls(
            mjd,
            dut1_s,
            sigma_s,
            x_arcsec,
            y_arcsec,
            kind,
            sources=tuple(sources),
            directory=directory,
        )

    @classmethod
    def load(cls, directory: os.PathLike | str | None = None) -> "EarthOrientation | None":
        """The C04 series and, after it, finals2000A from ``directory``
        (default :func:`iers_data_dir`); None when neither file is there
        (or neither holds data). See :meth:`load_noted`."""
        eop, notes = cls.load_noted(directory)
        for note in notes:
            warnings.warn(note, UserWarning, stacklevel=2)
        return eop

    @classmethod
    def load_noted(
        cls, directory: os.PathLike | str | None = None
    ) -> tuple["EarthOrientation | None", tuple[str, ...]]:
        """:meth:`load`, and a line for each file left out: one that is
        missing (finals2000A.all beside the C04 series), not a regular
        file, empty or truncated. A file whose values break what the series
        guarantee (daily rows in time order, |UT1 - UTC| < 0.9 s from 1972
        on, the pole within 2") is refused with an error naming the file
        and the line."""
        directory = pathlib.Path(directory) if directory is not None else iers_data_dir()
        if directory is None:
            return None, ()
        c04 = directory / "eopc04.1962-now"
        finals = directory / "finals2000A.all"
        stamps = tuple(_stamp(p) for p in (c04, finals))
        if stamps == (None, None):
            return None, ()
        from . import datacache  # the parsed tables, kept between runs

        return datacache.earth_orientation(c04, finals, stamps, _load_eop)

    def __reduce__(self):
        # Pickled as where it came from (the tables are read again, through
        # the cache, when unpickled): a few hundred bytes, not megabytes.
        if self.directory is None:
            return (
                _eop_of_columns,
                (
                    self.mjd,
                    self.dut1_s,
                    self.sigma_s,
                    self.x_arcsec,
                    self.y_arcsec,
                    self.kind,
                    self.sources,
                ),
            )
        return (_eop_reloaded, (self.directory,))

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
            dut1 = (line(self.ut1_minus_tai(leaps)[0]) + tai_minus_utc_s) * nan
        else:
            dut1 = line(self.dut1_s, leap=True) * nan
        sigma = np.maximum(self.sigma_s[i0], self.sigma_s[i1]) * nan
        x = line(self.x_arcsec) * nan
        y = line(self.y_arcsec) * nan
        kind = np.where(inside, np.maximum(self.kind[i0], self.kind[i1]), -1)
        return dut1, sigma, x, y, kind, inside

    def sample_tai_minus_utc(self, leaps: LeapSeconds) -> np.ndarray:
        """TAI - UTC at every sample (0 h UTC of its day), by ``leaps``."""
        return self.ut1_minus_tai(leaps)[1]

    def ut1_minus_tai(self, leaps: LeapSeconds) -> tuple[np.ndarray, np.ndarray]:
        """(UT1 - TAI, TAI - UTC) at every sample by ``leaps``. Kept per
        list: the cache is keyed on the list itself (equal lists give equal
        values), so time scales with different lists, in any threads, each
        get their own."""
        cache = self._dat_cache
        found = cache.get(leaps)
        if found is None:
            tai_utc = leaps.tai_minus_utc_days(self.mjd)
            found = (self.dut1_s - tai_utc, tai_utc)
            for array in found:
                array.flags.writeable = False
            with _CACHE_LOCK:
                if len(cache) >= 8:
                    cache.clear()
                cache[leaps] = found
        return found


# The primitive lock of threading.Lock, without importing threading (its
# start-up work) for every command that reads a date.
_CACHE_LOCK = _thread.allocate_lock()


def _stamp(path: pathlib.Path):
    """What identifies a file's content for the cache: (inode, size,
    mtime), None where nothing is; anything but a regular file gives its
    mode, so that it is looked at (and reported) rather than skipped."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    if not stat.S_ISREG(st.st_mode):
        return ("not regular", st.st_mode)
    return (st.st_ino, st.st_size, st.st_mtime_ns)


def _eop_of_columns(*columns_and_sources) -> "EarthOrientation":
    *columns, sources = columns_and_sources
    return EarthOrientation.of_columns(columns, sources)


def _eop_reloaded(directory: pathlib.Path) -> "EarthOrientation":
    eop, _ = EarthOrientation.load_noted(directory)
    if eop is None:
        raise TalvexError(
            f"the IERS files of {directory} are gone: cannot restore the time scale that used them"
        )
    return eop


@functools.lru_cache(maxsize=4)
def _load_eop(c04: pathlib.Path, finals: pathlib.Path, stamps):
    del stamps  # cache key only
    parts: list[tuple[np.ndarray, ...]] = []
    sources: list[pathlib.Path] = []
    notes: list[str] = []
    for path, reader, what in (
        (c04, _read_c04, "the IERS C04 series"),
        (finals, _read_finals, "the IERS series finals2000A"),
    ):
        try:
            table = reader(path)
        except FileNotFoundError:
            if path is finals:
                notes.append(
                    f"{what} {path} is missing: UT1 - UTC after the C04 series "
                    "is extrapolated and the pole held; pip install -U "
                    "astropy-iers-data"
                )
            continue
        except _Unusable as exc:
            notes.append(f"{exc}; pip install --force-reinstall astropy-iers-data")
            continue
        if parts:
            table = tuple(column[table[0] > parts[0][0][-1]] for column in table)
            if table[0].size and table[0][0] != parts[0][0][-1] + 1:
                raise TalvexError(
                    f"{finals} does not follow on from {c04}: a gap of "
                    f"{int(table[0][0] - parts[0][0][-1]) - 1} days; reinstall "
                    "astropy-iers-data"
                )
        if table[0].size:
            parts.append(table)
            sources.append(path)
    if not parts or sum(p[0].size for p in parts) < 2:
        return None, tuple(notes)
    columns = [np.concatenate([p[k] for p in parts]) for k in range(6)]
    for array in columns:
        array.flags.writeable = False
    return EarthOrientation.of_columns(columns, sources, c04.parent), tuple(notes)


class _Unusable(Exception):
    """An IERS file that cannot serve (not a regular file, empty,
    truncated): left out, with this line."""


def _read_rows(path: pathlib.Path, what: str) -> list[str]:
    try:
        text = read_data_file(path, what, IERS_FILE_MAX_BYTES)
    except TalvexError as exc:
        raise _Unusable(f"{exc}: left out") from None
    lines = text.splitlines()
    if not any(line.strip() and not line.startswith("#") for line in lines):
        raise _Unusable(f"{what} {path} holds no data: left out")
    if not text.endswith("\n"):  # cut short in the middle of a line
        raise _Unusable(f"{what} {path} is truncated at line {len(lines)}: left out")
    return lines


def _check_series(path: pathlib.Path, mjd, dut1, x, y, lines) -> None:
    """Daily rows in time order, |UT1 - UTC| below 0.9 s from 1972 on, the
    pole within 2": refuse the file at the first row that breaks them."""
    mjd = np.asarray(mjd)
    bad = np.zeros(mjd.size, dtype=bool)
    bad[1:] = np.diff(mjd) != 1
    first = np.flatnonzero(bad)
    if first.size:
        k = int(first[0])
        raise TalvexError(
            f"{path}:{lines[k]}: MJD {int(mjd[k])} after {int(mjd[k - 1])}: the "
            "rows of an IERS series run day by day in time order; reinstall "
            "astropy-iers-data"
        )
    wrong = ((mjd >= LEAP_ERA_MJD) & ~(np.abs(dut1) < DUT1_BOUND_S)) | ~np.isfinite(dut1)
    if np.any(wrong):
        k = int(np.flatnonzero(wrong)[0])
        raise TalvexError(
            f"{path}:{lines[k]}: UT1 - UTC = {dut1[k]:g} s: since 1972 it stays "
            "within +-0.9 s; reinstall astropy-iers-data"
        )
    wrong = ~(np.abs(x) <= POLE_BOUND_ARCSEC) | ~(np.abs(y) <= POLE_BOUND_ARCSEC)
    if np.any(wrong):
        k = int(np.flatnonzero(wrong)[0])
        raise TalvexError(
            f'{path}:{lines[k]}: the pole at x {x[k]:g}" y {y[k]:g}" is not '
            "the pole's place (it stays within 2\"); reinstall astropy-iers-data"
        )


def _read_c04(path: pathlib.Path):
    """The IERS C04 series: whitespace-separated columns year month day hour
    MJD x y UT1-UTC ... with the UT1-UTC error in column 15."""
    what = "the IERS C04 series"
    lines = _read_rows(path, what)
    numbers = []
    rows = []
    for number, line in enumerate(lines, 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        try:
            rows.append([float(words[k]) for k in (4, 5, 6, 7, 14)])
        except (ValueError, IndexError):
            if number == len(lines):
                raise _Unusable(f"{what} {path} is truncated at line {number}: left out") from None
            raise TalvexError(
                f"{path}:{number}: not a row of the C04 series: reinstall astropy-iers-data"
            ) from None
        numbers.append(number)
    data = np.array(rows, dtype=float).reshape(-1, 5)
    mjd = np.round(data[:, 0]).astype(np.int64)
    _check_series(path, mjd, data[:, 3], data[:, 1], data[:, 2], numbers)
    kind = np.full(mjd.size, MEASURED, dtype=np.int8)
    return mjd, data[:, 3], data[:, 4], data[:, 1], data[:, 2], kind


#: A finals2000A row up to the end of the UT1 - UTC error (Bulletin A).
_FINALS_MIN_COLUMNS = 78


def _read_finals(path: pathlib.Path):
    """finals2000A (fixed columns): MJD 8-15, pole flag 17, x 19-27, y
    38-46, UT1 flag 58, UT1-UTC 59-68 and its error 69-78 (Bulletin A).
    Rows without a UT1 - UTC value (past the predictions) are dropped."""
    what = "the IERS series finals2000A"
    lines = _read_rows(path, what)
    mjd, dut1, sigma, x, y, kind, numbers = [], [], [], [], [], [], []
    for number, line in enumerate(lines, 1):
        if not line.strip():
            continue
        if len(line) < _FINALS_MIN_COLUMNS and line[58:68].strip():
            raise _Unusable(f"{what} {path} is truncated at line {number}: left out")
        if not line[58:68].strip():
            if len(line) < 16:
                raise _Unusable(f"{what} {path} is truncated at line {number}: left out")
            continue
        try:
            mjd.append(round(float(line[7:15])))
            x.append(float(line[18:27]))
            y.append(float(line[37:46]))
            dut1.append(float(line[58:68]))
            sigma.append(float(line[68:78]))
        except ValueError:
            raise TalvexError(
                f"{path}:{number}: not a finals2000A row: reinstall astropy-iers-data"
            ) from None
        numbers.append(number)
        predicted = line[57] == "P" or line[16] == "P"
        kind.append(PREDICTED if predicted else MEASURED)
    table = (
        np.array(mjd, dtype=np.int64),
        np.array(dut1),
        np.array(sigma),
        np.array(x),
        np.array(y),
        np.array(kind, dtype=np.int8),
    )
    _check_series(path, table[0], table[1], table[3], table[4], numbers)
    return table
