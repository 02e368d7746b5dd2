#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and the lz3-check tool for Linux
# and for 64-bit Windows, and puts into dist/: the bundle with both modules, lz3-check
# and lz3-check.exe beside it, the Windows installer and zip, and the Debian package;
# then checks what it left there (tests/packaging/dist_test.sh).
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
scripts/build_tree.sh build/release-linux Release
scripts/build_tree.sh build/release-windows Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

# The Windows installer and zip, and the Debian package, each made by CPack from its
# own tree and holding that tree's bundle, whose moduleinfo.json and snapshots name the
# class id as that platform's factory answers it.
for tree in build/release-windows build/release-linux; do
    rm -rf "$tree/packages"
    cmake --build "$tree" --target package >"$tree/package.log" 2>&1 || {
        echo "build: packaging $tree failed; its log:" >&2
        cat "$tree/package.log" >&2
        exit 1
    }
done

mkdir -p dist
rm -rf dist/LZ3Input.vst3 dist/LZ3Input.vst3.zip dist/LZ3Input-*-win64.zip dist/*-setup.exe dist/*.deb
cmake --install build/release-linux --prefix dist
cmake --install build/release-windows --prefix dist
# The bundle with both modules carries no Resources: moduleinfo.json and the snapshot
# names spell the class id the way one platform's factory answers it, and no spelling
# is right on both.
rm -rf dist/LZ3Input.vst3/Contents/Resources
cp build/release-windows/packages/*-win64-setup.exe build/release-windows/packages/*-win64.zip \
    build/release-linux/packages/*_amd64.deb dist/
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release-linux/CMakeCache.txt)
tests/packaging/dist_test.sh dist build/release-linux build/release-windows "$version" >build/dist_test.log || {
    echo "build: dist/ is not what the trees made; tests/packaging/dist_test.sh says:" >&2
    grep -v '^PASS' build/dist_test.log >&2
    exit 1
}
echo "build: done; output in $(pwd)/dist"
