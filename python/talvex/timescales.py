# SPDX-License-Identifier: MIT
"""UTC, TT and UT1 for the command line.

The place computations take a TT Julian date and ``delta_t`` = TT - UT1 in
seconds. From a civil (UTC) instant:

* TT = UTC + (TAI - UTC) + 32.184 s, with TAI - UTC taken from the
  leap-second list that Debian's ``tzdata`` ships
  (``/usr/share/zoneinfo/leap-seconds.list``; ``$TALVEX_LEAP_SECONDS``
  names another copy). The list starts on 1972-01-01, when UTC took whole
  leap seconds; earlier dates are refused rather than guessed: give the TT
  and UT1 Julian dates explicitly for them.
* UT1 = UTC + DUT1, with DUT1 (|DUT1| < 0.9 s by the definition of UTC)
  given by the caller, default 0; so ``delta_t`` = TT - UTC - DUT1.

Julian dates here are plain floats in days; at the present epoch a double
resolves about 40 microseconds, far below what the command line prints.
"""

from __future__ import annotations

import dataclasses
import datetime as _dt
import os
import pathlib
import time

from .errors import TalvexError

#: TT - TAI in seconds, fixed by the definition of TT.
TT_MINUS_TAI_S = 32.184
#: Seconds per day.
DAY_S = 86400.0
#: The Julian date of the NTP epoch, 1900-01-01T00:00:00.
NTP_EPOCH_JD = 2415020.5
#: The Julian date of 2000-01-01T12:00:00 (on whatever scale the date is).
J2000_JD = 2451545.0
_J2000 = _dt.datetime(2000, 1, 1, 12, 0, 0)

DEFAULT_LEAP_SECONDS = pathlib.Path("/usr/share/zoneinfo/leap-seconds.list")


def leap_seconds_path() -> pathlib.Path:
    """The leap-second list to read: ``$TALVEX_LEAP_SECONDS`` or tzdata's."""
    override = os.environ.get("TALVEX_LEAP_SECONDS")
    return pathlib.Path(override) if override else DEFAULT_LEAP_SECONDS


def jd_from_datetime(moment: _dt.datetime) -> float:
    """Julian date of a naive calendar instant (proleptic Gregorian), in the
    same time scale as the instant."""
    delta = moment - _J2000
    return J2000_JD + delta.days + (delta.seconds + delta.microseconds * 1e-6) / DAY_S


def datetime_from_jd(jd: float) -> _dt.datetime:
    """Naive calendar instant of a Julian date, to the microsecond."""
    return _J2000 + _dt.timedelta(days=jd - J2000_JD)


def parse_iso(text: str) -> _dt.datetime:
    """A naive UTC datetime from ISO 8601 text: a date, or a date and time
    with an optional ``Z`` or UTC offset (an offset is converted to UTC)."""
    try:
        moment = _dt.datetime.fromisoformat(text.strip())
    except ValueError:
        raise TalvexError(
            f"cannot read the date {text!r}: write it in ISO 8601, "
            "e.g. 2026-12-20T21:00:00 (UTC) or 2026-12-20"
        ) from None
    if moment.tzinfo is not None:
        moment = moment.astimezone(_dt.timezone.utc).replace(tzinfo=None)
    return moment


@dataclasses.dataclass(frozen=True)
class LeapSeconds:
    """The table of TAI - UTC steps: ``steps`` holds (UTC Julian date from
    which the offset holds, TAI - UTC in seconds) in time order;
    ``expires_jd`` is the UTC Julian date after which the list vouches for
    nothing."""

    path: pathlib.Path
    steps: tuple[tuple[float, float], ...]
    expires_jd: float | None

    @classmethod
    def load(cls, path: pathlib.Path | str | None = None) -> "LeapSeconds":
        """Read a list in the NTP format of ``leap-seconds.list``: data lines
        "NTP-seconds TAI-UTC", the expiry on the ``#@`` line."""
        path = pathlib.Path(path) if path is not None else leap_seconds_path()
        try:
            text = path.read_text(encoding="ascii", errors="replace")
        except FileNotFoundError:
            raise TalvexError(
                f"the leap-second list {path} is missing: apt-get install tzdata, "
                "or give --tt and --ut1 Julian dates explicitly"
            ) from None
        except OSError as exc:
            raise TalvexError(f"cannot read the leap-second list {path}: {exc.strerror}") from None
        steps: list[tuple[float, float]] = []
        expires = None
        for number, line in enumerate(text.splitlines(), 1):
            if line.startswith("#@"):
                expires = _ntp_to_jd(_field(line[2:].split(), 0, path, number))
                continue
            data = line.split("#", 1)[0].split()
            if not data:
                continue
            steps.append((_ntp_to_jd(_field(data, 0, path, number)),
                          float(_field(data, 1, path, number))))
        if not steps:
            raise TalvexError(f"the leap-second list {path} holds no entries: reinstall tzdata")
        steps.sort()
        return cls(path, tuple(steps), expires)

    @property
    def first_jd(self) -> float:
        return self.steps[0][0]

    def tai_minus_utc(self, utc_jd: float) -> float:
        """TAI - UTC in seconds at a UTC Julian date on or after 1972-01-01."""
        if utc_jd < self.first_jd:
            raise TalvexError(
                f"{format_jd_utc(utc_jd)} lies before {format_jd_utc(self.first_jd)[:10]}, "
                "where the leap-second list starts: give the time scales explicitly "
                "with --tt JD and --ut1 JD"
            )
        offset = self.steps[0][1]
        for start_jd, seconds in self.steps:
            if start_jd > utc_jd:
                break
            offset = seconds
        return offset

    def expiry_warning(self, utc_jd: float, now_jd: float | None = None) -> str | None:
        """The warning to give when the list has expired by the system clock
        (``now_jd``, UTC; default now), or does not reach the date asked
        for; None when it vouches for the date."""
        if self.expires_jd is None:
            return None
        if now_jd is None:
            now_jd = unix_to_jd(time.time())
        expiry = format_jd_utc(self.expires_jd)[:10]
        if now_jd > self.expires_jd:
            return (f"talvex: warning: the leap-second list {self.path} expired on {expiry}; "
                    "TT may be off by any leap second announced since: update tzdata "
                    "(apt-get install --only-upgrade tzdata)")
        if utc_jd > self.expires_jd:
            return (f"talvex: warning: the leap-second list {self.path} is valid to {expiry}; "
                    f"for {format_jd_utc(utc_jd)[:10]} TT assumes no leap second after that")
        return None


