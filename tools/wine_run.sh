#!/usr/bin/env bash
# Runs a Windows program with Wine in a prefix of its own, so parallel builds
# and the user's ~/.wine never meet. The cross build's
# CMAKE_CROSSCOMPILING_EMULATOR; also used by the Windows demo.
#   wine_run.sh --prefix DIR PROGRAM.exe [ARG ...]
set -euo pipefail
if [[ ${1:-} != --prefix || $# -lt 3 ]]; then
    echo "usage: $0 --prefix DIR PROGRAM.exe [ARG ...]" >&2
    exit 2
fi
export WINEPREFIX=$2
shift 2
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko download prompt: the suite needs neither. The menu builder
# stays off whatever the caller asks, and what Wine would put under the
# account's XDG folders goes below the prefix: a run writes only there.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};winemenubuilder.exe=d"
export XDG_DATA_HOME=$WINEPREFIX/xdg/data XDG_CONFIG_HOME=$WINEPREFIX/xdg/config
export XDG_CACHE_HOME=$WINEPREFIX/xdg/cache
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    (
        flock 9
        if [[ ! -f $WINEPREFIX/system.reg ]]; then
            wineboot --init >/dev/null 2>&1
            wineserver --wait
        fi
    ) 9>"$WINEPREFIX/.init-lock"
fi
exec wine "$@"
