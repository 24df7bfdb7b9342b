"""vorkal.special against mpmath: the worst error in ULP per function and
dtype over tests/support/special_grids.py's points (a few thousand each)."""

import json
import os
import subprocess
import sys

import pytest
import special_grids as grids

import vorkal
from vorkal import special

BOUND_ULP = 2.0
# Where the bound is wider, and why (the measured worst case is in make bench).
WIDER = {
    # Three gamma values (each within 0.7 ULP) and a rounding: 2.2 measured.
    ("beta", "float64"): 2.5,
}
POINTS = {"float64": 2400, "float32": 1200}


def _evaluate(name, dtype, args):
    cols = [vorkal.asarray([a[k] for a in args], dtype=dtype) for k in range(len(args[0]))]
    got = getattr(special, name)(*cols)
    assert got.dtype == vorkal.dtype(dtype)
    return got.tolist()


@pytest.mark.parametrize("dtype", ["float64", "float32"])
@pytest.mark.parametrize("name", grids.FUNCTIONS)
def test_worst_error_within_bound(name, dtype):
    args = grids.points(name, dtype, POINTS[dtype])
    assert len(args) > POINTS[dtype] // 2
    worst, at = grids.worst(name, dtype, args, _evaluate(name, dtype, args))
    bound = WIDER.get((name, dtype), BOUND_ULP)
    assert worst <= bound, f"{name}{at} in {dtype} is off by {worst:.3f} ULP"


def test_digamma_positive_axis_within_two_ulp():
    args = [a for a in grids.points("digamma", "float64", POINTS["float64"]) if a[0] > 0]
    worst, at = grids.worst("digamma", "float64", args, _evaluate("digamma", "float64", args))
    assert worst <= BOUND_ULP, f"digamma{at} is off by {worst:.3f} ULP"


# The rows with code per CPU target: SLEEF's vector functions.
TARGETED = ("erf", "erfc", "gamma", "lgamma")
_BASELINE_RUN = """
import json, sys
sys.path.insert(0, {support!r})
import special_grids as grids
import vorkal
from vorkal.special import _ufuncs
out = {{"loop_set": _ufuncs.loop_set}}
for name in {names!r}:
    args = grids.points(name, "float64", 2400)
    got = getattr(_ufuncs, name)(vorkal.asarray([a[0] for a in args])).tolist()
    out[name] = grids.worst(name, "float64", args, got)[0]
print(json.dumps(out))
"""


def test_baseline_loop_set_within_bound(tmp_path):
    support = os.path.join(os.path.dirname(__file__), "..", "support")
    env = dict(os.environ, VKL_DISABLE_CPU_FEATURES="X86_V3")
    code = _BASELINE_RUN.format(support=os.path.abspath(support), names=TARGETED)
    run = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path,
                         capture_output=True, text=True, check=True)
    result = json.loads(run.stdout.strip().splitlines()[-1])
    assert result.pop("loop_set") == "baseline"
    for name, worst in result.items():
        assert worst <= BOUND_ULP, f"baseline {name} is off by {worst:.3f} ULP"
