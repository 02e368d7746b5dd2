#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the prefix PREFIX (made if missing),
# with Wine's own messages off. The exit code is the program's. With --stop, waits
# afterwards until the prefix's Wine server has ended (stopping it after a minute), as
# a program that owns a private prefix and a private X server must before the server
# goes.
# Usage: wine_run.sh [--stop] PREFIX PROGRAM [ARGS...]
set -euo pipefail
here=$(dirname "$0")
stop=0
if [ "${1:-}" = "--stop" ]; then
    stop=1
    shift
fi
[ $# -ge 2 ] || { echo "usage: wine_run.sh [--stop] PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$(realpath -m "$1")
shift
"$here/wine_prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ "$stop" -eq 1 ] || exec /usr/lib/wine/wine64 "$@"
status=0
/usr/lib/wine/wine64 "$@" || status=$?
"$here/wine_stop.sh" "$prefix"
exit $status
