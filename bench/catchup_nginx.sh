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

need=()
command -v nginx >/dev/null || need+=(nginx-light)
command -v curl >/dev/null || need+=(curl)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v streamlink >/dev/null || need+=(streamlink)
[[ -x /usr/bin/time ]] || need+=(time)
command -v bc >/dev/null || need+=(bc)
if ((${#need[@]})); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
cmake --build "$build" --target grabber_Morv >/dev/null

work=$(mktemp -d)
nginx_pid=""
morv_pid=""
rec_pid=""
cleanup() {
    [[ -n $rec_pid ]] && kill "$rec_pid" 2>/dev/null
    [[ -n $morv_pid ]] && kill "$morv_pid" 2>/dev/null
    [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM
chmod 755 "$work" # nginx's worker may run as another user

# The segments: 10 s of 720p test video at about 4.8 Mbit/s with a key frame
# every 2 s, looped and cut by the HLS muxer into 121 pieces of 2 s.
stream_path=morv/live/hls-de/channel-hd/stream
mkdir -p "$work/www/$stream_path" "$work/media"
echo "making the segments ..."
ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t" -t 10 \
    -c:v libx264 -preset ultrafast -g 50 -keyint_min 50 -sc_threshold 0 \
    -b:v 4800k -minrate 4800k -maxrate 4800k -bufsize 2400k -x264-params nal-hrd=cbr \
    -f mpegts "$work/media/clip.ts"
ffmpeg -v error -stream_loop 25 -i "$work/media/clip.ts" -c copy -f hls -hls_time 2 \
    -hls_list_size 0 -hls_segment_filename "$work/media/seg%03d.ts" "$work/media/cut.m3u8"
first=141235000
for i in $(seq 0 "$parts"); do
    mv "$work/media/$(printf 'seg%03d.ts' "$i")" \
        "$work/www/$stream_path/segment$((first + i))_2692_av-p.ts"
done
echo ok >"$work/www/probe.txt"

# A free loopback port for nginx (the first one that accepts).
nginx_conf() {
    cat <<EOF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 100000;
    types { video/mp2t ts; application/vnd.apple.mpegurl m3u8; text/plain txt; }
    client_body_temp_path $work/nginx/tmp;
    proxy_temp_path $work/nginx/tmp;
    fastcgi_temp_path $work/nginx/tmp;
    uwsgi_temp_path $work/nginx/tmp;
    scgi_temp_path $work/nginx/tmp;
    server {
        listen 127.0.0.1:$1;
        root $work/www;
    }
}
EOF
}
mkdir -p "$work/nginx/tmp"
port=""
for _ in $(seq 1 20); do
    candidate=$((20000 + RANDOM % 40000))
    nginx_conf "$candidate" >"$work/nginx/nginx.conf"
    "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
        2>>"$work/nginx/start.log" &
    nginx_pid=$!
    for _ in $(seq 1 50); do
        curl -sf "http://127.0.0.1:$candidate/probe.txt" >/dev/null 2>&1 && break
        kill -0 "$nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    if curl -sf "http://127.0.0.1:$candidate/probe.txt" >/dev/null 2>&1; then
        port=$candidate
        break
    fi
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
done
[[ -n $port ]] || { cat "$work/nginx/start.log" >&2; exit 1; }
base="http://127.0.0.1:$port/$stream_path/"

# Morv's playlist: its line 7 names segment 0, and the recorder stores the
# segments after it. The others get a finished playlist of the same 120.
{
    printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:%d\n#EXT-X-PROGRAM-DATE-TIME:2026-12-15T06:00:00.000Z\n' "$first"
    for i in $(seq 0 "$parts"); do
        printf '#EXTINF:2.000,\n%ssegment%d_2692_av-p.ts?sd=10&rebase=on\n' "$base" $((first + i))
    done
} >"$work/www/$stream_path/index_2692_av-p.m3u8"
{
    printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:%d\n#EXT-X-PLAYLIST-TYPE:VOD\n' $((first + 1))
    for i in $(seq 1 "$parts"); do
        printf '#EXTINF:2.000,\n%ssegment%d_2692_av-p.ts?sd=10&rebase=on\n' "$base" $((first + i))
    done
    printf '#EXT-X-ENDLIST\n'
} >"$work/www/$stream_path/vod.m3u8"
mkdir -p "$work/curl"
grep -v '^#' "$work/www/$stream_path/vod.m3u8" |
    awk -v d="$work/curl" '{ printf "url = \"%s\"\noutput = \"%s/%04d.ts\"\n", $0, d, NR }' \
        >"$work/curl.cfg"
total_bytes=$(cat "$work/www/$stream_path"/segment*.ts | wc -c)
total_bytes=$((total_bytes - $(wc -c <"$work/www/$stream_path/segment${first}_2692_av-p.ts")))

# The recorder runs from its own folder, as a planned job starts it. mkvmerge
# is a stand-in that does nothing (the Matroska step is no part of a catch-up);
# without Status.exe in the folder the monitor is not started.
mkdir -p "$work/morv"
cp "$build/suite/Morv.exe" "$build/suite/MergeMorv.cmd" "$build/suite/Ordner löschenMorv.cmd" \
    "$work/morv/"
printf '#!/bin/sh\nexit 0\n' >"$work/morv/mkvmerge.exe"
chmod +x "$work/morv/mkvmerge.exe"
printf '[Morv]\nStreamBase=%s\n[Allgemein]\nProbeUrl=http://127.0.0.1:%d/probe.txt\n' \
    "$base" "$port" >"$work/morv/Einstellungen.ini"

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
# last part; the catch-up from the moment its playlist is stored. The waiting
# loop forks nothing, so it takes no CPU from the recorder.
run_morv() {
    local dir=$work/morv start catchup="" end now content
    rm -rf "$dir/Stat.ini" "$dir/LinklistMorv.m3u8" "$dir/AusgabeMorv.ts" "$dir/EinzelteileMorv"
    exec {tick}<> <(:)
    start=$EPOCHREALTIME
    (cd "$dir" && exec ${MORV_WRAPPER:-} ./Morv.exe $((parts / 6)) 5 >"$dir/morv.out" 2>&1) &
    morv_pid=$!
    # Under a wrapper the recorder is the wrapper's child; it is measured and
    # ended itself (a tracer that is ended would leave it running).
    rec_pid=$morv_pid
    if [[ -n ${MORV_WRAPPER:-} ]]; then
        rec_pid=""
        for _ in $(seq 1 500); do
            rec_pid=$(pgrep -P "$morv_pid" | head -n 1) && [[ -n $rec_pid ]] && break
            read -r -t 0.01 -u "$tick" || true
        done
        [[ -n $rec_pid ]] || { echo "no recorder under $MORV_WRAPPER" >&2; exit 1; }
    fi
    for _ in $(seq 1 30000); do
        now=$EPOCHREALTIME
        [[ -z $catchup && -f $dir/LinklistMorv.m3u8 ]] && catchup=$now
        content=""
        [[ -f $dir/Stat.ini ]] && read -r -d '' content <"$dir/Stat.ini" || true
        if [[ $content == *"Datei=$parts"$'\r'* ]]; then end=$now; break; fi
        kill -0 "$morv_pid" 2>/dev/null || { cat "$dir/morv.out" >&2; exit 1; }
        read -r -t 0.002 -u "$tick" || true
    done
    exec {tick}<&-
    [[ -n ${end:-} ]] || { echo "Morv.exe did not finish" >&2; exit 1; }
    local stat cpu kb bytes
    read -r -a stat <"/proc/$rec_pid/stat"
    cpu=$(echo "(${stat[13]} + ${stat[14]}) / $(getconf CLK_TCK)" | bc -l)
    kb=$(awk '/VmHWM/ { print $2 }' "/proc/$rec_pid/status")
    # The merge runs next; the next run must not clear the parts under it.
    for _ in $(seq 1 300); do [[ -f $dir/AusgabeMorv.ts ]] && break; sleep 0.05; done
    kill "$rec_pid" 2>/dev/null
    wait "$morv_pid" 2>/dev/null || true
    morv_pid="" rec_pid=""
    bytes=$(cat "$dir/EinzelteileMorv"/*.ts | wc -c)
    [[ $bytes -eq $total_bytes ]] || { echo "Morv.exe: $bytes bytes, $total_bytes expected" >&2; exit 1; }
    echo "Morv.exe $(echo "$end - $start" | bc -l) $(echo "$end - $catchup" | bc -l) $cpu $kb" \
        >>"$results"
}

echo "$parts segments, $((total_bytes / 1000000)) MB, nginx on 127.0.0.1:$port, $runs alternating runs"
for r in $(seq 1 "$runs"); do
    run_curl
    run_morv
    run_ffmpeg
    run_streamlink
    echo "run $r done"
done

median() { # name column
    awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$results" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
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
printf 'Morv.exe catch-up vs curl: %.2f (fetch), %.2f (whole); goal at least 0.9. Peak memory goal: under 40 MB. Cores: %d\n' \
    "$(echo "$curl_wall / $(median Morv.exe 3)" | bc -l)" \
    "$(echo "$curl_wall / $(median Morv.exe 2)" | bc -l)" "$(nproc)"
