#!/usr/bin/env bash
# Catch-up speed of a grabber against curl: 120 parts of about 1 MB each from
# the channel simulator at full speed, once by Morv.exe, once by one curl
# process that fetches the same 120 URLs over a reused connection.
# Usage: bench/grabber_catchup.sh [build folder]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
parts=120
segment_size=1000000

command -v curl >/dev/null || { echo "curl is needed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
cmake --build "$build" >/dev/null
# Morv's default resolution index and parts per minute, from the channel table.
read -r _ morv_index morv_per_minute < <("$build/channels/channel_facts" Morv)

work=$(mktemp -d)
sim_pid=""
morv_pid=""
cleanup() {
    [[ -n $morv_pid ]] && kill "$morv_pid" 2>/dev/null
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cp "$build"/suite/* "$work/"
rm -f "$work/Status.exe"   # the monitor is no part of the measurement
# Every run fetches the same segments, also once they have left the window.
"$work/channel_sim" --port 0 --segment-size "$segment_size" --keep-expired \
    --write-settings "$work/Einstellungen.ini" >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 600); do grep -q "listening on" "$work/sim.out" && break; sleep 0.1; done
base=$(sed -n 's/^StreamBase=//p' "$work/Einstellungen.ini" | head -n 1 | tr -d '\r')

# The URLs the recorder fetches: the successors of the playlist's line 7.
curl -s "${base}index_2692_av-p.m3u8?sd=10&rebase=on" -o "$work/playlist.m3u8"
mkdir -p "$work/curl"
grep -v '^#' "$work/playlist.m3u8" | tail -n +2 | head -n "$parts" |
    awk -v d="$work/curl" '{ printf "url = \"%s\"\noutput = \"%s/%04d.ts\"\n", $0, d, NR }' \
        >"$work/curl.cfg"
[[ $(grep -c '^url' "$work/curl.cfg") -eq $parts ]] || { echo "window too short" >&2; exit 1; }

# Each side runs three times, alternating; the fastest run of each counts.
runs=3
best_curl="" best_morv=""
run_curl() {
    rm -f "$work/curl"/*.ts
    /usr/bin/time -f "%e %U %S %M" -o "$work/curl.time" curl -s -K "$work/curl.cfg"
    read -r wall user sys kb <"$work/curl.time"
    bytes=$(cat "$work/curl"/*.ts | wc -c)
    if [[ -z $best_curl ]] || (($(echo "$wall < ${best_curl%% *}" | bc -l))); then
        best_curl="$wall $bytes $(echo "$user + $sys" | bc -l) $kb"
    fi
}

# The recorder, started as a planned job would start it, catches up from the
# moment its playlist is loaded (after start-up, the probe and the clearing of
# the parts folder) until the last part is recorded in Stat.ini (its merge and
# mkvmerge come after). CPU and peak memory are the whole process's.
run_morv() {
    local start catchup="" end stat
    rm -f "$work/Stat.ini" "$work/LinklistMorv.m3u8"
    start=$(date +%s.%N)
    (cd "$work" && exec ./Morv.exe $((parts / morv_per_minute)) "$morv_index" >"$work/morv.out" 2>&1) &
    morv_pid=$!
    until grep -q "^Datei=$parts" "$work/Stat.ini" 2>/dev/null; do
        kill -0 "$morv_pid" 2>/dev/null || { cat "$work/morv.out" >&2; exit 1; }
        [[ -z $catchup && -f $work/LinklistMorv.m3u8 ]] && catchup=$(date +%s.%N)
        sleep 0.01
    done
    end=$(date +%s.%N)
    read -r -a stat <"/proc/$morv_pid/stat"
    local cpu kb wall bytes
    cpu=$(echo "(${stat[13]} + ${stat[14]}) / $(getconf CLK_TCK)" | bc -l)
    kb=$(awk '/VmHWM/ { print $2 }' "/proc/$morv_pid/status")
    wall=$(echo "$end - $catchup" | bc -l)
    bytes=$(cat "$work/EinzelteileMorv"/*.ts | wc -c)
    # Let the merge and mkvmerge finish before the next run clears the parts.
    sleep 1
    kill "$morv_pid" 2>/dev/null; wait "$morv_pid" 2>/dev/null || true
    morv_pid=""
    if [[ -z $best_morv ]] || (($(echo "$wall < ${best_morv%% *}" | bc -l))); then
        best_morv="$wall $bytes $cpu $kb $(echo "$catchup - $start" | bc -l)"
    fi
}

for _ in $(seq 1 $runs); do
    run_curl
    run_morv
done
read -r curl_wall curl_bytes curl_cpu curl_kb <<<"$best_curl"
read -r morv_wall morv_bytes morv_cpu morv_kb startup <<<"$best_morv"

report() { # name wall bytes cpu kb
    printf '%-9s %6.2f parts/s %8.1f MB/s  CPU %5.2f s  peak %6.1f MB  (%d parts in %.2f s)\n' \
        "$1" "$(echo "$parts / $2" | bc -l)" "$(echo "$3 / $2 / 1000000" | bc -l)" "$4" \
        "$(echo "$5 / 1024" | bc -l)" "$parts" "$2"
}
echo "$parts parts of $segment_size bytes from the channel simulator on loopback (best of $runs runs)"
report curl "$curl_wall" "$curl_bytes" "$curl_cpu" "$curl_kb"
report Morv.exe "$morv_wall" "$morv_bytes" "$morv_cpu" "$morv_kb"
printf 'Morv.exe start-up before the catch-up (window, probe, clearing, playlist): %.2f s\n' "$startup"
printf 'throughput Morv.exe / curl: %.2f (goal: at least 0.9); peak memory goal: under 40 MB\n' \
    "$(echo "$curl_wall / $morv_wall" | bc -l)"
