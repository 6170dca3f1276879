#!/usr/bin/env bash
# Configures and builds the suite into build/ (shared by demo.sh and test.sh).
#   tools/build.sh [--target TARGET]   (only TARGET, e.g. tessaly_suite)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
launcher=()
# ccache is optional: it only shortens rebuilds where it is installed, also
# those of another checkout of the tree (paths are taken relative to it).
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON \
    "${launcher[@]}" >/dev/null
cmake --build "$root/build" --parallel "$(nproc)" "$@"
