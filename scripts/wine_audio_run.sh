#!/usr/bin/env bash
# Runs a Windows program under Wine as wine_run.sh does, and gives real-time priority
# (SCHED_FIFO 5, where the system grants it) to the threads that Windows' audio gives
# it to, and to no other: Wine's PulseAudio driver threads (winepulse's), the plug-in's
# capture thread ("lz3 capture") and the host's audio thread ("lz3-check audio"),
# found by name under /proc as they appear; and the prefix's wineserver, which does the
# Windows kernel's part of every wait and event of those threads (a kernel that user
# programs' load does not hold up). Everything else of Wine runs as ordinary programs
# do, so that load on the machine meets it as it would on Windows. The exit
# code is the program's; TERM and INT are passed on to it.
#
#   wine_audio_run.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { echo "usage: wine_audio_run.sh PREFIX PROGRAM [ARGS...]" >&2; exit 2; }

# wine_run.sh becomes the Windows program's process (it execs Wine's loader).
"$here/wine_run.sh" "$@" &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null || true' TERM INT

prefix=$(realpath -m "$1")
declare -A raised=()
server=""
# raise_server: the wineserver whose environment names this prefix, every thread of it.
raise_server() {
    local candidate task
    for candidate in $(pgrep -x wineserver64; pgrep -x wineserver); do
        grep -qzx "WINEPREFIX=$prefix" "/proc/$candidate/environ" 2>/dev/null || continue
        for task in /proc/"$candidate"/task/*; do
            chrt -f -p 5 "${task##*/}" 2>/dev/null || true
        done
        server=$candidate
    done
}
# A program ends; the threads it started are looked for until then.
while kill -0 "$pid" 2>/dev/null; do
    [ -n "$server" ] || raise_server
    for task in /proc/"$pid"/task/*; do
        tid=${task##*/}
        [ -z "${raised[$tid]:-}" ] || continue
        comm=""
        read -r comm <"$task/comm" 2>/dev/null || continue
        case $comm in
            winepulse* | "lz3 capture" | "lz3-check audio")
                raised[$tid]=$comm
                chrt -f -p 5 "$tid" 2>/dev/null || true ;;
        esac
    done
    sleep 0.02
done
status=0
wait "$pid" || status=$?
exit $status
