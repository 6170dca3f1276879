#!/usr/bin/env bash
# Cross-builds the suite as native Windows programs into build-windows/ (the
# programs in build-windows/suite/), installing what it needs first. The
# tests run under Wine: ctest --test-dir build-windows.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-windows

"$root/tools/install_deps.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=$root/tools/wine_run.sh;--prefix;$build/wineprefix" \
    "${launcher[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
