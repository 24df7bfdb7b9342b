"""tests/support/loop_sets.py: which loop sets this processor runs, read
from /proc/cpuinfo (outside the package's own detection, so that a fault
there cannot hide a loop fault), and the environment that picks each one.

The kernel lists an AVX-512 flag only when the operating system saves the
opmask and ZMM state, so the flags stand for what code may use.
"""
import pathlib
import re
import subprocess

ENABLE = "VKL_ENABLE_CPU_FEATURES"
DISABLE = "VKL_DISABLE_CPU_FEATURES"

# Each level as the kernel names its members.
_V3 = {"sse", "sse2", "pni", "ssse3", "sse4_1", "sse4_2", "popcnt", "cx16", "lahf_lm",
       "avx", "avx2", "f16c", "fma", "movbe", "abm", "bmi1", "bmi2"}
_V4 = _V3 | {"avx512f", "avx512cd", "avx512bw", "avx512dq", "avx512vl"}
_MEMBERS = {"X86_V3": _V3, "X86_V4": _V4}

# The loop sets from the narrowest, and the setting that stops at each one.
LOOP_SETS = ("baseline", "X86_V3", "X86_V4")
_SETTING = {"baseline": {DISABLE: "X86_V3"}, "X86_V3": {DISABLE: "X86_V4"}, "X86_V4": {}}


def cpu_flags():
    """The flags of /proc/cpuinfo, or None where there are none."""
    try:
        text = pathlib.Path("/proc/cpuinfo").read_text()
    except OSError:
        return None
    for line in text.splitlines():
        if line.startswith("flags"):
            return set(line.split(":", 1)[1].split())
    return None


def runnable():
    """The loop sets this processor runs, narrowest first (only the baseline
    when the flags are unknown)."""
    flags = cpu_flags() or set()
    return [s for s in LOOP_SETS if s == "baseline" or _MEMBERS[s] <= flags]


def widest():
    return runnable()[-1]


def environment(loop_set, base):
    """`base` (a mapping such as os.environ) without the control variables,
    plus the setting that makes a module built for every set load `loop_set`."""
    env = {k: v for k, v in base.items() if k not in (ENABLE, DISABLE)}
    env.update(_SETTING[loop_set])
    return env


# Instructions that x86-64-v2 lacks: VEX-encoded ones (AVX, AVX2, FMA) and
# the BMI1/BMI2/LZCNT/MOVBE integer ones.
_V3_ONLY = re.compile(
    r"(v[a-z0-9]+|andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|"
    r"lzcnt|tzcnt|movbe)$")
# Legacy prefixes that may come before an EVEX (0x62) instruction.
_PREFIXES = {"26", "2e", "36", "3e", "64", "65", "66", "67", "f2", "f3"}


def _level(raw, mnemonic):
    """3 for an instruction of x86-64-v4 (EVEX-encoded, or an opmask one),
    2 for one of x86-64-v3, else 0."""
    first = next((b for b in raw if b not in _PREFIXES), "")
    if first == "62" or re.fullmatch(r"k[a-z]+[bwdq]", mnemonic):
        return 3
    return 2 if _V3_ONLY.match(mnemonic) else 0


def _allowed(function, level):
    """The widest level a function's code may use: its build's when its name
    holds the build's namespace (x86_v3, x86_v4), else what its own code
    shows (baseline code shows nothing wider)."""
    return 3 if "x86_v4" in function else 2 if "x86_v3" in function else level


def misplaced_calls(path):
    """Disassembles the shared object `path`: ({caller: callee} for every
    direct call or jump that reaches code wider than the caller's build,
    {build: functions of that build seen}).

    The linker keeps one copy of an inline function or template instance
    that several builds emit (the first it meets); a narrower build must
    never end up calling a wider build's copy.  A copy that only its own or
    wider builds call is harmless, and so is any call into an anonymous
    namespace (never shared between builds)."""
    listing = subprocess.run(["objdump", "-d", "-C", path], capture_output=True, text=True,
                             check=True).stdout
    levels, calls, function = {}, {}, None
    for line in listing.splitlines():
        if line.endswith(">:"):
            function = line[line.index("<") + 1:-2]
            levels[function], calls[function] = 0, set()
            continue
        parts = line.split("\t")
        if function is None or len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        words = parts[2].split()
        if not words:
            continue
        levels[function] = max(levels[function], _level(parts[1].split(), words[0]))
        target = re.search(r"<(.+?)(\+0x[0-9a-f]+)?>$", parts[2].strip())
        if words[0] in ("call", "jmp") and target and target[1] != function:
            calls[function].add(target[1])
    offenders, seen = {}, {"x86_v3": set(), "x86_v4": set()}
    for caller, callees in calls.items():
        allowed = _allowed(caller, levels[caller])
        if allowed >= 2 and levels[caller] >= 2:
            seen["x86_v4" if allowed == 3 else "x86_v3"].add(caller)
        for callee in callees:
            # A callee of an anonymous namespace is the caller's own build's.
            if "(anonymous namespace)" in callee:
                continue
            if levels.get(callee, 0) > allowed:
                offenders[caller] = callee
    return offenders, seen


def misplaced_instructions(path):
    """Disassembles the shared object `path`: ({function: first instruction
    beyond the function's own build}, {build: functions of that build seen}).
    A function's build is the loop set whose namespace its name holds
    (x86_v3, x86_v4), the baseline otherwise; functions of an anonymous
    namespace outside those are left out (their build is not in the name, and
    the linker never shares them)."""
    listing = subprocess.run(["objdump", "-d", "-C", path], capture_output=True, text=True,
                             check=True).stdout
    function, allowed, local = None, 0, False
    offenders, seen = {}, {"x86_v3": set(), "x86_v4": set()}
    for line in listing.splitlines():
        if line.endswith(">:"):
            function = line[line.index("<") + 1:-2]
            allowed = 3 if "x86_v4" in function else 2 if "x86_v3" in function else 0
            # Internal linkage: never merged with another build's copy.
            local = allowed == 0 and "(anonymous namespace)" in function
            continue
        parts = line.split("\t")
        if function is None or local or len(parts) < 3 or not parts[0].strip().endswith(":"):
            continue
        mnemonic = parts[2].split()[0] if parts[2].split() else ""
        level = _level(parts[1].split(), mnemonic)
        if level == 0:
            continue
        if level > allowed:
            offenders.setdefault(function, mnemonic)
        elif allowed:
            seen["x86_v4" if allowed == 3 else "x86_v3"].add(function)
    return offenders, seen
