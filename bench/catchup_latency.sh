#!/usr/bin/env bash
# Catch-up over a long line: nginx serves 120 segments of about 1.2 MB (cut by
# ffmpeg's HLS muxer) on loopback, and a delaying proxy (bench/delay_proxy.py)
# between it and the clients makes a line of 0, 50 and 100 ms round-trip time,
# and one of 100 ms shared at 100 Mbit/s. Morv.exe with 1, 2, 4, 8 and 12 segments
# in flight fetches the same segments as curl (one at a time, and
# --parallel-max 10), streamlink (1, 4 and 10 segment threads), ffmpeg -c copy
# and yt-dlp --concurrent-fragments 4; the Windows Morv.exe runs under Wine
# when the cross build is there. Over HTTPS (a certificate made for the run,
# trusted through curl's --cacert and Morv.exe's CertificateFile) Morv.exe and
# curl fetch them again at 50 and 100 ms from a server block with HTTP/2 and
# from one with HTTP/1.1 alone. The recorder's probe file comes through a second
# proxy, as from another host; connections are counted at the stream's. Medians
# of the runs (alternating) are printed, with each client's speed against curl's.
# Usage: bench/catchup_latency.sh [build folder] [runs] [Windows build folder]
# CATCHUP_LINES="NAME ..." runs only those lines (e.g. "h2-50ms h1-50ms").
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
runs=${2:-3}
wbuild=${3:-"$here/build-windows"}
parts=120
# CATCHUP_PARALLEL="K ..." sets the numbers of segments in flight Morv.exe is run with.
read -r -a morv_parallel <<<"${CATCHUP_PARALLEL:-1 2 4 8 12}"

# shellcheck source=bench/nginx_hls.sh
source "$here/bench/nginx_hls.sh"
hls_install yt-dlp yt-dlp python3 python3 openssl openssl
nice cmake --build "$build" --target grabber_Morv channel_facts >/dev/null
hls_morv_facts "$build"

hls_begin
hls_tls_cert=$work/tls/server.pem hls_tls_key=$work/tls/server.key
mkdir -p "$work/tls"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$hls_tls_key" -out "$hls_tls_cert" 2>/dev/null
proxy_pid=""
probe_proxy_pid=""
xvfb_pid=""
wine_prefix="$work/wineprefix"
hls_end_more() {
    [[ -d $wine_prefix ]] && WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
    [[ -n $proxy_pid ]] && kill "$proxy_pid" 2>/dev/null || true
    [[ -n $probe_proxy_pid ]] && kill "$probe_proxy_pid" 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
}

hls_make_segments
hls_start_nginx
hls_write_vod_playlist

wine_morv=""
if [[ -x $wbuild/suite/Morv.exe || -f $wbuild/suite/Morv.exe ]] && command -v wine >/dev/null; then
    wine_morv=$work/wine-morv
    echo "preparing a Wine prefix ..."
    WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        wineboot --init >/dev/null 2>&1 || true
    # One X server for all Wine runs, ended with the benchmark: one per run
    # (xvfb-run) outlived the recorder it served.
    wine_display=${DISPLAY:-}
    if [[ -z $wine_display ]]; then
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/xvfb.display" \
            >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do [[ -s $work/xvfb.display ]] && break; sleep 0.1; done
        wine_display=":$(cat "$work/xvfb.display")"
    fi
fi

# A delaying proxy to nginx's PORT whose files are named NAME; sets
# launched_pid and launched_port.
launch_proxy() { # name rtt_ms rate_mbit port
    rm -f "$work/$1.out" "$work/$1.stats"
    python3 "$here/bench/delay_proxy.py" --target "127.0.0.1:$4" --rtt-ms "$2" \
        --rate-mbit "$3" --stats "$work/$1.stats" >"$work/$1.out" 2>&1 &
    launched_pid=$!
    for _ in $(seq 1 100); do grep -q listening "$work/$1.out" 2>/dev/null && break; sleep 0.05; done
    launched_port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/$1.out")
    [[ -n $launched_port ]] || { cat "$work/$1.out" >&2; exit 1; }
}
# The proxies for one line: the stream's (proxy_port), and the probe's
# (probe_port), as a public file host another server at the same distance,
# whose connections are not counted with the stream's.
start_proxy() { # rtt_ms rate_mbit port
    launch_proxy proxy "$@"
    proxy_pid=$launched_pid proxy_port=$launched_port
    launch_proxy probe-proxy "$@"
    probe_proxy_pid=$launched_pid probe_port=$launched_port
}
stop_proxy() {
    kill "$proxy_pid" "$probe_proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" "$probe_proxy_pid" 2>/dev/null || true
    proxy_pid="" probe_proxy_pid=""
}
# The proxy's count since the last call: "<connections opened> <most at once>".
proxy_count() {
    rm -f "$work/proxy.stats"
    kill -USR1 "$proxy_pid"
    for _ in $(seq 1 200); do [[ -f $work/proxy.stats ]] && break; sleep 0.01; done
    cat "$work/proxy.stats"
}

