#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and the lz3-check tool for Linux
# and for 64-bit Windows, and installs them into dist/: the bundle with both modules,
# lz3-check and lz3-check.exe beside it.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup.sh
scripts/build_tree.sh build/release-linux Release
scripts/build_tree.sh build/release-windows Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

mkdir -p dist
cmake --install build/release-linux --prefix dist
cmake --install build/release-windows --prefix dist
# The bundle with both modules, zipped for Windows users.
(cd dist && rm -f LZ3Input.vst3.zip && zip -qr LZ3Input.vst3.zip LZ3Input.vst3)
echo "build: done; output in $(pwd)/dist"
