#!/bin/sh
# tools/setup.sh: bring a fresh machine to a built, importable vorkal in a venv.
#
#   tools/setup.sh [VENV [BUILD_DIR [extra meson setup args...]]]
#
# Installs missing Debian packages, finds Python 3.13+, creates the venv,
# installs the build and test tools, and builds and installs vorkal into the
# venv (showing the build's progress).  Quick when nothing changed; a change
# to the sources builds incrementally in BUILD_DIR and installs again.
# VORKAL_EDITABLE=1 (make develop) installs in editable mode instead: each
# import then rebuilds what changed, which costs every process a few hundred
# milliseconds at import.
set -eu

venv=${1:-.venv}
build_dir=${2:-$(cat "$(dirname "$0")/default_build_dir")}
[ $# -gt 2 ] && shift 2 || set --

debs="g++ pkg-config gemmi-dev libopenblas-dev libfftw3-dev libgtest-dev libhwy-dev libsleef-dev clang-format"

missing=""
for p in $debs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
        || missing="$missing $p"
done
if [ -n "$missing" ]; then
    echo "setup: installing Debian packages:$missing"
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd=sudo
    $sudo_cmd apt-get update -qq
    # Through env: sudo would drop a plain assignment along with the rest of the environment.
    $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

find_python() {
    if command -v pyenv >/dev/null 2>&1; then
        for v in $(pyenv versions --bare 2>/dev/null | sort -rV); do
            case "$v" in
                3.1[3-9]*|3.[2-9][0-9]*)
                    p="$(pyenv prefix "$v")/bin/python3"
                    [ -x "$p" ] && { echo "$p"; return; } ;;
            esac
        done
    fi
    for c in python3.15 python3.14 python3.13 python3; do
        p=$(command -v "$c" 2>/dev/null) || continue
        "$p" -c 'import sys; sys.exit(sys.version_info < (3, 13))' && { echo "$p"; return; }
    done
    return 1
}

if [ ! -x "$venv/bin/python" ]; then
    python=$(find_python) || {
        echo "setup: vorkal needs Python 3.13 or newer (pyenv's, or python3.13 on PATH); none found" >&2
        exit 1
    }
    echo "setup: creating $venv with $python"
    "$python" -m venv "$venv"
fi

# The mode sticks: once editable, later runs stay editable until
# VORKAL_EDITABLE=0 asks for a regular install again.
mode=release
if [ "${VORKAL_EDITABLE:-}" = 1 ] ||
    { [ -z "${VORKAL_EDITABLE:-}" ] && [ -f "$venv/.vorkal-editable" ]; }; then
    mode=editable
fi
stamp="$venv/.vorkal-installed-$(echo "$mode $build_dir $*" | cksum | cut -d' ' -f1)"
stale=""
if [ ! -f "$stamp" ] || [ -n "$(find pyproject.toml tools/setup.sh -newer "$stamp")" ]; then
    stale=1
elif [ "$mode" = release ]; then
    # What the wheel is made of: every source folder (a new one counts too),
    # not the tests, benchmarks, examples or tools; the tests' own extensions
    # are built below.
    sources=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build \
        ! -name tests ! -name bench ! -name examples ! -name tools)
    # shellcheck disable=SC2086
    changed=$(find meson.build meson.options $sources \
        -type f ! -path '*/__pycache__/*' -newer "$stamp" | head -n 1)
    [ -n "$changed" ] && stale=1
fi

if [ -n "$stale" ]; then
    "$venv/bin/python" -m pip install -q --upgrade pip
    "$venv/bin/python" -m pip install -q "meson-python>=0.16" "meson>=1.4" ninja
    setup_args=""
    for a in "$@"; do setup_args="$setup_args -Csetup-args=$a"; done
    target=".[test]"
    [ "$mode" = editable ] && target="-e .[test]"
    echo "setup: building vorkal in $build_dir and installing it into $venv ($mode)"
    # pip is verbose only for the build's progress lines; the whole output
    # goes to a log, shown when the install fails.
    log="$venv/vorkal-install.log"
    rc_file="$venv/.vorkal-install-rc"
    # shellcheck disable=SC2086
    { "$venv/bin/python" -m pip install -v --no-build-isolation \
        -Cbuild-dir="$build_dir" $setup_args $target 2>&1; echo $? >"$rc_file"; } |
        tee "$log" |
        grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] ' |
        sed -u -e 's/^ *//' -e 's/^\(.\{110\}\).*/\1/'
    if [ "$(cat "$rc_file")" != 0 ]; then
        tail -n 60 "$log" >&2
        echo "setup: installing vorkal failed; the whole output is in $log" >&2
        exit 1
    fi
    rm -f "$venv"/.vorkal-installed-* "$venv/.vorkal-editable"
    [ "$mode" = editable ] && touch "$venv/.vorkal-editable"
    touch "$stamp"
fi

# The test-only extensions and unit tests are not installed: build them here
# (after an install, nothing is left to do but those).
"$venv/bin/meson" compile -C "$build_dir" >/dev/null || "$venv/bin/meson" compile -C "$build_dir"
