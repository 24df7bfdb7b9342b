"""examples/dask_rfft.py: the spectra of a large batch of signals, on a Dask cluster.

The rows of a batch are independent signals, so the batch splits into blocks
of rows; each block is scattered to a worker (arrays pickle with their data
out of band, so no extra copy is made on the way), transformed there with
``vorkal.fft.rfft``, and the spectra come back in order.

Run it with the project's environment (``make setup`` creates it, with dask
and distributed), from the repository root:

    .venv/bin/python examples/dask_rfft.py                      # a local cluster of worker processes
    .venv/bin/python examples/dask_rfft.py tcp://10.0.0.5:8786  # the same code on a running cluster

Every worker needs the same vorkal installed.  ``dask`` and ``distributed``
come from PyPI and need no other array package.
"""

import argparse
import math
import random

import vorkal
from vorkal import fft


def make_batch(rows, n, seed=0):
    """`rows` noisy tones of n points each, one frequency per row (float64)."""
    rng = random.Random(seed)
    data = []
    for r in range(rows):
        tone = 1 + r % (n // 2 - 1)
        data += [math.sin(2 * math.pi * tone * j / n) + 0.1 * rng.gauss(0, 1) for j in range(n)]
    return vorkal.array(data, dtype="float64").reshape(rows, n)


def spectra_on_cluster(client, batch, block_rows, norm=None):
    """rfft of every row of `batch`, computed block by block on the workers."""
    rows, n = batch.shape
    blocks = [batch[i:i + block_rows] for i in range(0, rows, block_rows)]
    # The data goes to the workers first, on its own: a task graph that
    # carried it would be as large as the batch.
    scattered = client.scatter(blocks)
    # rfft itself is the task: workers import it from vorkal, nothing else is shipped.
    futures = client.map(fft.rfft, scattered, norm=norm, pure=False)
    result = vorkal.empty((rows, n // 2 + 1), dtype="complex128")
    for i, spectra in enumerate(client.gather(futures)):
        result[i * block_rows:(i + 1) * block_rows] = spectra
    return result


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scheduler", nargs="?",
                        help="address of a running scheduler (default: start a local cluster)")
    parser.add_argument("--rows", type=int, default=4096)
    parser.add_argument("--points", type=int, default=1024)
    parser.add_argument("--block-rows", type=int, default=256)
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    batch = make_batch(args.rows, args.points)
    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True)
        client = Client(cluster)
    try:
        spectra = spectra_on_cluster(client, batch, args.block_rows, norm="forward")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    # The strongest tone of each of the first rows: row r carries 1 + r % (n/2 - 1).
    for r in range(4):
        amplitudes = [abs(c) for c in spectra[r].tolist()]
        peak = max(range(len(amplitudes)), key=amplitudes.__getitem__)
        print(f"row {r}: tone at bin {peak}, amplitude {2 * amplitudes[peak]:.2f}")
    print(f"{args.rows} spectra of {args.points} points in {math.ceil(args.rows / args.block_rows)} blocks")


if __name__ == "__main__":
    main()
