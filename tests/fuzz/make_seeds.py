# SPDX-License-Identifier: MIT
"""Writes the seed corpora of the fuzz targets (committed under corpus/).

Usage: python tests/fuzz/make_seeds.py PATH/TO/JPLEPH
The ephemeris seeds are cut from the real DE405 file; the others are small
hand-made inputs and deterministic random bytes."""
import pathlib
import random
import struct
import sys

HERE = pathlib.Path(__file__).parent / "corpus"
RECORD = 1018 * 8


def text(s: bytes) -> bytes:
    return bytes([len(s)]) + s


def main(jpleph: str) -> None:
    rng = random.Random(405)
    handles = {
        "exact": text(b"_body_p") + text(b"_8049a10_body_p") + struct.pack("<Q", 0x8049A10),
        "null": text(b"_cat_entry_p") + text(b"NULL") + struct.pack("<Q", 0),
        "zero": text(b"_body_p") + text(b"_0_body_p") + struct.pack("<Q", 1),
        "equivalent": text(b"_body_p") + text(b"_1f_planet_p") + struct.pack("<Q", 2**64 - 1),
        "tail": text(b"_cat_p") + text(b"_ff_star_p") + struct.pack("<Q", 255),
        "upper": text(b"_body_p") + text(b"_ABC_body_p"),
        "empty": b"",
    }
    numbers = {
        "nonfinite": struct.pack("<8d", float("nan"), float("inf"), -float("inf"), 0.0,
                                -0.0, 1e308, -1e-308, 2451545.0) * 6,
        "dates": struct.pack("<16d", *[2451545.0 + 1000 * i for i in range(16)]) * 3,
    }
    for i in range(4):
        numbers[f"random{i}"] = bytes(rng.randrange(256) for _ in range(400))

    data = pathlib.Path(jpleph).read_bytes()
    start = struct.unpack_from("<d", data, 2 * RECORD)[0]

    def request(tdb, step, body, origin):
        return struct.pack("<ddhh", tdb, step, body, origin)

    four = data[: 4 * RECORD]
    wrong_number = bytearray(four)
    struct.pack_into("<i", wrong_number, 2840, 403)
    ephemeris = {
        "inside": request(start + 3.5, 20.0, 3, 0) + four,
        "moon": request(start + 40.0, 7.0, 11, 1) + four,
        "outside": request(start - 100.0, 90.0, 10, 0) + four,
        "truncated": request(start + 1.0, 30.0, 3, 1) + four[: 2 * RECORD + RECORD // 2],
        "wrong_number": request(start + 5.0, 1.0, 5, 0) + bytes(wrong_number),
        "headers_only": request(start, 0.0, 3, 0) + four[: 2 * RECORD],
    }
    for target, seeds in (("handles", handles), ("numeric", numbers), ("ephemeris", ephemeris)):
        folder = HERE / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, blob in seeds.items():
            (folder / name).write_bytes(blob)


if __name__ == "__main__":
    main(sys.argv[1])
