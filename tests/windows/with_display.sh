#!/usr/bin/env bash
# Runs a command on the X display there is, or on an Xvfb display of its own.
#   with_display.sh COMMAND [ARG ...]
set -euo pipefail
[[ -n ${DISPLAY:-} ]] && exec "$@"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
