#!/usr/bin/env bash
# Builds the suite and runs every test. Exit status non-zero on any failure.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/tools/install_deps.sh"
"$root/tools/build.sh"
# The planned-recording test hands its job to the at daemon.
if ! pgrep -x atd >/dev/null 2>&1; then
    atd || echo "The at daemon could not be started; the planned-recording test will fail." >&2
fi
cd "$root/build"
# Four at once: most integration tests wait on their servers and pauses, not
# on the processor; the soak tests run alone (RUN_SERIAL).
ctest --output-on-failure --timeout 600 --parallel 4 "$@"
# The same core as native Windows programs, tested under Wine.
"$root/tools/build_windows.sh"
ctest --test-dir "$root/build-windows" --output-on-failure --timeout 600
