# Sourced by the demo and the Windows end-to-end test.
# mkvmerge_running DIR: true while an mkvmerge process works in DIR.
mkvmerge_running() {
    local p
    for p in $(pgrep -x mkvmerge 2>/dev/null || true); do
        [[ $(readlink "/proc/$p/cwd" 2>/dev/null) == "$1" ]] && return 0
    done
    return 1
}
