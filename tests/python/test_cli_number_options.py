# SPDX-License-Identifier: MIT
"""The number options of the command line: each read by one checked type,
a malformed, non-finite or out-of-range value refused in one line that
names the option and what it wanted; the values at the edges taken."""
import argparse

import pytest

from talvex.cli import options
from talvex.cli.main import main


@pytest.mark.parametrize("argv, message", [
    (["sky", "--stars-to", "bright"], "argument --stars-to: 'bright' is not a magnitude"),
    (["sky", "--stars-to", "nan"], "argument --stars-to: 'nan' is not a finite magnitude"),
    (["sky", "--mag-to", "nan"], "argument --mag-to: 'nan' is not a finite magnitude"),
    (["sky", "--size", "640.5"], "argument --size: '640.5' is not a whole number of pixels"),
    (["sky", "--lat", "inf"], "argument --lat: 'inf' is not a finite number"),
    (["sky", "--lon", "east"], "argument --lon: 'east' is not a number"),
    (["serve", "--port", "http"], "argument --port: 'http' is not a port number"),
    (["serve", "--port", "0"], "argument --port: port 0 is not within 1-65535"),
    (["serve", "--port", "65536"], "argument --port: port 65536 is not within 1-65535"),
    (["serve", "--port", "8080.0"], "argument --port: '8080.0' is not a port number"),
    (["cal", "noon"], "argument jd: 'noon' is not a number"),
])
def test_a_bad_number_is_refused_in_one_line(capsys, argv, message):
    with pytest.raises(SystemExit) as stop:
        main(argv)
    err = capsys.readouterr().err
    assert stop.value.code == 2
    assert len(err.splitlines()) == 1 and "Traceback" not in err
    assert message in err, err


@pytest.mark.parametrize("kind, text, value", [
    (dict(), "-1e7", -1e7),
    (dict(), "1e308", 1e308),
    (dict(noun="magnitude"), "-1.46", -1.46),
    (dict(whole=True), "-3", -3),
    (dict(whole=True, within=(1, 65535)), "1", 1),
    (dict(whole=True, within=(1, 65535)), "65535", 65535),
    (dict(within=(0, 90)), "90.0", 90.0),
])
def test_the_values_at_the_edges_are_taken(kind, text, value):
    got = options.checked_number(**kind)(text)
    assert got == value and type(got) is type(value)


def test_a_whole_number_too_long_for_a_float_is_checked_without_overflow():
    read = options.checked_number("port number", whole=True, within=(1, 65535), label="port")
    with pytest.raises(argparse.ArgumentTypeError, match="is not within 1-65535"):
        read("9" * 400)
