#!/usr/bin/env bash
# The snapshots kept in the tree are what the editor draws now: renders them afresh from
# TREE's bundle (scripts/render_snapshots.sh) and compares them with the kept ones,
# allowing a few pixels of anti-aliasing that another Mesa or font version may draw
# differently. On a failure, render_snapshots.sh with no arguments renews the kept ones.
#
#   snapshots_test.sh TREE KEPT
set -euo pipefail
tree=$1 kept=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
fresh=$tree/tests/module/snapshots-fresh
rm -rf "$fresh"
"$root/scripts/render_snapshots.sh" "$tree" "$fresh"

# Pixels farther apart than the fuzz in some channel count as different; at most this
# many may differ. The editor draws its text at the same size at both scales, and one
# missing word of the status line is several hundred pixels.
fuzz=20% allowed=100
failed=0
for name in snapshot snapshot_2.0x; do
    size_kept=$(identify -format '%wx%h' "$kept/$name.png")
    size_fresh=$(identify -format '%wx%h' "$fresh/$name.png")
    if [ "$size_kept" != "$size_fresh" ]; then
        echo "FAIL $name: kept $size_kept, rendered $size_fresh"
        failed=1
        continue
    fi
    # compare writes the count to standard error and exits 1 when the images differ.
    differing=$(compare -metric AE -fuzz "$fuzz" "$kept/$name.png" "$fresh/$name.png" "$fresh/$name-diff.png" 2>&1 || true)
    width=${size_kept%x*} height=${size_kept#*x}
    if ! [[ $differing =~ ^[0-9]+$ ]] || [ "$differing" -gt "$allowed" ]; then
        echo "FAIL $name: $differing of $((width * height)) pixels differ (at most $allowed may); see $fresh/$name-diff.png"
        failed=1
    else
        echo "PASS $name: $differing of $((width * height)) pixels differ (at most $allowed may)"
    fi
done
[ "$failed" -eq 0 ] || echo "snapshots_test: the editor no longer draws what the kept snapshots show; check the fresh ones in $fresh and renew them with scripts/render_snapshots.sh"
exit "$failed"
