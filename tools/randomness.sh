#!/bin/sh
# tools/randomness.sh VENV BUILD_DIR [TEST ...]: dieharder (Debian's package)
# on the raw stream of each vorkal.random generator, read from standard input
# (-g 200): the whole battery (-a), or only the numbered tests (-d TEST each).
# RANDOMNESS_ALGORITHMS picks the generators (default both).  Prints each
# generator's count of PASSED, WEAK and FAILED; exits 1 on any FAILED.  Each
# WEAK test is re-run on a new seed, as dieharder advises.
set -eu
venv=$1
build=$2
shift 2
command -v dieharder >/dev/null || { echo "dieharder is missing: apt-get install -y dieharder" >&2; exit 2; }
seed=${RANDOMNESS_SEED:-20270104}
status=0
mkdir -p "$build/randomness"

stream() {  # ALGORITHM SEED
    VORKAL_BUILD_DIR=$build "$venv/bin/python" -P tools/random_stream.py "$1" "$2"
}

for alg in ${RANDOMNESS_ALGORITHMS:-philox4x32 philox4x64}; do
    log="$build/randomness/$alg.txt"
    if [ $# -eq 0 ]; then
        stream "$alg" "$seed" | dieharder -g 200 -a > "$log" || true
    else
        : > "$log"
        for t in "$@"; do
            stream "$alg" "$seed" | dieharder -g 200 -d "$t" >> "$log" || true
        done
    fi
    grep WEAK "$log" | while IFS='|' read -r name ntup _; do
        name=$(echo $name)
        ntup=$(echo $ntup)
        stream "$alg" $((seed + 1)) | dieharder -g 200 -d "$name" -n "$ntup" |
            grep -E 'PASSED|WEAK|FAILED' | sed 's/^/rerun: /'
    done > "$log.rerun" || true
    passed=$(grep -c PASSED "$log" || true)
    weak=$(grep -c WEAK "$log" || true)
    failed=$(grep -c FAILED "$log" || true)
    rerun_weak=$(grep -c WEAK "$log.rerun" || true)
    rerun_failed=$(grep -c FAILED "$log.rerun" || true)
    echo "$alg: $passed passed, $weak weak ($rerun_weak still weak on a new seed)," \
         "$failed failed ($rerun_failed on re-run); $log"
    if [ "$failed" -gt 0 ] || [ "$rerun_failed" -gt 0 ]; then status=1; fi
done
exit $status
