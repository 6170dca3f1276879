#!/usr/bin/env bash
# install.sh in a temporary home: valid menu entries, a one-minute recording
# from the simulator started the way the Morv entry starts it, a second
# install refused while a program runs from the folder and accepted after,
# and an uninstall that keeps the recording and the settings.
#
#   tests/install/install_test.sh SOURCE_DIR
set -euo pipefail

root=$(cd "${1:?source folder}" && pwd)
work=$(mktemp -d)
started=()
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf -- "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# The build's compiler cache stays the one of the real home.
if command -v ccache >/dev/null 2>&1 && [[ -z ${CCACHE_DIR:-} ]]; then
    CCACHE_DIR=$(ccache -k cache_dir) && export CCACHE_DIR
fi
export HOME="$work/home"
unset XDG_DATA_HOME
mkdir -p "$HOME"
# Blanks, parentheses and an umlaut: the entries must quote the folder.
dir="$HOME/Meine Aufnahmen (Tessaly) ä"
apps="$HOME/.local/share/applications"
icons="$HOME/.local/share/icons/hicolor/scalable/apps"
programs=(Morv Hesk Yorn Tobu Pell Quil Status)

"$root/install.sh" --dir "$dir" >"$work/install1.out" 2>&1 ||
    { cat "$work/install1.out"; fail "first install"; }

for program in "${programs[@]}"; do
    entry="$apps/tessaly-${program,,}.desktop"
    [[ -f $entry ]] || fail "no menu entry for $program"
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
    grep -qx "Icon=tessaly-${program,,}" "$entry" || fail "$entry names no icon of its own"
    cmp -s "$root/icons/$program.svg" "$icons/tessaly-${program,,}.svg" || fail "icon of $program"
    [[ -x $dir/$program.exe ]] || fail "$program.exe not installed"
done
grep -qx 'Name=Morv Tessaly' "$apps/tessaly-morv.desktop" || fail "German name of the Morv entry"
# The build shows how far it is; the last words say where the addresses go
# and how to try the suite, in a commented settings file that changes nothing.
grep -qE '^ +[0-9]+ %' "$work/install1.out" || { cat "$work/install1.out"; fail "no build progress"; }
grep -q "Einstellungen.ini (neu angelegt" "$work/install1.out" &&
    grep -q "channel_sim\" --port 8470" "$work/install1.out" ||
    { cat "$work/install1.out"; fail "the last words name no settings or simulator"; }
grep -q '^;StreamBase=' "$dir/Einstellungen.ini" || fail "the settings file names no StreamBase"
! grep -q '^[A-Za-z]*=' "$dir/Einstellungen.ini" || fail "the new settings file sets a key"

# The value of KEY in entry FILE, with the string escapes undone.
entry_key() {
    local value
    value=$(sed -n "s/^$2=//p" "$1")
    value=${value//\\s/ }
    printf '%s' "${value//\\\\/\\}"
}

# Splits an Exec value into its arguments, one per line: a stretch in double
# quotes is one argument in which a backslash takes the next character as is.
exec_args() {
    local value=$1 arg="" quoted=0 any=0 c i
    for ((i = 0; i < ${#value}; i++)); do
        c=${value:i:1}
        if ((quoted)); then
            case "$c" in
                \\) ((i++)); arg+=${value:i:1} ;;
                \") quoted=0 ;;
                *) arg+=$c ;;
            esac
        else
            case "$c" in
                \") quoted=1; any=1 ;;
                ' ') ((any)) && printf '%s\n' "$arg"; arg=""; any=0 ;;
                *) arg+=$c; any=1 ;;
            esac
        fi
    done
    ((any)) && printf '%s\n' "$arg"
    return 0
}

# Starts PROGRAM's menu entry the way the desktop does, with ARGS appended;
# prints the process id.
start_entry() {
    local entry="$apps/tessaly-${1,,}.desktop" path
    local -a command
    shift
    mapfile -t command < <(exec_args "$(entry_key "$entry" Exec)")
    path=$(entry_key "$entry" Path)
    [[ $path == "$dir" ]] || fail "Path= of $entry is '$path'"
    (cd "$path" && exec "${command[@]}" "$@" >>"$work/programs.log" 2>&1) &
    echo $!
}

