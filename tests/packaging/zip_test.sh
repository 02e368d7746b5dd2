#!/usr/bin/env bash
# The zip for Windows users who install by hand. Made from TREE with CPack, it holds
# exactly this tree's Windows bundle, LZ3Input.vst3 at its top, so that unpacked into a
# VST3 folder it is the bundle; and that bundle's moduleinfo.json and snapshots are what
# its module answers (HARNESS, the Windows host harness, loads it under Wine).
#
#   zip_test.sh TREE WORK VERSION HARNESS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/package_lib.sh"
scripts=$here/../../scripts
tree=$(cd "$1" && pwd)
work=$2 version=$3 harness=$4
rm -rf "$work"
mkdir -p "$work/unpacked"
work=$(cd "$work" && pwd)

(cd "$tree" && cpack -G ZIP) >"$work/cpack.log" 2>&1 || { echo "FAIL cpack; its log:"; cat "$work/cpack.log"; exit 1; }
zip=$tree/packages/LZ3Input-$version-win64.zip
[ -f "$zip" ] || { echo "FAIL no zip $zip"; exit 1; }

check "files in the zip" "$(cmake -E tar tf "$zip" | grep -v '/$' | sort)" \
    "$( (cd "$tree/bundle" && find LZ3Input.vst3 -type f) | sort)"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
check "the bundle is the tree's, byte for byte" \
    "$(diff -r "$tree/bundle/LZ3Input.vst3" "$work/unpacked/LZ3Input.vst3" && echo same)" same
check_bundle_info "the zip's bundle" "$work/unpacked/LZ3Input.vst3" \
    "$scripts/wine_run.sh" --stop "$work/prefix" "$harness"

exit "$failed"
