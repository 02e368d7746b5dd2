#!/usr/bin/env bash
# What build.sh leaves in DIST, against the two release trees it came from: the bundle
# with both modules, each its tree's byte for byte, and no moduleinfo.json or snapshot
# (one spelling of the class id cannot be right on both platforms); lz3-check and
# lz3-check.exe; and the Windows installer, the Windows zip and the Debian package, each
# its tree's package, whose bundle the trees' package tests check as Steinberg's
# tools do (package.installer, package.zip, package.deb).
#
#   dist_test.sh DIST LINUX_TREE WINDOWS_TREE VERSION
set -euo pipefail
source "$(dirname "$0")/package_lib.sh"
dist=$1 linux=$2 windows=$3 version=$4

same() { cmp -s "$1" "$2" && echo same || echo "differs from $1"; }
check_two_platform_bundle "dist's bundle" "$dist/LZ3Input.vst3"
for module in x86_64-linux/LZ3Input.so:$linux x86_64-win/LZ3Input.vst3:$windows; do
    file=LZ3Input.vst3/Contents/${module%%:*} tree=${module#*:}
    check "$file is its tree's" "$(same "$tree/bundle/$file" "$dist/$file")" same
done
check "lz3-check" "$(same "$linux/bundle/lz3-check" "$dist/lz3-check")" same
check "lz3-check.exe" "$(same "$windows/bundle/lz3-check.exe" "$dist/lz3-check.exe")" same
for package in "$windows/packages/LZ3Input-$version-win64-setup.exe" "$windows/packages/LZ3Input-$version-win64.zip" \
    "$linux/packages/lz3input_${version}_amd64.deb"; do
    check "$(basename "$package") is its tree's" "$(same "$package" "$dist/$(basename "$package")")" same
done
check "nothing else of the plug-in's in dist" "$(cd "$dist" && ls | grep -i lz3 | sort)" "$( (echo LZ3Input.vst3 lz3-check lz3-check.exe
    echo "LZ3Input-$version-win64-setup.exe LZ3Input-$version-win64.zip lz3input_${version}_amd64.deb") | tr ' ' '\n' | sort)"
exit "$failed"
