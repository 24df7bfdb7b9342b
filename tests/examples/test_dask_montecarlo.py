"""tests/examples/test_dask_montecarlo.py: the Monte Carlo example on a local
cluster of two worker processes gets the count of one process, exactly."""

import importlib.util
import math
import pathlib

import pytest

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_montecarlo.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("dask_montecarlo_example", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_cluster_count_equals_one_process(example):
    distributed = pytest.importorskip(
        "distributed", reason="dask and distributed (test extras) are not installed")
    tasks, points = 6, 20_000
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster.scheduler_address) as client:
            inside = example.count_on_cluster(client, 11, tasks, points)
    assert inside == example.count_locally(11, tasks, points)
    # Binomial(n, pi/4): far inside six standard deviations of the mean.
    n = tasks * points
    p = math.pi / 4
    assert abs(inside - n * p) < 6 * math.sqrt(n * p * (1 - p))
    # Other tasks' streams: another task count gives another total.
    assert example.count_locally(11, tasks + 1, points) != inside
