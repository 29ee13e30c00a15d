# SPDX-License-Identifier: MIT
"""Threads: every array path gives bit-identical results with threads=1 and
threads=0 (all cores), and Python threads computing at once get the serial
results and run in parallel, because the interpreter lock is released."""
import os
import threading
import time

import numpy as np
import pytest

import talvex
from api_support import TT, bright, eph, inside_dates  # noqa: F401

SITE = talvex.Site(-33.9, 18.4, 10.0)


@pytest.fixture(scope="module")
def many(bright):
    """100 000 stars: the bright stars' fields, each star moved a little so
    no two are alike (enough for every path to split across threads)."""
    n = 100_000
    k = np.arange(n)
    return talvex.Stars.from_catalog_units(
        (np.resize(bright.ra_h, n) + k * 1e-5) % 24.0,
        np.clip(np.resize(bright.dec_deg, n) + (k % 7) * 1e-3, -90.0, 90.0),
        np.resize(bright.pm_ra_s_cy, n), np.resize(bright.pm_dec_arcsec_cy, n),
        np.resize(bright.parallax_arcsec, n), np.resize(bright.rv_km_s, n))


def identical(a, b):
    return np.array_equal(a, b, equal_nan=True)


@pytest.mark.parametrize("kind", ["apparent", "topocentric"])
def test_threads_do_not_change_a_bit(eph, many, kind):
    obs = talvex.Observer(eph, SITE)
    dates = inside_dates(eph, 20_000)
    one_date = TT(dates[100], 0.3)
    cases = {
        "stars at one date": lambda th: getattr(obs, kind)(many, one_date, threads=th),
        "star k at date k": lambda th: getattr(obs, kind)(many[:20_000], TT(dates, 0.3),
                                                          threads=th),
        "one star at many dates": lambda th: getattr(obs, kind)(many[7], TT(dates, 0.3),
                                                                threads=th),
        "a body at many dates": lambda th: getattr(obs, kind)("moon", TT(dates, 0.3),
                                                              threads=th),
    }
    for name, compute in cases.items():
        serial, parallel = compute(1), compute(0)
        assert serial.ok.all(), name
        assert identical(serial.ra_h, parallel.ra_h), name
        assert identical(serial.dec_deg, parallel.dec_deg), name
        assert identical(serial.status, parallel.status), name
        if serial.dist_au is not None:
            assert identical(serial.dist_au, parallel.dist_au), name
    place = cases["stars at one date"](1)
    h1, h0 = obs.altaz(place, threads=1), obs.altaz(place, threads=0)
    assert identical(h1.alt_deg, h0.alt_deg) and identical(h1.az_deg, h0.az_deg)


def test_python_threads_compute_at_once(eph, many):
    """8 threads, each its own batch on one engine thread: the results equal
    the serial ones, and the wall time shows the computations overlapping.
    Each way is timed three times and the fastest kept, so a burst of other
    work on the machine does not decide the outcome."""
    cores = os.cpu_count() or 1
    if cores < 2:
        pytest.skip("one core: nothing can run in parallel")
    obs = talvex.Observer(eph)
    dates = inside_dates(eph, 8)
    batches = [(many, TT(d)) for d in dates]
    calls = 4  # per batch: enough work that starting threads does not count

    def compute(k):
        for _ in range(calls):
            result = obs.apparent(batches[k][0], batches[k][1], threads=1)
        return result

    def serial_run():
        return [compute(k) for k in range(len(batches))]

    def threaded_run():
        results = [None] * len(batches)
        barrier = threading.Barrier(len(batches))

        def work(k):
            barrier.wait()
            results[k] = compute(k)

        workers = [threading.Thread(target=work, args=(k,)) for k in range(len(batches))]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return results

    def fastest(run):
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            results = run()
            best = min(best, time.perf_counter() - start)
        return best, results

    compute(0)  # warm the mapping's pages
    serial_s, serial = fastest(serial_run)
    parallel_s, threaded = fastest(threaded_run)
    for got, want in zip(threaded, serial):
        assert identical(got.ra_h, want.ra_h) and identical(got.dec_deg, want.dec_deg)
    # Ideal: serial / min(8, cores); with the lock held it would be about
    # serial. Generous, for busy machines.
    limit = 0.85 if cores < 4 else 0.7
    assert parallel_s < limit * serial_s, (parallel_s, serial_s, cores)


def test_the_lock_is_free_while_the_engine_computes(eph, many):
    """While one thread computes a large batch, another keeps running Python
    code: the longest pause between its steps stays far below the length of
    the computation, which it would equal if the computation held the lock."""
    obs = talvex.Observer(eph)
    big = talvex.Stars.from_catalog_units(np.resize(many.ra_h, 2_000_000),
                                          np.resize(many.dec_deg, 2_000_000))
    t = TT(inside_dates(eph, 3)[1])
    finished = threading.Event()
    span = []

    def work():
        start = time.perf_counter()
        obs.apparent(big, t, threads=1)
        span.append((start, time.perf_counter()))
        finished.set()

    steps = []
    worker = threading.Thread(target=work)
    worker.start()
    while not finished.is_set():
        steps.append(time.perf_counter())
    worker.join()
    begin, end = span[0]
    inside = np.array([s for s in steps if begin <= s <= end] + [begin, end])
    inside.sort()
    longest_pause = np.diff(inside).max()
    assert longest_pause < 0.5 * (end - begin), (longest_pause, end - begin)
