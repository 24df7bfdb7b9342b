#!/bin/sh
# tools/setup.sh: bring a fresh machine to a built, importable vorkal in a venv.
#
#   tools/setup.sh [VENV [BUILD_DIR [extra meson setup args...]]]
#
# Installs missing Debian packages, finds Python 3.13+, creates the venv,
# installs the build and test tools, and installs vorkal in editable mode
# (later imports rebuild incrementally in BUILD_DIR).  Quick when nothing changed.
set -eu

venv=${1:-.venv}
build_dir=${2:-$(cat "$(dirname "$0")/default_build_dir")}
[ $# -gt 2 ] && shift 2 || set --

debs="g++ pkg-config gemmi-dev libopenblas-dev libfftw3-dev libgtest-dev libhwy-dev"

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

stamp="$venv/.vorkal-installed-$(echo "$build_dir $*" | cksum | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ pyproject.toml -nt "$stamp" ] || [ tools/setup.sh -nt "$stamp" ]; then
    "$venv/bin/python" -m pip install -q --upgrade pip
    "$venv/bin/python" -m pip install -q "meson-python>=0.16" "meson>=1.4" ninja
    setup_args=""
    for a in "$@"; do setup_args="$setup_args -Csetup-args=$a"; done
    # shellcheck disable=SC2086
    "$venv/bin/python" -m pip install -q --no-build-isolation \
        -Cbuild-dir="$build_dir" $setup_args -e ".[test]"
    touch "$stamp"
fi

# Build now (editable installs also rebuild on import) so errors show here.
"$venv/bin/meson" compile -C "$build_dir" >/dev/null || "$venv/bin/meson" compile -C "$build_dir"
