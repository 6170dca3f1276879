#!/usr/bin/env bash
# Tessaly-Setup.exe under Wine, as a user without administrator rights uses
# it: a silent install into a fresh prefix and a folder with a blank and
# umlauts, with a commented Einstellungen.ini that a second install keeps, a
# one-minute recording from the channel simulator started through the relay
# there (mkvmerge.exe found where MKVToolNix puts it), then a silent uninstall
# that removes the programs and what they made for themselves and leaves the
# recording and settings. Wine's menu builder stays off: nothing lands in the
# XDG folders wine_run.sh gives it below the prefix.
#   installer_under_wine.sh SETUP WINE_TOOLS CHANNEL_SIM WINE_RUN
set -euo pipefail
[[ -n ${DISPLAY:-} ]] || exec xvfb-run -a "$0" "$@"
setup=$1 wine_tools=$2 channel_sim=$3 wine_run=$4
[[ -f $setup ]] || { echo "No installer at $setup: build it with tools/build_windows.sh." >&2; exit 1; }
[[ -x $channel_sim ]] || { echo "No channel simulator at $channel_sim: build Linux first." >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/wine_recording.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-setup-XXXXXX")
wine_prefix=$work/prefix
wine_in() { "$wine_run" --prefix "$wine_prefix" "$@"; }

# /D= must end the command line unquoted, as the command interpreter passes it.
cp "$setup" "$work/Tessaly-Setup.exe"
(cd "$work" && wine_in cmd /c 'Tessaly-Setup.exe /S /D=C:\Tessaly Prüfung')
inst="$wine_prefix/drive_c/Tessaly Prüfung"
menu=$(find "$wine_prefix/drive_c/users" -path '*/Start Menu/Programs/Tessaly' -type d | head -n 1)
[[ -n $menu ]] || fail "no Start-menu folder"
for program in Morv Hesk Yorn Tobu Pell Quil Status Forwick; do
    [[ -f $inst/$program.exe ]] || fail "$program.exe not installed"
    [[ $(x86_64-w64-mingw32-objdump -h "$inst/$program.exe") != *.debug_* ]] ||
        fail "$program.exe carries debug information"
done
for entry in Morv Hesk Yorn Tobu Pell Quil Status; do
    [[ -f $menu/$entry.lnk ]] || fail "no Start-menu entry $entry"
done
[[ -f $inst/MergeMorv.cmd && -f "$inst/Ordner löschenMorv.cmd" ]] || fail "scripts not installed"
uninstall_entry=$(wine_in reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tessaly' 2>/dev/null | tr -d '\r')
for value in Publisher DisplayVersion EstimatedSize; do
    grep -q "$value" <<<"$uninstall_entry" || fail "the uninstall entry has no $value: $uninstall_entry"
done
wrestool -l "$setup" | grep -q 'type=version' || fail "Tessaly-Setup.exe has no version resource"
grep -q '^;StreamBase=' "$inst/Einstellungen.ini" || fail "no commented Einstellungen.ini installed"
# A second install keeps the user's settings.
echo "; meine Einstellungen" >>"$inst/Einstellungen.ini"
settings=$(sha256sum <"$inst/Einstellungen.ini")
(cd "$work" && wine_in cmd /c 'Tessaly-Setup.exe /S /D=C:\Tessaly Prüfung')
[[ $(sha256sum <"$inst/Einstellungen.ini") == "$settings" ]] || fail "the second install replaced Einstellungen.ini"

mkvtoolnix="$wine_prefix/drive_c/Program Files/MKVToolNix"
mkdir -p "$mkvtoolnix"
cp "$wine_tools/mkvmerge.exe" "$mkvtoolnix/"
record_one_minute "$channel_sim" "$wine_run" "$inst"
check_recording "$inst"

# The recorder keeps its window open; it ends before the uninstall, whose
# silent run hands over to a copy of itself: wait for the prefix to be idle.
WINEPREFIX=$wine_prefix wineserver -k
echo "Eine Meldung" >>"$inst/Meldungen.txt"
echo "SCHTASKS" >"$inst/AP.cmd"
[[ -f $inst/.Morv.lock && -f $inst/Stat.ini.lock && -f $inst/LinklistMorv.m3u8 ]] ||
    fail "the recording left no lock files or playlist to remove"
wine_in "$inst/Deinstallieren.exe" /S
WINEPREFIX=$wine_prefix wineserver -w
# No program, script or uninstaller stays; what the programs wrote does.
left=$(find "$inst" -maxdepth 1 \( -name '*.exe' -o -name '*.cmd' \) -printf '%f ')
[[ -z $left ]] || fail "left behind by the uninstall: $left"
[[ ! -e $menu ]] || fail "Start-menu entries left behind"
left=$(find "$inst" -maxdepth 1 \( -name '*.lock' -o -name AP.cmd -o -name 'Linklist*' \) -printf '%f ')
[[ -z $left ]] || fail "left behind by the uninstall: $left"
[[ -z $(find "$wine_prefix/xdg" -name '*.desktop' -o -name '*.menu' 2>/dev/null) ]] ||
    fail "Wine's menu builder wrote menu entries"
for kept in AusgabeMorv.mkv AusgabeMorv.ts Stat.ini Meldungen.txt Einstellungen.ini EinzelteileMorv/0006.ts; do
    [[ -e $inst/$kept ]] || fail "$kept removed by the uninstall"
done
echo "Tessaly-Setup.exe under Wine: installed, recorded $parts parts, uninstalled; the recording stays"
