"""Bool bytes other than 0 and 1 are True (tests/support/odd_bools.py) in
every elementwise function, on each CPU target the machine runs: the check
runs in a child per loop set, as the set is chosen once per process."""

import subprocess
import sys
import textwrap

import pytest

import loop_sets

# Each line: a name, the vorkal expression over x (the odd bools) and y
# (ordinary bools), and the Python oracle over the lists a and b.
CHECKS = """
equal           | xp.equal(x, y)                   | [p == q for p, q in zip(a, b)]
not_equal       | x != y                           | [p != q for p, q in zip(a, b)]
equal itself    | x == x[::-1]                     | [p == q for p, q in zip(a, a[::-1])]
less            | x < y                            | [p < q for p, q in zip(a, b)]
greater_equal   | x >= y                           | [p >= q for p, q in zip(a, b)]
logical_and     | xp.logical_and(x, x[::-1])       | [p and q for p, q in zip(a, a[::-1])]
logical_or      | xp.logical_or(x, y)              | [p or q for p, q in zip(a, b)]
logical_xor     | xp.logical_xor(x, x[::-1])       | [p != q for p, q in zip(a, a[::-1])]
logical_not     | xp.logical_not(x)                | [not p for p in a]
bitwise_and     | x & x[::-1]                      | [p and q for p, q in zip(a, a[::-1])]
bitwise_xor     | x ^ x[::-1]                      | [p != q for p, q in zip(a, a[::-1])]
bitwise_invert  | ~x                               | [not p for p in a]
maximum         | xp.maximum(x, y)                 | [max(p, q) for p, q in zip(a, b)]
add as ints     | x + x[::-1]                      | [p + q for p, q in zip(a, a[::-1])]
astype int8     | xp.astype(x, xp.int8)            | [int(p) for p in a]
astype float32  | xp.astype(x, xp.float32)         | [float(p) for p in a]
astype complex  | xp.astype(x, xp.complex128)      | [complex(p) for p in a]
where           | xp.where(x, 3, -3)               | [3 if p else -3 for p in a]
setitem into int| _set(xp.zeros(len(a), dtype=xp.int16), x) | [int(p) for p in a]
mask            | xp.arange(len(a))[x]             | [i for i, p in enumerate(a) if p]
scalars         | [int(v) for v in x[:40]]         | [int(p) for p in a[:40]]
"""

SCRIPT = """
import sys
sys.path.insert(0, {support!r})
import vorkal as xp
from odd_bools import odd_bools, truths

def _set(z, v):
    z[...] = v
    return z

x = odd_bools()
a = truths()
b = [i % 3 == 0 for i in range(len(a))]
y = xp.asarray(b)
bad = []
for line in {checks!r}.strip().splitlines():
    name, expr, oracle = (s.strip() for s in line.split("|"))
    got = eval(expr)
    got = got if isinstance(got, list) else got.tolist()
    if got != eval(oracle):
        bad.append(name)
print(" ".join(bad) or "ok")
"""


@pytest.mark.parametrize("target", loop_sets.LOOP_SETS)
def test_odd_bool_bytes_read_as_true_in_every_loop_set(target):
    import os
    import pathlib

    if target not in loop_sets.runnable():
        pytest.skip(f"the processor cannot run the {target} loops")
    support = str(pathlib.Path(__file__).resolve().parent.parent / "support")
    env = loop_sets.environment(target, os.environ)
    script = SCRIPT.format(support=support, checks=textwrap.dedent(CHECKS))
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            env=env, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    assert result.stdout.strip() == "ok"
