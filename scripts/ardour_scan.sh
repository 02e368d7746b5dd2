#!/usr/bin/env bash
# Scans one VST3 bundle with Ardour's own scanner, as Ardour does before it offers a
# plug-in, with a private home under DIR so that nothing of the user's is read or
# written. Prints the scanner's output, then the path of the cache file it wrote.
# Usage: ardour_scan.sh BUNDLE DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: ardour_scan.sh BUNDLE DIR" >&2; exit 2; }
bundle=$(realpath "$1")
dir=$(mkdir -p "$2" && realpath "$2")
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "ardour_scan: $scanner not found (Debian package ardour)" >&2; exit 1; }

rm -rf "$dir/home"
mkdir -p "$dir/home"
export HOME=$dir/home XDG_CACHE_HOME=$dir/home/.cache XDG_CONFIG_HOME=$dir/home/.config
# The scanner answers 0 even when the module fails to load; its output and its cache
# file are the result.
LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -v -f "$bundle" 2>&1
cache=$(find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' -print -quit 2>/dev/null || true)
[ -n "$cache" ] || { echo "ardour_scan: the scanner wrote no cache file" >&2; exit 1; }
echo "$cache"
