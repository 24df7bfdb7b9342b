"""tests/examples/test_dask_example.py: the Dask example on a local cluster of
two worker processes gives the spectra of a local transform, bit for bit."""

import importlib.util
import pathlib

import pytest

import vorkal
from vorkal import fft

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "dask_rfft.py"


@pytest.fixture(scope="module")
def example():
    spec = importlib.util.spec_from_file_location("dask_rfft_example", EXAMPLE)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip(
        "distributed", reason="dask and distributed (test extras) are not installed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as local:
        yield local


def _raw(a):
    return memoryview(a.copy()).cast("B").tobytes()


@pytest.mark.parametrize("rows,points,block_rows,norm", [
    (96, 64, 32, None),
    (50, 45, 16, "ortho"),      # odd length, a short last block
])
def test_cluster_spectra_equal_the_local_transform(example, cluster, rows, points,
                                                   block_rows, norm):
    from distributed import Client

    batch = example.make_batch(rows, points, seed=rows)
    # Through the scheduler's address, as against a cluster elsewhere.
    with Client(cluster.scheduler_address) as client:
        workers = client.scheduler_info()["workers"]
        assert len(workers) == 2
        spectra = example.spectra_on_cluster(client, batch, block_rows, norm=norm)
    local = fft.rfft(batch, norm=norm)
    assert spectra.shape == local.shape and spectra.dtype == vorkal.dtype("complex128")
    assert _raw(spectra) == _raw(local)


def test_a_large_batch_is_scattered_not_sent_with_the_graph(example, cluster):
    from distributed import Client

    # 12.5 MiB of data: past the size at which a task graph draws a warning
    # (any warning fails the test).
    batch = vorkal.zeros((1600, 1024))
    batch[::7, 3] = 1.0
    with Client(cluster.scheduler_address) as client:
        spectra = example.spectra_on_cluster(client, batch, 200)
    assert _raw(spectra) == _raw(fft.rfft(batch))


def test_the_example_runs_as_a_script(example, cluster, capsys):
    example.main([cluster.scheduler_address, "--rows", "40", "--points", "32",
                  "--block-rows", "8"])
    out = capsys.readouterr().out
    assert "row 1: tone at bin 2," in out
    assert "40 spectra of 32 points in 5 blocks" in out
