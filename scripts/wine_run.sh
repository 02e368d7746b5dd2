#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the prefix PREFIX (made if missing),
# with Wine's own messages off. The exit code is the program's.
# Usage: wine_run.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: wine_run.sh PREFIX PROGRAM [ARGS...]" >&2; exit 2; }
prefix=$(realpath -m "$1")
shift
"$(dirname "$0")/wine_prefix.sh" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec /usr/lib/wine/wine64 "$@"
