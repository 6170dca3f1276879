#!/usr/bin/env bash
# Configures and builds the suite into build/ (shared by demo.sh and test.sh).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON >/dev/null
cmake --build "$root/build" --parallel "$(nproc)"
