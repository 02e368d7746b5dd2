#!/usr/bin/env bash
# Configures and builds one build tree: build_tree.sh DIR BUILD_TYPE [cmake options...]
set -euo pipefail
dir=$1 type=$2
shift 2
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
cmake --build "$dir"
