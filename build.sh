#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and the lz3-check tool for Linux
# and for 64-bit Windows, and puts into dist/: the bundle with both modules, lz3-check
# and lz3-check.exe beside it, a zip of the bundle, the Windows installer and the
# Debian package.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
scripts/build_tree.sh build/release-linux Release
scripts/build_tree.sh build/release-windows Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

mkdir -p dist
rm -rf dist/LZ3Input.vst3 dist/LZ3Input.vst3.zip dist/*-setup.exe dist/*.deb
cmake --install build/release-linux --prefix dist
# Installed last, the Windows tree's moduleinfo.json is the bundle's: the zip is for
# Windows users, and each tree writes the class id the way its platform's hosts read it.
cmake --install build/release-windows --prefix dist
# The bundle with both modules, zipped for Windows users.
(cd dist && zip -qr LZ3Input.vst3.zip LZ3Input.vst3)

# The Windows installer and the Debian package, each made by CPack from its own tree.
for tree in build/release-windows build/release-linux; do
    rm -rf "$tree/packages"
    cmake --build "$tree" --target package >"$tree/package.log" 2>&1 || {
        echo "build: packaging $tree failed; its log:" >&2
        cat "$tree/package.log" >&2
        exit 1
    }
done
cp build/release-windows/packages/*-win64-setup.exe build/release-linux/packages/*_amd64.deb dist/
echo "build: done; output in $(pwd)/dist"
