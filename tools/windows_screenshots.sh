#!/usr/bin/env bash
# Takes the README's screenshots of the Windows programs under Wine with a
# German locale: the recorder's window while it records from the channel
# simulator (slowed down), its planner, and the monitor, as PNG files in docs/
# (or FOLDER). Runs the programs of build-windows/suite/ (build them
# first with tools/build.sh and tools/build_windows.sh) in a Wine desktop of
# 1280x800 on an Xvfb display of its own, in a fresh Wine prefix it removes at
# the end. Needs xdotool and xwininfo (Debian: xdotool, x11-utils) besides
# what tools/install_deps.sh installs; not part of CI.
#   tools/windows_screenshots.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
for tool in xdotool xwininfo; do
    command -v "$tool" >/dev/null ||
        { echo "Needs xdotool and xwininfo (apt-get install xdotool x11-utils)." >&2; exit 1; }
done
[[ -f $root/build-windows/suite/Morv.exe && -x $root/build/suite/channel_sim ]] ||
    { echo "Build first: tools/build.sh and tools/build_windows.sh." >&2; exit 1; }
[[ -n ${TESSALY_OWN_DISPLAY:-} ]] ||
    exec env TESSALY_OWN_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
out=$(realpath "${1:-$root/docs}")
export LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-screenshots-XXXXXX")
prefix=$work/prefix
sim_pid=""
finish() {
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    [[ -z $sim_pid ]] || kill "$sim_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
cp -r "$root/build-windows/suite" "$work/Tessalig"
cp "$root/build-windows/wine-tools/mkvmerge.exe" "$work/Tessalig/"
cd "$work/Tessalig"

# Starts PROGRAM.exe [ARG ...] in the one Wine desktop (a window with Wine's own frames).
start() {
    local program=$1
    shift
    "$root/tools/wine_run.sh" --prefix "$prefix" explorer /desktop=Tessaly,1280x800 \
        "$program.exe" "$@" >>"$work/wine.log" 2>&1 &
}
# Waits until the window titled TITLE is shown and prints its X window.
window() {
    local id
    for _ in $(seq 1 120); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [[ -n $id ]] && {
            sleep 2 # until it has painted
            echo "$id"
            return
        }
        sleep 0.5
    done
    cat "$work/wine.log" >&2
    echo "No window \"$1\"" >&2
    exit 1
}
# Sets X, Y, WIDTH, HEIGHT to the screen's area of window ID, frame included
# (xwininfo: xdotool adds the Wine desktop's offset twice).
geometry() {
    local info
    info=$(xwininfo -id "$1")
    X=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
    Y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
    WIDTH=$(awk '/Width:/ { print $NF }' <<<"$info")
    HEIGHT=$(awk '/Height:/ { print $NF }' <<<"$info")
}
# Writes the screen's area of window ID to FILE, the mouse pointer outside it.
shot() {
    xdotool mousemove 1279 799
    sleep 0.5
    geometry "$1"
    ffmpeg -loglevel error -y -f x11grab -video_size "${WIDTH}x$HEIGHT" -i "$DISPLAY+$X,$Y" \
        -frames:v 1 "$out/$2"
    echo "$out/$2"
}

# Wine draws the frames' buttons with Marlett, which Debian keeps beside Wine.
"$root/tools/wine_run.sh" --prefix "$prefix" cmd /c ver >/dev/null 2>&1
cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
"$root/build/suite/channel_sim" --port 0 --rate 250 --write-settings Einstellungen.ini \
    >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 1 100); do
    grep -q "listening on" "$work/sim.log" && [[ -s Einstellungen.ini ]] && break
    sleep 0.2
done

# Five minutes, fetched slowly enough to be seen in progress; the recorder
# starts the monitor itself.
start Morv 5 5
morv=$(window "Morv Tessaly")
status=$(window Status)
for _ in $(seq 1 120); do
    (($(find EinzelteileMorv -name '[0-9]*.ts' 2>/dev/null | wc -l) >= 3)) && break
    sleep 0.5
done
sleep 1
shot "$status" windows_status.png
# Closed by its caption's close button, the monitor uncovers the recorder.
geometry "$status"
xdotool mousemove "$((X + WIDTH - 15))" "$((Y + 11))" click 1
for _ in $(seq 1 60); do
    xdotool search --onlyvisible --name "^Status\$" >/dev/null 2>&1 || break
    sleep 0.5
done
shot "$morv" windows_main_window.png

# "Aufnahme planen" lies at the client area's top right (680, 0, 101 x 25);
# Wine's frame is 3 pixels wide with a caption of 19 above the client area.
# The recorder takes the click when its download lets it.
geometry "$morv"
xdotool mousemove "$((X + 3 + 730))" "$((Y + 22 + 12))" click 1
shot "$(window "Eine Aufnahme planen")" windows_planner.png