def _field(words: list[str], index: int, path: pathlib.Path, number: int) -> str:
    try:
        value = words[index]
        float(value)
    except (IndexError, ValueError):
        raise TalvexError(f"{path}:{number}: not a leap-second entry: reinstall tzdata") from None
    return value


def _ntp_to_jd(ntp_seconds: str) -> float:
    return NTP_EPOCH_JD + int(ntp_seconds) / DAY_S


def unix_to_jd(unix_seconds: float) -> float:
    """Julian date (UTC) of a POSIX time stamp (which ignores leap seconds,
    as UTC Julian dates do)."""
    return 2440587.5 + unix_seconds / DAY_S


def format_jd_utc(jd: float) -> str:
    """ISO 8601 text, to the second, of a Julian date."""
    moment = datetime_from_jd(jd + 0.5 / DAY_S)
    return moment.replace(microsecond=0).isoformat()


@dataclasses.dataclass(frozen=True)
class Instant:
    """One moment on the three scales the computations need."""

    utc_jd: float | None  # None when TT and UT1 were given explicitly
    tt_jd: float
    ut1_jd: float
    #: TT - UT1 in seconds, kept apart from the two dates so that it carries
    #: no rounding of Julian-date differences (about 20 microseconds).
    delta_t: float
    #: Set when the leap-second list does not vouch for this instant; the
    #: caller shows it once the instant has been used.
    warning: str | None = None

    @property
    def label(self) -> str:
        """The instant as ISO text in UTC, or as TT when UTC is unknown."""
        if self.utc_jd is not None:
            return format_jd_utc(self.utc_jd) + "Z"
        return f"TT JD {self.tt_jd:.6f}"


def tt_minus_utc(utc_jd: float, leaps: LeapSeconds | None = None) -> float:
    """TT - UTC in seconds at a UTC Julian date: TAI - UTC + 32.184 s."""
    leaps = leaps or LeapSeconds.load()
    return leaps.tai_minus_utc(utc_jd) + TT_MINUS_TAI_S


def from_utc(utc_jd: float, dut1: float = 0.0, leaps: LeapSeconds | None = None) -> Instant:
    """The instant at a UTC Julian date, with DUT1 = UT1 - UTC in seconds."""
    check_dut1(dut1)
    leaps = leaps or LeapSeconds.load()
    offset_s = tt_minus_utc(utc_jd, leaps)
    return Instant(utc_jd, utc_jd + offset_s / DAY_S, utc_jd + dut1 / DAY_S, offset_s - dut1,
                   leaps.expiry_warning(utc_jd))


def from_tt(tt_jd: float, ut1_jd: float | None = None, dut1: float = 0.0,
            leaps: LeapSeconds | None = None) -> Instant:
    """The instant at a TT Julian date. With ``ut1_jd`` both scales are as
    given and the leap-second list is not consulted; otherwise UTC is found
    from the list and UT1 = UTC + DUT1."""
    check_dut1(dut1)
    if ut1_jd is not None:
        return Instant(None, tt_jd, ut1_jd, (tt_jd - ut1_jd) * DAY_S)
    leaps = leaps or LeapSeconds.load()
    # TT - UTC changes only at leap seconds: two passes settle it.
    utc_jd = tt_jd - (leaps.tai_minus_utc(tt_jd) + TT_MINUS_TAI_S) / DAY_S
    utc_jd = tt_jd - tt_minus_utc(utc_jd, leaps) / DAY_S
    return from_utc(utc_jd, dut1, leaps)


def from_ut1(ut1_jd: float, dut1: float = 0.0, leaps: LeapSeconds | None = None) -> Instant:
    """The instant at a UT1 Julian date: UTC = UT1 - DUT1, TT from the list."""
    check_dut1(dut1)
    instant = from_utc(ut1_jd - dut1 / DAY_S, dut1, leaps)
    return dataclasses.replace(instant, ut1_jd=ut1_jd,
                               tt_jd=ut1_jd + instant.delta_t / DAY_S)


def now(dut1: float = 0.0, leaps: LeapSeconds | None = None) -> Instant:
    """The present instant by the system clock."""
    return from_utc(unix_to_jd(time.time()), dut1, leaps)


def check_dut1(dut1: float) -> None:
    if not -0.9 <= dut1 <= 0.9:
        raise TalvexError(
            f"--dut1 {dut1:g} is not a UT1 - UTC value: it lies within +-0.9 s "
            "(IERS Bulletin A gives it)"
        )