# The simulator from the install folder writes the recorders' settings there.
(cd "$dir" && exec ./channel_sim --port 0 --write-settings Einstellungen.ini \
    --cache "${TMPDIR:-/tmp}/tessaly-sim-cache" >"$work/sim.log" 2>&1) &
started+=($!)
for _ in $(seq 1 600); do
    grep -q "listening on" "$work/sim.log" && break
    kill -0 "${started[0]}" 2>/dev/null || { cat "$work/sim.log"; fail "simulator ended"; }
    sleep 0.2
done
grep -q "listening on" "$work/sim.log" || fail "simulator did not start"

# Without a display the recorder ends by itself once its recording is done.
export QT_QPA_PLATFORM=offscreen
status_pid=$(start_entry Status)
started+=("$status_pid")
morv_pid=$(start_entry Morv 1 5)
started+=("$morv_pid")
for _ in $(seq 1 900); do
    kill -0 "$morv_pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$morv_pid" 2>/dev/null && fail "the recorder did not end after its recording"
[[ -s $dir/AusgabeMorv.mkv ]] || { cat "$work/programs.log"; fail "no AusgabeMorv.mkv"; }
parts=$(find "$dir/EinzelteileMorv" -name '[0-9]*.ts' | wc -l)
((parts == 6)) || fail "$parts parts instead of 6"
kill "${started[0]}"
wait "${started[0]}" 2>/dev/null || true

[[ -e $dir/.Morv.lock && -e $dir/Stat.ini.lock ]] || fail "the recording left no lock files to test"
# The files the programs and the user made, before every later step.
keep=(AusgabeMorv.mkv Stat.ini Einstellungen.ini EinzelteileMorv/0001.ts)
echo "Meldungen vom Test" >>"$dir/Meldungen.txt"
keep+=(Meldungen.txt)
for file in "${keep[@]}"; do sha256sum "$dir/$file"; done >"$work/kept.sums"

# An older program in the folder that the second install must replace.
new_morv=$(sha256sum <"$dir/Morv.exe")
printf 'alt' >>"$dir/Morv.exe"
old_morv=$(sha256sum <"$dir/Morv.exe")
if "$root/install.sh" --dir "$dir" >"$work/install2.out" 2>&1; then
    fail "a second install went ahead while Status.exe ran from the folder"
fi
grep -q "Status.exe (PID $status_pid)" "$work/install2.out" ||
    { cat "$work/install2.out"; fail "the refusal does not name the running program"; }
[[ $(sha256sum <"$dir/Morv.exe") == "$old_morv" ]] || fail "a refused install changed the programs"

kill "$status_pid"
wait "$status_pid" 2>/dev/null || true
"$root/install.sh" --dir "$dir" >"$work/install3.out" 2>&1 ||
    { cat "$work/install3.out"; fail "second install"; }
[[ $(sha256sum <"$dir/Morv.exe") == "$new_morv" ]] || fail "the second install left the old Morv.exe"
sha256sum --quiet -c "$work/kept.sums" || fail "the second install changed a recording or a setting"

"$root/install.sh" --uninstall --dir "$dir" >"$work/uninstall.out" 2>&1 ||
    { cat "$work/uninstall.out"; fail "uninstall"; }
sha256sum --quiet -c "$work/kept.sums" || fail "the uninstall changed a recording or a setting"
for file in "${keep[@]%%/*}"; do
    grep -qx "  $file/\?" "$work/uninstall.out" || { cat "$work/uninstall.out"; fail "not said that $file was kept"; }
done
for program in "${programs[@]}" Forwick; do
    [[ ! -e $dir/$program.exe ]] || fail "$program.exe left behind"
done
[[ -z $(find "$dir" -maxdepth 1 -name '*.cmd' ! -name AP.cmd) ]] || fail "scripts left behind"
[[ -z $(find "$apps" "$icons" -name 'tessaly-*') ]] || fail "menu entries or icons left behind"
[[ ! -e $dir/channel_sim ]] || fail "channel_sim left behind"
[[ -z $(find "$dir" -maxdepth 1 -name '*.lock') ]] || fail "lock files left behind"
echo "install, recording from the menu entry, update and uninstall: OK"
