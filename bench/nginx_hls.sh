# Sourced by the catch-up benchmarks: segments cut by ffmpeg's HLS muxer,
# served by nginx on a free loopback port, and Morv.exe recording them.
# Needs $parts (segments to record); hls_begin makes $work, the scratch folder.

# Installs with apt-get what the benchmark lacks, given as pairs of a command
# and its Debian package, besides what every catch-up benchmark needs.
hls_install() { # [command package ...]
    local need=()
    set -- nginx nginx-light curl curl ffmpeg ffmpeg streamlink streamlink bc bc "$@"
    while (($#)); do
        command -v "$1" >/dev/null || need+=("$2")
        shift 2
    done
    [[ -x /usr/bin/time ]] || need+=(time)
    if ((${#need[@]})); then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
    fi
}

# Morv's default resolution index and parts per minute, from the channel
# table of BUILD (whose channel_facts must be built).
hls_morv_facts() { # build
    read -r _ morv_index morv_per_minute < <("$1/channels/channel_facts" Morv)
}

# Makes $work; on exit ends what the benchmark started (the recorder, nginx,
# and what a function hls_end_more ends) and removes $work.
hls_begin() {
    work=$(mktemp -d)
    hls_nginx_pid="" hls_morv_pid="" hls_rec_pid=""
    trap hls_end EXIT INT TERM
}
hls_end() {
    [[ -n $hls_rec_pid ]] && kill "$hls_rec_pid" 2>/dev/null
    [[ -n $hls_morv_pid ]] && kill "$hls_morv_pid" 2>/dev/null
    declare -F hls_end_more >/dev/null && hls_end_more
    [[ -n $hls_nginx_pid ]] && kill "$hls_nginx_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}

hls_stream_path=morv/live/hls-de/channel-hd/stream
hls_first=141235000

# 10 s of 720p test video at about 4.8 Mbit/s with a key frame every 2 s,
# looped and cut by the HLS muxer into $parts + 1 pieces of 2 s (1.2 MB each).
hls_make_segments() {
    local i
    mkdir -p "$work/www/$hls_stream_path" "$work/media"
    echo "making the segments ..."
    ffmpeg -v error -f lavfi -i "testsrc2=size=1280x720:rate=25,noise=alls=12:allf=t" -t 10 \
        -c:v libx264 -preset ultrafast -g 50 -keyint_min 50 -sc_threshold 0 \
        -b:v 4800k -minrate 4800k -maxrate 4800k -bufsize 2400k -x264-params nal-hrd=cbr \
        -f mpegts "$work/media/clip.ts"
    ffmpeg -v error -stream_loop $((parts / 5 + 1)) -i "$work/media/clip.ts" -c copy -f hls \
        -hls_time 2 -hls_list_size 0 -hls_segment_filename "$work/media/seg%03d.ts" \
        "$work/media/cut.m3u8"
    for i in $(seq 0 "$parts"); do
        mv "$work/media/$(printf 'seg%03d.ts' "$i")" \
            "$work/www/$hls_stream_path/segment$((hls_first + i))_2692_av-p.ts"
    done
    echo ok >"$work/www/probe.txt"
    # The bytes a recorder stores: every segment after the first.
    hls_total_bytes=$(cat "$work/www/$hls_stream_path"/segment*.ts | wc -c)
    hls_total_bytes=$((hls_total_bytes -
        $(wc -c <"$work/www/$hls_stream_path/segment${hls_first}_2692_av-p.ts")))
}

# With hls_tls_cert and hls_tls_key set (PEM files), nginx serves the same
# files over TLS too: HTTP/2 on port + 1, HTTP/1.1 alone on port + 2.
hls_nginx_tls_servers() { # port
    [[ -n ${hls_tls_cert:-} ]] || return 0
    local listen
    for listen in "$(($1 + 1)) ssl http2" "$(($1 + 2)) ssl"; do
        cat <<EOF
    server {
        listen 127.0.0.1:$listen;
        ssl_certificate $hls_tls_cert;
        ssl_certificate_key $hls_tls_key;
        root $work/www;
    }
EOF
    done
}

hls_nginx_conf() { # port
    cat <<EOF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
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
$(hls_nginx_tls_servers "$1")
}
EOF
}

# nginx on the first free loopback port that works; sets hls_port and hls_nginx_pid.
hls_start_nginx() {
    local nginx_bin candidate
    nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
    chmod 755 "$work" # nginx's worker may run as another user
    mkdir -p "$work/nginx/tmp"
    hls_port=""
    for _ in $(seq 1 20); do
        candidate=$((20000 + RANDOM % 40000)) # and the two after it for TLS
        hls_nginx_conf "$candidate" >"$work/nginx/nginx.conf"
        "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' \
            2>>"$work/nginx/start.log" &
        hls_nginx_pid=$!
        for _ in $(seq 1 50); do
            curl -sf "http://127.0.0.1:$candidate/probe.txt" >/dev/null 2>&1 && break
            kill -0 "$hls_nginx_pid" 2>/dev/null || break
            sleep 0.1
        done
        if curl -sf "http://127.0.0.1:$candidate/probe.txt" >/dev/null 2>&1; then
            hls_port=$candidate
            return 0
        fi
        kill "$hls_nginx_pid" 2>/dev/null || true
        wait "$hls_nginx_pid" 2>/dev/null || true
        hls_nginx_pid=""
    done
    cat "$work/nginx/start.log" >&2
    return 1
}

# Morv's playlist at BASE (its line 7 names segment 0; the recorder stores the
# ones after it) as FILE in the stream folder.
hls_write_morv_playlist() { # base file
    local i
    {
        printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:%d\n#EXT-X-PROGRAM-DATE-TIME:2026-12-15T06:00:00.000Z\n' "$hls_first"
        for i in $(seq 0 "$parts"); do
            printf '#EXTINF:2.000,\n%ssegment%d_2692_av-p.ts?sd=10&rebase=on\n' "$1" $((hls_first + i))
        done
    } >"$work/www/$hls_stream_path/$2"
}

# A finished playlist of the same segments with relative URLs, for the others.
hls_write_vod_playlist() {
    local i
    {
        printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:%d\n#EXT-X-PLAYLIST-TYPE:VOD\n' $((hls_first + 1))
        for i in $(seq 1 "$parts"); do
            printf '#EXTINF:2.000,\nsegment%d_2692_av-p.ts?sd=10&rebase=on\n' $((hls_first + i))
        done
        printf '#EXT-X-ENDLIST\n'
    } >"$work/www/$hls_stream_path/vod.m3u8"
}

# curl's config for the segments of vod.m3u8 at BASE into $work/curl/NNNN.ts.
hls_write_curl_config() { # base
    mkdir -p "$work/curl"
    grep -v '^#' "$work/www/$hls_stream_path/vod.m3u8" |
        awk -v d="$work/curl" -v b="$1" \
            '{ printf "url = \"%s%s\"\noutput = \"%s/%04d.ts\"\n", b, $0, d, NR }' >"$work/curl.cfg"
}

# A folder DIR from which EXE (Morv.exe of BUILD_SUITE) records from BASE. As a
# planned job starts it: mkvmerge is a stand-in that does nothing (the
# Matroska step is no part of a catch-up), and without Status.exe in the folder
# the monitor is not started. Extra lines go into Einstellungen.ini.
hls_install_morv() { # dir suite_folder base probe_url [ini lines]
    mkdir -p "$1"
    cp "$2/Morv.exe" "$2/MergeMorv.cmd" "$2/Ordner löschenMorv.cmd" "$1/"
    printf '#!/bin/sh\nexit 0\n' >"$1/mkvmerge.exe"
    chmod +x "$1/mkvmerge.exe"
    printf '[Morv]\nStreamBase=%s\n[Allgemein]\nProbeUrl=%s\n%s\n' "$3" "$4" "${5:-}" \
        >"$1/Einstellungen.ini"
}

# Runs the recorder in DIR (through RUNNER, e.g. a Wine wrapper, when given)
# until Stat.ini records part $parts; sets hls_whole (process start to the
# last part), hls_fetch (playlist stored to the last part), hls_cpu (s) and
# hls_kb (peak memory) of the process REC_PID_OF gives (the started one by
# default). The waiting loop forks nothing, so it takes no CPU from the recorder.
hls_run_morv() { # dir [runner...]
    local dir=$1 start catchup="" end="" now content stat
    shift
    rm -rf "$dir/Stat.ini" "$dir/LinklistMorv.m3u8" "$dir/AusgabeMorv.ts" "$dir/EinzelteileMorv"
    exec {tick}<> <(:)
    start=$EPOCHREALTIME
    (cd "$dir" && exec "$@" ./Morv.exe $((parts / morv_per_minute)) "$morv_index" >"$dir/morv.out" 2>&1) &
    hls_morv_pid=$!
    hls_rec_pid=$hls_morv_pid
    if [[ -n ${REC_PID_OF:-} ]]; then
        hls_rec_pid=""
        for _ in $(seq 1 500); do
            hls_rec_pid=$("$REC_PID_OF" "$hls_morv_pid") && [[ -n $hls_rec_pid ]] && break
            read -r -t 0.01 -u "$tick" || true
        done
        [[ -n $hls_rec_pid ]] || { echo "no recorder under $*" >&2; return 1; }
    fi
    for _ in $(seq 1 60000); do
        now=$EPOCHREALTIME
        [[ -z $catchup && -f $dir/LinklistMorv.m3u8 ]] && catchup=$now
        content=""
        [[ -f $dir/Stat.ini ]] && read -r -d '' content <"$dir/Stat.ini" || true
        if [[ $content == *"Datei=$parts"$'\r'* ]]; then end=$now; break; fi
        kill -0 "$hls_morv_pid" 2>/dev/null || { cat "$dir/morv.out" >&2; return 1; }
        read -r -t 0.002 -u "$tick" || true
    done
    exec {tick}<&-
    [[ -n $end ]] || { echo "Morv.exe did not finish" >&2; return 1; }
    if [[ -r /proc/$hls_rec_pid/stat ]]; then
        read -r -a stat <"/proc/$hls_rec_pid/stat"
        hls_cpu=$(echo "(${stat[13]} + ${stat[14]}) / $(getconf CLK_TCK)" | bc -l)
        hls_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$hls_rec_pid/status")
    fi
    # The merge runs next; the next run must not clear the parts under it.
    for _ in $(seq 1 300); do [[ -f $dir/AusgabeMorv.ts ]] && break; sleep 0.05; done
    kill "$hls_rec_pid" 2>/dev/null
    wait "$hls_morv_pid" 2>/dev/null || true
    hls_morv_pid="" hls_rec_pid=""
    local bytes
    bytes=$(cat "$dir/EinzelteileMorv"/*.ts | wc -c)
    [[ $bytes -eq $hls_total_bytes ]] ||
        { echo "Morv.exe: $bytes bytes, $hls_total_bytes expected" >&2; return 1; }
    hls_whole=$(echo "$end - $start" | bc -l)
    hls_fetch=$(echo "$end - $catchup" | bc -l)
}

hls_median() { # file name column
    awk -v n="$2" -v c="$3" '$1 == n { print $c }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
