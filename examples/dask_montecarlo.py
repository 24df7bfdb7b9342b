"""examples/dask_montecarlo.py: pi by Monte Carlo on a Dask cluster, one
spawned generator per task, with the answer of one process.

A parent generator spawns one child per task; each task draws its points
from its own child alone, so the tasks' streams never overlap, and the
total count depends only on the seed and the number of tasks, never on
which worker ran which task or in what order.  ``count_locally`` does the
same computation in this process and gets the same count, bit for bit.

Run it with the project's environment (``make setup`` creates it, with dask
and distributed), from the repository root:

    .venv/bin/python examples/dask_montecarlo.py                      # a local cluster
    .venv/bin/python examples/dask_montecarlo.py tcp://10.0.0.5:8786  # a running cluster
"""

import argparse

import vorkal


def count_inside(child, points):
    """How many of `points` uniform points of the unit square fall inside
    the quarter circle, drawn from `child` (a vorkal.random.Generator)."""
    x = child.random(points)
    y = child.random(points)
    return int(vorkal.count_nonzero(x * x + y * y < 1.0))


def count_on_cluster(client, seed, tasks, points):
    """The total count over `tasks` tasks of `points` points, on the workers."""
    children = vorkal.random.Generator(seed).spawn(tasks)
    # Generators pickle as their state: each task carries its child.
    futures = client.map(count_inside, children, points=points, pure=False)
    return sum(client.gather(futures))


def count_locally(seed, tasks, points):
    """The same total in this process."""
    children = vorkal.random.Generator(seed).spawn(tasks)
    return sum(count_inside(child, points) for child in children)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scheduler", nargs="?",
                        help="address of a running scheduler (default: start a local cluster)")
    parser.add_argument("--seed", type=int, default=2027)
    parser.add_argument("--tasks", type=int, default=16)
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--workers", type=int, default=2,
                        help="worker processes of the local cluster")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        inside = count_on_cluster(client, args.seed, args.tasks, args.points)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    total = args.tasks * args.points
    local = count_locally(args.seed, args.tasks, args.points)
    print(f"pi ~ {4 * inside / total:.6f} from {total} points; "
          f"one process: {4 * local / total:.6f} ({'the same' if local == inside else 'DIFFERENT'})")
    return 0 if local == inside else 1


if __name__ == "__main__":
    raise SystemExit(main())
