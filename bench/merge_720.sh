#!/usr/bin/env bash
# From the last part stored to a complete Matroska file, for a 720-part
# recording (two hours of Morv): the recorder runs its merge script and then
# mkvmerge with its own parameters. Compared with mkvmerge alone on the
# joined file; alternating runs, medians and the ratio printed, for the
# channel's first recording and for a later one.
# Usage: bench/merge_720.sh [build folder] [runs]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-"$here/build"}" && pwd)
runs=${2:-7}
parts=720

command -v mkvmerge >/dev/null && command -v ffmpeg >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mkvtoolnix ffmpeg >/dev/null
[[ -x /usr/bin/time ]] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$build/suite/MergeMorv.cmd" "$work/"

# 720 parts of 2 s (H.264 video as track 0, AAC audio as track 1) with
# continuous timestamps, about 1.2 MB each, as the recorder stores them.
echo "making $parts parts ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 10 \
    -c:v libx264 -preset ultrafast -g 50 -keyint_min 50 -sc_threshold 0 \
    -b:v 4800k -minrate 4800k -maxrate 4800k -bufsize 2400k -x264-params nal-hrd=cbr \
    -c:a aac -b:a 128k -f mpegts "$work/clip.ts"
mkdir -p "$work/EinzelteileMorv"
ffmpeg -v error -stream_loop $((parts / 5)) -i "$work/clip.ts" -c copy -map 0 -f segment \
    -segment_time 2 -segment_format mpegts -segment_start_number 1 -reset_timestamps 0 \
    "$work/EinzelteileMorv/%04d.ts"
# The muxer may cut one piece more at the end of the loop.
for extra in "$work/EinzelteileMorv"/*.ts; do
    n=$(basename "$extra" .ts)
    ((10#$n > parts)) && rm -f "$extra"
done
[[ $(ls "$work/EinzelteileMorv" | wc -l) -eq $parts ]] || { echo "not $parts parts" >&2; exit 1; }
bytes=$(cat "$work/EinzelteileMorv"/*.ts | wc -c)

# The recorder's mkvmerge parameters.
mkv=(mkvmerge -q -o AusgabeMorv.mkv --forced-track 0:no --forced-track 1:no -a 1 -d 0 -S -T
    --no-global-tags --no-chapters "(" AusgabeMorv.ts ")" --track-order 0:0,0:1)

results=$work/results
: >"$results"
# Every step starts as at the end of a real recording, whose parts were
# stored over hours: nothing is left to write back. The channel's first
# recording finds no joined or Matroska file; a later one finds those of the
# recording before, which the join and mkvmerge replace.
timed() { # scenario name command...
    local scenario=$1 name=$2
    shift 2
    if [[ $scenario == first ]]; then
        rm -f "$work/AusgabeMorv.mkv"
        [[ $name == mkvmerge ]] || rm -f "$work/AusgabeMorv.ts"
    fi
    sync
    (cd "$work" && /usr/bin/time -f "%e" -o "$work/time.out" "$@" >/dev/null)
    echo "$scenario $name $(cat "$work/time.out")" >>"$results"
}
# Round 0 warms up the caches and is not counted.
for r in $(seq 0 "$runs"); do
    for scenario in first later; do
        timed "$scenario" recorder sh -c 'sh ./MergeMorv.cmd && exec "$@"' sh "${mkv[@]}"
        timed "$scenario" join sh ./MergeMorv.cmd
        timed "$scenario" mkvmerge "${mkv[@]}"
    done
    ((r > 0)) || : >"$results"
    echo "run $r done"
done
[[ $(wc -c <"$work/AusgabeMorv.ts") -eq $bytes ]] || { echo "joined file incomplete" >&2; exit 1; }
mkvmerge -i "$work/AusgabeMorv.mkv" | head -3

median() { # scenario name
    awk -v s="$1" -v n="$2" '$1 == s && $2 == n { print $3 }' "$results" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
printf '\n%d parts, %d MB, medians of %d runs, %d cores\n' "$parts" $((bytes / 1000000)) "$runs" "$(nproc)"
printf '%-34s %8s %8s\n' "" "first" "later"
row() { # label name
    printf '%-34s %6.2f s %6.2f s\n' "$1" "$(median first "$2")" "$(median later "$2")"
}
runs_of() { # scenario name: every run's figure, in order
    awk -v s="$1" -v n="$2" '$1 == s && $2 == n { printf " %s", $3 }' "$results"
}
row "join (MergeMorv.cmd) alone" join
row "last part to Matroska" recorder
row "mkvmerge alone on the joined file" mkvmerge
ratio() { echo "$(median "$1" recorder) / $(median "$1" mkvmerge)" | bc -l; }
printf '%-34s %8.2f %8.2f   (goal: at most 1.2)\n' "ratio" "$(ratio first)" "$(ratio later)"
printf '\nevery run (s):\n'
for scenario in first later; do
    for name in recorder join mkvmerge; do
        printf '  %-6s %-9s%s\n' "$scenario" "$name" "$(runs_of "$scenario" "$name")"
    done
done
