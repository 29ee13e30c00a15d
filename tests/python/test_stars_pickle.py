# SPDX-License-Identifier: MIT
"""Stars pickle, copy and cross process boundaries: a spawn pool maps over
chunks of a catalogue and gets every star back as it was."""
import copy
import multiprocessing
import pickle

import numpy as np
import pytest

import talvex


@pytest.fixture(scope="module")
def stars():
    rng = np.random.default_rng(5)
    n = 1000
    return talvex.Stars.from_arrays(rng.uniform(0, 360, n), rng.uniform(-89, 89, n),
                                    rng.normal(0, 50, n), rng.normal(0, 50, n),
                                    rng.uniform(0.1, 100, n), rng.normal(0, 30, n))


def fields(s):
    return [s.field(name) for name in ("ra_h", "dec_deg", "pm_ra_s_cy", "pm_dec_arcsec_cy",
                                       "parallax_arcsec", "rv_km_s")]


def test_stars_round_trip_through_pickle_and_copies(stars):
    back = pickle.loads(pickle.dumps(stars))
    assert all(np.array_equal(a, b) for a, b in zip(fields(back), fields(stars), strict=True))
    assert all(not a.flags.writeable for a in fields(back))
    with pytest.raises(AttributeError, match="immutable"):
        back.ra_h = np.zeros(3)
    assert copy.copy(stars) is stars and copy.deepcopy(stars) is stars


def test_a_spawn_pool_maps_over_chunks_of_stars(stars):
    chunks = [stars[k:k + 250] for k in range(0, len(stars), 250)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        back = pool.map(pickle.loads, [pickle.dumps(c) for c in chunks], chunksize=1)
        sizes = pool.map(len, chunks)
    assert sizes == [250] * 4
    joined = [np.concatenate(parts) for parts in zip(*map(fields, back), strict=True)]
    assert all(np.array_equal(a, b) for a, b in zip(joined, fields(stars), strict=True))
