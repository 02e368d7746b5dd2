#!/usr/bin/env bash
# Makes the Wine prefix PREFIX (64-bit, no Mono or Gecko) unless it exists already.
# Safe to call from several processes at once: one makes it, the others wait.
# Usage: wine_prefix.sh PREFIX
set -euo pipefail
prefix=$(realpath -m "$1")
mkdir -p "$(dirname "$prefix")"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/system.reg" ]; then
    # No display: the prefix is made without any window.
    if ! env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >"$prefix.boot.log" 2>&1; then
        echo "wine_prefix: wineboot failed; see $prefix.boot.log" >&2
        rm -rf "$prefix"
        exit 1
    fi
    # wineboot returns before the registry is written; the server writes it when it ends.
    wineserver=/usr/lib/wine/wineserver64
    [ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
    "$wineserver" -w
    [ -f "$prefix/system.reg" ] || { echo "wine_prefix: $prefix was not made" >&2; exit 1; }
fi