results="$work/results"
: >"$results"

# The wall time is taken to the microsecond; CPU and peak memory by /usr/bin/time.
timed() { # name command...
    local name=$1 start end user sys kb
    shift
    proxy_count >/dev/null
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S %M" -o "$work/time.out" "$@" >/dev/null 2>"$work/client.err" ||
        { echo "$name failed:" >&2; cat "$work/client.err" >&2; exit 1; }
    end=$EPOCHREALTIME
    read -r user sys kb <"$work/time.out"
    local wall
    wall=$(echo "$end - $start" | bc -l)
    echo "$line $name $wall $wall $(echo "$user + $sys" | bc -l) $kb $(proxy_count)" >>"$results"
}
check_bytes() { # name files...
    local name=$1 bytes
    shift
    bytes=$(cat "$@" | wc -c)
    # A remuxing client writes its own packets; the copying ones the bytes served.
    [[ $bytes -ge $((hls_total_bytes * 9 / 10)) ]] ||
        { echo "$name: $bytes bytes, about $hls_total_bytes expected" >&2; exit 1; }
}

run_curl() { # name options...
    local name=$1
    shift
    rm -f "$work/curl"/*.ts
    timed "$name" curl -s "${curl_tls[@]}" "$@" -K "$work/curl.cfg"
    check_bytes "$name" "$work/curl"/*.ts
}
run_streamlink() { # threads
    rm -f "$work/out.ts"
    timed "streamlink-$1" streamlink --stream-segment-threads "$1" --force -o "$work/out.ts" \
        "hls://${base}vod.m3u8" best
    check_bytes "streamlink-$1" "$work/out.ts"
}
run_ffmpeg() {
    timed ffmpeg ffmpeg -v error -y -i "${base}vod.m3u8" -c copy -f mpegts "$work/out.ts"
    check_bytes ffmpeg "$work/out.ts"
}
run_ytdlp() {
    rm -f "$work/out.ts" "$work/out.ts.part"
    timed yt-dlp yt-dlp -q --no-part --concurrent-fragments 4 --downloader m3u8:native \
        -o "$work/out.ts" "${base}vod.m3u8"
    check_bytes yt-dlp "$work/out.ts"
}
run_morv() { # parallel
    proxy_count >/dev/null
    hls_run_morv "$work/morv-$1"
    echo "$line Morv.exe-$1 $hls_whole $hls_fetch $hls_cpu $hls_kb $(proxy_count)" >>"$results"
}
run_wine_morv() {
    proxy_count >/dev/null
    hls_cpu=0 hls_kb=0
    DISPLAY=$wine_display WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEARCH=win64 \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" hls_run_morv "$wine_morv" wine
    WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
    echo "$line wine-Morv.exe $hls_whole $hls_fetch 0 0 $(proxy_count)" >>"$results"
}

# CATCHUP_ONLY="NAME ..." runs only the clients whose names begin with one of
# the NAMEs; over HTTPS only curl and Morv.exe run.
want() {
    [[ $scheme == http || $1 == curl* || $1 == Morv.exe* ]] || return 1
    [[ -z ${CATCHUP_ONLY:-} ]] && return 0
    local prefix
    for prefix in $CATCHUP_ONLY; do [[ $1 == "$prefix"* ]] && return 0; done
    return 1
}

# Each line: name, round-trip time in ms, rate in Mbit/s (0: no cap), and the
# server: http, h2 (HTTPS with HTTP/2) or h1 (HTTPS with HTTP/1.1 alone).
lines=("0ms 0 0 http" "50ms 50 0 http" "100ms 100 0 http" "100ms-100Mbit 100 100 http"
    "h2-50ms 50 0 h2" "h2-100ms 100 0 h2" "h1-50ms 50 0 h1" "h1-100ms 100 0 h1")
if [[ -n ${CATCHUP_LINES:-} ]]; then
    chosen=()
    for setup in "${lines[@]}"; do
        [[ " $CATCHUP_LINES " == *" ${setup%% *} "* ]] && chosen+=("$setup")
    done
    lines=("${chosen[@]}")
fi
echo "$parts segments, $((hls_total_bytes / 1000000)) MB, nginx on 127.0.0.1:$hls_port, $runs runs, $(nproc) cores"
for setup in "${lines[@]}"; do
    read -r line rtt rate scheme <<<"$setup"
    case $scheme in
    http) port=$hls_port url=http curl_tls=() morv_tls="" ;;
    h2) port=$((hls_port + 1)) url=https curl_tls=(--http2) ;;
    h1) port=$((hls_port + 2)) url=https curl_tls=(--http1.1) ;;
    esac
    if [[ $url == https ]]; then
        curl_tls+=(--cacert "$hls_tls_cert")
        morv_tls="CertificateFile=$hls_tls_cert"
    fi
    start_proxy "$rtt" "$rate" "$port"
    base="$url://127.0.0.1:$proxy_port/$hls_stream_path/"
    probe="$url://127.0.0.1:$probe_port/probe.txt"
    hls_write_morv_playlist "$base" index_2692_av-p.m3u8
    hls_write_curl_config "$base"
    for k in "${morv_parallel[@]}"; do
        hls_install_morv "$work/morv-$k" "$build/suite" "$base" "$probe" \
            "ParallelDownloads=$k"$'\n'"$morv_tls"
    done
    if [[ -n $wine_morv && $scheme == http ]]; then
        rm -rf "$wine_morv"
        mkdir -p "$wine_morv"
        cp -r "$wbuild/suite/." "$wine_morv/"
        [[ -f $wbuild/wine-tools/mkvmerge.exe ]] && cp "$wbuild/wine-tools/mkvmerge.exe" "$wine_morv/"
        rm -f "$wine_morv/Status.exe"
        printf '[Morv]\r\nStreamBase=%s\r\n[Allgemein]\r\nProbeUrl=%s\r\n' "$base" "$probe" \
            >"$wine_morv/Einstellungen.ini"
    fi
    for r in $(seq 1 "$runs"); do
        want curl-1 && run_curl curl-1
        want curl-10 && run_curl curl-10 --parallel --parallel-max 10
        for k in "${morv_parallel[@]}"; do want "Morv.exe-$k" && run_morv "$k"; done
        for t in 1 4 10; do want "streamlink-$t" && run_streamlink "$t"; done
        want ffmpeg && run_ffmpeg
        want yt-dlp && run_ytdlp
        [[ -n $wine_morv ]] && want wine-Morv.exe && run_wine_morv
        echo "$line: run $r done"
    done
    stop_proxy
done

med() { # line name column
    awk -v l="$1" -v n="$2" -v c="$3" '$1 == l && $2 == n { print $c }' "$results" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
names=(curl-1 curl-10)
for k in "${morv_parallel[@]}"; do names+=("Morv.exe-$k"); done
names+=(streamlink-1 streamlink-4 streamlink-10 ffmpeg yt-dlp)
[[ -n $wine_morv ]] && names+=(wine-Morv.exe)
declare -A server_names=([http]=HTTP [h2]="HTTPS, HTTP/2" [h1]="HTTPS, HTTP/1.1")
for setup in "${lines[@]}"; do
    read -r line rtt rate scheme <<<"$setup"
    printf '\n%s (%s, round trip %s ms%s)\n' "$line" "${server_names[$scheme]}" "$rtt" \
        "$( ((rate)) && echo ", $rate Mbit/s shared")"
    printf '%-15s %8s %8s %8s %7s %8s %6s %5s %8s\n' client "whole s" "fetch s" "MB/s" "CPU s" \
        "peak MB" conns "most" "vs curl"
    curl_whole=$(med "$line" curl-10 3)
    for name in "${names[@]}"; do
        want "$name" || continue
        whole=$(med "$line" "$name" 3)
        fetch=$(med "$line" "$name" 4)
        printf '%-15s %8.2f %8.2f %8.1f %7.2f %8.1f %6d %5d %8.2f\n' "$name" "$whole" "$fetch" \
            "$(echo "$hls_total_bytes / $fetch / 1000000" | bc -l)" "$(med "$line" "$name" 5)" \
            "$(echo "$(med "$line" "$name" 6) / 1024" | bc -l)" "$(med "$line" "$name" 7)" \
            "$(med "$line" "$name" 8)" "$(echo "$curl_whole / $whole" | bc -l)"
    done
done
printf '\n"whole": process start to the last segment stored; "fetch": the same for the others,\n'
printf 'for Morv.exe from its playlist stored to its last part recorded (the catch-up).\n'
printf 'conns: connections opened at the proxy; most: the most open at once. Medians of %d.\n' "$runs"
printf 'vs curl: curl --parallel-max 10 "whole" divided by the client'"'"'s (over 1: faster than curl).\n' 
printf 'Line rate under the cap: %.1f MB/s. Cores: %d\n' 12.5 "$(nproc)"
