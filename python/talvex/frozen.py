# SPDX-License-Identifier: MIT
"""Pickling and copying of the library's immutable values.

An immutable class here sets its fields once, through
``object.__setattr__``, and refuses ``__setattr__`` afterwards, so the
default unpickling (which assigns the fields one by one) fails. With
:class:`Frozen` as a base such a value pickles as its class and its
fields, and comes back through ``object.__setattr__``; ``copy.copy`` and
``copy.deepcopy`` give the value itself, as nothing in it can change.

A class keeps its pickles small by holding what it was made from rather
than large tables (a time scale pickles as its leap-second list and the
directory of its IERS files, which are read again when it is restored).
It may define ``_restored(self)`` to redo what ``__init__`` does beyond
setting fields (marking arrays read-only, say).
"""

from __future__ import annotations


def _fields(cls) -> list[str]:
    names: list[str] = []
    for klass in cls.__mro__:
        slots = klass.__dict__.get("__slots__", ())
        names += [slots] if isinstance(slots, str) else list(slots)
    return [n for n in names if n not in ("__dict__", "__weakref__")]


def restore(cls, state: dict):
    """The value of class ``cls`` with the fields ``state``."""
    value = cls.__new__(cls)
    for name, field in state.items():
        object.__setattr__(value, name, field)
    hook = getattr(value, "_restored", None)
    if hook is not None:
        hook()
    return value


class Frozen:
    """Base of immutable values: pickled as (class, fields), copied as
    themselves."""

    __slots__ = ()

    def __reduce__(self):
        state = {name: getattr(self, name) for name in _fields(type(self)) if hasattr(self, name)}
        state.update(getattr(self, "__dict__", {}))
        return (restore, (type(self), state))

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self
