# SPDX-License-Identifier: MIT
"""Where the commands may write an output file, and how they replace one:
the one check of an output path that every command writing a file by path
makes (``ephemeris build --out``, ``catalog --out``, a chart), and the
signal handling that lets a command remove its temporary file.

The rules
    * a path where nothing is, is written (its directory must exist, or be
      made by the caller);
    * an existing regular file is replaced only when the caller says it may
      be (``force``, or a ``replaceable`` test such as "it is a valid
      ephemeris file"), never when it is one of the command's inputs (the
      same file by device and inode, whatever name reaches it), and never
      when its owner could not be kept (a file of another user, unless run
      as root; a group the process is not in);
    * anything that is not a regular file (a FIFO, a device such as
      /dev/null, a socket, a directory) is never replaced;
    * a symbolic link is followed to the file it names, which must pass
      the same rules; a dangling link is refused, and so is a link to a
      directory unless the caller writes a named file inside directories.
How a file is replaced
    The output is written to a temporary file in the target's directory
    and renamed over the target in one step (:func:`adopt_mode` first gives
    it the mode and owner of the file it replaces, or the mode a new file
    gets under the umask). :class:`SignalGuard` turns SIGINT, SIGTERM and
    SIGHUP into exceptions while the output is written, so that the
    temporary file is removed however the command is stopped.
"""

from __future__ import annotations

import os
import pathlib
import stat

from .errors import TalvexError

__all__ = [
    "OutputPathError",
    "Interrupted",
    "SignalGuard",
    "adopt_mode",
    "describe_kind",
    "output_target",
]


class OutputPathError(TalvexError):
    """An output path the command will not write; the message is one line
    naming the path and what to do."""


def describe_kind(mode: int) -> str:
    """What a file of ``mode`` (``st_mode``) is, as a phrase: "a FIFO"."""
    if stat.S_ISDIR(mode):
        return "a directory"
    if stat.S_ISFIFO(mode):
        return "a FIFO"
    if stat.S_ISCHR(mode):
        return "a character device"
    if stat.S_ISBLK(mode):
        return "a block device"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a regular file"


def _same_file(st: os.stat_result, other) -> bool:
    try:
        o = os.stat(other)
    except (OSError, ValueError):
        return False
    return (st.st_dev, st.st_ino) == (o.st_dev, o.st_ino)


def _owner_kept(st: os.stat_result) -> bool:
    """Whether a file this process makes can be given ``st``'s owner and
    group."""
    if os.geteuid() == 0:
        return True
    return st.st_uid == os.geteuid() and (st.st_gid == os.getegid() or st.st_gid in os.getgroups())


def output_target(
    out: os.PathLike | str,
    *,
    force: bool = False,
    inputs=(),
    directory_file: str | None = None,
    replaceable=None,
    not_replaceable: str = "",
    make_parents: bool = False,
    option: str = "--out",
) -> pathlib.Path:
    """The file that writing to ``out`` replaces or creates, after the
    module's rules; :class:`OutputPathError` (one line) when it may not be
    written.

    ``force``: an existing regular file may be replaced. ``inputs``: paths
    the command reads (never replaced, even with ``force``).
    ``directory_file``: when ``out`` is a directory (or names one with a
    trailing slash), the name of the file written inside it; None: a
    directory is refused. ``replaceable``: a test of an existing regular
    file that allows replacing it without ``force``, and
    ``not_replaceable`` the phrase that says why a file failed it ("is not
    an ephemeris file"). ``make_parents``: the caller makes missing
    directories (else the target's directory must exist). ``option``: the
    option's name, for the messages."""
    text = os.fspath(out)
    if not text:
        raise OutputPathError(
            f"{option} is empty: give a file" + (" or a directory" if directory_file else "")
        )
    if "\0" in text:
        raise OutputPathError(f"{option} {text!r} holds a NUL character: give a file name")
    p = pathlib.Path(os.path.expanduser(text))
    if text.endswith(os.sep) or os.path.isdir(p):
        if directory_file is None:
            raise OutputPathError(
                f"{option} {text} is a directory"
                + (" (through a symbolic link)" if os.path.islink(p) else "")
                + ": give a file name"
            )
        p = p / directory_file
    if os.path.islink(p):
        real = pathlib.Path(os.path.realpath(p))
        if not os.path.lexists(real):
            raise OutputPathError(
                f"{p} is a symbolic link to {real}, which does not exist: "
                f"remove the link or choose another {option}"
            )
        p = real
    try:
        st = os.stat(p)
    except FileNotFoundError:
        if not make_parents and not os.path.isdir(p.parent):
            raise OutputPathError(
                f"the output's directory {p.parent} does not exist: create it "
                f"or choose another {option}"
            ) from None
        return p
    except NotADirectoryError:
        raise OutputPathError(f"{p.parent} is not a directory: choose another {option}") from None
    except OSError as exc:
        raise OutputPathError(f"cannot examine {p}: {exc.strerror}") from None
    if not stat.S_ISREG(st.st_mode):
        raise OutputPathError(
            f"{p} is {describe_kind(st.st_mode)}: only a regular file is ever "
            f"replaced: choose another {option}"
        )
    for source in inputs:
        if source is not None and _same_file(st, source):
            raise OutputPathError(
                f"{p} is an input of this command ({os.fspath(source)}): choose another {option}"
            )
    if not (force or (replaceable is not None and replaceable(p))):
        if not_replaceable:
            raise OutputPathError(
                f"{p} exists and {not_replaceable}: it is not replaced "
                f"(give --force to replace it, or choose another {option})"
            )
        raise OutputPathError(f"{p} exists: give --force to replace it, or choose another {option}")
    if not _owner_kept(st):
        raise OutputPathError(
            f"{p} belongs to another user or group (uid {st.st_uid}, gid "
            f"{st.st_gid}): its owner could not be kept: choose another "
            f"{option}"
        )
    return p


