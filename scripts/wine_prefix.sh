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
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
if [ ! -f "$prefix/system.reg" ]; then
    # No display: the prefix is made without any window. On a busy machine wineboot
    # can give up waiting for its own boot ("could not load kernel32.dll") and leave a
    # prefix that never works: that one is removed, once its server has gone, and made
    # again, once.
    for attempt in 1 2; do
        if env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >"$prefix.boot.log" 2>&1; then
            # wineboot returns before the registry is written; the server writes it
            # when it ends.
            "$wineserver" -w
            [ -f "$prefix/system.reg" ] && break
        fi
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
        rm -rf "$prefix"
        if [ "$attempt" = 2 ]; then
            echo "wine_prefix: wineboot failed twice; see $prefix.boot.log and $prefix.boot-1.log" >&2
            exit 1
        fi
        mv "$prefix.boot.log" "$prefix.boot-1.log"
    done
fi
