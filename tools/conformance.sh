#!/bin/sh
# tools/conformance.sh: run the array API standard's conformance suite against vorkal.
#
#   tools/conformance.sh VENV BUILD_DIR [pytest args...] [array_api_tests/test_X.py[::id]...]
#
# Test files or ids given relative to the suite (array_api_tests/...) run alone;
# by default the whole suite runs.
# The suite lives outside the project (ARRAY_API_TESTS, else ../shared/array-api-tests
# or ../../shared/array-api-tests beside the checkout) and may be read-only, so pytest's
# cache stays off and hypothesis keeps its database in a temporary folder.
# tests/conformance/skips.txt (or the file CONFORMANCE_SKIPS_FILE names) lists what is
# not built yet.  Hypothesis' per-example deadline is off: a loaded machine must not
# fail a test by its timing.  Python runs with -P: from the repository root the source
# folder vorkal/ would hide the installed package.
set -eu
cd "$(dirname "$0")/.."

venv=${1:-.venv}
build_dir=${2:-$(cat tools/default_build_dir)}
[ $# -gt 2 ] && shift 2 || set --

suite=${ARRAY_API_TESTS:-}
if [ -z "$suite" ]; then
    for d in ../shared/array-api-tests ../../shared/array-api-tests; do
        [ -f "$d/conftest.py" ] && { suite=$d; break; }
    done
fi
if [ -z "$suite" ] || [ ! -f "$suite/conftest.py" ]; then
    echo "conformance: the suite was not found; set ARRAY_API_TESTS to its folder" >&2
    exit 1
fi
suite=$(cd "$suite" && pwd)

# Test ids named relative to the suite are made absolute; without any, the whole suite.
targets=""
for a in "$@"; do
    case "$a" in array_api_tests/*) targets=1 ;; esac
done
for a in "$@"; do
    shift
    case "$a" in
        array_api_tests/*) set -- "$@" "$suite/$a" ;;
        *) set -- "$@" "$a" ;;
    esac
done
[ -z "$targets" ] && set -- "$@" "$suite/array_api_tests"

hypothesis_dir=$(mktemp -d)
trap 'rm -rf "$hypothesis_dir"' EXIT INT TERM

ARRAY_API_TESTS_MODULE=vorkal \
VORKAL_BUILD_DIR="$build_dir" \
HYPOTHESIS_STORAGE_DIRECTORY="$hypothesis_dir" \
    "$venv/bin/python" -P -m pytest -p no:cacheprovider --disable-deadline \
        --rootdir "$suite" -c "$suite/pytest.ini" \
        --skips-file "${CONFORMANCE_SKIPS_FILE:-tests/conformance/skips.txt}" "$@"