def adopt_mode(temp: os.PathLike | str, target: os.PathLike | str, directory: bool = False) -> None:
    """Gives the new file ``temp`` (made private by mkstemp) the permission
    bits, owner and group of the file at ``target`` it is about to replace,
    or, when nothing is there, the mode a new file (or directory) gets under
    the umask. Set-user-ID and set-group-ID bits are not carried over, as
    writing to a file clears them."""
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    if st is None or not stat.S_ISREG(st.st_mode):
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temp, (0o777 if directory else 0o666) & ~umask)
        return
    mine = os.stat(temp)
    if (mine.st_uid, mine.st_gid) != (st.st_uid, st.st_gid):
        os.chown(temp, st.st_uid, st.st_gid)
    os.chmod(temp, stat.S_IMODE(st.st_mode) & ~(stat.S_ISUID | stat.S_ISGID))


class Interrupted(BaseException):
    """SIGTERM or SIGHUP arrived inside a :class:`SignalGuard` (SIGINT
    raises KeyboardInterrupt as usual)."""

    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum

    @property
    def name(self) -> str:
        import signal

        return signal.Signals(self.signum).name


class SignalGuard:
    """SIGINT, SIGTERM and SIGHUP raise (KeyboardInterrupt, or
    :class:`Interrupted`) inside the block instead of ending the process on
    the spot, so that a temporary output can be removed; while
    ``critical`` is set (the final rename) they are held and raised by
    :meth:`release` right after it. Installed only in the main thread, and
    only over the default dispositions (a caller's own handlers are left
    alone). (signal and threading load when a guard is entered: the path
    checks above are imported by readers too.)"""

    def __init__(self):
        self.critical = False
        self.held = None
        self._saved = {}

    @staticmethod
    def _raise(signum):
        import signal

        raise KeyboardInterrupt if signum == signal.SIGINT else Interrupted(signum)

    def _handle(self, signum, _frame):
        if self.critical:
            self.held = signum
            return
        self._raise(signum)

    def __enter__(self) -> "SignalGuard":
        import signal
        import threading

        if threading.current_thread() is threading.main_thread():
            defaults = {
                signal.SIGINT: signal.default_int_handler,
                signal.SIGTERM: signal.SIG_DFL,
                signal.SIGHUP: signal.SIG_DFL,
            }
            for signum, default in defaults.items():
                if signal.getsignal(signum) == default:
                    self._saved[signum] = signal.signal(signum, self._handle)
        return self

    def __exit__(self, *exc_info) -> None:
        import signal

        for signum, previous in self._saved.items():
            signal.signal(signum, previous)

    def release(self) -> None:
        """Ends the critical part; raises a signal held during it."""
        self.critical = False
        if self.held is not None:
            signum, self.held = self.held, None
            self._raise(signum)
