#!/usr/bin/env bash
# An independent host finds the plug-in: Ardour's VST3 scanner loads the bundle and
# writes what it learned into its cache; the class id, name, vendor and the two audio
# inputs and outputs must be there.
# Usage: ardour_scan_test.sh BUNDLE DIR
set -euo pipefail
bundle=$1 dir=$2
scan=$(dirname "$0")/../../scripts/ardour_scan.sh

if ! output=$("$scan" "$bundle" "$dir"); then
    echo "FAIL ardour: the scan failed"
    printf '%s\n' "$output"
    exit 1
fi
printf '%s\n' "$output"
cache=$(tail -n 1 <<<"$output")
info=$(tr '\n' ' ' <"$cache" | grep -o '<VST3Info [^>]*>' || true)
count=$(grep -c '<VST3Info ' "$cache" || true)

failed=0
attribute() { sed -n "s/.* $1=\"\\([^\"]*\\)\".*/\\1/p" <<<"$info"; }
expect() {
    local name=$1 want=$2 got
    got=$(attribute "$name")
    if [ "$got" != "$want" ]; then
        echo "FAIL ardour: $name is '$got', expected '$want'"
        failed=1
    fi
}
if [ "$count" != 1 ]; then
    echo "FAIL ardour: the cache lists $count classes, expected 1"
    cat "$cache"
    exit 1
fi
expect uid 2046504473616C6369337A4C746E6156
expect name "Orbask Selvora LZ-3 Input"
expect vendor Vantrel
expect n_inputs 2
expect n_outputs 2
if [ $failed -ne 0 ]; then
    cat "$cache"
    exit 1
fi
echo "PASS ardour: $(attribute name) by $(attribute vendor), $(attribute n_inputs) in, $(attribute n_outputs) out"
