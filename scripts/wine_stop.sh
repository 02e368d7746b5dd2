#!/usr/bin/env bash
# Waits until the Wine server of PREFIX has ended (it ends by itself once its last
# program has); stops it if it is still there after a minute.
# Usage: wine_stop.sh PREFIX
set -euo pipefail
export WINEPREFIX=$(realpath -m "$1")
[ -d "$WINEPREFIX" ] || exit 0
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
if ! timeout 60 "$wineserver" -w; then
    "$wineserver" -k || true
    timeout 30 "$wineserver" -w
fi
