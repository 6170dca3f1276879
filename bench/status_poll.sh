#!/bin/sh
# Cost of the status monitor's poll with six running recorders and all twelve
# sections in Stat.ini, and the peak memory of the real Status.exe.
# Usage: bench/status_poll.sh [build folder] [polls]
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
polls=${2:-2000}

cmake --build "$build" --target status_poll_bench status_monitor >/dev/null

work=$(mktemp -d)
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for pid in $pids; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Six stand-in recorders: sleep under the grabbers' executable names.
for tag in Morv Hesk Pell Tobu Yorn Quil; do
    cp /bin/sleep "$work/$tag.exe"
    "$work/$tag.exe" 120 &
    pids="$pids $!"
done

mkdir -p "$work/EinzelteileMorv"
head -c 1234567 /dev/zero >"$work/EinzelteileMorv/0123.ts"
{
    for tag in Morv Hesk Pell Tobu Yorn Quil; do
        printf '[Stats%s]\r\nvon=720\r\nDatei=123\r\nURL=http://127.0.0.1:8470/%s/seg_0123.ts\r\nDateiname=Einzelteile%s/0123.ts\r\n' \
            "$tag" "$tag" "$tag"
        printf '[Info%s]\r\nShowButton=0\r\n' "$tag"
    done
} >"$work/Stat.ini"

echo "== poll cost ($polls polls, real /proc process list)"
(cd "$work" && "$build/status/status_poll_bench" "$work" "$polls")

echo "== Status.exe, offscreen, 10 s"
cp "$build/suite/Status.exe" "$work/Status.exe"
(cd "$work" && QT_QPA_PLATFORM=offscreen exec ./Status.exe) &
monitor=$!
pids="$pids $monitor"
sleep 10
cpu_ticks=$(awk '{print $14 + $15}' "/proc/$monitor/stat")
hz=$(getconf CLK_TCK)
grep -E 'VmHWM|VmRSS' "/proc/$monitor/status"
awk -v t="$cpu_ticks" -v hz="$hz" 'BEGIN { printf "CPU used in 10 s: %.2f s (%.1f %% of one core, start-up included)\n", t / hz, t / hz / 10 * 100 }'
