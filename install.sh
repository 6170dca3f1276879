#!/usr/bin/env bash
# Installs the suite for the current user, or removes it again.
#
#   ./install.sh [--dir FOLDER]
#   ./install.sh --uninstall [--dir FOLDER]
#
# Installs the Debian packages the suite needs, builds it and copies the
# programs and scripts into FOLDER (default ~/Tessaly), where the recordings
# land too, and adds menu entries with icons for the six recorders and Status.
# An install over an earlier one updates the programs. Einstellungen.ini,
# Stat.ini, Meldungen.txt and the recordings are never touched: --uninstall
# removes only what the install put there and lists what it kept.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dir="$HOME/Tessaly"
uninstall=0

usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }

while (($#)); do
    case "$1" in
        --dir)
            (($# >= 2)) || { echo "--dir braucht einen Ordner." >&2; exit 2; }
            dir=$2
            shift 2
            ;;
        --uninstall) uninstall=1; shift ;;
        -h|--help) usage; exit 0 ;;
        *) echo "Unbekanntes Argument: $1" >&2; usage >&2; exit 2 ;;
    esac
done
[[ -n $dir ]] || { echo "--dir braucht einen Ordner." >&2; exit 2; }
[[ $dir != *$'\n'* ]] || { echo "Der Ordnername darf keinen Zeilenumbruch enthalten." >&2; exit 2; }

# Menu entries and icons go where the desktop looks for the user's own.
data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home="$HOME/.local/share"
apps_dir="$data_home/applications"
icons_dir="$data_home/icons/hicolor/scalable/apps"

# What the install put where: one path a line, relative ones in the install
# folder, absolute ones for the menu entries and icons.
manifest_name=".tessaly-install"
# Files the programs write beside themselves; an install never replaces them.
kept_names=(Einstellungen.ini Stat.ini Meldungen.txt)
# How long the build takes on two cores from a fresh clone (README.md).
build_minutes=4

# The programs with a window: menu name, generic name, comment, and the class
# their windows carry on X11 (the program's title, or its file name). The
# recorders' tags and titles come from the channel table (read_channels).
windowed=()
declare -A entry_name entry_generic entry_comment entry_class
entry_name[Status]="Status Tessaly"
entry_generic[Status]="Aufnahmestatus"
entry_comment[Status]="Zeigt den Fortschritt der laufenden Aufnahmen und spielt sie ab"
entry_class[Status]="Status.exe"

