#!/usr/bin/env bash
# Catch-up speed against a server no one on this team wrote: nginx serves 120
# segments of about 1.2 MB (cut by ffmpeg's HLS muxer) on a free loopback port,
# and Morv.exe, curl (one process, one reused connection), ffmpeg -c copy and
# streamlink fetch the same 120 segments. Five alternating runs; the medians
# and the ratio to curl are printed.
# Usage: bench/catchup_nginx.sh [build folder] [runs]
# MORV_WRAPPER="strace -c -o /tmp/morv.strace" (or perf record ...) runs
# Morv.exe under that command, to see where its time goes.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
runs=${2:-5}
parts=120

# shellcheck source=bench/nginx_hls.sh
source "$here/bench/nginx_hls.sh"
hls_install
cmake --build "$build" --target grabber_Morv channel_facts >/dev/null
hls_morv_facts "$build"
hls_begin

hls_make_segments
hls_start_nginx
port=$hls_port
base="http://127.0.0.1:$port/$hls_stream_path/"
hls_write_morv_playlist "$base" index_2692_av-p.m3u8
hls_write_vod_playlist
hls_write_curl_config "$base"
total_bytes=$hls_total_bytes
hls_install_morv "$work/morv" "$build/suite" "$base" "http://127.0.0.1:$port/probe.txt"

results="$work/results"
: >"$results"

# The wall time is taken to the microsecond, as for Morv.exe: /usr/bin/time
# gives it in hundredths, a step of 8 % on curl's 0.13 s.
timed() { # name command...: whole process under /usr/bin/time
    local name=$1 start end
    shift
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S %M" -o "$work/time.out" "$@" >/dev/null 2>"$work/$name.err" ||
        { cat "$work/$name.err" >&2; exit 1; }
    end=$EPOCHREALTIME
    local wall user sys kb
    wall=$(echo "$end - $start" | bc -l)
    read -r user sys kb <"$work/time.out"
    echo "$name $wall $wall $(echo "$user + $sys" | bc -l) $kb" >>"$results"
}

run_curl() {
    rm -f "$work/curl"/*.ts
    timed curl curl -s -K "$work/curl.cfg"
    [[ $(cat "$work/curl"/*.ts | wc -c) -eq $total_bytes ]] || { echo "curl: bytes differ" >&2; exit 1; }
}

run_ffmpeg() {
    timed ffmpeg ffmpeg -v error -y -i "${base}vod.m3u8" -c copy -f mpegts "$work/ffmpeg.ts"
}

run_streamlink() {
    timed streamlink streamlink --force -o "$work/streamlink.ts" "hls://${base}vod.m3u8" best
}

# Morv.exe: the whole process runs from its start until Stat.ini records the
# last part; the catch-up from the moment its playlist is stored. Under a
# wrapper the recorder is the wrapper's child; it is measured and ended itself
# (a tracer that is ended would leave it running).
child_of() { pgrep -P "$1" | head -n 1; }
run_morv() {
    if [[ -n ${MORV_WRAPPER:-} ]]; then
        # shellcheck disable=SC2086 # the wrapper is a command line
        REC_PID_OF=child_of hls_run_morv "$work/morv" $MORV_WRAPPER
    else
        hls_run_morv "$work/morv"
    fi
    echo "Morv.exe $hls_whole $hls_fetch $hls_cpu $hls_kb" >>"$results"
}

echo "$parts segments, $((total_bytes / 1000000)) MB, nginx on 127.0.0.1:$port, $runs alternating runs"
for r in $(seq 1 "$runs"); do
    run_curl
    run_morv
    run_ffmpeg
    run_streamlink
    echo "run $r done"
done

median() { hls_median "$results" "$@"; }
curl_wall=$(median curl 2)
printf '\n%-11s %9s %9s %9s %8s %9s %13s\n' program "whole s" "fetch s" "MB/s" "CPU s" "peak MB" "vs curl"
for name in curl Morv.exe ffmpeg streamlink; do
    whole=$(median "$name" 2)
    fetch=$(median "$name" 3)
    printf '%-11s %9.3f %9.3f %9.1f %8.2f %9.1f %13.2f\n' "$name" "$whole" "$fetch" \
        "$(echo "$total_bytes / $fetch / 1000000" | bc -l)" "$(median "$name" 4)" \
        "$(echo "$(median "$name" 5) / 1024" | bc -l)" "$(echo "$curl_wall / $whole" | bc -l)"
done
printf '\n"whole": process start to the last segment stored (medians); "fetch": the same for\n'
printf 'the others, and for Morv.exe from its playlist stored to its last part recorded.\n'
printf 'Morv.exe catch-up vs curl: %.2f (fetch), %.2f (whole); goal at least 0.9. Peak memory goal: under 64 MB with the default in flight. Cores: %d\n' \
    "$(echo "$curl_wall / $(median Morv.exe 3)" | bc -l)" \
    "$(echo "$curl_wall / $(median Morv.exe 2)" | bc -l)" "$(nproc)"
