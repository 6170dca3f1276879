#!/usr/bin/env bash
# The Windows Morv.exe, run with Wine, records one minute ("1 5") from the
# Linux channel simulator on loopback: six parts, the joined file and a
# Matroska file of one minute, and "\" in Stat.ini's "Dateiname". The suite
# lies in a folder with a blank and umlauts, and the relay Forwick.exe, started
# from another folder, starts the recorder there, as a planned task does.
#   recording_under_wine.sh SUITE WINE_TOOLS CHANNEL_SIM WINE_RUN PREFIX
set -euo pipefail
# The recorder opens its window on a display of its own when there is none; it
# outlives the relay that starts it, so the display must live for the whole test.
[[ -n ${DISPLAY:-} ]] || exec xvfb-run -a "$0" "$@"
suite=$1 wine_tools=$2 channel_sim=$3 wine_run=$4 prefix=$5
[[ -x $channel_sim ]] || { echo "No channel simulator at $channel_sim: build Linux first." >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/wine_recording.sh"
wine_prefix=$prefix
work=$(mktemp -d "${TMPDIR:-/tmp}/Tessaly Prüfung XXXXXX")
dir=$work
cp -r "$suite/." "$dir/"
cp "$wine_tools/mkvmerge.exe" "$dir/"
record_one_minute "$channel_sim" "$wine_run" "$dir"

check_recording "$dir"
grep -q 'Dateiname=EinzelteileMorv\\0006.ts' "$dir/Stat.ini" || fail "Dateiname: $(grep Dateiname "$dir/Stat.ini")"
echo "Morv.exe under Wine: $parts parts, $joined bytes joined, Matroska of $duration s"