read_channels() {
    local tag title
    while read -r tag title; do
        windowed+=("$tag")
        entry_name[$tag]=$title
        entry_class[$tag]=$title
        entry_generic[$tag]="Sender-Aufnahme"
        entry_comment[$tag]="Nimmt den Livestream des Senders $tag als Videodatei auf"
    done < <("$root/build/channels/channel_facts" --titles)
    ((${#windowed[@]})) || { echo "Die Sendertabelle ist leer." >&2; exit 1; }
    windowed+=(Status)
}

entry_id() { printf 'tessaly-%s' "${1,,}"; }

# A string value of a desktop entry: a backslash is written twice.
entry_value() { printf '%s' "${1//\\/\\\\}"; }

# The Exec value that runs the program $1 without arguments: the path in
# double quotes, with ", `, $ and \ escaped and % doubled inside them.
exec_value() {
    local a=$1
    a=${a//\\/\\\\}
    a=${a//\"/\\\"}
    a=${a//\`/\\\`}
    a=${a//\$/\\\$}
    a=${a//%/%%}
    entry_value "\"$a\""
}

# Prints "  NAME (PID N)" for every running process whose program lies in folder $1.
running_from() {
    local proc exe
    for proc in /proc/[0-9]*; do
        exe=$(readlink "$proc/exe" 2>/dev/null) || continue
        exe=${exe% (deleted)}
        [[ ${exe%/*} == "$1" ]] && printf '  %s (PID %s)\n' "${exe##*/}" "${proc#/proc/}"
    done
    return 0
}

# Stops with a message while a program of the suite runs from the folder:
# replacing or removing the programs and scripts under a recording would spoil it.
refuse_while_running() {
    local running
    running=$(running_from "$dir")
    [[ -z $running ]] && return 0
    {
        echo "In $dir laufen noch Programme:"
        echo "$running"
        echo "$1 Bitte die Programme beenden (eine laufende Aufnahme erst fertig werden lassen) und ./install.sh noch einmal aufrufen."
    } >&2
    exit 1
}

# Whether $1 is a line the manifest may hold, so that a damaged manifest
# cannot make the uninstall remove anything else.
manifest_line_ok() {
    local line=$1 name
    case "$line" in
        /*/applications/tessaly-*.desktop | /*/icons/hicolor/scalable/apps/tessaly-*.svg) return 0 ;;
        /* | "" | . | ./* | */./* | */. | ../* | */../* | */.. | ..) return 1 ;;
    esac
    for name in "${kept_names[@]}" "$manifest_name"; do [[ $line == "$name" ]] && return 1; done
    return 0
}

old_manifest_lines() {
    local line
    [[ -f $dir/$manifest_name ]] || return 0
    while IFS= read -r line; do
        manifest_line_ok "$line" && printf '%s\n' "$line"
    done <"$dir/$manifest_name"
    return 0
}

# Removes $1 when it is a file; a folder there is not one the install made.
remove_file() {
    if [[ -f $1 || -L $1 ]]; then rm -f -- "$1"; fi
}

# Removes entry $1 when it still starts a program in this folder: a later
# install into another folder has made the entries its own.
remove_entry() {
    [[ -f $1 ]] || return 0
    grep -qxF "Path=$(entry_value "$dir")" "$1" && rm -f -- "$1"
    return 0
}

# Removes icon $1 unless a menu entry that stays still shows it.
remove_icon() {
    local name=${1##*/} entries="${1%/icons/hicolor/scalable/apps/*}/applications"
    name=${name%.svg}
    [[ -f $1 ]] || return 0
    if ! grep -qxF "Icon=$name" "$entries"/tessaly-*.desktop 2>/dev/null; then
        rm -f -- "$1"
    fi
    return 0
}

# The at jobs, planned by the recorders' planners, that would start this folder's relay.
planned_jobs() {
    command -v atq >/dev/null 2>&1 || return 0
    local job
    for job in $(atq 2>/dev/null | awk '{ print $1 }'); do
        # The whole job first: grep -q ending early would break at's pipe,
        # which pipefail counts as no match.
        [[ $(at -c "$job" 2>/dev/null) == *"$dir/Forwick.exe"* ]] && printf ' %s' "$job"
    done
    return 0
}

uninstall_suite() {
    if [[ ! -f $dir/$manifest_name ]]; then
        echo "In $dir ist Tessaly nicht installiert (keine Datei $manifest_name)." >&2
        exit 1
    fi
    dir=$(cd "$dir" && pwd -P)
    refuse_while_running "Die Installation wird nicht entfernt."
    local line icons=()
    while IFS= read -r line; do
        case "$line" in
            /*.desktop) remove_entry "$line" ;;
            /*.svg) icons+=("$line") ;;
            *) remove_file "$dir/$line" ;;
        esac
    done < <(old_manifest_lines)
    for line in "${icons[@]}"; do remove_icon "$line"; done
    # The programs' empty lock files (".Morv.lock", "Stat.ini.lock"); no
    # program runs from the folder now.
    for line in "$dir"/.*.lock "$dir"/*.ini.lock; do
        [[ -f $line && ! -s $line ]] && rm -f -- "$line"
    done
    rm -f -- "$dir/$manifest_name"
    echo "Tessaly wurde aus $dir entfernt, mit seinen Menüeinträgen und Symbolen."
    local jobs
    jobs=$(planned_jobs)
    if [[ -n $jobs ]]; then
        echo "Geplante Aufnahmen aus diesem Ordner sind noch eingetragen (at-Aufträge$jobs);" \
            "ohne Forwick.exe nehmen sie nichts auf. Entfernen mit: atrm$jobs"
    fi
    local kept
    kept=$(cd "$dir" && find . -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort)
    if [[ -z $kept ]]; then
        rmdir -- "$dir"
        echo "Der Ordner war danach leer und wurde entfernt."
    else
        echo "Behalten in $dir (Aufnahmen, Einstellungen, Fortschritt, Meldungen):"
        (cd "$dir" && while IFS= read -r line; do
            [[ -d $line ]] && line="$line/"
            echo "  $line"
        done <<<"$kept")
    fi
}

write_entry() {
    local program=$1 file
    file="$apps_dir/$(entry_id "$program").desktop"
    {
        echo "[Desktop Entry]"
        echo "Type=Application"
        echo "Version=1.4"
        echo "Name=${entry_name[$program]}"
        echo "GenericName=${entry_generic[$program]}"
        echo "Comment=${entry_comment[$program]}"
        echo "Icon=$(entry_id "$program")"
        echo "Exec=$(exec_value "$dir/$program.exe")"
        echo "Path=$(entry_value "$dir")"
        echo "Terminal=false"
        echo "StartupNotify=true"
        echo "StartupWMClass=${entry_class[$program]}"
        echo "Categories=AudioVideo;Video;Recorder;TV;"
        echo "Keywords=Aufnahme;Fernsehen;Livestream;Video;"
    } >"$file.neu"
    mv -f -- "$file.neu" "$file"
    printf '%s\n' "$file"
}

# Copies file $1 over $2 by renaming a full copy into place, so a program
# started meanwhile finds the old file or the new one, never half of one.
replace_file() {
    mkdir -p -- "$(dirname -- "$2")"
    cp -p -- "$1" "$2.neu"
    mv -f -- "$2.neu" "$2"
}

# Builds what the install copies, not the tests, showing how far it is.
build_suite() {
    echo "Die Programme werden gebaut (auf zwei Kernen etwa ${build_minutes} Minuten) ..."
    local log line percent shown=-1
    log=$(mktemp)
    if ! "$root/tools/build.sh" --target tessaly_suite 2>&1 | while IFS= read -r line; do
        printf '%s\n' "$line" >>"$log"
        [[ $line =~ ^\[([0-9]+)/([0-9]+)\] ]] || continue
        percent=$((BASH_REMATCH[1] * 100 / BASH_REMATCH[2]))
        if [[ -t 1 ]]; then
            printf '\r  %3d %% (%s von %s Schritten)' "$percent" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
        elif ((percent / 10 > shown)); then
            shown=$((percent / 10))
            printf '  %3d %%\n' "$percent"
        fi
    done; then
        [[ -t 1 ]] && echo
        echo "Der Bau ist fehlgeschlagen:" >&2
        tail -n 40 "$log" >&2
        rm -f -- "$log"
        exit 1
    fi
    [[ -t 1 ]] && echo
    rm -f -- "$log"
    echo "  gebaut."
}

install_suite() {
    if [[ -d $dir ]]; then
        dir=$(cd "$dir" && pwd -P)
        refuse_while_running "Die Programme werden nicht erneuert."
    fi
    echo "Die nötigen Debian-Pakete werden geprüft ..."
    "$root/tools/install_deps.sh" --linux
    build_suite
    read_channels
    local stage
    stage=$(mktemp -d)
    # shellcheck disable=SC2064  # the folder is known now
    trap "rm -rf -- '$stage'" EXIT
    cmake --install "$root/build" --prefix "$stage" --strip >/dev/null

    mkdir -p -- "$dir"
    dir=$(cd "$dir" && pwd -P)
    refuse_while_running "Die Programme werden nicht erneuert."

    local files=() file name skip
    while IFS= read -r file; do
        skip=0
        for name in "${kept_names[@]}" "$manifest_name"; do [[ $file == "$name" ]] && skip=1; done
        ((skip)) || files+=("$file")
    done < <(cd "$stage" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)

    echo "Die Programme werden nach $dir kopiert ..."
    for file in "${files[@]}"; do replace_file "$stage/$file" "$dir/$file"; done
    # A commented settings file naming every key, never over the user's own.
    local new_settings=0
    if [[ ! -e $dir/Einstellungen.ini ]]; then
        replace_file "$stage/Einstellungen.ini" "$dir/Einstellungen.ini"
        new_settings=1
    fi
    # What the earlier install put there and this one no longer has.
    while IFS= read -r file; do
        [[ $file == /* ]] && continue
        printf '%s\n' "${files[@]}" | grep -qxF -- "$file" || remove_file "$dir/$file"
    done < <(old_manifest_lines)

    mkdir -p -- "$apps_dir" "$icons_dir"
    local made=() program icon
    for program in "${windowed[@]}"; do
        icon="$icons_dir/$(entry_id "$program").svg"
        replace_file "$root/icons/$program.svg" "$icon"
        made+=("$(write_entry "$program")" "$icon")
    done

    printf '%s\n' "${files[@]}" "${made[@]}" >"$dir/$manifest_name.neu"
    mv -f -- "$dir/$manifest_name.neu" "$dir/$manifest_name"

    echo "Tessaly ist in $dir installiert; die Aufnahmen landen dort."
    local names=""
    for program in "${windowed[@]}"; do names+="${names:+, }${entry_name[$program]}"; done
    echo "Menüeinträge in $apps_dir: $names."
    if ((new_settings)); then
        echo "Die Adressen der Stream-Server gehören in $dir/Einstellungen.ini (neu angelegt," \
            "jeder Schlüssel darin beschrieben). Bis dahin nehmen die Aufnahmeprogramme vom" \
            "Kanalsimulator auf 127.0.0.1:8470 auf, der nicht von selbst läuft."
    else
        echo "Die Adressen der Stream-Server stehen in $dir/Einstellungen.ini (unverändert)."
    fi
    echo "Ausprobieren mit dem Simulator: \"$dir/channel_sim\" --port 8470 starten, dann" \
        "ein Aufnahmeprogramm aus dem Menü (siehe README.md)."
}

if ((uninstall)); then
    uninstall_suite
else
    install_suite
fi
