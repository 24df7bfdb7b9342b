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

# The number of a test from the short name its results carry.
test_number() {
    case $1 in
        diehard_birthdays) echo 0 ;; diehard_operm5) echo 1 ;; diehard_rank_32x32) echo 2 ;;
        diehard_rank_6x8) echo 3 ;; diehard_bitstream) echo 4 ;; diehard_opso) echo 5 ;;
        diehard_oqso) echo 6 ;; diehard_dna) echo 7 ;; diehard_count_1s_str) echo 8 ;;
        diehard_count_1s_byt) echo 9 ;; diehard_parking_lot) echo 10 ;;
        diehard_2dsphere) echo 11 ;; diehard_3dsphere) echo 12 ;; diehard_squeeze) echo 13 ;;
        diehard_sums) echo 14 ;; diehard_runs) echo 15 ;; diehard_craps) echo 16 ;;
        marsaglia_tsang_gcd) echo 17 ;; sts_monobit) echo 100 ;; sts_runs) echo 101 ;;
        sts_serial) echo 102 ;; rgb_bitdist) echo 200 ;; rgb_minimum_distance) echo 201 ;;
        rgb_permutations) echo 202 ;; rgb_lagged_sum) echo 203 ;; rgb_kstest_test) echo 204 ;;
        dab_bytedistrib) echo 205 ;; dab_dct) echo 206 ;; dab_filltree) echo 207 ;;
        dab_filltree2) echo 208 ;; dab_monobit2) echo 209 ;; *) echo "$1" ;;
    esac
}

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
        number=$(test_number "$name")
        stream "$alg" $((seed + 1)) | dieharder -g 200 -d "$number" -n "$ntup" |
            grep -E 'PASSED|WEAK|FAILED' |
            awk -F'|' -v n="$ntup" '$2 + 0 == n + 0' | sed 's/^/rerun: /'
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
