#!/usr/bin/env bash
# What the status monitor costs on a machine with 300 processes: six stand-in
# recorders and 294 other idle stand-ins (all started here and ended by pid),
# all twelve sections in Stat.ini. Prints the cost of one poll, the CPU the
# real Status.exe uses in 30 s of polling, and the CPU of a real Morv.exe
# paused in its countdown.
# Usage: bench/status_poll.sh [build folder] [polls]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-"$here/build"}" && pwd)
polls=${2:-2000}
standins=300
window=30

cmake --build "$build" --target status_poll_bench status_monitor grabber_Morv channel_sim channel_facts \
    >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The scheduler's own count for every thread (to the nanosecond): user and
# system time in /proc/PID/stat come in clock ticks, too coarse for a
# program that wakes for well under a millisecond five times a second.
cpu_seconds() { # pid: CPU time of its threads so far
    cat "/proc/$1/task"/*/schedstat | awk '{ ns += $1 } END { printf "%.4f", ns / 1e9 }'
}

# The channels' tags, from the channel table.
mapfile -t tags < <("$build/channels/channel_facts" | cut -d' ' -f1)

# Stand-ins: sleep under the recorders' executable names, and plain sleeps.
mkdir -p "$work/standins"
for tag in "${tags[@]}"; do
    cp /bin/sleep "$work/standins/$tag.exe"
    "$work/standins/$tag.exe" 600 &
    pids+=($!)
done
for _ in $(seq $((${#tags[@]} + 1)) "$standins"); do
    sleep 600 &
    pids+=($!)
done

mkdir -p "$work/EinzelteileMorv"
head -c 1234567 /dev/zero >"$work/EinzelteileMorv/0123.ts"
{
    for tag in "${tags[@]}"; do
        printf '[Stats%s]\r\nvon=720\r\nDatei=123\r\nURL=http://127.0.0.1:8470/%s/seg_0123.ts\r\nDateiname=Einzelteile%s/0123.ts\r\n' \
            "$tag" "$tag" "$tag"
        printf '[Info%s]\r\nShowButton=0\r\n' "$tag"
    done
} >"$work/Stat.ini"

echo "== poll cost ($polls polls, real /proc, $standins stand-ins started here, $(ls -d /proc/[0-9]* | wc -l) processes in all)"
(cd "$work" && "$build/status/status_poll_bench" "$work" "$polls")

echo "== Status.exe, offscreen, polling six channels for $window s"
cp "$build/suite/Status.exe" "$work/Status.exe"
(cd "$work" && QT_QPA_PLATFORM=offscreen exec ./Status.exe >/dev/null 2>&1) &
monitor=$!
pids+=("$monitor")
sleep 3 # start-up is not counted
before=$(cpu_seconds "$monitor")
sleep "$window"
after=$(cpu_seconds "$monitor")
awk -v a="$before" -v b="$after" -v w="$window" \
    'BEGIN { printf "Status.exe CPU in %d s: %.3f s = %.2f %% of one core (goal: under 0.5 %%)\n", w, b - a, (b - a) / w * 100 }'
grep -E 'VmHWM' "/proc/$monitor/status"
kill "$monitor"

echo "== Morv.exe paused in its countdown"
mkdir -p "$work/rec"
cp "$build/suite/Morv.exe" "$build/suite/channel_sim" "$build/suite/Ordner löschenMorv.cmd" \
    "$build/suite/MergeMorv.cmd" "$work/rec/"
"$work/rec/channel_sim" --port 0 --window 20 --write-settings "$work/rec/Einstellungen.ini" \
    >"$work/rec/sim.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do grep -q "listening on" "$work/rec/sim.out" && break; sleep 0.1; done
printf '[Morv]\r\nPauseSeconds=600\r\n' >>"$work/rec/Einstellungen.ini"
(cd "$work/rec" && QT_QPA_PLATFORM=offscreen exec ./Morv.exe 60 0 >/dev/null 2>&1) &
recorder=$!
pids+=("$recorder")
# It catches up with the short window, then pauses at the live edge.
for _ in $(seq 1 100); do
    grep -q '^Datei=' "$work/rec/Stat.ini" 2>/dev/null && break
    sleep 0.1
done
sleep 3
before=$(cpu_seconds "$recorder")
sleep "$window"
after=$(cpu_seconds "$recorder")
awk -v a="$before" -v b="$after" -v w="$window" \
    'BEGIN { printf "paused Morv.exe CPU in %d s: %.4f s = %.3f %% of one core (its one-second countdown)\n", w, b - a, (b - a) / w * 100 }'
echo "cores: $(nproc)"
