# SPDX-License-Identifier: MIT
"""Places of the Sun, Moon, planets and stars from ``talvexc``, with the
housekeeping the module leaves to its caller.

The library opens its ephemeris file as ``JPLEPH`` in the *current
directory* at every body-state request. :class:`Observatory` finds the file
(an explicit path, else :func:`talvex.ephemeris.default_path`), makes the
module's records (the Earth as observer, the site, one catalog entry per
star), and for as long as it is entered runs in the file's directory; on
leaving, also through an exception, it restores the caller's directory and
frees the records. A file not named ``JPLEPH`` is reached through a link of
that name in a private temporary directory.

Because the current directory is process-wide, enter one Observatory at a
time and do not rely on relative paths inside the ``with`` block::

    from talvex.places import Observatory, Site
    with Observatory(site=Site(lat_deg=52.0, lon_deg=4.4)) as obs:
        ra_h, dec_deg, dist_au = obs.planet(4, tt_jd, delta_t_s)
        alt_deg, az_deg = obs.horizon(tt_jd, delta_t_s, ra_h, dec_deg)
"""

from __future__ import annotations

import dataclasses
import math
import os
import pathlib
import tempfile

from .errors import TalvexError
from .stars import Star
from .timescales import format_jd_utc

#: Refraction options of the horizon computation, by command-line name.
REFRACTION = {"none": 0, "standard": 1, "site": 2}

_PLANET_STATUS = {12: "missing or refused", 13: "date outside the file"}
#: Dates this close (days) to an end of the file may fail through light time.
_EDGE_DAYS = 1.0


def _date_text(jd: float) -> str:
    """The calendar date of a Julian date, or the date itself where the
    calendar text cannot show it."""
    try:
        return format_jd_utc(jd)[:10]
    except (OverflowError, ValueError):
        return f"JD {jd:.1f}"


def import_module():
    """The extension module, or an error telling how to get it."""
    try:
        import talvexc
    except ImportError as exc:
        raise TalvexError(
            f"the extension module talvexc cannot be imported ({exc}): install the package "
            "with pip install . , or put the build's python/ directory on PYTHONPATH"
        ) from None
    return talvexc


@dataclasses.dataclass(frozen=True)
class Site:
    """An observer on the Earth. The default is the Royal Observatory,
    Greenwich, in a mean atmosphere."""

    lat_deg: float = 51.4779     # north positive
    lon_deg: float = 0.0         # east positive
    height_m: float = 46.0       # above sea level
    temp_c: float = 10.0         # for refraction only
    pressure_mbar: float = 1010.0

    def check(self) -> "Site":
        """The site itself, or an error naming the value out of range."""
        limits = (("--lat", self.lat_deg, -90.0, 90.0, "degrees, north positive"),
                  ("--lon", self.lon_deg, -180.0, 360.0, "degrees, east positive"),
                  ("--height", self.height_m, -500.0, 100000.0, "metres above sea level"),
                  ("--temp", self.temp_c, -90.0, 60.0, "degrees Celsius"),
                  ("--pressure", self.pressure_mbar, 0.0, 1200.0, "millibars"))
        for option, value, low, high, unit in limits:
            if not (math.isfinite(value) and low <= value <= high):
                raise TalvexError(f"{option} {value:g} is out of range: give {low:g} to "
                                  f"{high:g} {unit}")
        return self


def _cwd() -> str:
    """The current directory, or an error when it has been removed."""
    try:
        return os.getcwd()
    except FileNotFoundError:
        raise TalvexError("the current directory no longer exists: change to an existing "
                          "directory and run again") from None


def resolve_ephemeris(path: os.PathLike | str | None = None) -> pathlib.Path:
    """The ephemeris file to use: ``path``, else the default path
    (``$TALVEX_EPHEMERIS``, else the data directory). Either may name the
    file or a directory holding ``JPLEPH``. Errors say how to make it."""
    from . import ephemeris

    explicit = path is not None
    try:
        if path is None:
            candidate = ephemeris.default_path()
        else:
            candidate = pathlib.Path(path).expanduser()
    except RuntimeError:  # "~user" of no known user, or "~" without a home
        candidate = pathlib.Path(path if path is not None
                                 else os.environ.get("TALVEX_EPHEMERIS", "~"))
    if candidate.parts and candidate.parts[0].startswith("~"):
        where = "$TALVEX_EPHEMERIS" if path is None else "--ephemeris"
        raise TalvexError(f"{where} {str(candidate)!r}: {candidate.parts[0]} names no user's home "
                          "directory here: give the path in full") from None
    if not candidate.is_absolute():
        candidate = pathlib.Path(_cwd()) / candidate
    try:
        if candidate.is_dir():
            candidate = candidate / "JPLEPH"
        found = candidate.is_file()
    except OSError as exc:
        raise TalvexError(f"cannot reach the ephemeris file {candidate}: {exc.strerror}") from None
    if not found:
        if os.path.lexists(candidate):
            raise TalvexError(f"{candidate} is not a regular file, so not an ephemeris file: give "
                              "--ephemeris the path of an ephemeris file JPLEPH or its directory")
        build = f"talvex ephemeris build --out {candidate}" if explicit else "talvex ephemeris build"
        raise TalvexError(f"no ephemeris file at {candidate}: build it with {build}")
    return candidate.resolve()


