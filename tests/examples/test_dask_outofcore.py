"""tests/examples/test_dask_outofcore.py: the out-of-core example, small, on
a local cluster of two worker processes: the same statistics as the same
blockwise reduction in this process, bit for bit, and as Python's own."""

import importlib.util
import math
import pathlib
import statistics

import pytest

import vorkal

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_outofcore.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("dask_outofcore_example", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_blocks_on_the_cluster_equal_the_local_reduction(example, tmp_path):
    distributed = pytest.importorskip("distributed", reason="dask and distributed (test extras) are not installed")
    rows, cols, block = 1000, 6, 96  # a short last block
    path = str(tmp_path / "x.vkl")
    example.write_file(path, rows, cols, block)
    x = vorkal.load(path, mmap="r")
    assert x.shape == (rows, cols)
    assert math.isclose(x[7, 3].item(), math.sin(1e-3 * 7 + 3), rel_tol=1e-15)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        mean, std = example.stats_on_cluster(client, path, rows, block)
    here_mean, here_std = example.stats_here(path, rows, block)
    assert mean.tolist() == here_mean.tolist() and std.tolist() == here_std.tolist()
    for j in range(cols):
        column = [math.sin(1e-3 * i + j) for i in range(rows)]
        assert math.isclose(mean[j].item(), statistics.fmean(column), rel_tol=1e-12, abs_tol=1e-12)
        assert math.isclose(std[j].item(), statistics.pstdev(column), rel_tol=1e-6)
