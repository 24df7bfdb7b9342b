"""examples/dask_outofcore.py: statistics of an array bigger than you would
want in memory, from a memory-mapped file, on a Dask cluster.

The array lives in one ``.vkl`` file.  It is written without ever being
whole in memory: ``vorkal.save`` of a broadcast view writes zeros in chunks,
then the file is mapped writeable (``mmap="r+"``) and filled block by block.
Each task of the reduction maps the file itself (``mmap="r"``: no copy, no
data sent with the task) and reduces its own block of rows; the client adds
the blocks' partial sums in order, so the answer is the same on any number of
workers.

Run it with the project's environment, from the repository root:

    .venv/bin/python examples/dask_outofcore.py                  # 2 GB file, local cluster
    .venv/bin/python examples/dask_outofcore.py --rows 20000     # a smaller one

The file goes to a temporary folder (``--folder`` picks another) and is
removed afterwards.
"""

import argparse
import os
import tempfile

import vorkal


def write_file(path, rows, cols, block_rows):
    """A (rows, cols) float64 array x[i, j] = sin(1e-3 * i + j) in `path`."""
    vorkal.save(path, vorkal.broadcast_to(vorkal.zeros((1, 1)), (rows, cols)))
    x = vorkal.load(path, mmap="r+")
    j = vorkal.arange(cols, dtype=vorkal.float64)
    for start in range(0, rows, block_rows):
        i = vorkal.arange(start, min(start + block_rows, rows), dtype=vorkal.float64)
        x[start : start + i.shape[0]] = vorkal.sin(1e-3 * i[:, None] + j)
    del x  # unmaps: the writes are in the file


def block_moments(path, start, stop):
    """Column sums and sums of squares of rows [start, stop), from a mapping."""
    block = vorkal.load(path, mmap="r")[start:stop]
    return vorkal.sum(block, axis=0), vorkal.sum(block * block, axis=0)


def column_stats(partials, rows):
    """Means and standard deviations of the columns from the blocks' sums, in order."""
    total = sq = None
    for s, q in partials:
        total = s if total is None else total + s
        sq = q if sq is None else sq + q
    mean = total / rows
    return mean, vorkal.sqrt(vorkal.maximum(sq / rows - mean * mean, 0.0))


def stats_on_cluster(client, path, rows, block_rows):
    starts = range(0, rows, block_rows)
    futures = [client.submit(block_moments, path, s, min(s + block_rows, rows), pure=False) for s in starts]
    return column_stats(client.gather(futures), rows)


def stats_here(path, rows, block_rows):
    """The same reduction in this process, block by block."""
    return column_stats([block_moments(path, s, min(s + block_rows, rows)) for s in range(0, rows, block_rows)], rows)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=262_144)
    parser.add_argument("--cols", type=int, default=1024)
    parser.add_argument("--block-rows", type=int, default=16_384)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--folder", default=None)
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        path = os.path.join(folder, "big.vkl")
        write_file(path, args.rows, args.cols, args.block_rows)
        print(f"wrote {os.path.getsize(path) / 1e9:.2f} GB to {path}")
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=":0") as cluster, Client(cluster) as client:
            mean, std = stats_on_cluster(client, path, args.rows, args.block_rows)
    print("column means (first 4):", [round(v, 6) for v in mean[:4].tolist()])
    print("column std   (first 4):", [round(v, 6) for v in std[:4].tolist()])
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