class Observatory:
    """A site with an ephemeris file, entered as a context manager.

    ``ephemeris``: the file (or its directory); None for the default path.
    Inside the ``with`` block the current directory is the file's directory.
    """

    def __init__(self, ephemeris: os.PathLike | str | None = None, site: Site = Site()):
        self.site = site.check()
        self.path = resolve_ephemeris(ephemeris)
        from . import ephemeris as _ephemeris

        try:
            description = _ephemeris.info(self.path)
        except _ephemeris.EphemerisError as exc:
            raise TalvexError(f"{exc} (talvex ephemeris build --out NEW_PATH writes a new file "
                              "there; give it with --ephemeris NEW_PATH)") from None
        self.denum = int(description["ephemeris_number"])
        # The dates the data records cover, which a damaged or cut file may
        # give narrower than its header says.
        self.start_jd = max(float(description["start_jd"]),
                            float(description.get("first_record_jd", description["start_jd"])))
        self.end_jd = min(float(description["end_jd"]),
                          float(description.get("last_record_jd", description["end_jd"])))
        if not self.start_jd < self.end_jd:
            raise TalvexError(f"the ephemeris file {self.path} covers no dates (TDB JD "
                              f"{self.start_jd!r} to {self.end_jd!r}): talvex ephemeris build "
                              "--out NEW_PATH writes a new file")
        self._module = None
        self._records: list[tuple[str, str]] = []
        self._stars: dict[Star, str] = {}
        self._saved_cwd: str | None = None
        self._scratch: tempfile.TemporaryDirectory | None = None

    # -- entering and leaving -------------------------------------------------

    def __enter__(self) -> "Observatory":
        module = self._module = import_module()
        try:
            self.earth = self._make("Body")
            module.Body_type_set(self.earth, 0)
            module.Body_number_set(self.earth, 3)
            module.Body_name_set(self.earth, "Earth")
            self.location = self._make("Location")
            module.Location_lat_set(self.location, self.site.lat_deg)
            module.Location_lon_set(self.location, self.site.lon_deg)
            module.Location_h_set(self.location, self.site.height_m)
            module.Location_temp_set(self.location, self.site.temp_c)
            module.Location_pres_set(self.location, self.site.pressure_mbar)
            self._bodies: dict[int, str] = {}
            directory = self.path.parent
            if self.path.name != "JPLEPH":
                self._scratch = tempfile.TemporaryDirectory(prefix="talvex-")
                directory = pathlib.Path(self._scratch.name)
                (directory / "JPLEPH").symlink_to(self.path)
            self._saved_cwd = _cwd()
            os.chdir(directory)
        except BaseException:
            self._release()
            raise
        return self

    def __exit__(self, *exc_info) -> None:
        self._release()

    def _release(self) -> None:
        if self._saved_cwd is not None:
            os.chdir(self._saved_cwd)
            self._saved_cwd = None
        if self._scratch is not None:
            self._scratch.cleanup()
            self._scratch = None
        module = self._module
        while self._records:
            kind, handle = self._records.pop()
            getattr(module, f"delete_{kind}")(handle)
        self._stars.clear()

    def _make(self, kind: str) -> str:
        handle = getattr(self._module, f"new_{kind}")()
        if handle is None:
            raise MemoryError(f"talvexc could not allocate a {kind} record")
        self._records.append((kind, handle))
        return handle

    # -- records ---------------------------------------------------------------

    def _body(self, number: int) -> str:
        handle = self._bodies.get(number)
        if handle is None:
            handle = self._bodies[number] = self._make("Body")
            self._module.Body_type_set(handle, 0)
            self._module.Body_number_set(handle, number)
        return handle

    def _cat(self, star: Star) -> str:
        handle = self._stars.get(star)
        if handle is None:
            m = self._module
            handle = self._stars[star] = self._make("Cat")
            m.Cat_catalog_set(handle, "FK5")
            m.Cat_starname_set(handle, star.name[:50])
            m.Cat_starnumber_set(handle, star.number)
            m.Cat_ra_set(handle, star.ra_h)
            m.Cat_dec_set(handle, star.dec_deg)
            m.Cat_promora_set(handle, star.promora)
            m.Cat_promodec_set(handle, star.promodec)
            m.Cat_parallax_set(handle, star.parallax)
            m.Cat_radialvelocity_set(handle, star.radialvelocity)
        return handle

    # -- computations ------------------------------------------------------------

    def check_date(self, tt_jd: float, label: str | None = None) -> None:
        """An error unless the TT date lies inside the ephemeris file."""
        if not self.start_jd <= tt_jd <= self.end_jd:
            when = label or f"TT JD {tt_jd:.5f}"
            from .ephemeris import covering_advice
            raise TalvexError(
                f"{when} lies outside the ephemeris file {self.path}, which covers "
                f"{_date_text(self.start_jd)} to {_date_text(self.end_jd)}: "
                f"choose a date in that span; {covering_advice(tt_jd)}")

    def _status(self, status: int, tt_jd: float, what: str) -> None:
        if status == 0:
            return
        code = status % 10
        if code == 2:
            raise TalvexError(f"the ephemeris file {self.path} was refused or gave no usable "
                              f"data (status {status}): talvex ephemeris build --out NEW_PATH "
                              "writes a new file")
        if code == 3:
            self.check_date(tt_jd)
            # Inside the span the file fails only where light time or TDB -
            # TT reaches past one of its ends, or where a record is damaged.
            if tt_jd - self.start_jd < _EDGE_DAYS or self.end_jd - tt_jd < _EDGE_DAYS:
                end = "start" if tt_jd - self.start_jd < self.end_jd - tt_jd else "end"
                raise TalvexError(f"TT JD {tt_jd:.5f} is too close to the {end} of the ephemeris "
                                  f"file {self.path} for {what} (status {status}): choose a date "
                                  "further inside")
            raise TalvexError(f"the ephemeris file {self.path} has no usable data for {what} at "
                              f"TT JD {tt_jd:.5f} (status {status}), a date inside its span: the "
                              "file is damaged; talvex ephemeris build --out NEW_PATH writes a "
                              "new one")
        raise TalvexError(f"the place of {what} failed with status {status}")

    @staticmethod
    def _finite(values, tt_jd: float, what: str):
        if not all(math.isfinite(v) for v in values):
            raise TalvexError(f"the place of {what} at TT JD {tt_jd:.5f} came out as {values!r}, "
                              "not finite numbers: check the ephemeris file and the catalog entry")
        return values

    def planet(self, number: int, tt_jd: float, delta_t: float,
               topocentric: bool = True) -> tuple[float, float, float]:
        """Right ascension (h), declination (deg) on the true equator and
        equinox of date, and distance (AU), topocentric or geocentric
        (apparent) for body ``number``."""
        m = self._module
        if topocentric:
            status, ra, dec, dist = m.TopoPlanet(tt_jd, self._body(number), self.earth,
                                                 delta_t, self.location)
        else:
            status, ra, dec, dist = m.AppPlanet(tt_jd, self._body(number), self.earth)
        self._status(status, tt_jd, f"body {number}")
        return self._finite((ra, dec, dist), tt_jd, f"body {number}")

    def star(self, star: Star, tt_jd: float, delta_t: float,
             topocentric: bool = True) -> tuple[float, float]:
        """Right ascension (h) and declination (deg) of a catalog star on the
        true equator and equinox of date, topocentric or apparent."""
        m = self._module
        if topocentric:
            status, ra, dec = m.TopoStar(tt_jd, self.earth, delta_t, self._cat(star), self.location)
        else:
            status, ra, dec = m.AppStar(tt_jd, self.earth, self._cat(star))
        self._status(status, tt_jd, star.name)
        return self._finite((ra, dec), tt_jd, star.name)

    def horizon(self, tt_jd: float, delta_t: float, ra_h: float, dec_deg: float,
                refraction: str = "standard", polar_x_arcsec: float = 0.0,
                polar_y_arcsec: float = 0.0) -> tuple[float, float]:
        """Altitude and azimuth (degrees, azimuth from north through east) of
        a topocentric place, with refraction ``none``, ``standard`` or
        ``site`` (the site's temperature and pressure), and the pole's x, y
        in arcseconds (zero leaves an error below 0.5 arcsecond)."""
        zd, az, _, _ = self._module.Equ2Hor(tt_jd, delta_t, polar_x_arcsec, polar_y_arcsec,
                                            self.location,
                                            ra_h, dec_deg, REFRACTION[refraction])
        return self._finite((90.0 - zd, az), tt_jd, "the horizon place")
