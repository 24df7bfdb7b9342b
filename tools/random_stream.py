"""Writes the raw 32-bit words of one vorkal.random generator to stdout
until the reader closes the pipe (for `dieharder -g 200`).

    python tools/random_stream.py ALGORITHM SEED
"""
import sys

import vorkal


def main() -> int:
    algorithm, seed = sys.argv[1], int(sys.argv[2])
    g = vorkal.random.Generator(seed, algorithm=algorithm)
    out = sys.stdout.buffer
    try:
        while True:
            out.write(g.bytes(1 << 24))
    except (BrokenPipeError, KeyboardInterrupt):
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
