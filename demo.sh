#!/usr/bin/env bash
# Records channels of the local channel simulator unattended, the way a user's
# planned or command-line recording runs, and reports what was stored.
#
#   ./demo.sh [--dir FOLDER] [--minutes N] [--planned | --windows] [TAG ...]
#
# TAG is a channel of the channel table, as build/channels/channel_facts lists
# them (default: Morv). With --planned each recording is planned about a
# minute ahead through SCHTASKS and the at daemon, which starts the relay
# Forwick.exe, which starts the recorder. With --windows the native Windows
# programs record, run with Wine.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir="$root/demo-run"
minutes=1
planned=0
windows=0
tags=()

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }

while (($#)); do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --minutes) minutes=$2; shift 2 ;;
        --planned) planned=1; shift ;;
        --windows) windows=1; shift ;;
        -h|--help) usage; exit 0 ;;
        -*) echo "Unknown argument: $1" >&2; usage >&2; exit 2 ;;
        *) tags+=("$1"); shift ;;
    esac
done
((${#tags[@]})) || tags=(Morv)
[[ $minutes =~ ^[1-9][0-9]*$ ]] || { echo "--minutes needs a whole number above 0" >&2; exit 2; }
((planned && windows)) && { echo "--planned needs the Windows task scheduler; not with --windows" >&2; exit 2; }

"$root/tools/install_deps.sh"
"$root/tools/build.sh" >/dev/null

# Each channel's tag, the position of its default resolution in its list and
# its parts per minute, from the channel table.
declare -A default_index=() parts_per_minute=()
while read -r tag index per_minute; do
    default_index[$tag]=$index
    parts_per_minute[$tag]=$per_minute
done < <("$root/build/channels/channel_facts")
for tag in "${tags[@]}"; do
    [[ -n ${default_index[$tag]:-} ]] ||
        { echo "Unknown channel: $tag (known: ${!default_index[*]})" >&2; usage >&2; exit 2; }
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sim="$root/build/suite/channel_sim"
wine_prefix="$root/build-windows/wineprefix"
if ((windows)); then
    "$root/tools/build_windows.sh" >/dev/null
    cp -r "$root/build-windows/suite/." "$dir/"
    # Debian has no Windows MKVToolNix: this one runs the Linux mkvmerge.
    cp "$root/build-windows/wine-tools/mkvmerge.exe" "$dir/"
    echo "Windows suite installed in $dir (run with Wine)"
else
    cmake --install "$root/build" --prefix "$dir" >/dev/null
    echo "Suite installed in $dir"
fi

# Earlier results in the folder must not be taken for this run's.
rm -f "$dir/Stat.ini"
for tag in "${tags[@]}"; do rm -f "$dir/Ausgabe$tag.mkv" "$dir/Ausgabe$tag.ts"; done

started_pids=()
atd_pid=""
cleanup() {
    local pid
    # The recorders and the monitor they started run from the install folder.
    for proc in /proc/[0-9]*; do
        [[ $(readlink "$proc/exe" 2>/dev/null) == "$dir"/*.exe ]] && kill "${proc#/proc/}" 2>/dev/null
    done
    # The Windows programs run in the build's own Wine prefix.
    ((windows)) && WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n $atd_pid ]] && kill "$atd_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

"$sim" --host 127.0.0.1 --port 0 --write-settings "$dir/Einstellungen.ini" \
    >"$dir/simulator.log" 2>&1 &
started_pids+=($!)
for _ in $(seq 1 600); do
    grep -q "listening on" "$dir/simulator.log" && break
    kill -0 "${started_pids[0]}" 2>/dev/null || { cat "$dir/simulator.log" >&2; exit 1; }
    sleep 0.2
done
grep -q "listening on" "$dir/simulator.log" || { echo "The simulator did not start." >&2; exit 1; }
echo "Channel simulator: $(grep -m1 'listening on' "$dir/simulator.log")"

# Reads one key of Stat.ini (sections and keys without regard to case).
stat_value() {
    [[ -f $dir/Stat.ini ]] || return 0
    awk -v s="$1" -v k="$2" -F= '
        { sub(/\r$/, "") }
        /^\[/ { cur = tolower(substr($0, 2, index($0, "]") - 2)); next }
        cur == tolower(s) && tolower($1) == tolower(k) { print substr($0, index($0, "=") + 1); exit }
    ' "$dir/Stat.ini"
}

# shellcheck source=tools/mkvmerge_running.sh
source "$root/tools/mkvmerge_running.sh"

if ((planned)); then
    if ! pgrep -x atd >/dev/null; then
        atd
        sleep 0.5
        atd_pid=$(pgrep -o -x atd || true)
    fi
    # At least 30 seconds ahead, on a whole minute, as the planner takes it.
    when=$(date -d "+90 seconds" +%s)
    when=$((when - when % 60))
    for tag in "${tags[@]}"; do
        # The command the planner window writes to AP.cmd and runs.
        printf 'SCHTASKS /Create /SC EINMAL /TN "Demo %s" /SD %s /ST %s /TR "%sForwick.exe %s %s %s"' \
            "$tag" "$(date -d "@$when" +%d/%m/%Y)" "$(date -d "@$when" +%H:%M)" "$dir/" \
            "$tag" "$minutes" "${default_index[$tag]}" >"$dir/AP.cmd"
        echo "Planned: $(cat "$dir/AP.cmd")"
        (cd "$dir" && PATH="$dir:$PATH" sh AP.cmd)
    done
    echo "Waiting for $(date -d "@$when" +%H:%M) ..."
else
    for tag in "${tags[@]}"; do
        if ((windows)); then
            display=()
            [[ -n ${DISPLAY:-} ]] || display=(xvfb-run -a)
            (cd "$dir" && exec "${display[@]}" "$root/tools/wine_run.sh" --prefix "$wine_prefix" \
                "$tag.exe" "$minutes" "${default_index[$tag]}" >"$dir/$tag.log" 2>&1) &
        else
            (cd "$dir" && exec "./$tag.exe" "$minutes" "${default_index[$tag]}" >"$dir/$tag.log" 2>&1) &
        fi
        started_pids+=($!)
        echo "Started $tag.exe $minutes ${default_index[$tag]}"
    done
fi

deadline=$((SECONDS + 180 + 60 * minutes * 2))
failed=0
for tag in "${tags[@]}"; do
    until [[ $(stat_value "Info$tag" ShowButton) == 1 && -f $dir/Ausgabe$tag.mkv ]] && ! mkvmerge_running "$dir"; do
        if ((SECONDS > deadline)); then
            echo "$tag: the recording did not complete in time (see $dir/$tag.log)." >&2
            failed=1
            continue 2
        fi
        sleep 1
    done
done

echo
for tag in "${tags[@]}"; do
    folder="$dir/Einzelteile$tag"
    count=$(find "$folder" -maxdepth 1 -name '[0-9]*.ts' 2>/dev/null | wc -l)
    expected=$((minutes * ${parts_per_minute[$tag]}))
    echo "== $tag: $count parts in $folder (expected $expected)"
    if [[ -f $dir/Ausgabe$tag.mkv ]]; then
        duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$dir/Ausgabe$tag.mkv")
        echo "   $dir/Ausgabe$tag.mkv: ${duration} s"
        mkvmerge -i "$dir/Ausgabe$tag.mkv" | sed 's/^/   /'
    else
        echo "   no Matroska file" >&2
        failed=1
    fi
    ((count == expected)) || failed=1
done
exit $failed
