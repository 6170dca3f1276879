# Sourced by the Windows end-to-end tests: one minute of Morv from the channel
# simulator, started through the relay as a planned task starts it, in the Wine
# prefix $wine_prefix. The test sets $wine_prefix and $work (removed at the end).
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/mkvmerge_running.sh"

wine_prefix="" work="" sim_pid=""
end_test() {
    # Ends the Wine programs of this prefix only (the recorder keeps its window open).
    [[ -z $wine_prefix ]] || WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
    [[ -z $sim_pid ]] || kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    [[ -z $work ]] || rm -rf "$work"
}
trap end_test EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

# record_one_minute CHANNEL_SIM WINE_RUN FOLDER: serves the channels on a free
# loopback port, with FOLDER's Einstellungen.ini pointing at them, has
# FOLDER's Forwick.exe start "Morv 1 5" from another folder, and waits until
# the recording in FOLDER is finished (ShowButton, AusgabeMorv.mkv, mkvmerge
# ended). Logs go to $work.
record_one_minute() {
    local channel_sim=$1 wine_run=$2 folder=$3
    "$channel_sim" --port 0 --write-settings "$folder/Einstellungen.ini" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 1 300); do
        grep -q "listening on" "$work/sim.log" && [[ -s $folder/Einstellungen.ini ]] && break
        sleep 0.2
    done
    grep -q "listening on" "$work/sim.log" || { cat "$work/sim.log" >&2; fail "no simulator"; }

    (cd / && exec "$wine_run" --prefix "$wine_prefix" "$folder/Forwick.exe" Morv 1 5 \
        >"$work/forwick.log" 2>&1) &
    local deadline=$((SECONDS + 300))
    until grep -q '^ShowButton=1' "$folder/Stat.ini" 2>/dev/null &&
        [[ -f $folder/AusgabeMorv.mkv ]] && ! mkvmerge_running "$folder"; do
        if ((SECONDS >= deadline)); then
            cat "$work/forwick.log" "$folder/Meldungen.txt" >&2
            fail "the recording did not complete in time"
        fi
        sleep 1
    done
}

# check_recording FOLDER: six parts, joined in full, and a Matroska file with
# video and audio of about a minute; sets parts, joined and duration. On a
# failure the recorder's log and the folder's files are shown.
check_recording() {
    local dir=$1 sum tracks
    parts=$(find "$dir/EinzelteileMorv" -name '[0-9]*.ts' | wc -l)
    ((parts == 6)) || recording_failed "$dir" "$parts parts instead of 6"
    joined=$(stat -c %s "$dir/AusgabeMorv.ts")
    sum=$(cat "$dir"/EinzelteileMorv/*.ts | wc -c)
    ((joined == sum)) || recording_failed "$dir" "the joined file has $joined bytes, the parts $sum"
    # Read whole before it is searched: grep -q ending first would leave
    # mkvmerge a broken pipe, which pipefail reports as a failure.
    tracks=$(mkvmerge -i "$dir/AusgabeMorv.mkv" 2>&1) || true
    grep -q video <<<"$tracks" && grep -q audio <<<"$tracks" ||
        recording_failed "$dir" "tracks: $tracks"
    duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 \
        "$dir/AusgabeMorv.mkv")
    awk -v d="$duration" 'BEGIN { exit !(d > 58 && d < 62) }' ||
        recording_failed "$dir" "duration $duration s"
}
recording_failed() { # folder message
    ls -l "$1" "$1/EinzelteileMorv" >&2 || true
    cat "$1/Meldungen.txt" "$work/forwick.log" >&2 2>/dev/null || true
    fail "$2"
}
