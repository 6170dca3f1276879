#!/usr/bin/env bash
# The Windows Morv.exe, run with Wine, records one minute ("1 5") from the
# Linux channel simulator on loopback: six parts, the joined file and a
# Matroska file of one minute, and "\" in Stat.ini's "Dateiname".
#   recording_under_wine.sh SUITE WINE_TOOLS CHANNEL_SIM WINE_RUN PREFIX
set -euo pipefail
suite=$1 wine_tools=$2 channel_sim=$3 wine_run=$4 prefix=$5
[[ -x $channel_sim ]] || { echo "No channel simulator at $channel_sim: build Linux first." >&2; exit 1; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-wine-XXXXXX")
sim_pid=""
cleanup() {
    # Ends the Wine programs of this prefix only (the recorder keeps its window open).
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

cp -r "$suite/." "$dir/"
cp "$wine_tools/mkvmerge.exe" "$dir/"
"$channel_sim" --port 0 --write-settings "$dir/Einstellungen.ini" >"$dir/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 300); do
    grep -q "listening on" "$dir/sim.log" && [[ -s $dir/Einstellungen.ini ]] && break
    sleep 0.2
done
grep -q "listening on" "$dir/sim.log" || { cat "$dir/sim.log" >&2; exit 1; }

display=()
[[ -n ${DISPLAY:-} ]] || display=(xvfb-run -a)
(cd "$dir" && exec "${display[@]}" "$wine_run" --prefix "$prefix" Morv.exe 1 5 >"$dir/morv.log" 2>&1) &

source "$(dirname "${BASH_SOURCE[0]}")/../../tools/mkvmerge_running.sh"
deadline=$((SECONDS + 300))
until grep -q '^ShowButton=1' "$dir/Stat.ini" 2>/dev/null && [[ -f $dir/AusgabeMorv.mkv ]] &&
    ! mkvmerge_running "$dir"; do
    ((SECONDS < deadline)) || { echo "The recording did not complete in time." >&2; cat "$dir/morv.log" >&2; exit 1; }
    sleep 1
done

fail() { echo "FAILED: $*" >&2; exit 1; }
parts=$(find "$dir/EinzelteileMorv" -name '[0-9]*.ts' | wc -l)
((parts == 6)) || fail "$parts parts instead of 6"
joined=$(stat -c %s "$dir/AusgabeMorv.ts")
sum=$(cat "$dir"/EinzelteileMorv/*.ts | wc -c)
((joined == sum)) || fail "the joined file has $joined bytes, the parts $sum"
grep -q 'Dateiname=EinzelteileMorv\\0006.ts' "$dir/Stat.ini" || fail "Dateiname: $(grep Dateiname "$dir/Stat.ini")"
tracks=$(mkvmerge -i "$dir/AusgabeMorv.mkv")
grep -q video <<<"$tracks" && grep -q audio <<<"$tracks" || fail "tracks: $tracks"
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$dir/AusgabeMorv.mkv")
awk -v d="$duration" 'BEGIN { exit !(d > 58 && d < 62) }' || fail "duration $duration s"
echo "Morv.exe under Wine: $parts parts, $joined bytes joined, Matroska of $duration s"
